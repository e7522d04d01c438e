// The library panel, the store-new dialog and the title bar on a cache without a unit.
#include "kvbankwidget.h"
#include "kvdatabasemanager.h"
#include "kvlineeditwidget.h"
#include "kvmytoneswidget.h"
#include "kvpresetwidget.h"
#include "kvsavenewdialog.h"
#include "kvsqltablemodel.h"
#include "kvcommunicationmanager.h"
#include "kvtitlewidget.h"
#include "kvwidgetforallpresets.h"
#include "librarytesthome.h"
#include "presetcache.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <memory>

class TestKVLibraryViews : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userPresetsShowThirtyThreeBanks();
    void factoryBanksAreNumberedAsCached();
    void modelRefusesFactoryAndLocationEdits_data();
    void modelRefusesFactoryAndLocationEdits();
    void nameFieldsTakeOnlyWhatTheRuleAllows_data();
    void nameFieldsTakeOnlyWhatTheRuleAllows();
    void storeNewListsTheCachedSlots();
    void titleMarksUnstoredEdits();
    void tabsSignalTheirKind();
    void removalKeepsTheListsAsLastKnown();

private:
    std::unique_ptr<LibraryTestHome> m_home;
};

// The database manager is one shared instance, so it is closed before being reopened and the new
// connection starts with this test's home in place. createTable runs before PresetCache::fill, and
// init fails unless fill succeeds.
void TestKVLibraryViews::init()
{
    m_home = std::make_unique<LibraryTestHome>();
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    pDatabase->close();
    QVERIFY(pDatabase->openDatabase());
    pDatabase->createTable();
    QVERIFY(PresetCache::fill());
}

// Undoes init in reverse order: the shared database is closed while m_home still exists, and only
// then is the home released.
void TestKVLibraryViews::cleanup()
{
    KVDatabaseManager::instance()->close();
    m_home.reset();
}

// User indexes are 0-based while bank and preset numbers are 1-based. For example, row 4 and slot
// 2 give index 4*3+2 = 14, so the row text is "15: " plus cached name 14, the accessible name is
// "User preset 15", and the bank number is 5.
void TestKVLibraryViews::userPresetsShowThirtyThreeBanks()
{
    KVMyTonesWidget panel;
    KVWidgetForAllPresets *pView = panel.userView();
    QCOMPARE(pView->bankCount(), 33);
    for (int iRow = 0; iRow < 33; ++iRow) {
        KVBankWidget *pBank = pView->bankWidget(iRow);
        QCOMPARE(pBank->bank(), iRow + 1);
        QCOMPARE(pBank->bankLabel()->objectName(), QStringLiteral("KVBankWidgetLabel"));
        QCOMPARE(pBank->bankLabel()->text(), QString::number(iRow + 1));
        QCOMPARE(pBank->presetList()->objectName(), QStringLiteral("KVListWidgetOfPresets"));
        QCOMPARE(pBank->presetWidgets().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const int iIndex = iRow * 3 + i;
            KVPresetWidget *pPreset = pBank->presetWidgets().at(i);
            QCOMPARE(pPreset->presetIndex(), iIndex);
            QCOMPARE(pPreset->text(), QStringLiteral("%1: %2").arg(iIndex + 1).arg(PresetCache::userName(iIndex)));
            QCOMPARE(pPreset->accessibleName(), QStringLiteral("User preset %1").arg(iIndex + 1));
        }
    }
}

// The last factory bank is looked up by the global preset index, not by the slot inside the bank:
// presetWidget(98) on bank widget 32 is the 99th preset, shown as "99: ".
void TestKVLibraryViews::factoryBanksAreNumberedAsCached()
{
    KVMyTonesWidget panel;
    KVWidgetForAllPresets *pView = panel.factoryView();
    // Three presets to a bank: no empty bank rows after the 33rd.
    QCOMPARE(pView->bankCount(), 33);
    QCOMPARE(pView->bankList()->count(), 33);
    QCOMPARE(pView->bankWidget(0)->bank(), 1);
    QCOMPARE(pView->bankWidget(32)->bank(), 33);
    KVPresetWidget *pLast = pView->bankWidget(32)->presetWidget(98);
    QVERIFY(pLast);
    QCOMPARE(pLast->text(), QStringLiteral("99: ") + PresetCache::factoryName(98));
    // A factory preset is never renamed.
    QVERIFY(!pLast->startEditing());
    // For a factory row, startEditing refuses and leaves no name field, so nameField stays null.
    QVERIFY(!pLast->nameField());
}

// Only a user preset's Name cell may be edited. The Assign column is refused for both kinds, and
// every listed factory column is refused.
void TestKVLibraryViews::modelRefusesFactoryAndLocationEdits_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<QString>("strColumn");
    QTest::addColumn<bool>("bEditable");
    QTest::newRow("user name") << int(PresetTypeUser) << "Name" << true;
    QTest::newRow("user location") << int(PresetTypeUser) << "Assign" << false;
    QTest::newRow("factory name") << int(PresetTypeFactory) << "Name" << false;
    QTest::newRow("factory level") << int(PresetTypeFactory) << "presetvolume" << false;
    QTest::newRow("factory location") << int(PresetTypeFactory) << "Assign" << false;
}

