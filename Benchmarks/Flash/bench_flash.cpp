// Flashes one image into kv740-sim over a pty paced as a real line and reports the
// time per 4 KiB block against the line-rate bound. Every block is one "wf" request
// whose acknowledgement releases the next, so the interval between two block
// sends is what one block costs on the link.

#include "benchsupport.h"
#include "iaplink.h"
#include "kvfirmwareimage.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"
#include "vavupdater.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption baudOption("baud", "Line rate of the simulated unit.", "N", "57600");
    const QCommandLineOption kibOption("kib", "Image size in KiB.", "N", "256");
    parser.addOptions({baudOption, kibOption});
    parser.addHelpOption();
    parser.process(app);
    const int iBaud = parser.value(baudOption).toInt();
    const int iKib = parser.value(kibOption).toInt();

    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTemporaryDir home;
    useHome(home.path());

    const QString strFlashOut = home.filePath("flash-out.bin");
    SimulatorProcess sim({"--baud", QString::number(iBaud), "--flash-out", strFlashOut});
    if (!sim.start())
        return benchFailed(sim.errorString());

    KVSerialCommunicationThread thread;
    thread.start();
    if (!waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, 30000))
        return benchFailed(QStringLiteral("the unit was not found"));

    QByteArray data(iKib * 1024, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 29 + (i >> 10)) & 0xFF);
    const QByteArray image = KVFirmwareImage::build(0, {{0x00010000, data}});

    VAVUpdater *pUpdater = VAVUpdater::instance();
    QElapsedTimer clock;
    QVector<qint64> blockSends;
    pUpdater->setTraceSink([&](const QString &strLine) {
        if (strLine.startsWith(QLatin1String("UPDATER: Sending [wf")))
            blockSends.append(clock.nsecsElapsed());
    });
    QEventLoop loop;
    QObject::connect(pUpdater, &VAVUpdater::firmwareUpdateComplete, &loop, &QEventLoop::quit);
    QObject::connect(pUpdater, &VAVUpdater::updateAborted, &loop, &QEventLoop::quit);
    QTimer::singleShot(30 * 60 * 1000, &loop, &QEventLoop::quit);

    clock.start();
    pUpdater->startUpdate(image.constData(), image.size());
    loop.exec();
    const double dTotal = clock.nsecsElapsed() / 1e9;

    thread.setRunning(false);
    thread.wait();
    sim.stop();

    QFile out(strFlashOut);
    const bool bSame = out.open(QIODevice::ReadOnly) && out.readAll() == image;
    if (pUpdater->state() != VAVUpdater::State_Done || blockSends.size() < 2 || !bSame) {
        fprintf(stderr, "bench_flash: the update did not complete (state %d, %d blocks, image %s)\n",
                pUpdater->state(), int(blockSends.size()), bSame ? "equal" : "different");
        return 1;
    }

    // Interval between the first and the last block send covers blocks 1 .. n-1 with
    // their acknowledgements; the last block is only sent, not waited for.
    const int iIntervals = blockSends.size() - 1;
    const double dPerBlock = (blockSends.constLast() - blockSends.constFirst()) / 1e9 / iIntervals;
    // The payload bound counts the 4096 data bytes alone; the line-rate bound (0.76 s
    // at 57600 8N1) adds the request, its framing and the unit's acknowledgements.
    const double dByteSeconds = 10.0 / iBaud;
    const double dPayloadBound = 4096 * dByteSeconds;
    const double dLineBound = 0.76 * 57600.0 / iBaud;
    // The protocol's bound counts every byte of a block's round on the line: the "wf"
    // request (compact JSON, a three-digit id, the data as raw bytes) in frames of at most
    // MaxFramePayload bytes with 9 bytes of frame each, the unit's acknowledgement of each
    // frame, its "ack" reply in one frame and our acknowledgement of that.
    const int iFrameBytes = IapLink::AckFrameLength; // a data frame's header and checksum
    const int iAddressDigits = QByteArray::number(0x00010000 + iKib * 1024 - 4096).size();
    const int iRequest = int(qstrlen("[\"wf\",123,")) + iAddressDigits + int(qstrlen(",4096,\"")) + 4096 + 2;
    const int iFrames = (iRequest + IapLink::MaxFramePayload - 1) / IapLink::MaxFramePayload;
    const int iReply = int(qstrlen("[\"ack\",0,123]"));
    const int iRoundBytes = iRequest + iFrames * (iFrameBytes + IapLink::AckFrameLength) + iReply + iFrameBytes +
                            IapLink::AckFrameLength;
    const double dProtocolBound = iRoundBytes * dByteSeconds;
    printf("image: %d KiB, %d blocks, baud %d\n", iKib, int(blockSends.size()), iBaud);
    printf("total: %.2f s (state queries and pauses included)\n", dTotal);
    printf("per 4 KiB block: %.3f s\n", dPerBlock);
    printf("payload bound: %.3f s per block (ratio %.1f %%)\n", dPayloadBound, 100.0 * dPayloadBound / dPerBlock);
    printf("line-rate bound: %.3f s per block (ratio %.1f %%, target 90 %%)\n", dLineBound,
           100.0 * dLineBound / dPerBlock);
    printf("protocol bound: %d bytes, %.3f s per block (ratio %.1f %%)\n", iRoundBytes, dProtocolBound,
           100.0 * dProtocolBound / dPerBlock);
    return 0;
}
