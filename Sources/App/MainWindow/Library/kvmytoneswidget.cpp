/*
 * Drives the preset library panel: a search row, a note shown while the unit is away, and User and
 * Factory tabs, each a KVWidgetForAllPresets over its own table model on the database manager's
 * connection. A chosen row reaches onMoveToPresetOnDevice, which loads it on the unit, opens its
 * cached copy offline, or first asks whether unstored edits are to be stored. The session's
 * signals then report the loaded preset, finished stores and slot reads and writes. m_iLoadedType
 * and m_iLoadedIndex track the preset the unit holds, and m_ePending marks a store-then-switch or
 * a two-step paste in flight, which blocks online switching, renaming and pasting. updateButtons
 * recomputes Copy and Paste after each change of this state.
 */
#include "kvmytoneswidget.h"

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvpresetcomparison.h"
#include "kvpresetname.h"
#include "kvpresetwidget.h"
#include "kvsavenewdialog.h"
#include "kvsqltablemodel.h"
#include "kvtrace.h"
#include "kvwidgetforallpresets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Forces black text in the library's message boxes.
const char *const kMessageBoxStyle = "QMessageBox{color:black;}";

// Warning boxes of the library: 400 x 100 at least, so that long names still wrap.
void shapeWarningBox(QMessageBox &box)
{
    box.setStyleSheet(QString::fromLatin1(kMessageBoxStyle));
    box.setIcon(QMessageBox::Warning);
    box.setMinimumSize(400, 100);
}

} // namespace

