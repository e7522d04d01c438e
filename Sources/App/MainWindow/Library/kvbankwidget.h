#ifndef KVBANKWIDGET_H
#define KVBANKWIDGET_H

#include "stpresetdata.h"

#include <QList>
#include <QWidget>

class KVPresetWidget;
class QLabel;

// One bank of the library: its number and its (up to) three presets. A click on a
// preset asks for it on the unit; a double click on a user preset asks to rename it.
class KVBankWidget : public QWidget
{
    Q_OBJECT
public:
    KVBankWidget(int iBank, const QList<stPresetData> &presets, bool bIsUserPreset, QWidget *parent = nullptr);

    int bank() const { return m_iBank; }
    bool containsPreset(int iPresetIndex) const { return presetWidget(iPresetIndex) != nullptr; }
    KVPresetWidget *presetWidget(int iPresetIndex) const;
    QList<KVPresetWidget *> presetWidgets() const { return m_presets; }
    QLabel *bankLabel() const { return m_pLabel; }
    QWidget *presetList() const { return m_pList; }
    /// Highlights a preset without asking for it; -1 clears the highlight.
    void selectPreset(int iPresetIndex);
    /// The library search: shows only the presets whose name holds strText (all for "");
    /// the bank number stays. Returns how many are shown.
    int setFilter(const QString &strText);

    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

signals:
    void moveToPresetOnDevice(int iPresetIndex, bool bIsUserPreset, QString strPresetName);
    void updatePresetIndex(int iPresetIndex, bool bIsUserPreset);
    void selectTabWithIndex(int iTab);
    void editPresetName(int iPresetIndex);
    void presetNameEdited(int iPresetIndex, QString strName);

public slots:
    void onPresetClicked(KVPresetWidget *pPreset);

private:
    int m_iBank;
    bool m_bIsUserPreset;
    QLabel *m_pLabel;
    QWidget *m_pList;
    QList<KVPresetWidget *> m_presets;
};

#endif // KVBANKWIDGET_H
