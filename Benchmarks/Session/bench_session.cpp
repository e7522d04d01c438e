// Edit latency: from onSliderValueChanged to the "sp" frame written to the port, over
// many edits whose start falls anywhere in the 500 ms tick. The design bounds it by one
// tick plus one frame on the line.
// Notification burst: the simulated unit sends N "np" notifications at once; every one
// must reach the dispatch, in order, one message per pass of the serial loop.
//
//   bench_session [--baud N] [--edits N] [--burst N]   (defaults 57600, 200, 200;
//   kv740-sim comes from KV740_SIM or beside this program)

#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QResource>
#include <QTemporaryDir>
#include <QThread>

#include "kvpaths.h"
#include "../benchwait.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QElapsedTimer g_clock;
std::atomic<qint64> g_iLastFrameNs{-1};
std::atomic<int> g_iFrames{0};
QMutex g_valuesMutex; ///< guards g_values, appended on the serial thread
std::vector<int> g_values;

int argument(const QStringList &args, const QString &strName, int iDefault)
{
    const int i = args.indexOf(strName);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : iDefault;
}

int fail(const char *pText)
{
    std::fprintf(stderr, "bench_session: %s\n", pText);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iBaud = argument(args, QStringLiteral("--baud"), 57600);
    const int iEdits = argument(args, QStringLiteral("--edits"), 200);
    const int iBurst = argument(args, QStringLiteral("--burst"), 200);

    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("KV740_SIM"))
        qputenv("KV740_SIM", (QCoreApplication::applicationDirPath() + QStringLiteral("/kv740-sim")).toLocal8Bit());
    QResource::registerResource(KVPaths::resourceFilePath());
    if (!KVPedalInfo::instance()->loadCatalogue())
        return fail("no effect catalogue beside the program");

    SimulatorProcess sim({QStringLiteral("--baud"), QString::number(iBaud)});
    if (!sim.start())
        return fail(qPrintable(sim.errorString()));
    auto *pThread = new KVSerialCommunicationThread();
    pThread->setRunning(true);
    pThread->start();
    if (!waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, 30000))
        return fail("the unit was not found");

    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    KVDeviceHandshake handshake(pManager);
    bool bSubscribed = false;
    QObject::connect(&handshake, &KVDeviceHandshake::subscribed, [&] { bSubscribed = true; });
    handshake.onDeviceDetected();
    if (!waitFor([&] { return bSubscribed; }, 30000))
        return fail("no subscription");
    bool bLoaded = false;
    QObject::connect(pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI),
                     [&] { bLoaded = true; });
    pManager->requestLastPreset();
    if (!waitFor([&] { return bLoaded; }, 30000) || !waitFor([&] { return !pManager->hasPendingRequests(); }, 30000))
        return fail("no preset loaded");

    // Watch frames leaving the port; notifications still go to the session's dispatch.
    g_clock.start();
    MessageChannel::instance()->setEventHandler([pManager](int iEvent) {
        if (iEvent == FrameSent) {
            g_iLastFrameNs = g_clock.nsecsElapsed();
            ++g_iFrames;
        } else if (iEvent == NotificationQueued) {
            if (std::unique_ptr<Json::Value> pNotice = MessageChannel::instance()->takeNotification()) {
                if (pNotice->size() > 3 && (*pNotice)[3].isInt()) {
                    QMutexLocker locker(&g_valuesMutex);
                    g_values.push_back((*pNotice)[3].asInt());
                }
                pManager->dispatchNotification(*pNotice);
            }
        } else if (iEvent == MessageQueued) {
            MessageChannel::instance()->takeUnsolicited();
        }
    });

    const KVDeviceData data = pManager->deviceDataSnapshot();
    QString strPath;
    for (const auto &pComponent : data.components) {
        for (const stParamData &param : pComponent->params) {
            if (strPath.isEmpty() && param.path.contains(QLatin1String("/fx/")) && param.maxValue >= 50)
                strPath = param.path;
        }
    }
    if (strPath.isEmpty())
        return fail("no knob in the loaded preset");

    std::vector<double> latencies;
    for (int i = 0; i < iEdits; ++i) {
        // Start anywhere in the tick.
        QThread::msleep(QRandomGenerator::global()->bounded(500));
        const int iFramesBefore = g_iFrames;
        const qint64 iStart = g_clock.nsecsElapsed();
        pManager->onSliderValueChanged(i % 50, strPath);
        if (!waitFor([&] { return g_iFrames > iFramesBefore; }, 20000))
            return fail("no frame left the port");
        latencies.push_back((g_iLastFrameNs - iStart) / 1e6);
        if (!waitFor([&] { return !pManager->hasPendingRequests(); }, 20000))
            return fail("the edit was not answered");
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("edit latency over %d edits at %d baud: median %.1f ms, worst %.1f ms (bound: 500 ms tick + one frame)\n",
                iEdits, iBaud, latencies[latencies.size() / 2], latencies.back());

    QElapsedTimer burst;
    burst.start();
    const QString strAnswer = sim.control(QStringLiteral("burst %1 %2").arg(iBurst).arg(strPath));
    if (strAnswer != QLatin1String("ok"))
        return fail(qPrintable(strAnswer));
    const bool bAll = waitFor(
        [&] {
            QMutexLocker locker(&g_valuesMutex);
            return int(g_values.size()) >= iBurst;
        },
        60000);
    const double dMs = burst.nsecsElapsed() / 1e6;
    bool bInOrder = true;
    {
        QMutexLocker locker(&g_valuesMutex);
        for (int i = 0; i < int(g_values.size()); ++i)
            bInOrder = bInOrder && g_values[i] == i;
        std::printf("burst of %d notifications: %d dispatched%s in %.0f ms (%.2f ms each)\n", iBurst,
                    int(g_values.size()), bInOrder ? " in order" : " OUT OF ORDER", dMs, dMs / iBurst);
    }

    pManager->unsubscribe();
    QThread::msleep(300);
    pThread->setRunning(false);
    pThread->wait();
    delete pThread;
    sim.stop();
    return bAll && bInOrder ? 0 : 1;
}
