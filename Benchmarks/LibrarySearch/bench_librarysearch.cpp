// The library search per key press: a letter typed into (or erased from) the search
// field narrows the user and the factory list of 99 presets each, counts the matches and
// repaints the panel (goal under 5 ms). With --grab DIR: pictures of the narrowed panel.
//
//   bench_librarysearch [--rounds N] [--grab DIR]
#include "kvdatabasemanager.h"
#include "kvmytonesdockwidget.h"
#include "kvmytoneswidget.h"
#include "kvwidgetforallpresets.h"
#include "benchsupport.h"
#include "presetcache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iRounds = intOption(args, QStringLiteral("--rounds"), 10);
    const int iGrab = args.indexOf(QStringLiteral("--grab"));

    QTemporaryDir home;
    useHome(home.path());
    QFile styleSheet(QStringLiteral(KV_STYLE_SHEET));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase() || !pDatabase->createTable() || !PresetCache::fill())
        return benchFailed(QStringLiteral("no cache"));

    KVMyTonesDockWidget dock;
    dock.resize(195, 660);
    dock.show();
    if (!QTest::qWaitForWindowExposed(&dock))
        return benchFailed(QStringLiteral("the panel was not shown"));
    KVMyTonesWidget *pPanel = dock.myTonesWidget();
    QLineEdit *pField = pPanel->searchField();

    // Each word typed letter by letter, then erased: every press narrows or widens.
    const QStringList words = {QStringLiteral("lead"), QStringLiteral("crunch"), QStringLiteral("##"),
                               QStringLiteral("clean 2"), QStringLiteral("'s"), QStringLiteral("z")};
    std::vector<double> filter;
    std::vector<double> withPaint;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        for (const QString &strWord : words) {
            auto press = [&](auto key) {
                const double dStart = threadCpuMs();
                key();
                filter.push_back(threadCpuMs() - dStart);
                dock.repaint();
                withPaint.push_back(threadCpuMs() - dStart);
            };
            for (const QChar letter : strWord)
                press([&] { QTest::keyClick(pField, letter.toLatin1()); });
            for (int i = 0; i < strWord.size(); ++i)
                press([&] { QTest::keyClick(pField, Qt::Key_Backspace); });
        }
    }
    std::printf("key press in the search over 99 + 99 presets, %zu presses: filter median %.2f ms, worst %.2f ms; "
                "with the repaint median %.2f ms, worst %.2f ms of CPU time (goal < 5 ms)\n",
                filter.size(), percentile(filter, 0.5), percentile(filter, 1.0), percentile(withPaint, 0.5),
                percentile(withPaint, 1.0));

    if (iGrab >= 0 && iGrab + 1 < args.size()) {
        const QString strFolder = args.at(iGrab + 1);
        QTest::keyClicks(pField, QStringLiteral("lead"));
        QTest::qWait(50);
        dock.grab().save(strFolder + QStringLiteral("/library-search.png"));
        pPanel->tabWidget()->setCurrentIndex(1);
        QTest::qWait(50);
        dock.grab().save(strFolder + QStringLiteral("/library-search-factory.png"));
    }
    return 0;
}
