// A preset file opened with no unit, as File > Open does it: from the open (the file read
// and checked, the session's offline model built) to the board showing the new chain and
// the window painted. Two files of a nine-effect chain in other orders are opened in
// turn, so every open draws a new board (goal < 100 ms).
//
//   QT_QPA_PLATFORM=offscreen bench_offlineopen [--opens N]

#include "benchsupport.h"
#include "boardprobe.h"
#include "kvmainwindow.h"
#include "kvpresetfile.h"
#include "kvpresetopener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int iOpens = intOption(app.arguments(), QStringLiteral("--opens"), 40);
    QTemporaryDir home;
    useHome(home.path());
    qputenv("KV740_PORT", "/nonexistent/kv740");

    auto *pWindow = new KVMainWindow;
    pWindow->showSplashScreen(QString(), true);
    if (!pWindow->initialize())
        return benchFailed(QStringLiteral("the window could not be built"));
    pWindow->finishSplashTimer();
    if (!waitFor([pWindow] { return pWindow->isVisible(); }, 10000))
        return benchFailed(QStringLiteral("the window did not show"));

    // The amplifier is not on the board; the eight others are, in two orders.
    const QStringList chains[2] = {{"CLAS WAH", "STUDCOMP", "SMOOTHOD", "CRYSTAL", "CHORUS", "DIGITAL", "ROOM", "NOISEGT", "EQ"},
                                   {"EQ", "NOISEGT", "ROOM", "CRYSTAL", "DIGITAL", "CHORUS", "SMOOTHOD", "STUDCOMP", "CLAS WAH"}};
    QString paths[2];
    QStringList boards[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = home.filePath(QStringLiteral("chain%1.kv740p").arg(i));
        if (!KVPresetFile::write(paths[i], chainPreset(chains[i], i == 0 ? "Forward" : "Backward")))
            return benchFailed(QStringLiteral("cannot write ") + paths[i]);
        boards[i] = chains[i];
        boards[i].removeAll(QStringLiteral("CRYSTAL"));
    }

    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < iOpens; ++i) {
        const int iFile = i % 2;
        QElapsedTimer clock;
        clock.start();
        const double dCpuStart = threadCpuMs();
        if (!pWindow->presetOpener()->openFile(paths[iFile]))
            return benchFailed(QStringLiteral("the file did not open"));
        if (!waitFor([&] { return boardChain() == boards[iFile]; }, 5000))
            return benchFailed(QStringLiteral("the board did not show the opened chain"));
        pWindow->repaint();
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - dCpuStart);
        pauseWithEvents(50);
    }
    std::printf("open to board drawn, %d opens: median %.1f ms (worst %.1f ms), GUI thread CPU median %.1f ms\n",
                iOpens, percentile(wall, 0.5), percentile(wall, 1.0), percentile(cpu, 0.5));
    delete pWindow;
    return 0;
}
