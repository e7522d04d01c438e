#ifndef SIMULATORPROCESS_H
#define SIMULATORPROCESS_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// kv740-sim as a child process for tests.
//
//   SimulatorProcess sim({"--state", "0"});
//   QVERIFY2(sim.start(), qPrintable(sim.errorString()));
//   ... the host finds the unit through KV740_PORT, which start() sets ...
//   QCOMPARE(sim.control("state 3"), QString("ok"));
//   QVERIFY(sim.stop());
//   QCOMPARE(sim.violations(), 0);
//
// The simulator comes from the environment variable KV740_SIM (or sits beside the
// test executable). Every instance has its
// own temporary folder holding the pty link ("kv740") and the control socket ("control");
// linkPath() is known before start(), so a test can point the host at a port that
// appears only later. Not thread-safe: use it from the test's thread.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QStringList &arguments = {});
    ~SimulatorProcess(); ///< stops the simulator if it still runs

    // Starts kv740-sim with the arguments plus --link and --control (and "--baud 0",
    // unpaced, unless the arguments name a line rate), waits for the
    // pty path on its first output line and sets KV740_PORT to linkPath().
    bool start(int iTimeoutMs = 10000);
    // SIGTERM, wait for the exit and collect the exit report. True on a clean exit.
    bool stop(int iTimeoutMs = 10000);
    bool restart(int iTimeoutMs = 10000) { return stop(iTimeoutMs) && start(iTimeoutMs); }
    bool isRunning() const;

    // One control-socket command; returns the answer line ("ok ...", "error ...")
    // or "" when the simulator could not be reached.
    QString control(const QString &strLine, int iTimeoutMs = 10000);

    QString linkPath() const;     ///< the symlink to the pty
    QString controlPath() const;
    QString ptyPath() const { return m_strPtyPath; } ///< the slave path printed at start
    qint64 pid() const;
    QString stderrText() const { return m_strStderr; } ///< collected by stop()
    // Violations counted by the simulator, from the last line of its exit report;
    // -1 when it has not been stopped or printed no report.
    int violations() const { return m_iViolations; }
    QString errorString() const { return m_strError; }

private:
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_strPtyPath;
    QString m_strStderr;
    QString m_strError;
    int m_iViolations = -1;
};

#endif // SIMULATORPROCESS_H
