// The library panel and the title bar against kv740-sim: a private home and cache, the
// real serial thread over a pseudo-terminal, the session, and widgets driven by clicks.
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvmytonesdockwidget.h"
#include "kvmytoneswidget.h"
#include "kvpedalinfo.h"
#include "kvpresetfile.h"
#include "kvpresetsynchroniser.h"
#include "kvpresettransfer.h"
#include "kvpresetwidget.h"
#include "kvsavenewdialog.h"
#include "kvbankwidget.h"
#include "kvtitlewidget.h"
#include "kvwidgetforallpresets.h"
#include "libraryunitfixture.h"
#include "modalanswer.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// This is the fixture's timeout for the simulated unit. It is used for every wait below that
// depends on the unit answering.
constexpr int kWaitMs = LibraryUnitFixture::UnitTimeoutMs;

QString cachedName(int iType, int iIndex)
{
    QSqlQuery query(KVDatabaseManager::instance()->database());
    query.prepare(QStringLiteral("SELECT Name FROM presets WHERE type=? AND presetindex=?"));
    query.addBindValue(iType);
    query.addBindValue(iIndex);
    return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

Json::Value parseJson(const QByteArray &text)
{
    Json::Value value;
    // The success flag of parse is not checked. Callers compare whatever value comes back.
    Json::Reader().parse(text.toStdString(), value, false);
    return value;
}

} // namespace

class TestKVLibraryPanelUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickLoadsTheUserPresetOnTheUnit();
    void cancelInTheSwitchPromptStaysOnTheEditedPreset();
    void quickStoreReachesTheUnitBeforeTheSwitch();
    void renameInPlaceReachesUnitCacheAndView();
    void renameThenAnotherPresetAndNoShowsTheUnitsName();
    void renameFromTheContextMenuWritesThatSlotOnly();
    void leavingAnEditedFactoryPresetAsks();
    void pasteOverwritesTheSelectedSlot();
    void storeNewWritesTheChosenSlotOnce();
    void tabsRememberTheirOwnSelection();
    void savedPresetFileImportsBack();
    void brokenPresetFileChangesNothing();