KVMyTonesWidget::KVMyTonesWidget(QWidget *parent)
    : QWidget(parent), m_pSession(KVCommunicationManager::instance())
{
    setObjectName(QStringLiteral("KVMyTonesWidget"));
    setMinimumWidth(195);
    // Both models are built on the manager's database; the preset type is given to the views, not
    // the models.
    const QSqlDatabase db = KVDatabaseManager::instance()->database();
    m_pUserModel = new KVSqlTableModel(this, db);
    m_pFactoryModel = new KVSqlTableModel(this, db);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 2, 0, 0);
    pLayout->setSpacing(0);

    // The search narrows both tabs at once; the count speaks for the tab on show.
    auto *pSearchRow = new QHBoxLayout;
    pSearchRow->setContentsMargins(4, 2, 4, 4);
    pSearchRow->setSpacing(6);
    m_pSearchField = new QLineEdit(this);
    m_pSearchField->setObjectName(QStringLiteral("KVLibrarySearchField"));
    m_pSearchField->setPlaceholderText(QStringLiteral("Search presets"));
    m_pSearchField->setAccessibleName(QStringLiteral("Search presets by name"));
    m_pSearchField->setToolTip(QStringLiteral("Shows the presets whose name holds the text; Escape clears it"));
    m_pSearchField->setClearButtonEnabled(true);
    // Escape in the field reaches eventFilter first, which clears a non-empty search instead of
    // passing the key on.
    m_pSearchField->installEventFilter(this);
    m_pSearchCount = new QLabel(this);
    m_pSearchCount->setObjectName(QStringLiteral("KVLibrarySearchCount"));
    m_pSearchCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pSearchCount->setAccessibleName(QStringLiteral("Presets shown"));
    pSearchRow->addWidget(m_pSearchField, 1);
    pSearchRow->addWidget(m_pSearchCount);
    pLayout->addLayout(pSearchRow);
    // The note is visible from the start, is hidden by onDeviceDetected and shown again by
    // onDeviceRemoved.
    m_pCachedNote = new QLabel(QStringLiteral("Last known state"), this);
    m_pCachedNote->setObjectName(QStringLiteral("KVLibraryCachedNote"));
    m_pCachedNote->setAccessibleName(QStringLiteral("Library state"));
    m_pCachedNote->setToolTip(QStringLiteral("The presets of the last unit, as cached when it was connected; "
                                             "a click opens one to edit without the unit"));
    m_pCachedNote->setContentsMargins(6, 0, 4, 4);
    pLayout->addWidget(m_pCachedNote);

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("KVMyTonesTabWidget"));
    m_pTabs->setStyleSheet(QStringLiteral("QTabBar::tab { height: 28px; width: 80px; }"));
    m_pTabs->setAccessibleName(QStringLiteral("Preset library"));
    m_pTabs->setDocumentMode(true);
    // Each view gets its preset type and its own model, so the two tabs load and filter
    // separately.
    m_pUserView = new KVWidgetForAllPresets(PresetTypeUser, m_pUserModel, m_pTabs);
    m_pFactoryView = new KVWidgetForAllPresets(PresetTypeFactory, m_pFactoryModel, m_pTabs);
    m_pTabs->addTab(m_pUserView, QStringLiteral("User"));
    m_pTabs->addTab(m_pFactoryView, QStringLiteral("Factory"));
    pLayout->addWidget(m_pTabs);

    // The UniqueConnection flag keeps a second connect of the same pair from adding a second call
    // of the slot.
    for (KVWidgetForAllPresets *pView : {m_pUserView, m_pFactoryView}) {
        connect(pView, &KVWidgetForAllPresets::moveToPresetOnDevice, this, &KVMyTonesWidget::onMoveToPresetOnDevice,
                Qt::UniqueConnection);
        connect(pView, &KVWidgetForAllPresets::updatePresetIndex, this, &KVMyTonesWidget::onUpdatePresetIndex,
                Qt::UniqueConnection);
        connect(pView, &KVWidgetForAllPresets::selectTabWithIndex, this, &KVMyTonesWidget::onSelectTabWithIndex,
                Qt::UniqueConnection);
        connect(pView, &KVWidgetForAllPresets::copyClicked, this, &KVMyTonesWidget::onCopyClicked);
        connect(pView, &KVWidgetForAllPresets::pasteClicked, this, &KVMyTonesWidget::onPasteClicked);
    }
    // Only the user view's rename signals are connected, since factory rows are not renamed here.
    connect(m_pUserView, &KVWidgetForAllPresets::editPresetName, this, &KVMyTonesWidget::onEditPresetName);
    connect(m_pUserView, &KVWidgetForAllPresets::presetNameEdited, this, &KVMyTonesWidget::onPresetNameEdited);
    // A tab change goes through onCurrentTabChanged, which also refreshes the count and the
    // buttons.
    connect(m_pTabs, &QTabWidget::currentChanged, this, &KVMyTonesWidget::onCurrentTabChanged);
    connect(m_pSearchField, &QLineEdit::textChanged, this, &KVMyTonesWidget::onSearchTextChanged);
    // Either view may report a count, but showMatchCount always shows the tab on show, so a report
    // from the hidden tab is harmless.
    connect(m_pUserView, &KVWidgetForAllPresets::matchCountChanged, this, &KVMyTonesWidget::showMatchCount);
    connect(m_pFactoryView, &KVWidgetForAllPresets::matchCountChanged, this, &KVMyTonesWidget::showMatchCount);

    connect(m_pSession, &KVCommunicationManager::updateCurrentPreset, this, &KVMyTonesWidget::onUpdateCurrentPreset);
    connect(m_pSession, &KVCommunicationManager::userPresetRead, this, &KVMyTonesWidget::onUserPresetRead);
    connect(m_pSession, &KVCommunicationManager::userPresetWritten, this, &KVMyTonesWidget::onUserPresetWritten);
    // F2 renames the chosen user preset, as in a file manager.
    auto *pRename = new QShortcut(QKeySequence(Qt::Key_F2), this);
    pRename->setContext(Qt::WidgetWithChildrenShortcut);
    // Acts only on the User tab; with no row chosen the index is -1, which onEditPresetName turns
    // away.
    connect(pRename, &QShortcut::activated, this, [this] {
        if (currentView() == m_pUserView)
            onEditPresetName(m_pUserView->selectedPreset());
    });
    // Both name signals go to the same slot, which writes the name into the database and the row.
    connect(m_pSession, &KVCommunicationManager::updatePresetName, this, &KVMyTonesWidget::onUpdatePresetName);
    connect(m_pSession, &KVCommunicationManager::updatePresetNameInPresetTree, this,
            &KVMyTonesWidget::onUpdatePresetName);
    connect(m_pSession, &KVCommunicationManager::updateDbAfterSaveNew, this, &KVMyTonesWidget::onUpdateUIAfterSaveNew);
    connect(m_pSession, &KVCommunicationManager::updateUserPresetTreeAfterSync, this,
            &KVMyTonesWidget::onLoadUserPresetNamesOnSync);
    connect(m_pSession, &KVCommunicationManager::updatePresetsUI, this, &KVMyTonesWidget::onUpdatePresetUI);
    // Store results complete a pending store-then-switch or the second step of a paste.
    connect(m_pSession, &KVCommunicationManager::storeFinished, this, &KVMyTonesWidget::onStoreFinished);
    connect(m_pSession, &KVCommunicationManager::hideProgressDialog, this, &KVMyTonesWidget::onHideProgressDialog);
    connect(m_pSession, &KVCommunicationManager::dismissPresetEditedDialog, this,
            &KVMyTonesWidget::onDismissPresetEditedDialog);
    // Any database update reloads both lists, keeping each view's chosen row.
    connect(KVDatabaseManager::instance(), &KVDatabaseManager::updateUI, this, &KVMyTonesWidget::onUpdatePresetUI);
    // Each preset the unit reports loaded is offered to the cache; cacheLoadedPreset decides
    // whether it is kept.
    connect(m_pSession, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI), this,
            [this](KVDeviceDataPtr pData, int) { cacheLoadedPreset(pData); });

    m_pUserView->loadPresets();
    m_pFactoryView->loadPresets();
    // Set once here, whether or not loading already emitted matchCountChanged.
    showMatchCount();
}

