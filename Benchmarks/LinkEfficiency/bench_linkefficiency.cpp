// The link as a whole, host serial thread to kv740-sim over a pty, at line rate.
// Run: bench_linkefficiency [kibibytes]   (kv740-sim beside it, or KV740_SIM)
//
//   efficiency  "sp" requests carrying long texts, one after the other as the session
//               sends them, against kv740-sim --baud 57600: request payload bytes per
//               second divided by 5760 (57600 baud, 8N1). Stop-and-wait with 9 frame
//               bytes and a 9-byte acknowledgement per 249 payload bytes bounds it at 93.3 %;
//               the reply each request waits for, and our acknowledgement of it, lower
//               that to about 92.3 % for these requests (printed).
//   cpu         the serial thread's CPU time with no unit, on the machine as it is and with
//               every core kept busy by spinning threads, then with an idle unit.
#include "benchsupport.h"
#include "iaplink.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

constexpr int kLineBytesPerSecond = 57600 / 10;
constexpr int kTextLength = 4000; // about one firmware block per request
const char *const kThreadName = "kvlinkbench";

// Requests sent one after the other, each from the reply callback of the one before,
// on the serial thread, as the firmware flasher sends its blocks.
struct stChain
{
    QMutex mutex; ///< guards done and failed
    QWaitCondition finished;
    bool done = false;
    bool failed = false;
    std::string text;
    qint64 iTargetBytes = 0;
    qint64 iPayloadBytes = 0; ///< acknowledged request bytes; serial thread only until done
    int iRequests = 0;

    void sendNext()
    {
        Json::Value request(Json::arrayValue);
        request.append("sp");
        request.append(0);
        request.append("system/SYNC");
        request.append(text);
        ++iRequests;
        MessageChannel::instance()->sendRequest(request, this, &onReply, 30.0f);
    }
    static void onReply(std::unique_ptr<Json::Value> reply, void *pContext)
    {
        auto *pChain = static_cast<stChain *>(pContext);
        const bool bOk = reply && (*reply)[0].asString() == "ack";
        // ["sp",id,"system/SYNC","KKK..."] as it went on the wire; id is element 2 of the reply
        if (bOk)
            pChain->iPayloadBytes += qint64(pChain->text.size()) + 20 + QByteArray::number((*reply)[2].asInt()).size();
        if (bOk && pChain->iPayloadBytes < pChain->iTargetBytes) {
            pChain->sendNext();
            return;
        }
        QMutexLocker locker(&pChain->mutex);
        pChain->done = true;
        pChain->failed = !bOk;
        pChain->finished.wakeAll();
    }
};

// CPU seconds of the thread named kThreadName, from /proc (schedstat counts in ns, so
// a figure of a tenth of a percent is not lost in clock ticks); -1 while it has none.
double threadCpuSeconds()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != kThreadName)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        return stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return -1;
}

double cpuPercentOver(int iSeconds)
{
    // The thread names itself once it runs; until then there is nothing to measure.
    while (threadCpuSeconds() < 0)
        QThread::msleep(10);
    const double dStart = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(iSeconds);
    return 100.0 * (threadCpuSeconds() - dStart) / (clock.elapsed() / 1000.0);
}

// Threads that keep every core busy, as a parallel build does.
class BusyMachine
{
public:
    explicit BusyMachine(int iThreads)
    {
        for (int i = 0; i < iThreads; ++i)
            m_threads.push_back(QThread::create([this] {
                volatile quint64 uSpin = 0;
                while (!m_bStop)
                    ++uSpin;
            }));
        for (QThread *pThread : m_threads)
            pThread->start();
    }
    ~BusyMachine()
    {
        m_bStop = true;
        for (QThread *pThread : m_threads) {
            pThread->wait();
            delete pThread;
        }
    }

private:
    std::atomic<bool> m_bStop{false};
    std::vector<QThread *> m_threads;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const int iKibibytes = argc > 1 ? atoi(argv[1]) : 64;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("KV740_PORT", home.filePath(QStringLiteral("no-unit")).toLocal8Bit());

    KVSerialCommunicationThread thread;
    thread.setObjectName(QString::fromLatin1(kThreadName));
    std::atomic<bool> bConnected{false};
    QObject::connect(&thread, &KVSerialCommunicationThread::deviceDetected, [&] { bConnected = true; });
    QObject::connect(&thread, &KVSerialCommunicationThread::deviceRemoved, [&] { bConnected = false; });
    thread.start();

    // Discovery polls every 1.9 s: 20 s holds ten of them.
    printf("serial thread CPU, no unit:   %.3f %% of a core over 20 s\n", cpuPercentOver(20));
    {
        BusyMachine busy(QThread::idealThreadCount());
        printf("serial thread CPU, no unit, every core busy: %.3f %% of a core over 20 s\n", cpuPercentOver(20));
    }

    SimulatorProcess sim({QStringLiteral("--baud"), QStringLiteral("57600")});
    if (!sim.start()) {
        fprintf(stderr, "%s\n", qPrintable(sim.errorString()));
        return 1;
    }
    if (!waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, 15000)) {
        fprintf(stderr, "the serial thread did not open the simulated unit\n");
        return 1;
    }
    printf("serial thread CPU, idle unit: %.2f %% of a core over 10 s\n", cpuPercentOver(10));

    stChain chain;
    chain.text.assign(kTextLength, 'K');
    chain.iTargetBytes = qint64(iKibibytes) * 1024;
    QElapsedTimer clock;
    clock.start();
    {
        QMutexLocker locker(&chain.mutex);
        chain.sendNext();
        while (!chain.done)
            chain.finished.wait(&chain.mutex);
        if (chain.failed) {
            fprintf(stderr, "request %d was not acknowledged\n", chain.iRequests);
            return 1;
        }
    }
    const qint64 iPayloadBytes = chain.iPayloadBytes;
    const int iRequests = chain.iRequests;
    const double dSeconds = clock.elapsed() / 1000.0;
    const double dRate = iPayloadBytes / dSeconds;
    printf("link efficiency at 57600 baud: %lld payload bytes in %d requests, %.2f s, %.0f B/s = %.1f %% of %d B/s\n",
           iPayloadBytes, iRequests, dSeconds, dRate, 100.0 * dRate / kLineBytesPerSecond, kLineBytesPerSecond);
    // Each request also waits for its reply ("ack" with a two-digit id, in one frame) and
    // acknowledges it: the bound of stop-and-wait with one request in flight.
    const double dRequest = double(iPayloadBytes) / iRequests;
    const int iFrames = int(std::ceil(dRequest / IapLink::MaxFramePayload));
    const double dRound = dRequest + iFrames * (IapLink::AckFrameLength + IapLink::AckFrameLength) +
                          double(qstrlen("[\"ack\",0,12]") + IapLink::AckFrameLength) + IapLink::AckFrameLength;
    printf("bound with each request's reply: %.1f %% (measured: %.1f %% of it)\n", 100.0 * dRequest / dRound,
           100.0 * dRate / kLineBytesPerSecond / (dRequest / dRound));

    thread.setRunning(false);
    thread.wait();
    sim.stop();
    printf("simulator: violations %d\n", sim.violations());
    return sim.violations() == 0 ? 0 : 1;
}
