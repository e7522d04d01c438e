/*
 * Runs kv740ctl's session commands as separate processes against a fresh kv740-sim for each row,
 * connected through the simulator's link path given with --port. Every run uses the temporary
 * directory as HOME. Each data function lists simulator options (mostly --fault injections), the
 * command or script, the exit status and one expected text. The test function checks stdout on
 * success, or the single error line on failure. store and batch also query the simulator through
 * control() afterwards, so the outcome is checked on the unit and not only in the tool's output;
 * every row ends by requiring the simulator to report no violations.
 */
#include "ctlprocess.h"
#include "simulatorprocess.h"

#include <QFile>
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
    void store_data();
    void store();
    void batch_data();
    void batch();

private:
    // Shared by every row as the tool's HOME, so whatever kv740ctl keeps under its home directory
    // lands in a directory removed when the test ends.
    QTemporaryDir m_home;
};

void TestCtlSessionCommands::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The tool and simulator binaries are located through KV740_BIN, so the case stops here when
    // it is unset.
    QVERIFY(!qEnvironmentVariableIsEmpty("KV740_BIN"));
}

void TestCtlSessionCommands::commands_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("iExit");
    QTest::addColumn<QString>("strExpected"); ///< in stdout on success, the error line otherwise
    // On success only a substring of stdout is checked, so "1. " just requires a numbered preset
    // somewhere in the listing.
    QTest::newRow("preset") << QStringList() << QStringList{"preset"} << 0 << "1. ";
    QTest::newRow("select user 7") << QStringList() << QStringList{"select", "user", "7"} << 0 << "7. ";
    QTest::newRow("param") << QStringList() << QStringList{"param", "preset/PRS LEVL", "42"} << 0
                           << "preset/PRS LEVL = 42";
    QTest::newRow("store-as") << QStringList() << QStringList{"store-as", "40", "Night", "Set"} << 0
                              << "stored as 40. Night Set";
    // --fault makes the simulator answer one kind of request with nack; the rows pair nack:dc with
    // delete, nack:shc with move and nack:sp with param, and nack:mc refuses both store-as and
    // select.
    QTest::newRow("store-as refused") << QStringList{"--fault", "nack:mc"}
                                      << QStringList{"store-as", "40", "X"} << 1 << "error: ";
    QTest::newRow("param refused") << QStringList() << QStringList{"param", "preset/fxc/0/fx/NOPE", "3"} << 1
                                   << "error: ";
    // A refusal ends the command as soon as the unit's answer is in, with that answer.
    QTest::newRow("delete refused") << QStringList{"--fault", "nack:dc"} << QStringList{"delete", "0"} << 1
                                    << "error: the unit refused the deletion of slot 0: it answered [nack, x, x]";
    QTest::newRow("select refused") << QStringList{"--fault", "nack:mc"} << QStringList{"select", "user", "7"} << 1
                                    << "error: the unit refused the selection of user preset 7: it answered [nack, x, x]";
    QTest::newRow("move refused") << QStringList{"--fault", "nack:shc"} << QStringList{"move", "0", "1"} << 1
                                  << "error: the unit refused the move of slot 0 to 1: it answered [nack, x, x]";
    QTest::newRow("param refused by the unit") << QStringList{"--fault", "nack:sp"}
                                               << QStringList{"param", "preset/PRS LEVL", "42"} << 1
                                               << "error: the unit refused preset/PRS LEVL = 42: it answered [nack, x, x]";
    // Preset number 0 lies outside 1 to 99 and ends with status 2, the status of usage errors,
    // while refusals by the unit end with 1; the next row checks that 99 is still accepted.
    QTest::newRow("bad preset number") << QStringList() << QStringList{"select", "user", "0"} << 2
                                       << "error: N is a preset number from 1 to 99";
    QTest::newRow("last preset number") << QStringList() << QStringList{"select", "factory", "99"} << 0 << "99. ";
    // --state 3 starts the simulator in a state where the tool must report that the unit needs new
    // firmware, so even a plain listing fails.
    QTest::newRow("firmware needed") << QStringList{"--state", "3"} << QStringList{"preset"} << 1
                                     << "error: the unit needs new firmware";
    // The expected text is empty and every string contains it, so this row checks only that watch
    // ends after two seconds with status 0 and no error text.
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
    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("HOME"), m_home.path());
    const CtlProcess::stResult result = ctl.run(QStringList{"--port", sim.linkPath()} + args);
    QCOMPARE(result.iExitCode, iExit);
    // Trace lines go to standard error too; keep what the command itself says.
    const QString strErr = result.errorText();
    if (iExit == 0) {
        QVERIFY2(result.strOut.contains(strExpected), qPrintable(result.strOut));
        QVERIFY2(strErr.isEmpty(), qPrintable(strErr));
    } else {
        // No newline at all in the error text: the failure is reported as one line with nothing
        // after it.
        QCOMPARE(strErr.count(QLatin1Char('\n')), 0); // one line
        QVERIFY2(strErr.startsWith(strExpected), qPrintable(strErr));
    }
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

// store on a preset edited at the unit: it ends with the unit's answer, whatever that is.
void TestCtlSessionCommands::store_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("iExit");
    QTest::addColumn<QString>("strExpected"); ///< in stdout on success, the error line otherwise
    QTest::addColumn<bool>("bStoredOnUnit");
    // "1. " names the preset store wrote to; the simulator's control command addresses that same
    // preset as "user 0", one below its listed number.
    QTest::newRow("stored") << QStringList() << 0 << "stored 1. " << true;
    QTest::newRow("refused") << QStringList{"--fault", "nack:mc"} << 1 << "error: the unit did not store 1. " << false;
    // A silent unit must give the same error line as a refusing one, so a time-out counts as not
    // stored.
    QTest::newRow("never answered") << QStringList{"--fault", "silent:mc"} << 1 << "error: the unit did not store 1. "
                                    << false;
}

