/*
 * Lists the presets of one type, user or factory, from the cache's table model, with one list row
 * for each bank, each row a KVBankWidget. loadPresets reads every model row, groups the rows by
 * bank and builds the list rows. applyFilter then hides the banks with no match and reports the
 * count. m_banks and the list's items are filled and emptied together, so bank i is the widget of
 * item i. m_iSelected remembers the chosen preset across filtering, and the banks' signals are
 * passed on from this widget.
 */
#include "kvwidgetforallpresets.h"

#include "kvbankwidget.h"
#include "kvdatabasemanager.h"
#include "kvpresetwidget.h"
#include "kvsqltablemodel.h"
#include "kvtrace.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSqlRecord>
#include <QVBoxLayout>

// The list takes neither selection nor focus, because the banks show which preset is chosen. Copy
// and Paste start disabled, and their clicks are passed on as copyClicked and pasteClicked.
KVWidgetForAllPresets::KVWidgetForAllPresets(int iType, KVSqlTableModel *pModel, QWidget *parent)
    : QWidget(parent), m_iType(iType), m_pModel(pModel)
{
    setObjectName(QStringLiteral("KVWidgetForAllPresets"));
    setStyleSheet(QStringLiteral("QWidget{background:black;}"));
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(4);

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("KVWidgetForAllPresetsListWidget"));
    m_pList->setAccessibleName(isUserView() ? QStringLiteral("User presets") : QStringLiteral("Factory presets"));
    m_pList->setSelectionMode(QAbstractItemView::NoSelection);
    m_pList->setFocusPolicy(Qt::NoFocus);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_pList->setResizeMode(QListView::Adjust);
    pLayout->addWidget(m_pList, 1);

    auto *pButtons = new QHBoxLayout;
    pButtons->setContentsMargins(4, 0, 4, 4);
    pButtons->setSpacing(6);
    m_pCopyButton = new QPushButton(QStringLiteral("Copy"), this);
    m_pCopyButton->setObjectName(QStringLiteral("KVCopyButton"));
    m_pCopyButton->setAccessibleName(QStringLiteral("Copy preset"));
    m_pCopyButton->setToolTip(QStringLiteral("Copy the selected preset"));
    m_pCopyButton->setEnabled(false);
    m_pPasteButton = new QPushButton(QStringLiteral("Paste"), this);
    m_pPasteButton->setObjectName(QStringLiteral("KVPasteButton"));
    m_pPasteButton->setAccessibleName(QStringLiteral("Paste preset"));
    m_pPasteButton->setToolTip(QStringLiteral("Overwrite the selected user preset with the copied one"));
    m_pPasteButton->setEnabled(false);
    pButtons->addWidget(m_pCopyButton);
    pButtons->addWidget(m_pPasteButton);
    pLayout->addLayout(pButtons);

    connect(m_pCopyButton, &QPushButton::clicked, this, &KVWidgetForAllPresets::copyClicked);
    connect(m_pPasteButton, &QPushButton::clicked, this, &KVWidgetForAllPresets::pasteClicked);
}

bool KVWidgetForAllPresets::isUserView() const
{
    return m_iType == PresetTypeUser;
}

// Returns false, with the list left empty by clearPresets, when the model cannot select the type.
bool KVWidgetForAllPresets::loadPresets()
{
    clearPresets();
    if (!m_pModel->selectType(m_iType))
        return false;
    const int iRows = m_pModel->rowCount();
    KV_DEBUG("%d", iRows);

    // Banks as the cache numbers them, three presets each, in preset order.
    QMap<int, QList<stPresetData>> banks;
    // Columns are looked up by name once, before the loop, and not for each row.
    const QSqlRecord columns = m_pModel->record();
    const int iBankColumn = columns.indexOf(QStringLiteral("bank"));
    const int iIndexColumn = columns.indexOf(QStringLiteral("presetindex"));
    const int iNameColumn = columns.indexOf(QStringLiteral("Name"));
    const int iFactModifyColumn = columns.indexOf(QStringLiteral("factmodify"));
    const int iVolumeColumn = columns.indexOf(QStringLiteral("presetvolume"));
    const int iDataColumn = columns.indexOf(QStringLiteral("data"));
    for (int iRow = 0; iRow < iRows; ++iRow) {
        const QSqlRecord row = m_pModel->record(iRow);
        stPresetData preset;
        preset.index = row.value(iIndexColumn).toInt();
        preset.name = row.value(iNameColumn).toString();
        // A null factmodify or presetvolume is kept as -1; a null bank is worked out from the
        // preset's index.
        preset.factModify = row.isNull(iFactModifyColumn) ? -1 : row.value(iFactModifyColumn).toInt();
        preset.level = row.isNull(iVolumeColumn) ? -1 : row.value(iVolumeColumn).toInt();
        preset.presetText = row.value(iDataColumn).toString();
        preset.valid = 1;
        m_presets.append(preset);
        const int iBank = row.isNull(iBankColumn) ? KVDatabaseManager::bankOfIndex(preset.index)
                                                  : row.value(iBankColumn).toInt();
        banks[iBank].append(preset);
    }

    // Updates are off while the rows are added, so the list is laid out once.
    m_pList->setUpdatesEnabled(false);
    // QMap iterates in ascending key order, so banks appear sorted by number whatever order the
    // rows came in. For example, rows in banks 5, 2, 5 give a row for bank 2 and then one for bank
    // 5 holding two presets.
    for (auto it = banks.cbegin(); it != banks.cend(); ++it) {
        auto *pBank = new KVBankWidget(it.key(), it.value(), isUserView());
        auto *pItem = new QListWidgetItem(m_pList);
        pItem->setFlags(Qt::ItemIsEnabled);
        // The list gives the row its width; the bank only asks for its height.
        pItem->setSizeHint(QSize(0, pBank->sizeHint().height()));
        m_pList->setItemWidget(pItem, pBank);
        m_banks.append(pBank);
        connect(pBank, &KVBankWidget::moveToPresetOnDevice, this, &KVWidgetForAllPresets::moveToPresetOnDevice);
        // This connection is made first, so onUpdatePresetIndex sets m_iSelected before the
        // receivers of the passed-on signal run.
        connect(pBank, &KVBankWidget::updatePresetIndex, this, &KVWidgetForAllPresets::onUpdatePresetIndex);
        connect(pBank, &KVBankWidget::updatePresetIndex, this, &KVWidgetForAllPresets::updatePresetIndex);
        connect(pBank, &KVBankWidget::selectTabWithIndex, this, &KVWidgetForAllPresets::selectTabWithIndex);
        connect(pBank, &KVBankWidget::editPresetName, this, &KVWidgetForAllPresets::editPresetName);
        connect(pBank, &KVBankWidget::presetNameEdited, this, &KVWidgetForAllPresets::presetNameEdited);
    }
    m_pList->setUpdatesEnabled(true);
    applyFilter();
    return true;
}

