// The editor's own costs, measured the way a user meets them:
//  1. start-up work: from entering main() to the main window shown, without the splash
//     wait (the window is shown as soon as it is built), each run a fresh process with a
//     fresh HOME, the median of --runs;
//  2. resident memory once the hand-shake with kv740-sim is over and the loaded preset
//     has reached the views (a fresh HOME, so the factory presets are read too);
//  3. CPU of the editor left idle on the idle unit for --idle seconds (user + system).

#include "benchsupport.h"
#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvmainwindow.h"
#include "simulatorprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

/// One start in this process: prints the milliseconds from main() to the window shown.
int startOnce(int argc, char *argv[], const QElapsedTimer &clock)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantric"));
    QCoreApplication::setApplicationName(QStringLiteral("OrrelLibrarian"));
    qputenv("KV740_PORT", "/nonexistent/kv740");
    auto *pWindow = new KVMainWindow;
    pWindow->showSplashScreen(QString(), true);
    if (!pWindow->initialize())
        return 1;
    pWindow->finishSplashTimer();
    waitFor([pWindow] { return pWindow->isVisible(); }, 10000);
    QCoreApplication::processEvents();
    std::printf("%lld %lld\n", static_cast<long long>(clock.elapsed()), static_cast<long long>(processCpuSeconds() * 1000));
    std::fflush(stdout);
    delete pWindow;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return startOnce(argc, argv, clock);

    int iRuns = 5;
    int iIdleSeconds = 30;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0)
            iRuns = QByteArray(argv[++i]).toInt();
        else if (qstrcmp(argv[i], "--idle") == 0)
            iIdleSeconds = QByteArray(argv[++i]).toInt();
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));

    QList<qint64> starts;
    QList<qint64> cpus;
    for (int i = 0; i < iRuns; ++i) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child")});
        child.waitForFinished(60000);
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> figures = lines.last().split(' ');
        starts << figures.value(0).toLongLong();
        cpus << figures.value(1).toLongLong();
    }
    std::sort(starts.begin(), starts.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("start-up work, main() to window shown without the splash wait: median %lld ms of %d runs "
                "(min %lld, max %lld); CPU time of the process until then: median %lld ms\n",
                static_cast<long long>(starts.at(starts.size() / 2)), iRuns, static_cast<long long>(starts.first()),
                static_cast<long long>(starts.last()), static_cast<long long>(cpus.at(cpus.size() / 2)));

    QTemporaryDir home;
    useHome(home.path());
    qputenv("KV740_UPDATE_URL", "http://127.0.0.1:9/updater/common/config/UpdateTargets.xml");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantric"));
    QCoreApplication::setApplicationName(QStringLiteral("OrrelLibrarian"));
    SimulatorProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "kv740-sim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    auto *pWindow = new KVMainWindow;
    pWindow->showSplashScreen(QString(), true);
    pWindow->initialize();
    bool bPresetShown = false;
    QObject::connect(KVCommunicationManager::instance(), qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI),
                     pWindow, [&bPresetShown](QString, int, bool) { bPresetShown = true; });
    QElapsedTimer handshake;
    handshake.start();
    pWindow->finishSplashTimer();
    if (!waitFor([&] { return pWindow->connection()->step() == KVDeviceConnection::Ready && bPresetShown; }, 180000)) {
        std::fprintf(stderr, "the hand-shake did not finish\n");
        return 1;
    }
    pauseWithEvents(2000); // the views draw the preset
    std::printf("hand-shake with a fresh cache (99 factory presets and 99 names read): %.1f s\n",
                handshake.elapsed() / 1000.0);
    std::printf("resident memory after the hand-shake: %.1f MiB\n", residentMiB());

    const double dCpuBefore = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(iIdleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double dCpu = processCpuSeconds() - dCpuBefore;
    std::printf("idle editor on an idle unit: %.2f %% of a core over %.0f s\n", 100.0 * dCpu / (idle.elapsed() / 1000.0),
                idle.elapsed() / 1000.0);
    pWindow->close();
    delete pWindow;
    sim.stop();
    return 0;
}
