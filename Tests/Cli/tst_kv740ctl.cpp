// The kv740ctl binary against kv740-sim: what a user types and what comes back.

#include "ctlprocess.h"
#include "simulatorprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestKv740Ctl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandsAgainstTheUnit_data();
    void commandsAgainstTheUnit();
    void setTypesTheValue_data();
    void setTypesTheValue();
    void noUnitIsOneLineAndFailure();
    void manners_data();
    void manners();
    void setRefusesWhatTheUnitMustNotTake_data();
    void setRefusesWhatTheUnitMustNotTake();
    void controlCharactersArePrintedEscaped();

private:
    // Exported as HOME, with XDG_DATA_HOME inside it, into this process's environment; it also
    // holds the nonexistent port "nothing-here".
    QTemporaryDir m_home;
};

void TestKv740Ctl::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
    QVERIFY2(!qgetenv("KV740_BIN").isEmpty(), "run through ctest: KV740_BIN names the bin folder");
}

void TestKv740Ctl::commandsAgainstTheUnit_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // No simulator options: a unit in its default state.
    const QStringList plain;
    QTest::newRow("info") << QStringList{"--state", "0", "--version", "0x1020304"} << QStringList{"info"} << 0
                          << "state: 0\nfirmware: 01.02.03.04\n" << "";
    // Here the version is given in decimal; 3735928559 is 0xDEADBEEF and, like 0x1020304 above, it
    // is printed as four dot-separated hex bytes.
    QTest::newRow("info of a unit that needs firmware") << QStringList{"--state", "2", "--version", "3735928559"}
                                                        << QStringList{"info"} << 0 << "state: 2\nfirmware: de.ad.be.ef\n" << "";
    QTest::newRow("get an integer") << plain << QStringList{"get", "system/USB REC"} << 0 << "20\n" << "";
    // The path may come as separate words, which together name "system/USB PBKQ".
    QTest::newRow("get with the path in two words") << plain << QStringList{"get", "system/USB", "PBKQ"} << 0 << "70\n" << "";
    // A string value is printed without quotes; here it is empty, so only the newline remains.
    QTest::newRow("get a string bare") << plain << QStringList{"get", "system/SYNC"} << 0 << "\n" << "";
    // A refusal by the unit is reported with the request and the answer, with status 1 and nothing
    // on standard output.
    QTest::newRow("get an unknown path") << plain << QStringList{"get", "system/NOPE"} << 1 << ""
                                         << "error: the unit refused [rp, x, system/NOPE]: it answered [nack, x, x]\n";
    QTest::newRow("set a read-only value") << plain << QStringList{"set", "STATE", "1"} << 1 << ""
                                           << "error: the unit refused [sp, x, STATE, 1]: it answered [nack, x, x]\n";
    // silent:STATE leaves the STATE read unanswered, so info fails with a time-out.
    QTest::newRow("unit does not answer") << QStringList{"--fault", "silent:STATE"} << QStringList{"info"} << 1 << ""
                                          << "error: no answer from the unit to [rp, x, STATE] (time-out)\n";
    // A missing argument is a usage error, giving status 2 and the command's usage line.
    QTest::newRow("missing argument") << plain << QStringList{"get"} << 2 << "" << "usage: kv740ctl get PATH\n";
}

void TestKv740Ctl::commandsAgainstTheUnit()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    SimulatorProcess sim(simArguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const CtlProcess::stResult run = CtlProcess().run(QStringList{"--port", sim.linkPath()} + command);
    // The whole standard error is compared rather than errorText(), so these runs must print no
    // trace lines at all.
    QCOMPARE(run.strErr, err);
    QCOMPARE(run.strOut, out);
    QCOMPARE(run.iExitCode, exitCode);
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Ctl::setTypesTheValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stored");
    QTest::newRow("integer") << QStringList{"system/USB REC", "12"} << "12";
    QTest::newRow("negative integer") << QStringList{"system/USB REC", "-3"} << "-3";
    // Non-numeric text is stored as a JSON string, shown quoted by the simulator, while integers
    // are stored bare.
    QTest::newRow("text") << QStringList{"system/SYNC", "ABC123"} << "\"ABC123\"";
    // "12x" starts with digits, yet it must stay text rather than be cut to 12.
    QTest::newRow("number-like text") << QStringList{"system/SYNC", "12x"} << "\"12x\"";
}