// m_banks is emptied together with the list's items, so applyFilter never pairs a bank with a
// missing item. The closing applyFilter then reports 0 matches of 0.
void KVWidgetForAllPresets::clearPresets()
{
    m_banks.clear();
    m_presets.clear();
    m_iSelected = -1;
    m_pList->clear();
    applyFilter();
}

void KVWidgetForAllPresets::setFilter(const QString &strText)
{
    // An unchanged text returns early, so the list keeps its scroll position.
    if (strText == m_strFilter)
        return;
    m_strFilter = strText;
    applyFilter();
    // A new search starts at the top; clearing it goes back to the chosen preset.
    if (m_strFilter.isEmpty() && m_iSelected >= 0)
        selectPreset(m_iSelected);
    else
        m_pList->scrollToTop();
}

// Relies on bank i being item i. A bank with no match hides its row. A shown bank's height depends
// on how many presets it shows, so its size hint is renewed. For example, banks showing 2, 0 and 1
// presets hide the second row and report 3 matches of the total.
void KVWidgetForAllPresets::applyFilter()
{
    int iMatches = 0;
    m_pList->setUpdatesEnabled(false);
    for (int i = 0; i < m_banks.size(); ++i) {
        KVBankWidget *pBank = m_banks.at(i);
        const int iShown = pBank->setFilter(m_strFilter);
        iMatches += iShown;
        QListWidgetItem *pItem = m_pList->item(i);
        pItem->setHidden(iShown == 0);
        if (iShown > 0)
            pItem->setSizeHint(QSize(0, pBank->sizeHint().height()));
    }
    m_pList->setUpdatesEnabled(true);
    m_iMatches = iMatches;
    emit matchCountChanged(m_iMatches, m_presets.size());
}

// The first bank that holds the index wins; nullptr means no bank holds it, and selectPreset uses
// that to drop an unknown index.
KVPresetWidget *KVWidgetForAllPresets::presetWidget(int iPresetIndex) const
{
    for (KVBankWidget *pBank : m_banks) {
        if (KVPresetWidget *pPreset = pBank->presetWidget(iPresetIndex))
            return pPreset;
    }
    return nullptr;
}

// Remembering the clicked preset lets setFilter return to it once the search is cleared.
void KVWidgetForAllPresets::onUpdatePresetIndex(int iPresetIndex)
{
    // A bank highlights its own click; the other banks drop theirs.
    m_iSelected = iPresetIndex;
    for (KVBankWidget *pBank : m_banks) {
        if (!pBank->containsPreset(iPresetIndex))
            pBank->selectPreset(-1);
    }
}

void KVWidgetForAllPresets::selectPreset(int iPresetIndex)
{
    // An index no bank holds is stored as -1. The bank holding a known index selects it and is
    // scrolled to; every other bank is cleared.
    m_iSelected = presetWidget(iPresetIndex) ? iPresetIndex : -1;
    for (int i = 0; i < m_banks.size(); ++i) {
        KVBankWidget *pBank = m_banks.at(i);
        const bool bHere = pBank->containsPreset(m_iSelected);
        pBank->selectPreset(bHere ? m_iSelected : -1);
        if (bHere)
            m_pList->scrollToItem(m_pList->item(i));
    }
}

void KVWidgetForAllPresets::setPresetName(int iPresetIndex, const QString &strName)
{
    // Both the shown widget and every cached entry with that index are renamed, so m_presets
    // matches what is on screen.
    if (KVPresetWidget *pPreset = presetWidget(iPresetIndex))
        pPreset->setName(strName);
    for (stPresetData &preset : m_presets) {
        if (preset.index == iPresetIndex)
            preset.name = strName;
    }
}