private:
    KVMyTonesWidget *panel() const { return m_pDock->myTonesWidget(); }
    KVPresetWidget *presetRow(int iType, int iIndex);
    void click(QWidget *pWidget) { QTest::mouseClick(pWidget, Qt::LeftButton); }
    void clickPreset(int iType, int iIndex);
    bool loadUserPreset(int iIndex);
    bool waitLoaded(int iType, int iIndex);
    bool makeEdit(int iLevel);
    // This reads the unit's last-preset number through the fixture. Judging by waitLoaded, user
    // slots show as their index and factory slots as index plus 99.
    int lastPreset() { return m_fixture.read("rp", QStringLiteral("system/LAST PRES")).asInt(); }
    QString unitName(int iIndex)
    {
        // This is the name as held in the unit's user bank, not in the cache or the view.
        return QString::fromStdString(m_fixture.read("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)).asString());
    }

    LibraryUnitFixture m_fixture;
    // The session is the shared instance, and this test does not own it.
    KVCommunicationManager *m_pSession = nullptr;
    std::unique_ptr<KVMyTonesDockWidget> m_pDock;
    std::unique_ptr<KVTitleWidget> m_pTitle;
    std::unique_ptr<KVPresetTransfer> m_pTransfer;
    std::unique_ptr<KVPresetSynchroniser> m_pSynchroniser;
};

void TestKVLibraryPanelUnit::initTestCase()
{
    QVERIFY(KVPedalInfo::instance()->loadCatalogue(QStringLiteral(KV_CATALOGUE_PATH)));
    m_pSession = KVCommunicationManager::instance();
}

void TestKVLibraryPanelUnit::init()
{
    // Each test gets a new home, and the simulator's state directory is made inside it. Starting
    // the simulator with that directory gives every test its own banks.
    QVERIFY(m_fixture.newHome());
    const QString strState = m_fixture.home().filePath(QStringLiteral("simstate"));
    QVERIFY(QDir().mkpath(strState));
    QVERIFY(m_fixture.plugUnit({QStringLiteral("--state-dir"), strState}));

    m_pDock = std::make_unique<KVMyTonesDockWidget>();
    m_pDock->resize(195, 660);
    m_pTitle = std::make_unique<KVTitleWidget>();
    // Import and Save to File go through the transfer, as in the main window.
    m_pTransfer = std::make_unique<KVPresetTransfer>(m_pSession, KVDatabaseManager::instance());
    m_pTitle->setPresetTransfer(m_pTransfer.get());
    m_pTitle->resize(1067, 40);
    // Attaching the panel to the title bar lets the two react to each other's preset choices.
    m_pTitle->attachLibrary(panel());
    m_pDock->show();
    m_pTitle->show();
    // The dock must be exposed before it can take clicks.
    QVERIFY(QTest::qWaitForWindowExposed(m_pDock.get()));
    // Both widgets are told a unit is present before the synchroniser fills the cache.
    panel()->onDeviceDetected();
    m_pTitle->onDeviceDetected();

    // What the tool bar and the synchroniser do when the unit appears.
    QVERIFY(m_fixture.subscribe());
    m_pSynchroniser = std::make_unique<KVPresetSynchroniser>(m_pSession, KVDatabaseManager::instance());
    // The spy is made before onSubscribedToDevice so that an emission during that call is not
    // missed.
    QSignalSpy loaded(m_pSynchroniser.get(), &KVPresetSynchroniser::userPresetNamesLoaded);
    m_pSynchroniser->onSubscribedToDevice();
    // wait only sees new emissions, so the size check covers a signal that already came during the
    // call above.
    QVERIFY(loaded.wait(120000) || loaded.size() == 1);
    // There are 99 presets at three per bank (see item(iIndex / 3)), which gives 33 banks in each
    // view.
    QTRY_COMPARE_WITH_TIMEOUT(panel()->userView()->bankCount(), 33, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel()->factoryView()->bankCount(), 33, kWaitMs);
    // The start-up load is finished once the title shows a preset and no request to the unit is
    // left.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pTitle->titleText().isEmpty() && !m_pSession->hasPendingRequests(), kWaitMs);
}

void TestKVLibraryPanelUnit::cleanup()
{
    // The synchroniser goes before the unit is unplugged. The fixture must then report no
    // violations before the widgets are destroyed.
    m_pSynchroniser.reset();
    QVERIFY(m_fixture.unplugUnit());
    QCOMPARE(m_fixture.violations(), 0);
    m_pDock.reset();
    m_pTitle.reset();
}

KVPresetWidget *TestKVLibraryPanelUnit::presetRow(int iType, int iIndex)
{
    KVWidgetForAllPresets *pView = iType == PresetTypeUser ? panel()->userView() : panel()->factoryView();
    return pView->presetWidget(iIndex);
}

void TestKVLibraryPanelUnit::clickPreset(int iType, int iIndex)
{
    KVWidgetForAllPresets *pView = iType == PresetTypeUser ? panel()->userView() : panel()->factoryView();
    // When the wanted view is not current, its tab is clicked first: tab 0 is user, tab 1 is
    // factory.
    if (panel()->tabWidget()->currentWidget() != pView) {
        QTabBar *pBar = panel()->tabWidget()->tabBar();
        QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->tabRect(iType == PresetTypeUser ? 0 : 1).center());
    }
    // The bank row is iIndex / 3, so preset 13 is in bank 4. Scrolling to that bank makes the
    // preset widget visible for the click.
    pView->bankList()->scrollToItem(pView->bankList()->item(iIndex / 3));
    click(pView->presetWidget(iIndex));
}

