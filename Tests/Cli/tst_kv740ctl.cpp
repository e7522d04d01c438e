// The kv740ctl binary against kv740-sim: what a user types and what comes back.

#include "ctlprocess.h"
#include "simulatorprocess.h"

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

private:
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

    const QStringList plain;
    QTest::newRow("info") << QStringList{"--state", "0", "--version", "0x1020304"} << QStringList{"info"} << 0
                          << "state: 0\nfirmware: 01.02.03.04\n" << "";
    QTest::newRow("info of a unit that needs firmware") << QStringList{"--state", "2", "--version", "3735928559"}
                                                        << QStringList{"info"} << 0 << "state: 2\nfirmware: de.ad.be.ef\n" << "";
    QTest::newRow("get an integer") << plain << QStringList{"get", "system/USB REC"} << 0 << "50\n" << "";
    QTest::newRow("get with the path in two words") << plain << QStringList{"get", "system/USB", "PBKQ"} << 0 << "50\n" << "";
    QTest::newRow("get a string bare") << plain << QStringList{"get", "system/SYNC"} << 0 << "\n" << "";
    QTest::newRow("get an unknown path") << plain << QStringList{"get", "system/NOPE"} << 1 << ""
                                         << "error: the unit refused [rp, x, system/NOPE]\n";
    QTest::newRow("set a read-only value") << plain << QStringList{"set", "STATE", "1"} << 1 << ""
                                           << "error: the unit refused [sp, x, STATE, 1]\n";
    QTest::newRow("unit does not answer") << QStringList{"--fault", "silent:STATE"} << QStringList{"info"} << 1 << ""
                                          << "error: no answer from the unit to [rp, x, STATE] (time-out)\n";
    QTest::newRow("missing argument") << plain << QStringList{"get"} << 1 << "" << "error: usage: get PATH\n";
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
    QTest::newRow("text") << QStringList{"system/SYNC", "ABC123"} << "\"ABC123\"";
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
    QCOMPARE(sim.control(QStringLiteral("property ") + arguments.first()), QStringLiteral("ok ") + stored);
    // And back through the command line, in a second process on the same unit.
    const CtlProcess::stResult get = CtlProcess().run({"--port", sim.linkPath(), "get", arguments.first()});
    QCOMPARE(get.strOut, arguments.last() + QLatin1Char('\n'));
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Ctl::noUnitIsOneLineAndFailure()
{
    const CtlProcess::stResult run = CtlProcess().run({"--port", m_home.filePath("nothing-here"), "info"});
    QCOMPARE(run.strErr, QStringLiteral("error: no KV740 unit found\n"));
    QCOMPARE(run.strOut, QString());
    QVERIFY(run.iExitCode != 0);
}

QTEST_GUILESS_MAIN(TestKv740Ctl)
#include "tst_kv740ctl.moc"
