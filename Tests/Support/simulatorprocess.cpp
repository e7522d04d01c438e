/*
 * Runs kv740-sim as a child process and talks to it. start() launches it with paths inside the
 * instance's temporary folder and reads the pty path from its first stdout line. control() sends
 * one line over the local socket at controlPath() and reads one answer line. stop() sends SIGTERM
 * and parses the violation count from the last stderr line. start() clears the error, stderr text,
 * pty path and count, so each run's results stand alone; linkPath() and controlPath() depend only
 * on the folder, so they are the same before, during and after every run.
 */
#include "simulatorprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

SimulatorProcess::SimulatorProcess(const QStringList &arguments) : m_arguments(arguments)
{
    // The simulator's chatter on stderr is kept for violations(); stdout has the pty path.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

SimulatorProcess::~SimulatorProcess()
{
    // A destructor cannot report failure, so stop()'s result is ignored here; it is called only
    // while the child still runs.
    if (isRunning())
        stop();
}

QString SimulatorProcess::linkPath() const
{
    return m_dir.filePath(QStringLiteral("kv740"));
}

QString SimulatorProcess::controlPath() const
{
    return m_dir.filePath(QStringLiteral("control"));
}

qint64 SimulatorProcess::pid() const
{
    return m_process.processId();
}

bool SimulatorProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool SimulatorProcess::start(int iTimeoutMs)
{
    m_strError.clear();
    m_strStderr.clear();
    m_strPtyPath.clear();
    // -1 means no report yet, so after a restart violations() does not show the previous run's
    // count until stop() parses a new one.
    m_iViolations = -1;
    // The link and the control socket both live inside m_dir, so without it there is nowhere to
    // put them.
    if (!m_dir.isValid()) {
        m_strError = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    QString program = QString::fromLocal8Bit(qgetenv("KV740_SIM"));
    if (program.isEmpty()) // run by hand: the simulator sits beside the test
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/kv740-sim");
    // A copy, so the added --baud, --link and --control flags do not pile up in m_arguments across
    // restarts.
    QStringList arguments = m_arguments;
    // The simulator paces like the unit unless told otherwise; tests run unpaced
    // unless they ask for a line rate.
    if (!arguments.contains(QStringLiteral("--baud")))
        arguments << QStringLiteral("--baud") << QStringLiteral("0");
    arguments << QStringLiteral("--link") << linkPath() << QStringLiteral("--control") << controlPath();
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(iTimeoutMs)) {
        m_strError = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    // The line gets its own budget after the launch, so each step may take up to iTimeoutMs: with
    // the default 10000 ms, up to 10 s to start and another 10 s for the line.
    QDeadlineTimer deadline(iTimeoutMs);
    while (!m_process.canReadLine()) {
        // waitForReadyRead can return with only part of a line, so the loop repeats until a whole
        // line is buffered. A timeout or the child's exit ends the wait, and the child is killed
        // rather than left running.
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_strError = QStringLiteral("kv740-sim printed no pty path: %1")
                             .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
    }
    m_strPtyPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    // Sets the variable for the whole test process. It names the symlink, not the pty, and
    // linkPath() does not change between runs, so the value still holds after restart().
    qputenv("KV740_PORT", linkPath().toLocal8Bit());
    return true;
}

bool SimulatorProcess::stop(int iTimeoutMs)
{
    if (!isRunning())
        return false;
    // On Unix terminate() sends SIGTERM, which lets the simulator print its exit report. kill() is
    // only the fallback when it does not exit in time, and then no report is read.
    m_process.terminate();
    if (!m_process.waitForFinished(iTimeoutMs)) {
        m_strError = QStringLiteral("kv740-sim did not exit on SIGTERM");
        m_process.kill();
        m_process.waitForFinished();
        return false;
    }
    m_strStderr = QString::fromLocal8Bit(m_process.readAllStandardError());
    // Empty lines are dropped so a trailing newline does not hide the report. Only the last
    // remaining line is tried: "violations: 0" sets the count to 0, while any other last line
    // leaves it at -1.
    const QStringList lines = m_strStderr.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression report(QStringLiteral("^violations: (\\d+)$"));
    const QRegularExpressionMatch match = lines.isEmpty() ? QRegularExpressionMatch() : report.match(lines.last());
    if (match.hasMatch())
        m_iViolations = match.captured(1).toInt();
    // The count is parsed before this check, so violations() is filled in even when the exit was
    // not clean.
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        m_strError = QStringLiteral("kv740-sim exited with %1: %2").arg(m_process.exitCode()).arg(m_strStderr);
        return false;
    }
    return true;
}

QString SimulatorProcess::control(const QString &strLine, int iTimeoutMs)
{
    // A new socket for each call: connect, write one line, read one answer line.
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    // The socket appears a moment after the pty line on a loaded machine.
    while (true) {
        socket.connectToServer(controlPath());
        if (socket.waitForConnected(iTimeoutMs))
            break;
        // clock covers the whole call, so the connection retries and the wait for the answer share
        // one iTimeoutMs budget. One waitForConnected may use most of it by itself.
        if (clock.elapsed() > iTimeoutMs) {
            m_strError = QStringLiteral("control socket: %1").arg(socket.errorString());
            return QString();
        }
        QThread::msleep(20);
    }
    socket.write(strLine.toUtf8() + '\n');
    socket.flush();
    while (!socket.canReadLine()) {
        // The budget left after connecting: 10000 ms less 300 ms spent connecting leaves 9700 ms
        // for the answer.
        const int iLeft = int(iTimeoutMs - clock.elapsed());
        if (iLeft <= 0 || !socket.waitForReadyRead(iLeft)) {
            m_strError = QStringLiteral("control socket: no answer to %1").arg(strLine);
            return QString();
        }
    }
    // Only the first answer line is returned, without its newline. An empty result means a
    // failure, which is recorded in errorString().
    return QString::fromUtf8(socket.readLine()).trimmed();
}