bool TestKVLibraryPanelUnit::waitLoaded(int iType, int iIndex)
{
    // Factory presets sit after the 99 user slots on the unit, so factory 4 is unit number 103.
    const int iUnitNumber = iType == PresetTypeUser ? iIndex : iIndex + 99;
    // Titles count from one, so index 7 gives "User 8. ".
    const QString strTitle = (iType == PresetTypeUser ? QStringLiteral("User %1. ") : QStringLiteral("Factory %1. "))
                                 .arg(iIndex + 1);
    // All three must hold at the same moment: the title, an idle session, and the unit's last
    // preset.
    return LibraryUnitFixture::waitUntil([&] {
        return m_pTitle->titleText().startsWith(strTitle) && !m_pSession->hasPendingRequests()
               && lastPreset() == iUnitNumber;
    });
}

bool TestKVLibraryPanelUnit::loadUserPreset(int iIndex)
{
    // When the unit and the title already show this slot, this returns true without clicking.
    if (lastPreset() == iIndex && m_pTitle->titleText().startsWith(QStringLiteral("User %1. ").arg(iIndex + 1)))
        return true;
    clickPreset(PresetTypeUser, iIndex);
    return waitLoaded(PresetTypeUser, iIndex);
}

bool TestKVLibraryPanelUnit::makeEdit(int iLevel)
{
    // The level slider as a user moves it: the session marks the preset modified.
    m_pTitle->levelSlider()->setValue(iLevel);
    // A title ending in '*' is the mark of a modified preset. The wait also requires every request
    // to have been answered.
    return LibraryUnitFixture::waitUntil(
        [&] { return m_pTitle->titleText().endsWith(QLatin1Char('*')) && !m_pSession->hasPendingRequests(); });
}

void TestKVLibraryPanelUnit::clickLoadsTheUserPresetOnTheUnit()
{
    // When the unit is already on slot 7, slot 0 is loaded first, so the click below causes a real
    // load.
    if (lastPreset() == 7)
        QVERIFY(loadUserPreset(0));
    clickPreset(PresetTypeUser, 7);
    QVERIFY(waitLoaded(PresetTypeUser, 7));
    QCOMPARE(m_pTitle->titleText(), QStringLiteral("User 8. ") + unitName(7));
    QCOMPARE(cachedName(PresetTypeUser, 7), unitName(7));
    QVERIFY(presetRow(PresetTypeUser, 7)->isSelected());
    QCOMPARE(panel()->userView()->selectedPreset(), 7);
    QVERIFY(panel()->userView()->copyButton()->isEnabled());
    QVERIFY(m_pTitle->saveToFileButton()->isEnabled());
}

void TestKVLibraryPanelUnit::cancelInTheSwitchPromptStaysOnTheEditedPreset()
{
    QVERIFY(loadUserPreset(7));
    // The new level always differs from the current one: 20, or 21 when the level is already 20.
    const int iLevel = m_pTitle->levelSlider()->value() == 20 ? 21 : 20;
    QVERIFY(makeEdit(iLevel));
    // The answer is set up before the click, because the prompt is modal and opens during it.
    ModalAnswer cancel(QStringLiteral("Cancel"));
    clickPreset(PresetTypeUser, 11);
    QTRY_VERIFY_WITH_TIMEOUT(cancel.answered(), kWaitMs);
    QCOMPARE(cancel.text(), QStringLiteral("The preset '%1' has been modified. Do you want to store the changes?")
                                .arg(unitName(7)));
    // Nothing was asked of the unit: it keeps the edited preset.
    QVERIFY(!m_pSession->hasPendingRequests());
    QCOMPARE(lastPreset(), 7);
    QVERIFY(m_pSession->isPresetDirty());
    // The unit's edit buffer still holds the edited level.
    QCOMPARE(m_fixture.readPreset(QStringLiteral("preset"))["PRS LEVL"].asInt(), iLevel);
    QVERIFY(m_pTitle->titleText().endsWith(QLatin1Char('*')));
    QVERIFY(presetRow(PresetTypeUser, 7)->isSelected());
    QVERIFY(!presetRow(PresetTypeUser, 11)->isSelected());
}