// ---------------------------------------------------------------------------------------
// Search

void KVMyTonesWidget::onSearchTextChanged(const QString &strText)
{
    // Each view reports its new count (matchCountChanged).
    m_pUserView->setFilter(strText);
    // Both views are filtered, so the hidden tab is already narrowed when it is shown.
    m_pFactoryView->setFilter(strText);
}

void KVMyTonesWidget::showMatchCount()
{
    const KVWidgetForAllPresets *pView = currentView();
    // With an empty search the label shows the total, say "42"; with a search that 5 of those 42
    // match it shows "5 of 42".
    const QString strCount = m_pSearchField->text().isEmpty()
                                 ? QString::number(pView->presetCount())
                                 : QStringLiteral("%1 of %2").arg(pView->matchCount()).arg(pView->presetCount());
    m_pSearchCount->setText(strCount);
    m_pSearchCount->setAccessibleDescription(strCount);
}

bool KVMyTonesWidget::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // Escape is taken only while there is text; on an empty field it passes on as usual.
    if (pWatched == m_pSearchField && pEvent->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(pEvent)->key() == Qt::Key_Escape && !m_pSearchField->text().isEmpty()) {
        m_pSearchField->clear();
        // Returning true keeps the key from the field itself.
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

// ---------------------------------------------------------------------------------------
// Views

KVWidgetForAllPresets *KVMyTonesWidget::viewOfType(int iType) const
{
    // Any type that is not factory, including 0, gives the user view.
    return iType == PresetTypeFactory ? m_pFactoryView : m_pUserView;
}

KVWidgetForAllPresets *KVMyTonesWidget::currentView() const
{
    // Any page that is not the factory view counts as the user view.
    return m_pTabs->currentWidget() == m_pFactoryView ? m_pFactoryView : m_pUserView;
}

bool KVMyTonesWidget::isLoaded(int iType, int iPresetIndex) const
{
    // An index of -1 never counts as loaded, so after clearUI or switchTo nothing does until the
    // unit reports a preset.
    return iPresetIndex >= 0 && m_iLoadedType == iType && m_iLoadedIndex == iPresetIndex;
}

void KVMyTonesWidget::refreshPresets(int iType)
{
    KVWidgetForAllPresets *pView = viewOfType(iType);
    // The choice is taken before the reload and set again by index, since loadPresets rebuilds the
    // list.
    const int iSelected = pView->selectedPreset();
    pView->loadPresets();
    pView->selectPreset(iSelected);
    updateButtons();
}

void KVMyTonesWidget::onUpdatePresetUI(QVariant value, int iFirst, int iSecond)
{
    Q_UNUSED(value)
    Q_UNUSED(iFirst)
    Q_UNUSED(iSecond)
    refreshPresets(PresetTypeUser);
    // The arguments of the signal are ignored: any change reloads both lists.
    refreshPresets(PresetTypeFactory);
}

void KVMyTonesWidget::onLoadUserPresetNamesOnSync()
{
    // The synchroniser has stored the names; the list only reads them.
    refreshPresets(PresetTypeUser);
}

void KVMyTonesWidget::clearUI(bool bUserPreset)
{
    // A tab change clears the editors, not the lists: each tab keeps its choice. The tool
    // bar's clearing on tabSelectionChanged arrives inside the emit, whatever its flag.
    if (!bUserPreset || m_bChangingTab)
        return;
    m_pUserView->clearPresets();
    m_pFactoryView->selectPreset(-1);
    // Nothing is loaded afterwards, so Copy cannot take the edit buffer and restoreSelection
    // chooses no row.
    m_iLoadedType = 0;
    m_iLoadedIndex = -1;
    updateButtons();
}

void KVMyTonesWidget::onSelectTabWithIndex(int iTab)
{
    // Requests for a tab that does not exist are ignored.
    if (iTab >= 0 && iTab < m_pTabs->count())
        m_pTabs->setCurrentIndex(iTab);
}

void KVMyTonesWidget::onCurrentTabChanged(int iTab)
{
    // The flag is seen by clearUI only through a direct connection; it is reset right after, so
    // later calls clear again.
    m_bChangingTab = true;
    emit tabSelectionChanged(m_pTabs->widget(iTab) == m_pFactoryView ? PresetTypeFactory : PresetTypeUser);
    m_bChangingTab = false;
    // Each tab shows its own last choice again.
    KVWidgetForAllPresets *pView = currentView();
    // Choosing the view's own row again shows it as chosen after the switch.
    pView->selectPreset(pView->selectedPreset());
    showMatchCount();
    updateButtons();
}

void KVMyTonesWidget::updateButtons()
{
    // While a store-then-switch or a paste runs, both buttons stay off.
    const bool bIdle = m_ePending == Pending::None;
    for (KVWidgetForAllPresets *pView : {m_pUserView, m_pFactoryView}) {
        const int iSelected = pView->selectedPreset();
        // The loaded row copies the edit buffer; another user row is read from its slot and
        // a factory row comes from the cache.
        pView->copyButton()->setEnabled(m_bConnected && bIdle && iSelected >= 0 && m_iCopyIndex < 0);
        // Paste is only offered on the User tab, needs a copy and a chosen target row.
        pView->pasteButton()->setEnabled(m_bConnected && bIdle && pView->isUserView() && hasCopiedPreset()
                                         && iSelected >= 0);
    }
}

// ---------------------------------------------------------------------------------------
// The unit

void KVMyTonesWidget::onDeviceDetected()
{
    m_bConnected = true;
    m_pCachedNote->hide();
    // A copy taken from an earlier unit is dropped when a unit appears.
    m_copiedPreset = Json::Value();
    updateButtons();
}

void KVMyTonesWidget::onDeviceRemoved()
{
    m_bConnected = false;
    // A copy belongs to the unit it came from.
    m_copiedPreset = Json::Value();
    m_iCopyIndex = -1;
    m_pendingRenames.clear();
    m_bRenamedUnstored = false;
    // The pending operation is dropped before the prompt is closed, so nothing completes a store
    // or a paste for a unit that is gone.
    m_ePending = Pending::None;
    // A rejected prompt returns Cancel to its caller, which then restores the selection with
    // nothing loaded.
    onDismissPresetEditedDialog();
    // m_bChangingTab is false here, so the lists are cleared.
    clearUI(true);
    // The cache keeps the unit's presets as they were last known.
    refreshPresets(PresetTypeUser);
    m_pCachedNote->show();
}

void KVMyTonesWidget::onUpdateCurrentPreset(int iType, int iPresetNumber, QString strPresetName, bool bFromLibrary)
{
    Q_UNUSED(strPresetName)
    Q_UNUSED(bFromLibrary)
    const int iKind = iType == PresetTypeFactory ? PresetTypeFactory : PresetTypeUser;
    // Set before the row is chosen, so the buttons and restoreSelection already see the new
    // preset.
    m_iLoadedType = iKind;
    m_iLoadedIndex = iPresetNumber;
    KVWidgetForAllPresets *pView = viewOfType(iKind);
    // The unit may have changed preset on its own: show that tab and row.
    if (m_pTabs->currentWidget() != pView)
        m_pTabs->setCurrentWidget(pView);
    pView->selectPreset(iPresetNumber);
    updateButtons();
}

// ---------------------------------------------------------------------------------------
// Selecting a preset

void KVMyTonesWidget::onUpdatePresetIndex(int iPresetIndex, bool bIsUserPreset)
{
    // The view keeps its own choice; the other one forgets nothing.
    Q_UNUSED(iPresetIndex)
    Q_UNUSED(bIsUserPreset)
    updateButtons();
}

void KVMyTonesWidget::onMoveToPresetOnDevice(int iPresetIndex, bool bIsUserPreset, QString strPresetName)
{
    Q_UNUSED(strPresetName)
    const int iType = bIsUserPreset ? PresetTypeUser : PresetTypeFactory;
    if (m_pSession->isOffline()) {
        // Offline edits are the user's own: they go only when the user lets them.
        if (m_fnMayLeaveOffline && !m_fnMayLeaveOffline()) {
            restoreSelection();
            return;
        }
        // A connected unit loads the chosen preset; without one its cached copy is opened.
        if (m_bConnected)
            switchTo(iPresetIndex, bIsUserPreset);
        else
            openCached(iType, iPresetIndex);
        return;
    }
    if (!m_bConnected) {
        openCached(iType, iPresetIndex);
        return;
    }
    // A click on the row already loaded, or during a pending operation, only puts the selection
    // back.
    if (m_ePending != Pending::None || isLoaded(iType, iPresetIndex)) {
        restoreSelection();
        return;
    }
    if (!loadedPresetModified()) {
        switchTo(iPresetIndex, bIsUserPreset);
        return;
    }
    // The loaded type decides the buttons: a factory preset offers no Quick Store.
    switch (showPresetEditedDialog(m_pSession->currentPresetName(), false, m_iLoadedType == PresetTypeFactory)) {
    case QuickStore:
        // The switch waits for storeFinished; onStoreFinished makes it only if the store
        // succeeded.
        m_ePending = Pending::StoreThenSwitch;
        m_iPendingIndex = iPresetIndex;
        m_bPendingUser = bIsUserPreset;
        updateButtons();
        m_pSession->onSavePresetClicked();
        break;
    case StoreNew:
        m_ePending = Pending::StoreThenSwitch;
        m_iPendingIndex = iPresetIndex;
        m_bPendingUser = bIsUserPreset;
        updateButtons();
        // A declined dialog ends the pending state at once; otherwise storeFinished completes it.
        if (!askStoreNew())
            finishPending();
        break;
    case No:
        // The unstored edits are given up by loading the other preset.
        switchTo(iPresetIndex, bIsUserPreset);
        break;
    case Cancel:
        restoreSelection();
        break;
    }
}

bool KVMyTonesWidget::loadedPresetModified() const
{
    if (m_pSession->isPresetDirty())
        return true;
    // A user preset counts as modified only through the dirty flag.
    if (m_iLoadedType != PresetTypeFactory || m_iLoadedIndex < 0)
        return false;
    const Json::Value stored = cachedPreset(PresetTypeFactory, m_iLoadedIndex);
    // A factory preset is compared with its cached copy; with no cached copy it counts as
    // unmodified.
    return !stored.isNull() && !KVPresetComparison().compare(stored, m_pSession->buildPresetObject()).isEmpty();
}

Json::Value KVMyTonesWidget::cachedPreset(int iType, int iPresetIndex)
{
    Json::Value preset;
    // Any status other than Cached, including NotReadable, gives a null value.
    if (KVDatabaseManager::instance()->cachedPreset(iType, iPresetIndex, preset) != KVDatabaseManager::Cached)
        return Json::Value();
    return preset;
}

QString KVMyTonesWidget::presetWords(int iType, int iPresetIndex)
{
    // The index is zero-based and shown from one: user index 4 gives "user preset 5".
    return QStringLiteral("%1 preset %2")
        .arg(iType == PresetTypeFactory ? QStringLiteral("factory") : QStringLiteral("user"))
        .arg(iPresetIndex + 1);
}

QString KVMyTonesWidget::cachedSource(int iType, int iPresetIndex)
{
    // For example "cached factory preset 3".
    return QStringLiteral("cached ") + presetWords(iType, iPresetIndex);
}

void KVMyTonesWidget::openCached(int iType, int iPresetIndex)
{
    Json::Value preset;
    QString strReason;
    const KVDatabaseManager::CachedPreset eCached =
        KVDatabaseManager::instance()->cachedPreset(iType, iPresetIndex, preset, &strReason);
    const QString strWhich = presetWords(iType, iPresetIndex);
    // Only the name is cached, so there is nothing to open.
    if (eCached == KVDatabaseManager::NotCached) {
        restoreSelection();
        showFailure(QStringLiteral("Only the name of %1 is cached. Connect the unit to open it.").arg(strWhich),
                    QStringLiteral("Open preset"));
        return;
    }
    // NotReadable is checked first, so openOffline is never called with a preset that could not be
    // read.
    if (eCached == KVDatabaseManager::NotReadable || !m_pSession->openOffline(preset, cachedSource(iType, iPresetIndex))) {
        restoreSelection();
        showFailure(QStringLiteral("The cached %1 cannot be opened.\n%2")
                        .arg(strWhich, eCached == KVDatabaseManager::NotReadable ? strReason : m_pSession->lastError()),
                    QStringLiteral("Open preset"));
        return;
    }
    // The opened preset counts as loaded, so restoreSelection chooses its row.
    m_iLoadedType = iType;
    m_iLoadedIndex = iPresetIndex;
    restoreSelection();
}

void KVMyTonesWidget::cacheLoadedPreset(KVDeviceDataPtr pData)
{
    // Only a user preset as its slot holds it: loaded from the unit, with no edits; not
    // while a synchronisation or a transfer rewrites the user rows.
    if (!pData || !m_bConnected || m_pSession->isOffline() || !pData->isUserPreset || pData->dirty
        || !m_pSession->isBulkIdle())
        return;
    bool bOk = false;
    // The number arrives as text; a value that does not parse, or lies outside the user slots, is
    // not cached.
    const int iIndex = pData->presetNumber.toInt(&bOk);
    if (!bOk || iIndex < 0 || iIndex >= KVDatabaseManager::UserPresetCount)
        return;
    const Json::Value preset = KVCommunicationManager::buildPresetObject(*pData);
    // The preset is written as compact JSON together with its name and level, replacing the row of
    // that slot.
    KVDatabaseManager::instance()->updatePreset(PresetTypeUser, iIndex, pData->name,
                                                QString::fromStdString(Json::FastWriter().write(preset)),
                                                pData->presetLevel);
}

void KVMyTonesWidget::switchTo(int iPresetIndex, bool bIsUserPreset)
{
    // A rename that was not stored stays in the edit buffer that is left: the row goes
    // back to the name the slot holds.
    if (m_bRenamedUnstored) {
        m_bRenamedUnstored = false;
        refreshPresets(PresetTypeUser);
    }
    // Until the unit reports the preset loaded, Copy would copy the previous one.
    m_iLoadedType = 0;
    m_iLoadedIndex = -1;
    // The unit reports the new preset through updateCurrentPreset, which sets the loaded preset
    // again.
    m_pSession->selectPreset(iPresetIndex, bIsUserPreset);
    updateButtons();
}

void KVMyTonesWidget::restoreSelection()
{
    // Back to the row of the preset the unit has loaded (or to none).
    for (KVWidgetForAllPresets *pView : {m_pUserView, m_pFactoryView})
        pView->selectPreset(m_iLoadedType == pView->presetType() ? m_iLoadedIndex : -1);
    updateButtons();
}

bool KVMyTonesWidget::askStoreNew()
{
    KVSaveNewDialog dialog(m_pSession->currentPresetName(), this);
    // True only when the dialog was accepted.
    return dialog.exec() == QDialog::Accepted;
}

void KVMyTonesWidget::finishPending()
{
    // Clearing the index before restoreSelection lets the buttons come back on.
    m_ePending = Pending::None;
    m_iPendingIndex = -1;
    restoreSelection();
}

void KVMyTonesWidget::onStoreFinished(bool bSuccess, QString strReason)
{
    if (m_ePending == Pending::StoreThenSwitch) {
        // Copied out first because the fields are reset before switchTo runs.
        const int iIndex = m_iPendingIndex;
        const bool bUser = m_bPendingUser;
        m_ePending = Pending::None;
        m_iPendingIndex = -1;
        if (bSuccess) {
            // The unit holds the edits now: only then may it leave the preset.
            switchTo(iIndex, bUser);
        } else {
            restoreSelection();
            showFailure(strReason);
        }
    } else if (m_ePending == Pending::PasteStore) {
        m_ePending = Pending::None;
        if (bSuccess) {
            // The edit buffer is what the slot now holds.
            m_pSession->markPresetClean();
        } else {
            showFailure(strReason);
        }
        // A storeFinished with no pending operation leaves everything as it is.
        updateButtons();
    }
}

KVMyTonesWidget::StoreAnswer KVMyTonesWidget::showPresetEditedDialog(const QString &strPresetName, bool bClosing,
                                                                      bool bFactory)
{
    QMessageBox box(this);
    shapeWarningBox(box);
    box.setWindowTitle(QStringLiteral("Preset modified"));
    // The object name tells the closing prompt from the switching one.
    box.setObjectName(bClosing ? QStringLiteral("KVClosePrompt") : QStringLiteral("KVSwitchPrompt"));
    if (bClosing)
        box.setText(QStringLiteral(
            "The user preset has been modified. Do you want to store the changes before closing the application?"));
    else if (!strPresetName.isEmpty())
        box.setText(QStringLiteral("The preset '") + strPresetName
                    + QStringLiteral("' has been modified. Do you want to store the changes?"));
    else
        box.setText(QStringLiteral(
            "The user preset has been modified. Do you want to store the changes before switching to new preset?"));
    // A factory preset cannot be stored over: only as a new user preset.
    QPushButton *pQuickStore = bFactory ? nullptr : box.addButton(QStringLiteral("Quick Store"), QMessageBox::AcceptRole);
    QPushButton *pStoreNew = bClosing ? nullptr : box.addButton(QStringLiteral("Store New"), QMessageBox::AcceptRole);
    QPushButton *pNo = box.addButton(QStringLiteral("No"), QMessageBox::DestructiveRole);
    QPushButton *pCancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(pQuickStore ? pQuickStore : pStoreNew);
    box.setEscapeButton(pCancel);
    // Kept only while exec runs, since the box lives on the stack; onDismissPresetEditedDialog
    // rejects it through this pointer.
    m_pPrompt = &box;
    box.exec();
    m_pPrompt = nullptr;
    // A box closed by Escape, by reject or by the window gives no button of the first three, so it
    // counts as Cancel.
    QAbstractButton *pClicked = box.clickedButton();
    if (pQuickStore && pClicked == pQuickStore)
        return QuickStore;
    if (pStoreNew && pClicked == pStoreNew)
        return StoreNew;
    if (pClicked == pNo)
        return No;
    return Cancel;
}

void KVMyTonesWidget::onDismissPresetEditedDialog()
{
    // The unit left the preset on its own: the question no longer stands.
    if (m_pPrompt)
        m_pPrompt->reject();
}

void KVMyTonesWidget::showFailure(const QString &strText, const QString &strTitle)
{
    QMessageBox box(this);
    shapeWarningBox(box);
    box.setWindowTitle(strTitle);
    // An empty text, as a failed store may report, gives the general store failure message.
    box.setText(strText.isEmpty() ? QStringLiteral("The unit did not store the preset.") : strText);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// ---------------------------------------------------------------------------------------
// Names and stores

void KVMyTonesWidget::onEditPresetName(int iPresetIndex)
{
    // Any user preset: the loaded one is renamed in the edit buffer (stored with it), any
    // other in its slot.
    if (!m_bConnected || m_ePending != Pending::None || iPresetIndex < 0 || m_pendingRenames.contains(iPresetIndex))
        return;
    // Nothing happens when the view has no widget for the index.
    if (KVPresetWidget *pPreset = m_pUserView->presetWidget(iPresetIndex))
        pPreset->startEditing();
}

void KVMyTonesWidget::onPresetNameEdited(int iPresetIndex, QString strPresetName)
{
    // An invalid name or a missing unit reloads the list, so the row shows the stored name again.
    if (!KVPresetName::isValid(strPresetName) || !m_bConnected) {
        refreshPresets(PresetTypeUser);
        return;
    }
    if (isLoaded(PresetTypeUser, iPresetIndex)) {
        // The slot keeps its name until the preset is stored: the cache follows the store.
        m_pSession->renamePreset(strPresetName);
        m_pUserView->setPresetName(iPresetIndex, strPresetName);
        m_bRenamedUnstored = true;
        emit presetNameEdited(strPresetName);
        return;
    }
    // Another slot: read it whole, give it the name and write it back.
    if (!m_pSession->readUserPreset(iPresetIndex)) {
        refreshPresets(PresetTypeUser);
        return;
    }
    // The new name waits here for the slot's contents in onUserPresetRead.
    m_pendingRenames.insert(iPresetIndex, strPresetName);
}

void KVMyTonesWidget::onUserPresetRead(int iSlot, bool bOk, QString strPresetText)
{
    Json::Value preset;
    // Nothing is parsed when the read failed; the third argument leaves comments out.
    const bool bParsed = bOk && Json::Reader().parse(strPresetText.toStdString(), preset, false);
    // A pending rename of the slot takes the read before any copy of it.
    if (m_pendingRenames.contains(iSlot)) {
        const QString strName = m_pendingRenames.value(iSlot);
        preset["name"] = strName.toStdString();
        // When the read or parse failed, or the write cannot start, the rename is dropped and the
        // row reloaded; otherwise onUserPresetWritten finishes it.
        if (!bParsed || !m_pSession->writeUserPreset(iSlot, preset)) {
            m_pendingRenames.remove(iSlot);
            refreshPresets(PresetTypeUser);
        }
        return;
    }
    // The guard on iSlot keeps a read of -1 from matching the idle m_iCopyIndex of -1.
    if (iSlot >= 0 && iSlot == m_iCopyIndex) {
        m_iCopyIndex = -1;
        if (bParsed)
            m_copiedPreset = preset;
        else
            showFailure(QStringLiteral("The preset could not be read from the unit."));
        updateButtons();
    }
}

void KVMyTonesWidget::onUserPresetWritten(int iSlot, bool bOk, QString strName)
{
    // Writes that were not started by a rename here are ignored.
    if (!m_pendingRenames.contains(iSlot))
        return;
    m_pendingRenames.remove(iSlot);
    // The row and the cache say what the unit holds: the new name only once it took it.
    if (bOk)
        onUpdateDbWithNewName(strName, iSlot);
    else
        refreshPresets(PresetTypeUser);
}

void KVMyTonesWidget::onUpdateDbWithNewName(QString strPresetName, int iPresetIndex)
{
    // The cache is written first, then the row shows the same name.
    KVDatabaseManager::instance()->updatePreset(PresetTypeUser, iPresetIndex, strPresetName);
    m_pUserView->setPresetName(iPresetIndex, strPresetName);
}

void KVMyTonesWidget::onUpdatePresetName(QString strPresetName, int iPresetIndex)
{
    // A quick store: the slot keeps the loaded preset's name.
    if (!m_bConnected || iPresetIndex < 0)
        return;
    // A quick store of the loaded preset stores its new name, so a later switch need not put the
    // old one back.
    if (isLoaded(PresetTypeUser, iPresetIndex))
        m_bRenamedUnstored = false;
    onUpdateDbWithNewName(strPresetName, iPresetIndex);
}

void KVMyTonesWidget::onUpdateUIAfterSaveNew(stPresetData preset, bool bFromBank)
{
    Q_UNUSED(bFromBank)
    if (preset.index < 0 || preset.index >= KVDatabaseManager::UserPresetCount)
        return;
    KVDatabaseManager::instance()->updatePreset(PresetTypeUser, preset.index, preset.name, preset.presetText,
                                                preset.level >= 0 ? QVariant(preset.level) : QVariant());
    // A row that exists is only renamed; otherwise the whole list is reloaded.
    if (m_pUserView->presetWidget(preset.index))
        m_pUserView->setPresetName(preset.index, preset.name);
    else
        refreshPresets(PresetTypeUser);
}

// ---------------------------------------------------------------------------------------
// Copy and paste

void KVMyTonesWidget::onCopyClicked()
{
    KVWidgetForAllPresets *pView = currentView();
    const int iSelected = pView->selectedPreset();
    if (!m_bConnected || iSelected < 0 || m_iCopyIndex >= 0)
        return;
    // The loaded preset is copied with its unstored edits, from the edit buffer.
    if (isLoaded(pView->presetType(), iSelected)) {
        m_copiedPreset = m_pSession->buildPresetObject();
    } else if (pView->presetType() == PresetTypeFactory) {
        // A factory preset comes from the cache; without a cached copy the copy is null.
        m_copiedPreset = cachedPreset(PresetTypeFactory, iSelected);
    } else if (m_pSession->readUserPreset(iSelected)) {
        // The cache holds only the names of user presets: the unit has the rest.
        m_iCopyIndex = iSelected;
    }
    updateButtons();
}

void KVMyTonesWidget::onPasteClicked()
{
    const int iTarget = m_pUserView->selectedPreset();
    if (!m_bConnected || !hasCopiedPreset() || iTarget < 0 || m_ePending != Pending::None)
        return;
    QMessageBox box(this);
    shapeWarningBox(box);
    box.setWindowTitle(QStringLiteral("Paste preset"));
    box.setText(QStringLiteral("The selected user preset in the device will be overwritten. Click Paste to continue."));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Paste"));
    box.setDefaultButton(QMessageBox::Yes);
    // Cancel, Escape or closing the box leaves the slot as it is.
    if (box.exec() != QMessageBox::Yes)
        return;
    // The copy goes into the edit buffer first and is then written into the slot: the
    // unit shows the pasted preset in its new place, as the library does.
    m_ePending = Pending::PasteLoad;
    m_iPendingIndex = iTarget;
    updateButtons();
    // A send that cannot start ends the paste at once.
    if (!m_pSession->sendPresetToDevice(m_copiedPreset, iTarget)) {
        m_ePending = Pending::None;
        showFailure(QStringLiteral("The copied preset could not be sent to the unit."));
    }
    // The copy is used up in either case, so each copy pastes once.
    m_copiedPreset = Json::Value();
    updateButtons();
}

void KVMyTonesWidget::onHideProgressDialog(bool bSuccess)
{
    // Progress reports of other operations are ignored.
    if (m_ePending != Pending::PasteLoad)
        return;
    if (bSuccess) {
        // Set before the store starts, so its storeFinished completes the paste in
        // onStoreFinished.
        m_ePending = Pending::PasteStore;
        // A started store leaves the rest to onStoreFinished; one that cannot start falls through
        // to the failure below.
        if (m_pSession->storeModelToBank(m_iPendingIndex))
            return;
    }
    // A failed load or a store that cannot start ends the paste and turns the buttons back on.
    m_ePending = Pending::None;
    updateButtons();
    showFailure(QStringLiteral("The unit did not take the copied preset."));
}