void TestKv740Ctl::setTypesTheValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stored);
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const CtlProcess::stResult set = CtlProcess().run(QStringList{"--port", sim.linkPath(), "set"} + arguments);
    QCOMPARE(set.strErr, QString());
    QCOMPARE(set.strOut, QStringLiteral("ok\n"));
    QCOMPARE(set.iExitCode, 0);
    // The simulator's property query answers "ok " followed by the stored JSON value.
    QCOMPARE(sim.control(QStringLiteral("property ") + arguments.first()), QStringLiteral("ok ") + stored);
    // And back through the command line, in a second process on the same unit.
    const CtlProcess::stResult get = CtlProcess().run({"--port", sim.linkPath(), "get", arguments.first()});
    // get prints the value exactly as it was set, with a string's quotes removed.
    QCOMPARE(get.strOut, arguments.last() + QLatin1Char('\n'));
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Ctl::noUnitIsOneLineAndFailure()
{
    // The named port does not exist, so no unit is found; only the message and a nonzero status
    // are fixed.
    const CtlProcess::stResult run = CtlProcess().run({"--port", m_home.filePath("nothing-here"), "info"});
    QCOMPARE(run.strErr, QStringLiteral("error: no KV740 unit found\n"));
    QCOMPARE(run.strOut, QString());
    QVERIFY(run.iExitCode != 0);
}

// What a script relies on, without a unit: help, usage errors and their exit status,
// all decided before any search for a unit (the port named here does not exist).
void TestKv740Ctl::manners_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("err");

    QTest::newRow("help COMMAND") << QStringList{"help", "backup"} << 0 << "usage: kv740ctl backup FILE [--force]\n"
                                  << "";
    QTest::newRow("COMMAND --help runs nothing") << QStringList{"backup", "--help"} << 0
                                                 << "usage: kv740ctl backup FILE [--force]\n" << "";
    QTest::newRow("usage error") << QStringList{"move", "1"} << 2 << "" << "usage: kv740ctl move FROM TO\n";
    QTest::newRow("usage error with the reason") << QStringList{"store-as", "100", "X"} << 2 << ""
                                                 << "error: N is a user preset number from 1 to 99\n"
                                                    "usage: kv740ctl store-as N NAME\n";
    // The literal yields a single backslash in the name, which the name check rejects.
    QTest::newRow("name with a backslash") << QStringList{"store-as", "3", "Nice\\u227d}]"} << 2 << ""
                                           << "error: A preset name cannot contain a backslash (\\).\n";
    // 31 characters, one over the limit of 30 that the message states.
    QTest::newRow("name too long") << QStringList{"store-as", "3", QString(31, QLatin1Char('n'))} << 2 << ""
                                   << "error: A preset name has at most 30 characters; this one has 31.\n";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "" << "error: unknown command frobnicate\n";
    QTest::newRow("help of no command") << QStringList{"help", "frobnicate"} << 2 << "" << "error: no command frobnicate\n";
    // manners already passes one --port, so this row's second one is a usage error.
    QTest::newRow("two ports") << QStringList{"--port", "/dev/null", "info"} << 2 << "" << "error: --port given twice\n";
    // Parameters under flash/ are refused without --force, with status 1, although no unit is
    // reached.
    QTest::newRow("flash/ paths") << QStringList{"set", "flash/ENTER BANK", "1"} << 1 << ""
                                  << "error: flash/ENTER BANK drives the firmware update; use \"kv740ctl flash\", or "
                                     "add --force\n";
    // Each row gets a fresh home, so no presets are cached and list answers with a hint rather
    // than an error.
    QTest::newRow("list before any sync") << QStringList{"list", "user"} << 0
                                          << "no user presets cached; \"kv740ctl sync\" reads them from the unit\n"
                                          << "";
}

