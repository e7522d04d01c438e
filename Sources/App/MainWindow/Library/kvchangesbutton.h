#ifndef KVCHANGESBUTTON_H
#define KVCHANGESBUTTON_H

#include "kvdevicedata.h"
#include "stpresetdifference.h"

#include <json/json.h>

#include <QList>
#include <QPushButton>

class KVCommunicationManager;
class PedalLayout;
class QMenu;

// The title bar's "Changes" button: for a modified preset, a list of what differs from
// the stored version of it, one line per parameter with both value texts
// (KVPresetComparison). Choosing a line of a pedal selects that pedal on the board.
//
// The stored version is the preset as the unit sent it when it was loaded, or as it was
// stored last (a store the session reports finished); an import into the same slot keeps
// it, since the slot still holds what was stored. Without one (the unit had unstored
// edits when the editor met it) the cached row of the preset stands in.
class KVChangesButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KVChangesButton(KVCommunicationManager *pSession, QWidget *parent = nullptr);

    /// What turns the stored version into the session's current preset.
    QList<stPresetDifference> differences() const;
    /// The stored version; null when none is known.
    Json::Value storedPreset() const;
    /// The list shown by a click; its actions carry the lines.
    QMenu *menu() const { return m_pMenu; }
    /// The board that a chosen line selects a pedal on; PedalLayout::instance() unless set.
    void setBoard(PedalLayout *pBoard) { m_pBoard = pBoard; }

public slots:
    /// Forgets the stored version (the unit went).
    void clear();
    /// The current preset is the stored version now (a preset open offline saved to its file).
    void rebase();
    /// Fills the list and shows it under the button.
    void showChanges();

private:
    void onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel);
    void onPresetDirty(bool bDirty);
    void onStoreFinished(bool bSuccess);
    void fillMenu();
    void choose(int iEffectType);
    Json::Value cachedPreset() const;

    KVCommunicationManager *m_pSession;
    QMenu *m_pMenu;
    PedalLayout *m_pBoard = nullptr;
    Json::Value m_storedPreset; ///< null while unknown
    int m_iStoredType = 0;      ///< 1 user, 3 factory, of the stored version
    int m_iStoredIndex = -1;
};

#endif // KVCHANGESBUTTON_H