void TestCtlSessionCommands::store()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, iExit);
    QFETCH(QString, strExpected);
    QFETCH(bool, bStoredOnUnit);
    SimulatorProcess sim(simArguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Changes the edit buffer at the unit side, giving store something to write; the simulator
    // confirms with "ok".
    QCOMPARE(sim.control("knob preset/PRS LEVL 17"), QStringLiteral("ok"));
    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("HOME"), m_home.path());
    const CtlProcess::stResult result = ctl.run(QStringList{"--port", sim.linkPath(), "store"});
    const QString strErr = result.errorText();
    QVERIFY2(result.iExitCode == iExit, qPrintable(result.strOut + strErr));
    if (iExit == 0) {
        QVERIFY2(result.strOut.contains(strExpected), qPrintable(result.strOut));
    } else {
        QCOMPARE(strErr.count(QLatin1Char('\n')), 0);
        QVERIFY2(strErr.startsWith(strExpected), qPrintable(strErr));
    }
    // The stored preset must carry the knob value 17 exactly when the row expects success, so a
    // failed store is also checked to lack it.
    QCOMPARE(sim.control("user 0").contains(QLatin1String("\"PRS LEVL\":17")), bStoredOnUnit);
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

// Several commands over one connection, in the order given; the first failure stops
// the batch and names its line. The unit's preset level tells which lines ran.
void TestCtlSessionCommands::batch_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("fromFile");   ///< else from standard input ("-")
    QTest::addColumn<int>("iExit");
    QTest::addColumn<QString>("strExpected"); ///< in stdout on success, the last error line otherwise
    QTest::addColumn<QString>("level");       ///< of the unit's edit buffer afterwards
    QTest::addColumn<QString>("stored");      ///< in user preset 5 afterwards, "" when not checked

    // Comment and blank lines are skipped, the quoted path keeps its space, and store writes user
    // preset 5, which the simulator shows as "user 4"; level 33 and the stored field confirm that
    // all three lines ran in order.
    QTest::newRow("select, edit and store in order")
        << QStringList() << QByteArray("# a comment\nselect user 5\n\nparam \"preset/PRS LEVL\" 33\nstore\n") << true
        << 0 << "stored 5. " << "33" << "\"PRS LEVL\":33";
    // Without quotes the path still takes every word before the last, which is the value; the
    // source "-" feeds the script through standard input.
    QTest::newRow("from standard input, unquoted path")
        << QStringList() << QByteArray("preset\nparam preset/PRS LEVL 34\n") << false << 0
        << "preset/PRS LEVL = 34" << "34" << "";
    // The first param runs, delete is refused, and the batch stops before the second param, so the
    // level ends at 21 and not 22.
    QTest::newRow("a refusal stops the batch at its line")
        << QStringList{"--fault", "nack:dc"} << QByteArray("param preset/PRS LEVL 21\ndelete 0\nparam preset/PRS LEVL 22\n")
        << true << 1 << "error: the batch stopped at line 2: delete 0" << "21" << "";
    // watch is a tool command but not a batch command; the empty level means the edit buffer must
    // equal its state before the run, so even the valid first line never ran.
    QTest::newRow("an unknown word runs nothing")
        << QStringList() << QByteArray("param preset/PRS LEVL 23\nwatch\n") << true << 2
        << "error: line 2: no session command \"watch\"" << "" << "";
}

void TestCtlSessionCommands::batch()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QByteArray, script);
    QFETCH(bool, fromFile);
    QFETCH(int, iExit);
    QFETCH(QString, strExpected);
    QFETCH(QString, level);
    QFETCH(QString, stored);
    SimulatorProcess sim(simArguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Taken before the tool runs, and compared afterwards when a row expects nothing to have run.
    const QString strPresetBefore = sim.control("preset");
    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("HOME"), m_home.path());
    QString strSource = QStringLiteral("-");
    if (fromFile) {
        strSource = m_home.filePath(QStringLiteral("edits.txt"));
        QFile file(strSource);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile goes out of scope at the end of this block, closing the file before the tool
        // reads it.
        file.write(script);
    } else {
        ctl.setStandardInput(script);
    }
    const CtlProcess::stResult result = ctl.run(QStringList{"--port", sim.linkPath(), "batch", strSource}, 120000);
    const QString strErr = result.errorText();
    // The failure message shows the raw standard error, trace lines included, to show where the
    // batch was.
    QVERIFY2(result.iExitCode == iExit, qPrintable(result.strOut + result.strErr));
    if (iExit == 0)
        QVERIFY2(result.strOut.contains(strExpected), qPrintable(result.strOut));
    else
        QVERIFY2(strErr.endsWith(strExpected), qPrintable(strErr));
    const QString strPreset = sim.control("preset");
    if (level.isEmpty())
        QCOMPARE(strPreset, strPresetBefore); // nothing ran
    else
        QVERIFY2(strPreset.contains(QStringLiteral("\"PRS LEVL\":") + level), qPrintable(strPreset));
    if (!stored.isEmpty())
        QVERIFY2(sim.control("user 4").contains(stored), qPrintable(sim.control("user 4")));
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

QTEST_MAIN(TestCtlSessionCommands)
#include "tst_ctlsessioncommands.moc"