void TestKVLibraryPanelUnit::quickStoreReachesTheUnitBeforeTheSwitch()
{
    QVERIFY(loadUserPreset(7));
    const int iStored = m_fixture.readPreset(QStringLiteral("banks/user/7"))["PRS LEVL"].asInt();
    const int iTarget = m_fixture.readPreset(QStringLiteral("banks/user/11"))["PRS LEVL"].asInt();
    // The level starts at 3 and steps past both the stored level and the target's level. If those
    // are 3 and 4, it becomes 5, so every comparison below can tell the three apart.
    int iLevel = 3;
    while (iLevel == iStored || iLevel == iTarget)
        ++iLevel;
    QVERIFY(makeEdit(iLevel));
    QSignalSpy stored(m_pSession, &KVCommunicationManager::storeFinished);
    ModalAnswer quickStore(QStringLiteral("Quick Store"));
    clickPreset(PresetTypeUser, 11);
    QTRY_VERIFY_WITH_TIMEOUT(quickStore.answered(), kWaitMs);
    QVERIFY(waitLoaded(PresetTypeUser, 11));
    // Exactly one store must finish, and it must succeed.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().first().toBool(), true);
    // Slot 8 holds the edit: the store went out before the unit left the preset (a store
    // after the switch would have written preset 12 into it).
    QCOMPARE(m_fixture.readPreset(QStringLiteral("banks/user/7"))["PRS LEVL"].asInt(), iLevel);
    // The edit buffer now holds preset 12's level, which shows the switch happened after the
    // store.
    QCOMPARE(m_fixture.readPreset(QStringLiteral("preset"))["PRS LEVL"].asInt(), iTarget);
    QVERIFY(!m_pTitle->titleText().endsWith(QLatin1Char('*')));
    QVERIFY(presetRow(PresetTypeUser, 11)->isSelected());
}

void TestKVLibraryPanelUnit::renameInPlaceReachesUnitCacheAndView()
{
    QVERIFY(loadUserPreset(7));
    const QString strName = QStringLiteral("Jimi's ## thirty characters!!!");
    // The extra "X" typed below makes 31 characters. The unit is expected to receive only the
    // first 30.
    QCOMPARE(strName.size(), 30);
    KVPresetWidget *pRow = presetRow(PresetTypeUser, 7);
    QTest::mouseDClick(pRow, Qt::LeftButton);
    QTRY_VERIFY(pRow->nameField());
    QTest::keyClicks(pRow->nameField(), strName + QStringLiteral("X"));
    QTest::keyClick(pRow->nameField(), Qt::Key_Return);
    // The rename first reaches the unit's edit buffer ("preset/name"), not the slot.
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromStdString(m_fixture.read("rp", QStringLiteral("preset/name")).asString()), strName, kWaitMs);
    // The slot keeps its name until the preset is stored: the cache says what it holds.
    const QString strOld = unitName(7);
    QVERIFY(strOld != strName);
    QCOMPARE(cachedName(PresetTypeUser, 7), strOld);
    QCOMPARE(pRow->name(), strName);
    QCOMPARE(m_pTitle->titleText(), QStringLiteral("User 8. ") + strName + QStringLiteral("*"));
    // Stored, the name is the slot's too, and the cache still agrees after a reload.
    QSignalSpy stored(m_pSession, &KVCommunicationManager::storeFinished);
    click(m_pTitle->quickStoreButton());
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(unitName(7), strName, kWaitMs);
    // The rows are rebuilt from the cache, so the check below reads the stored name rather than
    // the edited row.
    panel()->refreshPresets(PresetTypeUser);
    QCOMPARE(presetRow(PresetTypeUser, 7)->name(), strName);
    QCOMPARE(m_pTitle->titleText(), QStringLiteral("User 8. ") + strName);
}

