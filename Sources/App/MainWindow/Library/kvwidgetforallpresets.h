#ifndef KVWIDGETFORALLPRESETS_H
#define KVWIDGETFORALLPRESETS_H

#include "stpresetdata.h"

#include <QList>
#include <QWidget>

class KVBankWidget;
class KVPresetWidget;
class KVSqlTableModel;
class QListWidget;
class QPushButton;

// The presets of one kind (1 user, 3 factory) bank by bank, from the cache, with the
// Copy and Paste buttons under them. Remembers the preset last selected in it.
class KVWidgetForAllPresets : public QWidget
{
    Q_OBJECT
public:
    KVWidgetForAllPresets(int iType, KVSqlTableModel *pModel, QWidget *parent = nullptr);

    int presetType() const { return m_iType; }
    bool isUserView() const;

    /// Rebuilds the banks from the cache; false (and empty) when the select failed.
    bool loadPresets();
    /// Empties the list and forgets the selection.
    void clearPresets();

    int bankCount() const { return m_banks.size(); }
    KVBankWidget *bankWidget(int iRow) const { return m_banks.value(iRow); }
    KVPresetWidget *presetWidget(int iPresetIndex) const;
    QList<stPresetData> presets() const { return m_presets; }

    int selectedPreset() const { return m_iSelected; }
    /// Highlights a preset (and scrolls to it) without asking for it; -1 clears it.
    void selectPreset(int iPresetIndex);
    void setPresetName(int iPresetIndex, const QString &strName);

    /// The library search: shows the presets whose name holds strText, ignoring case, in
    /// their banks (banks without one are hidden); "" shows all. Kept across reloads.
    void setFilter(const QString &strText);
    QString filter() const { return m_strFilter; }
    /// Presets shown under the search, and presets in the list.
    int matchCount() const { return m_iMatches; }
    int presetCount() const { return m_presets.size(); }

    QPushButton *copyButton() const { return m_pCopyButton; }
    QPushButton *pasteButton() const { return m_pPasteButton; }
    QListWidget *bankList() const { return m_pList; }

signals:
    void moveToPresetOnDevice(int iPresetIndex, bool bIsUserPreset, QString strPresetName);
    void updatePresetIndex(int iPresetIndex, bool bIsUserPreset);
    void selectTabWithIndex(int iTab);
    void editPresetName(int iPresetIndex);
    void presetNameEdited(int iPresetIndex, QString strName);
    void copyClicked();
    void pasteClicked();
    /// The number of presets shown changed (a search or a reload).
    void matchCountChanged(int iMatches, int iPresets);

private:
    void onUpdatePresetIndex(int iPresetIndex);
    void applyFilter();

    int m_iType;
    KVSqlTableModel *m_pModel;
    QListWidget *m_pList;
    QPushButton *m_pCopyButton;
    QPushButton *m_pPasteButton;
    QList<KVBankWidget *> m_banks;
    QList<stPresetData> m_presets;
    int m_iSelected = -1;
    QString m_strFilter;
    int m_iMatches = 0;
};

#endif // KVWIDGETFORALLPRESETS_H
