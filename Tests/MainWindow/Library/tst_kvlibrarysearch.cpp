// The library search typed into the panel as a user does, on a cache whose names hold
// quotes, "##", "%", "_" and mixed case.
#include "kvbankwidget.h"
#include "kvdatabasemanager.h"
#include "kvmytoneswidget.h"
#include "kvpresetwidget.h"
#include "kvwidgetforallpresets.h"
#include "librarytesthome.h"
#include "presetsearchcache.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// The presets a view shows, by index, and checks that each shown bank keeps its number.
QList<int> shownPresets(KVWidgetForAllPresets *pView)
{
    QList<int> shown;
    for (int iRow = 0; iRow < pView->bankCount(); ++iRow) {
        KVBankWidget *pBank = pView->bankWidget(iRow);
        const bool bBankShown = !pView->bankList()->item(iRow)->isHidden();
        int iInBank = 0;
        for (KVPresetWidget *pPreset : pBank->presetWidgets()) {
            if (!pPreset->isHidden()) {
                shown << pPreset->presetIndex();
                ++iInBank;
            }
        }
        // A bank row is shown exactly when it holds a match, with its number.
        if (bBankShown != (iInBank > 0) || pBank->bankLabel()->isHidden()
            || pBank->bankLabel()->text() != QString::number(pBank->bank()))
            return {-1};
    }
    return shown;
}

} // namespace

class TestKVLibrarySearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingNarrowsBothLists_data();
    void typingNarrowsBothLists();
    void escapeClearsTheSearch();
    void searchOutlivesAReload();
    void bankRowShrinksToItsMatches();

private:
    std::unique_ptr<LibraryTestHome> m_home;
};

void TestKVLibrarySearch::init()
{
    m_home = std::make_unique<LibraryTestHome>();
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    pDatabase->close();
    QVERIFY(pDatabase->openDatabase());
    pDatabase->createTable();
    QVERIFY(PresetSearchCache::fill());
}

void TestKVLibrarySearch::cleanup()
{
    // The search field's clear button fades in and out with an animation that Qt deletes
    // only at its next tick; a test ending sooner would leave it behind.
    QTest::qWait(250);
    KVDatabaseManager::instance()->close();
    m_home.reset();
}

void TestKVLibrarySearch::typingNarrowsBothLists_data()
{
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QList<int>>("user");
    QTest::addColumn<QList<int>>("factory");
    for (const PresetSearchCache::stCase &search : PresetSearchCache::cases())
        QTest::newRow(search.pszRow) << search.strText << search.user << search.factory;
}

void TestKVLibrarySearch::typingNarrowsBothLists()
{
    QFETCH(QString, strText);
    QFETCH(QList<int>, user);
    QFETCH(QList<int>, factory);
    KVMyTonesWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.searchCount()->text(), QStringLiteral("99"));

    QTest::keyClicks(panel.searchField(), strText);
    QCOMPARE(panel.searchField()->text(), strText);
    QCOMPARE(shownPresets(panel.userView()), user);
    QCOMPARE(shownPresets(panel.factoryView()), factory);
    // The count speaks for the tab on show.
    QCOMPARE(panel.searchCount()->text(), QStringLiteral("%1 of 99").arg(user.size()));
    panel.tabWidget()->setCurrentWidget(panel.factoryView());
    QCOMPARE(panel.searchCount()->text(), QStringLiteral("%1 of 99").arg(factory.size()));
    QCOMPARE(panel.searchCount()->accessibleDescription(), panel.searchCount()->text());
}

void TestKVLibrarySearch::escapeClearsTheSearch()
{
    KVMyTonesWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.searchField()->setFocus();
    QTest::keyClicks(panel.searchField(), QStringLiteral("##"));
    QCOMPARE(shownPresets(panel.userView()), QList<int>{2});
    QTest::keyClick(panel.searchField(), Qt::Key_Escape);
    QVERIFY(panel.searchField()->text().isEmpty());
    QCOMPARE(shownPresets(panel.userView()).size(), 99);
    QCOMPARE(shownPresets(panel.factoryView()).size(), 99);
    QCOMPARE(panel.searchCount()->text(), QStringLiteral("99"));
}

void TestKVLibrarySearch::searchOutlivesAReload()
{
    KVMyTonesWidget panel;
    QTest::keyClicks(panel.searchField(), QStringLiteral("lead"));
    QCOMPARE(panel.userView()->matchCount(), 2);
    // A sync or a store re-reads the cache: the list stays narrowed.
    QVERIFY(KVDatabaseManager::instance()->updatePreset(PresetTypeUser, 40, QStringLiteral("Lead Forty")));
    panel.refreshPresets(PresetTypeUser);
    QCOMPARE(shownPresets(panel.userView()), (QList<int>{0, 5, 40}));
    QCOMPARE(panel.searchCount()->text(), QStringLiteral("3 of 99"));
}

void TestKVLibrarySearch::bankRowShrinksToItsMatches()
{
    KVMyTonesWidget panel;
    panel.resize(220, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    KVWidgetForAllPresets *pView = panel.userView();
    QListWidget *pList = pView->bankList();
    const int iFullHeight = pList->item(0)->sizeHint().height();
    QTest::keyClicks(panel.searchField(), QStringLiteral("crunch"));
    // Bank 1 keeps one row; no gap is left where its other two presets were.
    QCOMPARE(shownPresets(pView), QList<int>{0});
    const int iOneRow = pList->item(0)->sizeHint().height();
    QVERIFY2(iOneRow < iFullHeight / 2, qPrintable(QStringLiteral("%1 of %2").arg(iOneRow).arg(iFullHeight)));
    QTRY_COMPARE(pList->visualItemRect(pList->item(0)).height(), iOneRow);
    KVPresetWidget *pPreset = pView->presetWidget(0);
    QTRY_VERIFY(pPreset->isVisible());
    QVERIFY(pList->viewport()->rect().contains(pPreset->mapTo(pList->viewport(), pPreset->rect().center())));
    QTest::keyClick(panel.searchField(), Qt::Key_Escape);
    QCOMPARE(pList->item(0)->sizeHint().height(), iFullHeight);
}

QTEST_MAIN(TestKVLibrarySearch)
#include "tst_kvlibrarysearch.moc"