void TestKVLibraryPanelUnit::renameThenAnotherPresetAndNoShowsTheUnitsName()
{
    QVERIFY(loadUserPreset(7));
    const QString strOld = unitName(7);
    KVPresetWidget *pRow = presetRow(PresetTypeUser, 7);
    // F2 on the chosen row, as in a file manager.
    QApplication::setActiveWindow(m_pDock.get());
    panel()->userView()->bankList()->setFocus();
    QTest::keyClick(panel()->userView()->bankList(), Qt::Key_F2);
    QTRY_VERIFY(pRow->nameField());
    // Selecting all means the typed text replaces the old name instead of adding to it.
    pRow->nameField()->selectAll();
    QTest::keyClicks(pRow->nameField(), QStringLiteral("Not kept"));
    QTest::keyClick(pRow->nameField(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_pTitle->titleText().endsWith(QStringLiteral("Not kept*")), kWaitMs);
    // The answer is No to the store prompt, so the rename is dropped when the preset is left.
    ModalAnswer no(QStringLiteral("No"));
    clickPreset(PresetTypeUser, 11);
    QTRY_VERIFY_WITH_TIMEOUT(no.answered(), kWaitMs);
    QVERIFY(waitLoaded(PresetTypeUser, 11));
    // The unit, the cache and the row all keep the old name.
    QCOMPARE(unitName(7), strOld);
    QCOMPARE(cachedName(PresetTypeUser, 7), strOld);
    QCOMPARE(presetRow(PresetTypeUser, 7)->name(), strOld);
}

void TestKVLibraryPanelUnit::renameFromTheContextMenuWritesThatSlotOnly()
{
    QVERIFY(loadUserPreset(7));
    // The slot 14 record is taken before the rename, so the fields other than the name can be
    // compared afterwards.
    const Json::Value before = m_fixture.readPreset(QStringLiteral("banks/user/13"));
    const QString strLoaded = m_fixture.readPreset(QStringLiteral("preset"))["name"].asCString();
    KVPresetWidget *pRow = presetRow(PresetTypeUser, 13);
    panel()->userView()->bankList()->scrollToItem(panel()->userView()->bankList()->item(13 / 3));
    // The context menu blocks inside sendEvent below. This zero-delay timer runs once that menu's
    // loop is running and picks the entry one Down press from the top.
    QTimer::singleShot(0, [] {
        auto *pMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(pMenu);
        QTest::keyClick(pMenu, Qt::Key_Down);
        QTest::keyClick(pMenu, Qt::Key_Return);
    });
    // The event carries both the local and the global position of the row's centre, as a right
    // click would.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pRow->rect().center(), pRow->mapToGlobal(pRow->rect().center()));
    QApplication::sendEvent(pRow, &event);
    QTRY_VERIFY(pRow->nameField());
    pRow->nameField()->selectAll();
    QTest::keyClicks(pRow->nameField(), QStringLiteral("Slot fourteen"));
    QTest::keyClick(pRow->nameField(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(unitName(13), QStringLiteral("Slot fourteen"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cachedName(PresetTypeUser, 13), QStringLiteral("Slot fourteen"), kWaitMs);
    QCOMPARE(pRow->name(), QStringLiteral("Slot fourteen"));
    // Only the name changed, and the unit stayed on the loaded preset, unmodified.
    Json::Value after = m_fixture.readPreset(QStringLiteral("banks/user/13"));
    // The old name is copied into the new record, so any remaining difference lies outside the
    // name.
    after["name"] = before["name"];
    QVERIFY(after["fxc"] == before["fxc"]);
    QCOMPARE(after["PRS LEVL"].asInt(), before["PRS LEVL"].asInt());
    // The unit stays on slot 7, the loaded preset keeps its name, and the session is not marked
    // modified.
    QCOMPARE(lastPreset(), 7);
    QCOMPARE(QString::fromStdString(m_fixture.readPreset(QStringLiteral("preset"))["name"].asString()), strLoaded);
    QVERIFY(!m_pSession->isPresetDirty());
}

void TestKVLibraryPanelUnit::leavingAnEditedFactoryPresetAsks()
{
    clickPreset(PresetTypeFactory, 2);
    QVERIFY(waitLoaded(PresetTypeFactory, 2));
    QVERIFY(m_pTitle->titleText().startsWith(QStringLiteral("Factory 3. ")));
    // The level is changed directly. Since a factory preset gets no '*', the wait is on the unit's
    // edit buffer showing the new level.
    const int iLevel = m_pTitle->levelSlider()->value() == 20 ? 21 : 20;
    m_pTitle->levelSlider()->setValue(iLevel);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pSession->hasPendingRequests()
                                 && m_fixture.readPreset(QStringLiteral("preset"))["PRS LEVL"].asInt() == iLevel,
                             kWaitMs);
    // A factory preset is never marked modified, yet the edit would be lost: it asks, and
    // offers no Quick Store over the factory preset.
    bool bQuickStore = true;
    // This returns false for any modal that is not a message box, so the answer keeps waiting. On
    // the box, it records whether any button reads Quick Store and clicks No.
    ModalAnswer no([&](QWidget *pModal) {
        auto *pBox = qobject_cast<QMessageBox *>(pModal);
        if (!pBox)
            return false;
        // The flag starts true so that a prompt which never comes fails the check below.
        bQuickStore = false;
        QAbstractButton *pNo = nullptr;
        for (QAbstractButton *pButton : pBox->buttons()) {
            bQuickStore = bQuickStore || pButton->text() == QLatin1String("Quick Store");
            if (pButton->text() == QLatin1String("No"))
                pNo = pButton;
        }
        if (pNo)
            pNo->click();
        // The modal counts as answered only when a No button was found.
        return pNo != nullptr;
    });
    clickPreset(PresetTypeUser, 5);
    QTRY_VERIFY_WITH_TIMEOUT(no.answered(), kWaitMs);
    QVERIFY(!bQuickStore);
    QVERIFY(waitLoaded(PresetTypeUser, 5));
}

void TestKVLibraryPanelUnit::pasteOverwritesTheSelectedSlot()
{
    QVERIFY(loadUserPreset(7));
    const Json::Value source = m_fixture.readPreset(QStringLiteral("banks/user/7"));
    KVWidgetForAllPresets *pView = panel()->userView();
    // Paste stays disabled until something has been copied.
    QVERIFY(!pView->pasteButton()->isEnabled());
    QTRY_VERIFY(pView->copyButton()->isEnabled());
    click(pView->copyButton());
    QVERIFY(panel()->hasCopiedPreset());
    // The copy survives loading another slot, so Paste becomes available on slot 19.
    QVERIFY(loadUserPreset(19));
    QVERIFY(pView->pasteButton()->isEnabled());

    ModalAnswer paste(QStringLiteral("Paste"));
    click(pView->pasteButton());
    QTRY_VERIFY_WITH_TIMEOUT(paste.answered(), kWaitMs);
    QCOMPARE(paste.title(), QStringLiteral("Paste preset"));
    QCOMPARE(paste.text(),
             QStringLiteral("The selected user preset in the device will be overwritten. Click Paste to continue."));
    // The wait is for the pasted name to reach slot 19 on the unit.
    QTRY_COMPARE_WITH_TIMEOUT(unitName(19), QString::fromStdString(source["name"].asString()), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pSession->hasPendingRequests() && !m_pSession->isPresetDirty(), kWaitMs);
    const Json::Value pasted = m_fixture.readPreset(QStringLiteral("banks/user/19"));
    QVERIFY(pasted["fxc"] == source["fxc"]);
    QVERIFY(pasted["ctrls"] == source["ctrls"]);
    QCOMPARE(pasted["PRS LEVL"].asInt(), source["PRS LEVL"].asInt());
    QCOMPARE(cachedName(PresetTypeUser, 19), QString::fromStdString(source["name"].asString()));
    QCOMPARE(presetRow(PresetTypeUser, 19)->name(), QString::fromStdString(source["name"].asString()));
    // The paste uses up the copy, so Paste is disabled again.
    QVERIFY(!pView->pasteButton()->isEnabled());

    // A copy does not outlive its unit.
    click(pView->copyButton());
    QVERIFY(pView->pasteButton()->isEnabled());
    QVERIFY(m_fixture.unplugUnit());
    // Removing the device drops the copy and disables both buttons. Detecting the device again
    // does not bring the copy back.
    panel()->onDeviceRemoved();
    QVERIFY(!panel()->hasCopiedPreset());
    QVERIFY(!pView->pasteButton()->isEnabled());
    QVERIFY(!pView->copyButton()->isEnabled());
    panel()->onDeviceDetected();
    QVERIFY(!pView->pasteButton()->isEnabled());
}

void TestKVLibraryPanelUnit::storeNewWritesTheChosenSlotOnce()
{
    QVERIFY(loadUserPreset(7));
    // The level becomes 30, or 31 when it is already 30, so an edit is always made.
    QVERIFY(makeEdit(m_pTitle->levelSlider()->value() == 30 ? 31 : 30));
    const QString strName = QStringLiteral("It's ## new one");
    ModalAnswer form([&](QWidget *pModal) {
        auto *pDialog = qobject_cast<KVSaveNewDialog *>(pModal);
        if (!pDialog)
            return false;
        pDialog->nameEdit()->clear();
        QTest::keyClicks(pDialog->nameEdit(), strName);
        // Location index 30 is the slot the prompt below calls "User preset 31".
        pDialog->locationCombo()->setCurrentIndex(30);
        click(pDialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    });
    // The button text includes its mnemonic ampersand.
    ModalAnswer confirm(QStringLiteral("&Yes"));
    QSignalSpy stored(m_pSession, &KVCommunicationManager::storeFinished);
    click(m_pTitle->storeNewButton());
    QTRY_VERIFY_WITH_TIMEOUT(form.answered() && confirm.answered(), kWaitMs);
    QCOMPARE(confirm.informativeText(), QStringLiteral("User preset 31 \"%1\" will be replaced with the new preset. "
                                                       "Do you wish to continue?")
                                            .arg(cachedName(PresetTypeUser, 30)));
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kWaitMs);
    QCOMPARE(stored.first().first().toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(unitName(30), strName, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cachedName(PresetTypeUser, 30), strName, kWaitMs);
    QCOMPARE(presetRow(PresetTypeUser, 30)->name(), strName);
    // One row per slot: the record was stored once, with the preset text.
    QSqlQuery query(KVDatabaseManager::instance()->database());
    // MAX(data) just returns the data of the single row once COUNT is 1.
    query.prepare(QStringLiteral("SELECT COUNT(*), MAX(data) FROM presets WHERE type=1 AND presetindex=30"));
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(parseJson(query.value(1).toString().toUtf8())["name"].asString(), strName.toStdString());
    // The user cache still holds 99 rows, so the store added no extra row.
    QCOMPARE(KVDatabaseManager::instance()->countPresetsOfType(PresetTypeUser), 99);
}

void TestKVLibraryPanelUnit::tabsRememberTheirOwnSelection()
{
    QVERIFY(loadUserPreset(7));
    QSignalSpy tabs(panel(), &KVMyTonesWidget::tabSelectionChanged);
    clickPreset(PresetTypeFactory, 4);
    QVERIFY(waitLoaded(PresetTypeFactory, 4));
    QCOMPARE(tabs.size(), 1);
    QCOMPARE(tabs.first().first().toInt(), 3);
    QVERIFY(panel()->factoryView()->copyButton()->isEnabled());
    QVERIFY(!panel()->factoryView()->pasteButton()->isEnabled());

    QTabBar *pBar = panel()->tabWidget()->tabBar();
    QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->tabRect(0).center());
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabs.last().first().toInt(), 1);
    QCOMPARE(panel()->userView()->selectedPreset(), 7);
    QVERIFY(presetRow(PresetTypeUser, 7)->isSelected());
    QCOMPARE(panel()->factoryView()->selectedPreset(), 4);
    // The unit has factory preset 5 loaded; Copy on the user tab takes the row chosen
    // there, read from its slot, and leaves the unit where it is.
    QVERIFY(panel()->userView()->copyButton()->isEnabled());
    click(panel()->userView()->copyButton());
    QTRY_VERIFY_WITH_TIMEOUT(panel()->hasCopiedPreset(), kWaitMs);
    QVERIFY(panel()->userView()->pasteButton()->isEnabled());
    // Copying from the user tab left the unit on factory index 4, which is unit number 103.
    QCOMPARE(lastPreset(), 4 + 99);
}

void TestKVLibraryPanelUnit::savedPresetFileImportsBack()
{
    QVERIFY(loadUserPreset(7));
    // The session's preset object is taken before saving, for comparison with the file.
    const Json::Value saved = m_pSession->buildPresetObject();
    const QString strFolder = m_pTitle->presetFolder();
    {
        // The chosen name has no extension. The saved file at the path below has ".kv740p" added.
        ModalAnswer choose(ModalAnswer::File, QDir(strFolder).filePath(QStringLiteral("mine")));
        click(m_pTitle->saveToFileButton());
        QTRY_VERIFY_WITH_TIMEOUT(choose.answered(), kWaitMs);
    }
    const QString strPath = QDir(strFolder).filePath(QStringLiteral("mine.kv740p"));
    QVERIFY(QFile::exists(strPath));
    // The file's parsed content must equal the object the session built.
    QVERIFY(parseJson(fileBytes(strPath)) == saved);

    QVERIFY(loadUserPreset(19));
    QSignalSpy started(m_pTitle.get(), &KVTitleWidget::importStarted);
    // hideProgressDialog carrying true is taken as the sign that the import finished.
    QSignalSpy loaded(m_pSession, &KVCommunicationManager::hideProgressDialog);
    {
        ModalAnswer choose(ModalAnswer::File, strPath);
        click(m_pTitle->importButton());
        QTRY_VERIFY_WITH_TIMEOUT(choose.answered(), kWaitMs);
    }
    QCOMPARE(started.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kWaitMs);
    QCOMPARE(loaded.first().first().toBool(), true);
    // The unit must hold the saved preset in the form the session sends to a device.
    QVERIFY(m_fixture.readPreset(QStringLiteral("preset")) == KVCommunicationManager::presetObjectForDevice(saved));
}

void TestKVLibraryPanelUnit::brokenPresetFileChangesNothing()
{
    QVERIFY(loadUserPreset(7));
    const Json::Value before = m_fixture.readPreset(QStringLiteral("preset"));
    const QString strPath = QDir(m_pTitle->presetFolder()).filePath(QStringLiteral("broken.kv740p"));
    // The text is cut off before its closing brace, so it cannot be parsed.
    QVERIFY(writeBytes(strPath, "{\"name\": \"no chain\""));
    QSignalSpy started(m_pTitle.get(), &KVTitleWidget::importStarted);
    // The failure answer is created before the import, so it is waiting when the message opens.
    ModalAnswer failure(QStringLiteral("OK"));
    {
        ModalAnswer choose(ModalAnswer::File, strPath);
        click(m_pTitle->importButton());
        QTRY_VERIFY_WITH_TIMEOUT(choose.answered(), kWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(failure.answered(), kWaitMs);
    // What failed, then why.
    QVERIFY2(failure.text().startsWith(KVPresetFile::importFailedMessage() + QLatin1Char('\n'))
                 && failure.text().contains(QLatin1String("not JSON")),
             qPrintable(failure.text()));
    // No import started, no request was sent, and the unit and title are as they were.
    QCOMPARE(started.size(), 0);
    QVERIFY(!m_pSession->hasPendingRequests());
    QVERIFY(m_fixture.readPreset(QStringLiteral("preset")) == before);
    QCOMPARE(m_pTitle->titleText(), QStringLiteral("User 8. ") + unitName(7));
}

QTEST_MAIN(TestKVLibraryPanelUnit)
#include "tst_kvlibrarypanelunit.moc"
