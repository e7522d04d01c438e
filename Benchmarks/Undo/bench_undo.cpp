// Undo and redo of a knob on the simulated unit: from the undo (the action Ctrl+Z
// triggers) to the "sp" frame leaving the port, started anywhere in the session's 500 ms
// tick. Undo and redo alternate, so each is a change the unit hears. Bound: one tick
// plus one frame, as for the knob itself.
//
//   QT_QPA_PLATFORM=offscreen bench_undo [--steps N] [--baud N]

#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "kvundohistory.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUndoStack>

#include "benchsupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// These are shared with the channel handler on the serial thread; the clock is started once before
// the handler is installed, and the counters are atomic because both threads touch them.
QElapsedTimer g_clock;
std::atomic<qint64> g_iLastFrameNs{-1};
std::atomic<int> g_iFrames{0};

// Only the first occurrence of the name counts; a trailing name with no value falls back to
// iDefault.
int argument(const QStringList &args, const QString &strName, int iDefault)
{
    const int i = args.indexOf(strName);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : iDefault;
}

int fail(const char *pText)
{
    std::fprintf(stderr, "bench_undo: %s\n", pText);
    return 1;
}

// A three-slot preset in which only slot 2's TIME is set, to 500, so the knob move to 1500 below
// is a real change and undo has a known value to return to.
Json::Value preset()
{
    Json::Value preset(Json::objectValue);
    preset["name"] = "Undo";
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    const char *models[] = {"SMOOTHOD", "CRYSTAL", "DIGITAL"};
    for (int i = 0; i < 3; ++i) {
        Json::Value slot(Json::objectValue);
        slot["fx"]["name"] = models[i];
        slot["ENABLE"] = 1;
        preset["fxc"][std::to_string(i)] = slot;
    }
    preset["fxc"]["2"]["fx"]["TIME"] = 500;
    return preset;
}

} // namespace

int main(int argc, char *argv[])
{
    // This overrides any platform already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // At least one step, so the median and the worst below always index a non-empty list.
    const int iSteps = qMax(1, argument(args, QStringLiteral("--steps"), 40));
    const int iBaud = argument(args, QStringLiteral("--baud"), 57600);
    QTemporaryDir home;
    // A fresh HOME for this run; the directory is removed when home goes out of scope at the end
    // of main.
    qputenv("HOME", home.path().toLocal8Bit());
    if (!KVPedalInfo::instance()->loadCatalogue(QStringLiteral(KV_CATALOGUE_PATH)))
        return fail("no catalogue");

    SimulatorProcess sim({QStringLiteral("--baud"), QString::number(iBaud)});
    if (!sim.start())
        return fail(qPrintable(sim.errorString()));
    auto *pThread = new KVSerialCommunicationThread();
    pThread->setRunning(true);
    pThread->start();
    // The same detection and hand-shake as BenchUnit::start(), written out here, each allowed 30
    // s.
    if (!waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, 30000))
        return fail("the unit was not found");
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    KVDeviceHandshake handshake(pManager);
    bool bSubscribed = false;
    QObject::connect(&handshake, &KVDeviceHandshake::subscribed, [&] { bSubscribed = true; });
    handshake.onDeviceDetected();
    if (!waitFor([&] { return bSubscribed; }, 30000))
        return fail("no subscription");
    // Only the KVDeviceDataPtr overload of refreshUI is counted; the preset counts as loaded after
    // the first refresh once no request is still pending.
    int iRefreshes = 0;
    QObject::connect(pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI),
                     [&] { ++iRefreshes; });
    pManager->sendPresetToDevice(preset());
    if (!waitFor([&] { return iRefreshes > 0; }, 30000)
        || !waitFor([&] { return !pManager->hasPendingRequests(); }, 30000))
        return fail("the preset was not loaded");

    KVUndoHistory history(pManager);
    // A single knob move; the history must then hold exactly one command, which the loop undoes
    // and redoes.
    pManager->onSliderValueChanged(1500, QStringLiteral("preset/fxc/2/fx/TIME"));
    if (history.stack()->count() != 1 || !waitFor([&] { return !pManager->hasPendingRequests(); }, 30000))
        return fail("the knob was not recorded");

    g_clock.start();
    // The handler is installed only after the preset and the knob have settled, so their frames
    // are not counted.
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
    for (int i = 0; i < iSteps; ++i) {
        // A random pause of 0 to 499 ms puts each action at a random point of the session's tick.
        waitFor([] { return false; }, QRandomGenerator::global()->bounded(500));
        const int iFramesBefore = g_iFrames;
        const qint64 iStart = g_clock.nsecsElapsed();
        (i % 2 ? history.redoAction() : history.undoAction())->trigger();
        if (!waitFor([&] { return g_iFrames > iFramesBefore; }, 20000))
            return fail("no frame left the port");
        // Latency runs to the latest frame seen when the wait ended.
        latencies.push_back((g_iLastFrameNs - iStart) / 1e6);
        // Waiting for the answer keeps one step's traffic out of the next step's measurement.
        if (!waitFor([&] { return !pManager->hasPendingRequests(); }, 20000))
            return fail("the step was not answered");
    }
    // Undo and redo only move the stack's index, so the count stays 1 unless a step pushed or
    // dropped a command.
    if (history.stack()->count() != 1)
        return fail("the history lost its step");
    std::sort(latencies.begin(), latencies.end());
    // With an even count the median index size/2 is the upper middle of the sorted latencies.
    std::printf("undo/redo of a knob to \"sp\" frame over %d steps at %d baud: median %.1f ms, worst %.1f ms "
                "(bound: 500 ms tick + one frame)\n",
                iSteps, iBaud, latencies[latencies.size() / 2], latencies.back());

    // Teardown mirrors BenchUnit::stop(): unsubscribe, wait 300 ms with events flowing, stop and
    // join the serial thread, then stop the simulator.
    pManager->unsubscribe();
    waitFor([] { return false; }, 300);
    pThread->setRunning(false);
    pThread->wait();
    delete pThread;
    sim.stop();
    return 0;
}