void TestKv740Ctl::manners()
{
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QFETCH(QString, err);
    // A fresh home and working directory for each row, so nothing cached or written by one row
    // affects another, and the file check sees only this run.
    QTemporaryDir home;
    CtlProcess ctl;
    ctl.setEnvironment("HOME", home.path());
    ctl.setEnvironment("XDG_DATA_HOME", home.filePath("data"));
    ctl.setWorkingDirectory(home.path());
    const CtlProcess::stResult run = ctl.run(QStringList{"--port", m_home.filePath("nothing-here")} + command);
    QCOMPARE(run.iExitCode, exitCode);
    QVERIFY2(outStart.isEmpty() ? run.strOut.isEmpty() : run.strOut.startsWith(outStart), qPrintable(run.strOut));
    // The list of commands may follow the error line; compare the start.
    QVERIFY2(err.isEmpty() ? run.strErr.isEmpty() : run.strErr.startsWith(err), qPrintable(run.strErr));
    // Every row must be decided without looking for a unit, even the rows that fail.
    QVERIFY(!run.strErr.contains(QLatin1String("no KV740 unit found")));
    // No row may leave a file in the working directory.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList());
}

void TestKv740Ctl::setRefusesWhatTheUnitMustNotTake_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); ///< its start; PATH stands for the parameter's path
    // Values outside the range, or not numbers at all, are refused by the tool itself with status
    // 1, and the unit's value stays as it was.
    QTest::newRow("below the range") << "-1" << false << 1 << "error: PATH takes 0 to ";
    QTest::newRow("above the range") << "100000" << false << 1 << "error: PATH takes 0 to ";
    QTest::newRow("no number") << "loud" << false << 1 << "error: PATH takes 0 to ";
    QTest::newRow("in range") << "0" << false << 0 << "";
    // The unit has the last word, and says it at once.
    QTest::newRow("forced") << "-1" << true << 1 << "error: the unit refused [sp, x, PATH, -1]: it answered [nack, x, x]";
}

void TestKv740Ctl::setRefusesWhatTheUnitMustNotTake()
{
    QFETCH(QString, value);
    QFETCH(bool, force);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // A parameter of the model in slot 0 of the edit buffer.
    const QString strPreset = sim.control(QStringLiteral("preset")).mid(3);
    const QJsonObject fx =
        QJsonDocument::fromJson(strPreset.toUtf8()).object()["fxc"].toObject()["0"].toObject()["fx"].toObject();
    QString strParam;
    // Takes the last numeric key other than "name" in key order; which one does not matter, only
    // that some numeric parameter is found.
    for (const QString &key : fx.keys()) {
        if (key != QLatin1String("name") && fx.value(key).isDouble())
            strParam = key;
    }
    QVERIFY2(!strParam.isEmpty(), qPrintable(strPreset));
    const QString strPath = QStringLiteral("preset/fxc/0/fx/") + strParam;
    const QString strBefore = sim.control(QStringLiteral("property ") + strPath);

    QStringList command{"--port", sim.linkPath(), "set", strPath, value};
    if (force)
        command << "--force";
    const CtlProcess::stResult run = CtlProcess().run(command);
    QCOMPARE(run.iExitCode, exitCode);
    // PATH in the expected text becomes the path chosen at run time.
    error.replace(QLatin1String("PATH"), strPath);
    QVERIFY2(error.isEmpty() ? run.errorText().isEmpty() : run.errorText().startsWith(error), qPrintable(run.strErr));
    // On any failure the parameter must still hold the value read before the run.
    if (exitCode != 0)
        QCOMPARE(sim.control(QStringLiteral("property ") + strPath), strBefore);
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Ctl::controlCharactersArePrintedEscaped()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The value holds an escape character and a backslash; get must print them escaped, ESC as
    // \x1b and the backslash doubled, so the raw control sequence never reaches the output.
    QCOMPARE(CtlProcess().run({"--port", sim.linkPath(), "set", "system/SYNC", "A\x1b[2JB\\C"}).iExitCode, 0);
    const CtlProcess::stResult get = CtlProcess().run({"--port", sim.linkPath(), "get", "system/SYNC"});
    QCOMPARE(get.strOut, QStringLiteral("A\\x1b[2JB\\\\C\n"));
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestKv740Ctl)
#include "tst_kv740ctl.moc"
