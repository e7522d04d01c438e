/*
 * Runs the kv740ctl binary as a child process against kv740-sim on a pseudo-terminal and checks
 * its printed lines, exit codes and written files. initTestCase writes two files of the wrong kind
 * into the private home. run() starts the tool in that home and passes "--port" only while
 * m_strPort holds a running simulator's link path. sessionOfLibraryCommands is one ordered session
 * in which later steps rely on earlier ones: sync fills the cache, then backup, restore, export
 * and import run against the unit, and finally the simulator is stopped and list reads the cache
 * alone. refusals starts a simulator for each data row and expects exit code 1 with one exact
 * error line.
 */
#include "kvbackupfile.h"
#include "kvpresetfile.h"
#include "librarytesthome.h"
#include "simulatorprocess.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// kv740ctl's library commands as a user runs them, against kv740-sim on a pty, with
// the editor's cache and files in a private home.
class TestCtlLibraryCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionOfLibraryCommands();
    void refusals_data();
    void refusals();

private:
    struct Run
    {
        // Stays -1 when the process times out or does not exit normally, so a comparison with 0 or
        // 1 fails.
        int iExit = -1;
        QStringList out;
        QString strError; ///< the "error: " lines
    };
    Run run(const QStringList &args);

    // Constructed with the test object, so HOME and the XDG locations already point at the private
    // folder before any slot runs, and every child process inherits them.
    LibraryTestHome m_home;
    // Empty means no "--port" argument.
    QString m_strPort;
};

void TestCtlLibraryCommands::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Names the folder holding kv740ctl; run() appends "/kv740ctl".
    QVERIFY(!qEnvironmentVariableIsEmpty("KV740_BIN"));
    // Files of the wrong kind for the refusals.
    Json::Value preset(Json::objectValue);
    preset["name"] = "Lone";
    preset["fxc"] = Json::Value(Json::objectValue);
    // A lone preset file, which restore must refuse.
    QVERIFY(KVPresetFile::write(m_home.filePath(QStringLiteral("lone.kv740p")), preset));
    // Two backup records rather than one preset, which import must refuse.
    QVERIFY(writeBytes(m_home.filePath(QStringLiteral("two.kv740b")),
                       (KVBackupFile::recordText(preset) + KVBackupFile::recordText(preset)).toUtf8()));
}

TestCtlLibraryCommands::Run TestCtlLibraryCommands::run(const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(m_home.path());
    const QStringList port = m_strPort.isEmpty() ? QStringList() : QStringList{"--port", m_strPort};
    process.start(qEnvironmentVariable("KV740_BIN") + QStringLiteral("/kv740ctl"), port + args);
    Run result;
    // Allows five minutes; on timeout the result keeps iExit at -1 and empty output.
    if (!process.waitForFinished(300000))
        return result;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList errors = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    // Only lines starting "error: " are kept, so any other diagnostics on standard error do not
    // affect the comparison.
    result.strError = errors.filter(QRegularExpression(QStringLiteral("^error: "))).join(QLatin1Char('\n'));
    result.iExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void TestCtlLibraryCommands::sessionOfLibraryCommands()
{
    // refusals starts its simulators on the same state folder.
    SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    m_strPort = sim.linkPath();

    // The first sync reads all 99 factory presets, writes a 32-hex-digit sync id and loads 99 user
    // names.
    Run first = run({"sync"});
    QCOMPARE(first.iExit, 0);
    QCOMPARE(first.out.size(), 3);
    QCOMPARE(first.out.at(0), QStringLiteral("factory presets: read 99 from the unit"));
    QVERIFY(QRegularExpression(QStringLiteral("^sync id written: [0-9A-F]{32}$")).match(first.out.at(1)).hasMatch());
    QCOMPARE(first.out.at(2), QStringLiteral("user names: loaded 99"));

    // The cache is now complete, so factory presets are reused and no new sync id is written.
    const Run second = run({"sync"});
    QCOMPARE(second.iExit, 0);
    QCOMPARE(second.out, (QStringList{"factory presets: reused 99 cached", "user names: loaded 99"}));

    const Run backup = run({"backup", "set"});
    QCOMPARE(backup.iExit, 0);
    QCOMPARE(backup.out, QStringList{"backup written: set.kv740b"});
    const QByteArray backupBytes = fileBytes(m_home.filePath(QStringLiteral("set.kv740b")));
    // One "}\n##" per record, so 99 records.
    QCOMPARE(backupBytes.count("}\n##"), 99);
    // An existing target is refused with exit code 1 unless "--force" is given.
    const Run again = run({"backup", "set.kv740b"});
    QCOMPARE(again.iExit, 1);
    QCOMPARE(again.strError, QStringLiteral("error: set.kv740b exists; add --force to replace it"));
    QCOMPARE(run({"backup", "set", "--force"}).iExit, 0);
    // With nothing changed on the unit, the replaced file is identical byte for byte.
    QCOMPARE(fileBytes(m_home.filePath(QStringLiteral("set.kv740b"))), backupBytes);
    QCOMPARE(run({"restore", "set.kv740b"}).out, QStringList{"restored: set.kv740b"});

    const Run exported = run({"export", "one.kv740p"});
    QCOMPARE(exported.iExit, 0);
    QVERIFY(exported.out.value(0).startsWith(QLatin1String("exported: ")));
    QVERIFY(fileBytes(m_home.filePath(QStringLiteral("one.kv740p"))).endsWith("}\n"));
    QCOMPARE(run({"import", "one.kv740p"}).iExit, 0);

    QVERIFY(sim.stop());
    // Later runs must pass no port, because no unit is present any more.
    m_strPort.clear();

    // The cache needs no unit.
    const Run factory = run({"list", "factory"});
    QCOMPARE(factory.iExit, 0);
    QCOMPARE(factory.out.size(), 99);
    // Index 5 lists as bank 2, slot 6 (5 / 3 + 1 = 2), and index 98 as 33:99, the same rule the
    // cache tests check.
    QVERIFY(factory.out.at(5).startsWith(QLatin1String(" 5  2:6    ")));
    QVERIFY(factory.out.at(98).startsWith(QLatin1String("98  33:99  ")));
    const Run user = run({"list", "user"});
    QCOMPARE(user.out.size(), 99);
    // At least one user name must hold a single quote, and the listing must print it unchanged.
    QVERIFY(user.out.join(QLatin1Char('\n')).contains(QLatin1Char('\'')));
}

void TestCtlLibraryCommands::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    // Each row gives the arguments and the single error line expected.
    QTest::newRow("restore of a preset file") << QStringList{"restore", "lone.kv740p"}
                                              << "error: Restoring presets failed.";
    QTest::newRow("import of a backup") << QStringList{"import", "two.kv740b"}
                                        << "error: Failed to import preset. Please select a valid preset.";
    QTest::newRow("restore of nothing") << QStringList{"restore", "none.kv740b"}
                                        << "error: none.kv740b does not exist";
    QTest::newRow("list of what") << QStringList{"list", "all"} << "error: list takes user or factory";
}

void TestCtlLibraryCommands::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // A fresh simulator for each row, so the tool has a unit on the port even when it refuses
    // before contacting it.
    SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    m_strPort = sim.linkPath();
    const Run refused = run(args);
    QCOMPARE(refused.iExit, 1);
    QCOMPARE(refused.strError, error);
    // A refusal prints nothing to standard output.
    QVERIFY(refused.out.isEmpty());
    QVERIFY(sim.stop());
    m_strPort.clear();
}

QTEST_GUILESS_MAIN(TestCtlLibraryCommands)
#include "tst_ctllibrarycommands.moc"