// The same cell, row 5, is checked three ways that must agree: its flags, editing through a view,
// and setData on the model. Dragging stays enabled whether or not the cell is editable.
void TestKVLibraryViews::modelRefusesFactoryAndLocationEdits()
{
    QFETCH(int, iType);
    QFETCH(QString, strColumn);
    QFETCH(bool, bEditable);
    KVSqlTableModel model(nullptr, KVDatabaseManager::instance()->database());
    QVERIFY(model.selectType(iType));
    QCOMPARE(model.rowCount(), 99);
    QTableView view;
    view.setModel(&model);
    // With every edit trigger allowed, the view can only refuse to edit because of the cell's
    // flags.
    view.setEditTriggers(QAbstractItemView::AllEditTriggers);
    QSignalSpy edited(&model, &KVSqlTableModel::cellEdited);

    const QModelIndex cell = model.index(5, model.fieldIndex(strColumn));
    const QVariant before = model.data(cell);
    QCOMPARE(bool(model.flags(cell) & Qt::ItemIsEditable), bEditable);
    QVERIFY(model.flags(cell) & Qt::ItemIsDragEnabled);
    // Through the view, as a user double-clicking the cell would.
    view.edit(cell);
    // view.edit opens an editor as a child of the viewport only when the flags allow editing, so
    // an empty child list means the edit was refused.
    QCOMPARE(view.viewport()->findChildren<QWidget *>().isEmpty(), !bEditable);
    // And through the model itself.
    QCOMPARE(model.setData(cell, QStringLiteral("7")), bEditable);
    // The value changes exactly when setData accepted it, and cellEdited fires once for an
    // accepted edit and never for a refused one.
    QCOMPARE(model.data(cell) == before, !bEditable);
    QCOMPARE(edited.size(), bEditable ? 1 : 0);
    if (bEditable)
        QCOMPARE(edited.first().at(1).toInt(), model.fieldIndex(strColumn));
}

// The store-new field keeps 16 characters and the rename field keeps 30. "Seventeen chars!!" is 17
// characters, so its last "!" is dropped. The 31-character rename text loses its final "X". A
// backslash is dropped mid-text, while quotes and "##" pass.
void TestKVLibraryViews::nameFieldsTakeOnlyWhatTheRuleAllows_data()
{
    QTest::addColumn<bool>("bStoreNew");
    QTest::addColumn<QString>("strTyped");
    QTest::addColumn<QString>("strShown");
    QTest::newRow("store new stops at 16") << true << "Seventeen chars!!" << "Seventeen chars!";
    QTest::newRow("store new quote and hashes") << true << "It's ## 1" << "It's ## 1";
    QTest::newRow("rename stops at 30") << false << "Jimi's ## thirty characters!!!X" << "Jimi's ## thirty characters!!!";
    QTest::newRow("rename refuses a backslash") << false << "A\\B" << "AB";
}

// pOwner deletes whichever widget is built, a dialog or a preset row. A row only has a name field
// once startEditing succeeds.
void TestKVLibraryViews::nameFieldsTakeOnlyWhatTheRuleAllows()
{
    QFETCH(bool, bStoreNew);
    QFETCH(QString, strTyped);
    QFETCH(QString, strShown);
    std::unique_ptr<QWidget> pOwner;
    QLineEdit *pEdit = nullptr;
    if (bStoreNew) {
        auto *pDialog = new KVSaveNewDialog(QString());
        pOwner.reset(pDialog);
        pEdit = pDialog->nameEdit();
    } else {
        auto *pRow = new KVPresetWidget(3, QStringLiteral("Old"), true);
        pOwner.reset(pRow);
        pRow->resize(180, 24);
        QVERIFY(pRow->startEditing());
        pEdit = pRow->nameField();
    }
    // The owner is shown and exposed so the key clicks reach an on-screen field.
    pOwner->show();
    QVERIFY(QTest::qWaitForWindowExposed(pOwner.get()));
    // The field is cleared first, so the typed text replaces the row's "Old" instead of being
    // added to it.
    pEdit->clear();
    QTest::keyClicks(pEdit, strTyped);
    QCOMPARE(pEdit->text(), strShown);
}

// The constructor cuts the initial name to 16 characters. The combo lists the 99 cached user slots
// as "n. name", numbered from 1, and targetIndex returns the combo's 0-based index unchanged, so
// index 41 gives 41.
void TestKVLibraryViews::storeNewListsTheCachedSlots()
{
    KVSaveNewDialog dialog(QStringLiteral("A name longer than sixteen"));
    QCOMPARE(dialog.nameEdit()->text(), QStringLiteral("A name longer th"));
    QComboBox *pCombo = dialog.locationCombo();
    QCOMPARE(pCombo->count(), 99);
    QCOMPARE(pCombo->itemText(0), QStringLiteral("1. ") + PresetCache::userName(0));
    QCOMPARE(pCombo->itemText(4), QStringLiteral("5. ") + PresetCache::userName(4));
    pCombo->setCurrentIndex(41);
    QCOMPARE(dialog.targetIndex(), 41);
    QCOMPARE(pCombo->maximumWidth(), 140);
    QCOMPARE(dialog.nameEdit()->maximumWidth(), 140);
}

