// Building the library panel: both tabs from a cache of 99 user and 99 factory presets
// (goal under 50 ms). With --unit: a click on a preset row to the "mc" frame on the port,
// over many clicks whose start falls anywhere in the session's 500 ms tick (bound: one
// tick plus one frame). With --grab DIR: pictures of the panel and the title bar.
//
//   bench_libraryviews [--rounds N] [--unit] [--clicks N] [--grab DIR]
#include "kvbankwidget.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdevicehandshake.h"
#include "kvmytonesdockwidget.h"
#include "kvmytoneswidget.h"
#include "kvpresetsynchroniser.h"
#include "kvpresetwidget.h"
#include "kvserialcommunicationthread.h"
#include "kvtitlewidget.h"
#include "kvwidgetforallpresets.h"
#include "messagechannel.h"
#include "presetcache.h"
#include "simulatorprocess.h"

#include "../benchcpu.h"
#include "../benchwait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QElapsedTimer g_clock;
std::atomic<qint64> g_iLastFrameNs{-1};
std::atomic<int> g_iFrames{0};

int argument(const QStringList &args, const QString &strName, int iDefault)
{
    const int i = args.indexOf(strName);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : iDefault;
}

int fail(const char *pText)
{
    std::fprintf(stderr, "bench_libraryviews: %s\n", pText);
    return 1;
}

void grab(const QString &strFolder)
{
    KVMyTonesDockWidget dock;
    dock.resize(195, 660);
    KVTitleWidget title;
    title.resize(1067, 40);
    title.onRefreshUI(QStringLiteral("5. ") + PresetCache::userName(4), 72, true);
    title.onDeviceDetected();
    title.onPresetDirty(true, PresetCache::userName(4));
    KVMyTonesWidget *pPanel = dock.myTonesWidget();
    pPanel->onDeviceDetected();
    pPanel->userView()->selectPreset(4);
    dock.show();
    title.show();
    QTest::qWaitForWindowExposed(&dock);
    QTest::qWaitForWindowExposed(&title);
    QTest::qWait(50);
    dock.grab().save(strFolder + QStringLiteral("/library-panel.png"));
    title.grab().save(strFolder + QStringLiteral("/title-bar.png"));
    pPanel->tabWidget()->setCurrentIndex(1);
    QTest::qWait(50);
    dock.grab().save(strFolder + QStringLiteral("/library-panel-factory.png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iRounds = argument(args, QStringLiteral("--rounds"), 20);
    const int iClicks = argument(args, QStringLiteral("--clicks"), 50);
    const bool bUnit = args.contains(QStringLiteral("--unit"));
    const int iGrab = args.indexOf(QStringLiteral("--grab"));

    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("KV740_SIM"))
        qputenv("KV740_SIM", (QCoreApplication::applicationDirPath() + QStringLiteral("/kv740-sim")).toLocal8Bit());
    QFile styleSheet(QStringLiteral(KV_STYLE_SHEET));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase() || !pDatabase->createTable(1) || !PresetCache::fill())
        return fail("no cache");

    std::vector<double> builds;
    std::vector<double> cpu;
    for (int i = 0; i < iRounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double dCpuStart = threadCpuMs();
        KVMyTonesWidget panel;
        builds.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - dCpuStart);
        if (panel.userView()->bankCount() != 33 || panel.factoryView()->bankCount() != 33)
            return fail("the tabs are not complete");
    }
    std::printf("both tabs from 99 + 99 cached presets over %d rounds: median %.1f ms, worst %.1f ms, "
                "median CPU time %.1f ms (goal < 50 ms)\n",
                iRounds, median(builds), *std::max_element(builds.begin(), builds.end()), median(cpu));

    if (iGrab >= 0 && iGrab + 1 < args.size())
        grab(args.at(iGrab + 1));
    if (!bUnit)
        return 0;

    SimulatorProcess sim({QStringLiteral("--baud"), QStringLiteral("57600")});
    if (!sim.start())
        return fail(qPrintable(sim.errorString()));
    auto *pThread = new KVSerialCommunicationThread();
    pThread->setRunning(true);
    pThread->start();
    if (!waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, 30000))
        return fail("the unit was not found");
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    KVMyTonesWidget panel;
    panel.resize(195, 660);
    panel.show();
    panel.onDeviceDetected();
    KVDeviceHandshake handshake(pManager);
    bool bSubscribed = false;
    QObject::connect(&handshake, &KVDeviceHandshake::subscribed, [&] { bSubscribed = true; });
    handshake.onDeviceDetected();
    if (!waitFor([&] { return bSubscribed; }, 30000))
        return fail("no subscription");
    pManager->requestLastPreset();
    if (!waitFor([&] { return !pManager->hasPendingRequests(); }, 30000))
        return fail("no preset loaded");

    g_clock.start();
    MessageChannel::instance()->setEventHandler([pManager](int iEvent) {
        if (iEvent == FrameSent) {
            g_iLastFrameNs = g_clock.nsecsElapsed();
            ++g_iFrames;
        } else if (iEvent == NotificationQueued) {
            if (std::unique_ptr<Json::Value> pNotice = MessageChannel::instance()->takeNotification())
                pManager->dispatchNotification(*pNotice);
        } else if (iEvent == MessageQueued) {
            MessageChannel::instance()->takeUnsolicited();
        }
    });

    std::vector<double> latencies;
    for (int i = 0; i < iClicks; ++i) {
        QThread::msleep(QRandomGenerator::global()->bounded(500));
        // Another bank each time, never the preset the unit has loaded.
        const int iBank = (i * 7) % 33;
        int iRow = i % 3;
        if (pManager->isUserPreset() && pManager->presetNumber().toInt() == iBank * 3 + iRow)
            iRow = (iRow + 1) % 3;
        KVPresetWidget *pPreset = panel.userView()->bankWidget(iBank)->presetWidgets().at(iRow);
        panel.userView()->bankList()->scrollToItem(panel.userView()->bankList()->item(iBank));
        const int iFramesBefore = g_iFrames;
        const qint64 iStart = g_clock.nsecsElapsed();
        QTest::mouseClick(pPreset, Qt::LeftButton);
        if (!waitFor([&] { return g_iFrames > iFramesBefore; }, 20000))
            return fail("no frame left the port");
        latencies.push_back((g_iLastFrameNs - iStart) / 1e6);
        if (!waitFor([&] { return !pManager->hasPendingRequests(); }, 20000))
            return fail("the preset was not loaded");
        QTest::qWait(20);
    }
    std::printf("click to \"mc\" frame over %d clicks at 57600 baud: median %.1f ms, worst %.1f ms "
                "(bound: 500 ms tick + one frame)\n",
                iClicks, median(latencies), *std::max_element(latencies.begin(), latencies.end()));

    pManager->unsubscribe();
    QThread::msleep(300);
    pThread->setRunning(false);
    pThread->wait();
    delete pThread;
    sim.stop();
    return 0;
}
