// Building the library panel: both tabs from a cache of 99 user and 99 factory presets
// (goal under 50 ms). With --unit: a click on a preset row to the "mc" frame on the port,
// over many clicks whose start falls anywhere in the session's 500 ms tick (bound: one
// tick plus one frame). With --grab DIR: pictures of the panel and the title bar.
//
//   bench_libraryviews [--rounds N] [--unit] [--clicks N] [--grab DIR]
#include "benchsupport.h"
#include "benchunit.h"
#include "kvbankwidget.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvmytonesdockwidget.h"
#include "kvmytoneswidget.h"
#include "kvpresetsynchroniser.h"
#include "kvpresetwidget.h"
#include "kvtitlewidget.h"
#include "kvwidgetforallpresets.h"
#include "presetcache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds a dock and a title bar as they look with user preset 5 loaded, edited and selected, and
// saves pictures of the panel, the title bar and the factory tab.
void grab(const QString &strFolder)
{
    KVMyTonesDockWidget dock;
    dock.resize(195, 660);
    KVTitleWidget title;
    title.resize(1067, 40);
    // The title counts from one while the cache index counts from zero, so "5. " goes with
    // userName(4).
    title.onRefreshUI(QStringLiteral("5. ") + PresetCache::userName(4), 72, true);
    title.onDeviceDetected();
    // The same name as the title, marked dirty, so the picture shows the edited state.
    title.onPresetDirty(true, PresetCache::userName(4));
    KVMyTonesWidget *pPanel = dock.myTonesWidget();
    pPanel->onDeviceDetected();
    // Index 4 is the preset the title names, so the panel and the title bar agree.
    pPanel->userView()->selectPreset(4);
    dock.show();
    title.show();
    // A window that is never exposed still grabs: the picture shows what went wrong.
    if (!QTest::qWaitForWindowExposed(&dock) || !QTest::qWaitForWindowExposed(&title))
        qWarning("library views: a window was not shown");
    // Lets pending events and repaints run before the grab.
    QTest::qWait(50);
    dock.grab().save(strFolder + QStringLiteral("/library-panel.png"));
    title.grab().save(strFolder + QStringLiteral("/title-bar.png"));
    // Tab 1 is the factory tab, as the file name says; the second wait lets it paint.
    pPanel->tabWidget()->setCurrentIndex(1);
    QTest::qWait(50);
    dock.grab().save(strFolder + QStringLiteral("/library-panel-factory.png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iRounds = intOption(args, QStringLiteral("--rounds"), 20);
    const int iClicks = intOption(args, QStringLiteral("--clicks"), 50);
    const bool bUnit = args.contains(QStringLiteral("--unit"));
    const int iGrab = args.indexOf(QStringLiteral("--grab"));

    QTemporaryDir home;
    useHome(home.path());
    QFile styleSheet(QStringLiteral(KV_STYLE_SHEET));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase() || !pDatabase->createTable() || !PresetCache::fill())
        return benchFailed(QStringLiteral("no cache"));

    // builds holds wall time and cpu holds thread CPU time, both in ms; percentile 0.5 gives the
    // median and 1.0 the worst.
    std::vector<double> builds;
    std::vector<double> cpu;
    for (int i = 0; i < iRounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double dCpuStart = threadCpuMs();
        // Built inside the loop so each round times a whole construction; both clocks are read
        // right after the constructor, so the destruction at the end of the iteration is not
        // counted.
        KVMyTonesWidget panel;
        builds.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - dCpuStart);
        // 99 presets at three per bank make 33 banks per tab; this is checked after the clocks are
        // read, so the check is not timed.
        if (panel.userView()->bankCount() != 33 || panel.factoryView()->bankCount() != 33)
            return benchFailed(QStringLiteral("the tabs are not complete"));
    }
    std::printf("both tabs from 99 + 99 cached presets over %d rounds: median %.1f ms, worst %.1f ms, "
                "median CPU time %.1f ms (goal < 50 ms)\n",
                iRounds, percentile(builds, 0.5), percentile(builds, 1.0), percentile(cpu, 0.5));

    if (iGrab >= 0 && iGrab + 1 < args.size())
        grab(args.at(iGrab + 1));
    if (!bUnit)
        return 0;

    BenchUnit unit({QStringLiteral("--baud"), QStringLiteral("57600")});
    if (!unit.start())
        return benchFailed(unit.errorString());
    KVCommunicationManager *pManager = unit.manager();
    KVMyTonesWidget panel;
    panel.resize(195, 660);
    panel.show();
    // The panel is told of the device, and the last preset is requested and answered within 30 s,
    // so every click starts from a loaded preset.
    panel.onDeviceDetected();
    pManager->requestLastPreset();
    if (!unit.waitUntilAnswered(30000))
        return benchFailed(QStringLiteral("no preset loaded"));
    // Frames leaving the port are watched from here on, before the first timed click.
    unit.watchFrames();

    std::vector<double> latencies;
    for (int i = 0; i < iClicks; ++i) {
        // A random pause of 0 to 499 ms puts each click at a random point in the 500 ms tick.
        QThread::msleep(QRandomGenerator::global()->bounded(500));
        // Another bank each time, never the preset the unit has loaded.
        const int iBank = (i * 7) % 33;
        int iRow = i % 3;
        // A preset's number is bank * 3 + row: bank 7, row 1 is 22. If 22 is the loaded user
        // preset, the row moves to 2, giving 23.
        if (pManager->isUserPreset() && pManager->presetNumber().toInt() == iBank * 3 + iRow)
            iRow = (iRow + 1) % 3;
        KVPresetWidget *pPreset = panel.userView()->bankWidget(iBank)->presetWidgets().at(iRow);
        // The bank is scrolled into view so the click lands on a visible row.
        panel.userView()->bankList()->scrollToItem(panel.userView()->bankList()->item(iBank));
        // msToNextFrame runs the click and gives a negative value when no frame follows it.
        const double dMs = unit.msToNextFrame([&] { QTest::mouseClick(pPreset, Qt::LeftButton); });
        if (dMs < 0)
            return benchFailed(QStringLiteral("no frame left the port"));
        latencies.push_back(dMs);
        // Each click waits for its answer, so the next one starts with the link idle.
        if (!unit.waitUntilAnswered())
            return benchFailed(QStringLiteral("the preset was not loaded"));
        QTest::qWait(20);
    }
    std::printf("click to \"mc\" frame over %d clicks at 57600 baud: median %.1f ms, worst %.1f ms "
                "(bound: 500 ms tick + one frame)\n",
                iClicks, percentile(latencies, 0.5), percentile(latencies, 1.0));

    unit.stop();
    return 0;
}
