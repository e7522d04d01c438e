// kv740-sim: a simulated KV740 unit on a pseudo-terminal, for tests and for working
// without the hardware. Prints the pty path as its first line of output.

#include "simcatalogue.h"
#include "simcontrolserver.h"
#include "simflasher.h"
#include "simlink.h"
#include "simpresetbank.h"
#include "simunit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket pair serves as the self-pipe: index 1 is written in the signal handler, index 0 is
// watched by the event loop.
int g_signalPipe[2] = {-1, -1};

// The handler only writes one byte, leaving all Qt work to the event loop. Its result is
// discarded.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t iIgnored = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the unit leaves the port cleanly.
bool quitOnSignals(QCoreApplication &app)
{
    // If the socket pair cannot be made, no handler is installed and main exits with a usage
    // error.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    // The notifier belongs to the application. The first byte that arrives quits the event loop,
    // and app.exec then returns in main.
    auto *pNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(pNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// "0x1F" and "0X1F" parse as hex 31, "31" as decimal. "0x" alone, or a negative or non-numeric
// text, returns false.
bool parseNumber(const QString &strText, quint32 &uValue)
{
    bool bOk = false;
    uValue = strText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? strText.mid(2).toUInt(&bOk, 16)
                                                                          : strText.toUInt(&bOk, 10);
    return bOk;
}

// Status 2 marks bad arguments, unlike the status 1 returned when the port cannot be plugged.
int usageError(const QString &strMessage)
{
    fprintf(stderr, "kv740-sim: %s\n", qPrintable(strMessage));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv740-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated KV740 unit on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption baudOption(QStringLiteral("baud"), QStringLiteral("Pace both directions as an N-baud 8N1 line, as the unit's 57600 baud by default; 0 does not pace."), QStringLiteral("N"), QStringLiteral("57600"));
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("The unit's STATE (0: ready)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Firmware VERSION, decimal or 0x hex."), QStringLiteral("N"));
    const QCommandLineOption linkOption(QStringLiteral("link"), QStringLiteral("Keep a symlink to the pty at PATH."), QStringLiteral("PATH"));
    const QCommandLineOption controlOption(QStringLiteral("control"), QStringLiteral("Control socket at PATH."), QStringLiteral("PATH"));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("badsum:N, noack:N, garbage:N, ackloss:N, silent:PATH, nack:PATH, bare:PATH (\"rpr\" without a value), or in update mode wfnack:K, wfsilent:K, wfstuck:K; may repeat."),
                                         QStringLiteral("FAULT"));
    parser.addOptions({baudOption, stateOption, versionOption, linkOption, controlOption, faultOption});
    // Handlers' options go here.
    const QCommandLineOption reenumerateOption(QStringLiteral("reenumerate"), QStringLiteral("Leave the port and come back when a firmware update completes."));
    const QCommandLineOption flashOutOption(QStringLiteral("flash-out"), QStringLiteral("Write the received firmware image to FILE on completion."), QStringLiteral("FILE"));
    parser.addOptions({reenumerateOption, flashOutOption});
    const QCommandLineOption stateDirOption(QStringLiteral("state-dir"), QStringLiteral("Keep the user presets and the sync id in DIR across runs."), QStringLiteral("DIR"));
    parser.addOption(stateDirOption);
    const QCommandLineOption extraModelOption(QStringLiteral("extra-model"), QStringLiteral("Know a model the editor's catalogue lacks, as newer firmware does: NAME:FAMILY:PARAM=DEFAULT[/MAX],...; may repeat."), QStringLiteral("MODEL"));
    parser.addOption(extraModelOption);
    parser.process(app);
    // Extra models are added before the shipped catalogue is loaded. A malformed spec stops the
    // program before any port is opened.
    for (const QString &strSpec : parser.values(extraModelOption)) {
        QString strError;
        if (!SimCatalogue::addExtraModel(strSpec, &strError))
            return usageError(strError);
    }

    // Firmware update mode: wfnack:K, wfsilent:K and wfstuck:K belong to it.
    SimFlasher::Options flasherOptions;
    flasherOptions.bReenumerate = parser.isSet(reenumerateOption);
    flasherOptions.strFlashOut = parser.value(flashOutOption);
    // Each --fault value goes to the flasher parser first. Only a true result with a nonempty
    // error stops the program here.
    for (const QString &fault : parser.values(faultOption)) {
        QString error;
        if (SimFlasher::parseFault(fault, flasherOptions, &error) && !error.isEmpty())
            return usageError(error);
    }

    // The unit talks through the link. Handlers are added to the unit before the unit is plugged.
    SimLink link;
    SimUnit unit(&link);
    // Handlers go here, one line each: unit.addHandler(new SimSomething(...));
    unit.addHandler(new SimFlasher(flasherOptions));
    SimCatalogue::loadShipped();
    unit.addHandler(new SimPresetBank(unit, parser.value(stateDirOption)));

    bool bOk = false;
    // --baud must be a non-negative integer, and 0 turns pacing off. --state accepts any integer,
    // negative ones too.
    const int iBaud = parser.value(baudOption).toInt(&bOk);
    if (!bOk || iBaud < 0)
        return usageError(QStringLiteral("bad --baud %1").arg(parser.value(baudOption)));
    link.setBaud(iBaud);
    const int iState = parser.value(stateOption).toInt(&bOk);
    if (!bOk)
        return usageError(QStringLiteral("bad --state %1").arg(parser.value(stateOption)));
    unit.setState(iState);
    // Without --version, the unit's version is left as it is. With it, decimal and 0x hex are both
    // accepted.
    if (parser.isSet(versionOption)) {
        quint32 uVersion = 0;
        if (!parseNumber(parser.value(versionOption), uVersion))
            return usageError(QStringLiteral("bad --version %1").arg(parser.value(versionOption)));
        unit.setVersion(uVersion);
    }
    // The second pass hands the faults to the unit. Those starting with "wf" are skipped so they
    // are not parsed twice.
    for (const QString &fault : parser.values(faultOption)) {
        QString error;
        if (fault.startsWith(QLatin1String("wf")))
            continue; // the flasher's, taken above
        if (!unit.addFault(fault, &error))
            return usageError(error);
    }
    // An empty --link value is passed on as it is.
    link.setLinkPath(parser.value(linkOption));

    if (!quitOnSignals(app))
        return usageError(QStringLiteral("cannot install signal handlers"));
    // The control server exists whether or not --control is given, but it listens only when
    // --control is set. A listen failure exits before the port is plugged.
    SimControlServer control(unit);
    if (parser.isSet(controlOption)) {
        QString error;
        if (!control.listen(parser.value(controlOption), &error))
            return usageError(QStringLiteral("control socket: %1").arg(error));
    }
    // If plugging fails, the process exits with 1 and nothing is reported.
    unit.replug();
    if (!unit.isPlugged())
        return 1;

    // The report and the total are printed on stderr after the event loop ends, whether a signal
    // or anything else ended it.
    const int iResult = app.exec();
    unit.unplug();
    // The exit report: one line per kind of violation, the total last.
    for (const QString &line : unit.violationReport())
        fprintf(stderr, "%s\n", qPrintable(line));
    fprintf(stderr, "violations: %d\n", unit.violationCount());
    return iResult;
}
