/*
 * Starts kv740-sim with one request left unanswered, then runs kv740ctl backup or restore as a
 * plain QProcess with --verbose. It waits on standard error for the trace of the request that
 * hangs, then sends SIGINT. The tool must then exit normally with status 1, print exactly the
 * expected error line, and leave neither the backup file nor the staging folder behind. The
 * restore row first makes a complete backup in the same working directory, so that it has
 * something to restore.
 */
#include "ctlprocess.h"
#include "kvpaths.h"
#include "librarytesthome.h"
#include "simulatorprocess.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

// Ctrl+C during kv740ctl backup and restore, against kv740-sim: the transfer stops at
// the next preset, the error line says how far it got, and no file is left half-written.
// The unit stays silent on one request, so the interrupt surely lands while it waits.
class TestCtlTransferCancel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interruptStopsTheTransfer_data();
    void interruptStopsTheTransfer();

private:
    // Working directory for both runs, so backup files and the restore input are created and read
    // there.
    LibraryTestHome m_home;
};

void TestCtlTransferCancel::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(!qEnvironmentVariableIsEmpty("KV740_BIN"));
}

void TestCtlTransferCancel::interruptStopsTheTransfer_data()
{
    QTest::addColumn<QString>("strSilent");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("strWaitFor");
    QTest::addColumn<QString>("strError");
    QTest::newRow("backup") << QStringLiteral("banks/user/40") << QStringList{"backup", "cut"}
                            << QStringLiteral("\"banks/user/40\"")
                            << QStringLiteral("error: Backup cancelled: presets 1-40 were read, 41-99 were not. No "
                                              "backup file was written.");
    QTest::newRow("restore") << QStringLiteral("banks/user") << QStringList{"restore", "whole.kv740b", "--no-snapshot"}
                             << QStringLiteral("[\"ssc\"")
                             << QStringLiteral("error: Restore cancelled: no preset was written. The unit did not "
                                               "answer for preset 1, so it may have been written after all.");
}

void TestCtlTransferCancel::interruptStopsTheTransfer()
{
    QFETCH(QString, strSilent);
    QFETCH(QStringList, arguments);
    QFETCH(QString, strWaitFor);
    QFETCH(QString, strError);
    SimulatorProcess sim({QStringLiteral("--fault"), QStringLiteral("silent:") + strSilent});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QStringList port{QStringLiteral("--port"), sim.linkPath()};
    CtlProcess ctl;
    ctl.setWorkingDirectory(m_home.path());
    if (arguments.first() == QLatin1String("restore"))
        QCOMPARE(ctl.run(port + QStringList{"backup", "whole", "--force"}, 120000).iExitCode, 0);

    // A QProcess of its own rather than CtlProcess::run, which hands back its result only once the
    // tool has finished; the interrupt must arrive while the tool is still running.
    QProcess process;
    process.setWorkingDirectory(m_home.path());
    process.start(CtlProcess::program(), port + QStringList{QStringLiteral("--verbose")} + arguments);
    QVERIFY(process.waitForStarted());
    QByteArray errors;
    // Polls in 100 ms steps, at most 600 times (about a minute), until the awaited trace appears.
    for (int i = 0; i < 600 && !errors.contains(strWaitFor.toUtf8()); ++i) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
    }
    QVERIFY2(errors.contains(strWaitFor.toUtf8()), errors.right(2000).constData());
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(60000));
    errors += process.readAllStandardError();
    // A normal exit with status 1 shows that the tool caught the interrupt and ended itself,
    // rather than being killed by the signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QStringList errorLines;
    // Trace lines are dropped; exactly one error line may remain.
    for (const QString &strLine : QString::fromUtf8(errors).split(QLatin1Char('\n'))) {
        if (strLine.startsWith(QLatin1String("error: ")))
            errorLines << strLine;
    }
    QCOMPARE(errorLines, QStringList{strError});
    QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("cut.kv740b"))));
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

QTEST_GUILESS_MAIN(TestCtlTransferCancel)
#include "tst_ctltransfercancel.moc"
