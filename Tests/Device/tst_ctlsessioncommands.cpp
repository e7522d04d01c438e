/*
 * Runs the kv740ctl command-line tool as a separate process against a kv740-sim simulator started
 * for each row, and checks its exit code and what it prints. Each row gives the simulator's
 * arguments, the tool's arguments and the expected exit code. It also gives a text that must
 * appear on standard output on success, or must start the single error line on failure. The tool's
 * HOME is one temporary folder shared by all rows, and the binaries' folder comes from KV740_BIN,
 * which initTestCase requires. After each run the simulator is stopped and must report zero
 * violations.
 */
#include "simulatorprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// kv740ctl's session commands as a user runs them, against kv740-sim on a pty.
class TestCtlSessionCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commands_data();
    void commands();

private:
    int run(const QStringList &args, QString &strOut, QString &strErr);
    QTemporaryDir m_home;
};

void TestCtlSessionCommands::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(!qEnvironmentVariableIsEmpty("KV740_BIN"));
}

int TestCtlSessionCommands::run(const QStringList &args, QString &strOut, QString &strErr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME points at the temporary folder, so the tool sees a fresh home folder and not the user's
    // own.
    environment.insert(QStringLiteral("HOME"), m_home.path());
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("KV740_BIN") + QStringLiteral("/kv740ctl"), args);
    // A tool still running after 60 seconds gives -1, which matches no row's expected exit code.
    if (!process.waitForFinished(60000))
        return -1;
    strOut = QString::fromUtf8(process.readAllStandardOutput());
    // Trace lines go to standard error too; keep what the command itself says.
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    // Only lines starting with "error: " are kept, so on success strErr must be empty, and on
    // failure it holds the tool's own error lines.
    strErr = lines.filter(QRegularExpression(QStringLiteral("^error: "))).join(QLatin1Char('\n'));
    // A crash also gives -1 rather than whatever exit code the process happened to leave.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestCtlSessionCommands::commands_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("iExit");
    QTest::addColumn<QString>("strExpected"); ///< in stdout on success, the error line otherwise
    // Preset lists are shown numbered from 1, so the output must contain at least "1. ".
    QTest::newRow("preset") << QStringList() << QStringList{"preset"} << 0 << "1. ";
    // Worked example: user preset index 7 is shown as "8. ".
    QTest::newRow("select user 7") << QStringList() << QStringList{"select", "user", "7"} << 0 << "8. ";
    QTest::newRow("param") << QStringList() << QStringList{"param", "preset/PRS LEVL", "42"} << 0
                           << "preset/PRS LEVL = 42";
    // Storing to index 40 is reported as preset 41, with the remaining words joined into the name
    // "Night Set".
    QTest::newRow("store-as") << QStringList() << QStringList{"store-as", "40", "Night", "Set"} << 0
                              << "stored as 41. Night Set";
    // With this simulator fault option the store is expected to end in a single error line and
    // exit code 1.
    QTest::newRow("store-as refused") << QStringList{"--fault", "nack:mc"}
                                      << QStringList{"store-as", "40", "X"} << 1 << "error: ";
    QTest::newRow("param refused") << QStringList() << QStringList{"param", "preset/fxc/0/fx/NOPE", "3"} << 1
                                   << "error: ";
    // 99 is outside the 0 to 98 range, so the tool prints its usage line as the error.
    QTest::newRow("bad preset number") << QStringList() << QStringList{"select", "user", "99"} << 1
                                       << "error: usage: select user|factory N (N from 0 to 98)";
    // State 3 is the unit state that needs firmware, as in the manager's handshake test, so even a
    // plain "preset" command fails.
    QTest::newRow("firmware needed") << QStringList{"--state", "3"} << QStringList{"preset"} << 1
                                     << "error: Device does not have updated Firmware and checking for updates is "
                                        "recommended.";
    // The empty expected text matches any output, so this row checks only the exit code and the
    // absence of error lines.
    QTest::newRow("watch") << QStringList() << QStringList{"watch", "--seconds", "2"} << 0 << "";
}

void TestCtlSessionCommands::commands()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, args);
    QFETCH(int, iExit);
    QFETCH(QString, strExpected);
    SimulatorProcess sim(simArguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QString strOut;
    QString strErr;
    // The simulator's link path is given to the tool as its port ahead of the row's own arguments.
    const int iCode = run(QStringList{"--port", sim.linkPath()} + args, strOut, strErr);
    QCOMPARE(iCode, iExit);
    if (iExit == 0) {
        QVERIFY2(strOut.contains(strExpected), qPrintable(strOut));
        QVERIFY2(strErr.isEmpty(), qPrintable(strErr));
    } else {
        // Zero newlines means the filtered error text is exactly one line.
        QCOMPARE(strErr.count(QLatin1Char('\n')), 0); // one line
        QVERIFY2(strErr.startsWith(strExpected), qPrintable(strErr));
    }
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

QTEST_MAIN(TestCtlSessionCommands)
#include "tst_ctlsessioncommands.moc"
