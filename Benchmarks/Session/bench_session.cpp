// Edit latency: from onSliderValueChanged to the "sp" frame written to the port, over
// many edits whose start falls anywhere in the 500 ms tick. The design bounds it by one
// tick plus one frame on the line.
// Notification burst: the simulated unit sends N "np" notifications at once; every one
// must reach the dispatch, in order, one message per pass of the serial loop.
//
//   bench_session [--baud N] [--edits N] [--burst N]   (defaults 57600, 200, 200;
//   kv740-sim comes from KV740_SIM or beside this program)

#include "benchsupport.h"
#include "benchunit.h"
#include "kvcommunicationmanager.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QResource>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

QMutex g_valuesMutex; ///< guards g_values, appended on the serial thread
std::vector<int> g_values;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iBaud = intOption(args, QStringLiteral("--baud"), 57600);
    const int iEdits = intOption(args, QStringLiteral("--edits"), 200);
    const int iBurst = intOption(args, QStringLiteral("--burst"), 200);

    QTemporaryDir home;
    useHome(home.path());
    QResource::registerResource(KVPaths::resourceFilePath());
    if (!KVPedalInfo::instance()->loadCatalogue())
        return benchFailed(QStringLiteral("no effect catalogue beside the program"));

    BenchUnit unit({QStringLiteral("--baud"), QString::number(iBaud)});
    if (!unit.start())
        return benchFailed(unit.errorString());
    KVCommunicationManager *pManager = unit.manager();
    bool bLoaded = false;
    QObject::connect(pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI),
                     [&] { bLoaded = true; });
    pManager->requestLastPreset();
    if (!waitFor([&] { return bLoaded; }, 30000) || !unit.waitUntilAnswered(30000))
        return benchFailed(QStringLiteral("no preset loaded"));

    // Watch frames leaving the port; the burst's values are collected on their way to
    // the session's dispatch.
    unit.watchFrames([](const Json::Value &notice) {
        if (notice.size() > 3 && notice[3].isInt()) {
            QMutexLocker locker(&g_valuesMutex);
            g_values.push_back(notice[3].asInt());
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
        return benchFailed(QStringLiteral("no knob in the loaded preset"));

    std::vector<double> latencies;
    for (int i = 0; i < iEdits; ++i) {
        // Start anywhere in the tick.
        QThread::msleep(QRandomGenerator::global()->bounded(500));
        const double dMs = unit.msToNextFrame([&] { pManager->onSliderValueChanged(i % 50, strPath); });
        if (dMs < 0)
            return benchFailed(QStringLiteral("no frame left the port"));
        latencies.push_back(dMs);
        if (!unit.waitUntilAnswered())
            return benchFailed(QStringLiteral("the edit was not answered"));
    }
    std::printf("edit latency over %d edits at %d baud: median %.1f ms, worst %.1f ms (bound: 500 ms tick + one frame)\n",
                iEdits, iBaud, percentile(latencies, 0.5), percentile(latencies, 1.0));

    QElapsedTimer burst;
    burst.start();
    const QString strAnswer = unit.simulator().control(QStringLiteral("burst %1 %2").arg(iBurst).arg(strPath));
    if (strAnswer != QLatin1String("ok"))
        return benchFailed(strAnswer);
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

    unit.stop();
    return bAll && bInOrder ? 0 : 1;
}