// The steps run in order against one widget. The quick-store button is disabled while no device
// has been detected. A dirty preset adds "*" after the name, a name edit replaces the name but
// keeps the "*", and going clean removes exactly one "*".
void TestKVLibraryViews::titleMarksUnstoredEdits()
{
    KVTitleWidget title;
    title.onRefreshUI(QStringLiteral("8. Crunch"), 61, true);
    QCOMPARE(title.titleText(), QStringLiteral("User 8. Crunch"));
    QCOMPARE(title.levelSlider()->value(), 61);
    QVERIFY(!title.quickStoreButton()->isEnabled());
    title.onDeviceDetected();
    title.onPresetDirty(true, QStringLiteral("Crunch"));
    QCOMPARE(title.titleText(), QStringLiteral("User 8. Crunch*"));
    QVERIFY(title.quickStoreButton()->isEnabled());
    title.onPresetNameEdited(QStringLiteral("It's ## new"));
    QCOMPARE(title.titleText(), QStringLiteral("User 8. It's ## new*"));
    title.onPresetDirty(false, QStringLiteral("It's ## new"));
    QCOMPARE(title.titleText(), QStringLiteral("User 8. It's ## new"));
    QVERIFY(!title.quickStoreButton()->isEnabled());
    // A second "clean" takes no letter off the name.
    title.onPresetDirty(false, QStringLiteral("It's ## new"));
    QCOMPARE(title.titleText(), QStringLiteral("User 8. It's ## new"));
    // A factory preset says so: its number alone would read as a user preset's.
    QVERIFY(KVCommunicationManager::instance()->loadPresetFromText(
        QStringLiteral("{\"name\":\"Rock'n Roll\",\"PRS LEVL\":50,\"fxc\":{},\"ctrls\":{}}"), 2, false));
    // The false flag makes the prefix "Factory" instead of "User", which the earlier calls with
    // true produced.
    title.onRefreshUI(QStringLiteral("3. Rock'n Roll"), 50, false);
    QCOMPARE(title.titleText(), QStringLiteral("Factory 3. Rock'n Roll"));
    // When the device is removed, the title is blanked and the store-new and import buttons are
    // disabled.
    title.onDeviceRemoved();
    QCOMPARE(title.titleText(), QString());
    QVERIFY(!title.storeNewButton()->isEnabled());
    QVERIFY(!title.importButton()->isEnabled());
}

// The panel is shown so tabRect gives real geometry for the clicks. Clicking Factory and then User
// emits twice: the Factory tab reports 3 and the User tab reports 1.
void TestKVLibraryViews::tabsSignalTheirKind()
{
    KVMyTonesWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy tabs(&panel, &KVMyTonesWidget::tabSelectionChanged);
    QTabBar *pBar = panel.tabWidget()->tabBar();
    QCOMPARE(pBar->tabText(0), QStringLiteral("User"));
    QCOMPARE(pBar->tabText(1), QStringLiteral("Factory"));
    QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->tabRect(1).center());
    QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->tabRect(0).center());
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabs.at(0).first().toInt(), 3);
    QCOMPARE(tabs.at(1).first().toInt(), 1);
    // Without a unit nothing can be copied or pasted.
    QVERIFY(!panel.userView()->copyButton()->isEnabled());
    QVERIFY(!panel.userView()->pasteButton()->isEnabled());
}

void TestKVLibraryViews::removalKeepsTheListsAsLastKnown()
{
    KVMyTonesWidget panel;
    panel.onDeviceDetected();
    // isVisibleTo checks against the panel itself, so the note's state can be read although the
    // panel is never shown.
    QVERIFY(!panel.cachedNote()->isVisibleTo(&panel));
    panel.onDeviceRemoved();
    // The unit's presets stay listed, marked as what was known when it went.
    QCOMPARE(panel.userView()->bankCount(), 33);
    QCOMPARE(panel.factoryView()->bankCount(), 33);
    QVERIFY(panel.cachedNote()->isVisibleTo(&panel));
    // The cache is the synchroniser's: the view leaves the rows alone.
    QCOMPARE(KVDatabaseManager::instance()->countPresetsOfType(PresetTypeUser), 99);
    // A tab change keeps both lists, also when the receiver of the change clears with true.
    KVMyTonesWidget other;
    other.clearUI(false);
    QCOMPARE(other.userView()->bankCount(), 33);
    // The lambda runs synchronously inside setCurrentIndex, so the bank count checked right after
    // already reflects clearUI(true).
    connect(&other, &KVMyTonesWidget::tabSelectionChanged, &other, [&other] { other.clearUI(true); });
    other.tabWidget()->setCurrentIndex(1);
    QCOMPARE(other.userView()->bankCount(), 33);
}

QTEST_MAIN(TestKVLibraryViews)
#include "tst_kvlibraryviews.moc"
