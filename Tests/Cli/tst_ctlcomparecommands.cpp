// kv740ctl diff and verify as a user runs them, against kv740-sim on a pty, with the
// editor's cache and files in a private home.

#include "ctlprocess.h"
#include "kvbackupfile.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpresetfile.h"
#include "simulatorprocess.h"

#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

// Each test starts kv740ctl as a child process through run(), giving it a home directory of its
// own. m_home keeps the simulator's state directory, the backup and the editor's cache from one
// test to the next: factoryPresetsComeFromTheCache reuses the same state directory that the knob
// test changed. m_emptyHome never gets a cache, so every error row sees a first run.
class TestCtlCompareCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void knobTurnedOnTheUnitIsFoundByDiffAndVerify();
    void factoryPresetsComeFromTheCache();
    void errorsExitWithTwo_data();
    void errorsExitWithTwo();

private:
    // When strPort is empty, no --port is passed, so kv740ctl has to manage without a unit or read
    // from its cache.
    CtlProcess::stResult run(const QString &strHome, const QStringList &args, const QString &strPort = QString());

    QTemporaryDir m_home;
    QTemporaryDir m_emptyHome; ///< no cache, for the errors
};

void TestCtlCompareCommands::initTestCase()
{
    QVERIFY(m_home.isValid() && m_emptyHome.isValid());
    // The child processes are found through KV740_BIN, so without it every run() would fail for
    // reasons unrelated to diff or verify.
    QVERIFY2(!qgetenv("KV740_BIN").isEmpty(), "run through ctest: KV740_BIN names the bin folder");
    // A minimal preset with an empty chain. Each error row that needs a readable file uses a copy
    // of it, so only the named fault can trigger the error.
    Json::Value preset(Json::objectValue);
    preset["name"] = "Lone";
    preset["fxc"] = Json::Value(Json::objectValue);
    QVERIFY(KVPresetFile::write(m_emptyHome.filePath(QStringLiteral("lone.kv740p")), preset));
    QFile two(m_emptyHome.filePath(QStringLiteral("two.kv740b")));
    QVERIFY(two.open(QIODevice::WriteOnly));
    // Two records make a backup that is too short: verify then reports "this file 2" against the
    // 99 a backup needs.
    two.write((KVBackupFile::recordText(preset) + KVBackupFile::recordText(preset)).toUtf8());
    two.close();
    QFile full(m_emptyHome.filePath(QStringLiteral("full.kv740b")));
    QVERIFY(full.open(QIODevice::WriteOnly));
    // kRecordCount records pass the count check, so "verify without a unit" fails only because no
    // port answers.
    for (int i = 0; i < KVBackupFile::kRecordCount; ++i)
        full.write(KVBackupFile::recordText(preset).toUtf8());
    full.close();
    QFile text(m_emptyHome.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // A number where the name should be makes the file valid JSON but an invalid preset, which
    // gives the "member "name" is not text" row.
    text.write("{ \"name\" : 5, \"fxc\" : {} }\n");
}

CtlProcess::stResult TestCtlCompareCommands::run(const QString &strHome, const QStringList &args,
                                                 const QString &strPort)
{
    CtlProcess ctl;
    // HOME and both XDG directories point into strHome, so the cache, database and settings of
    // every run stay in the temporary directory.
    ctl.setEnvironment(QStringLiteral("HOME"), strHome);
    ctl.setEnvironment(QStringLiteral("XDG_DATA_HOME"), strHome + QStringLiteral("/data"));
    ctl.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), strHome + QStringLiteral("/config"));
    // Relative file names such as "before.kv740b" are resolved against the working directory, so
    // they are created in the same home.
    ctl.setWorkingDirectory(strHome);
    const QStringList port = strPort.isEmpty() ? QStringList() : QStringList{"--port", strPort};
    // The timeout is 300000 ms, five minutes, which allows for a full bank to be read over the
    // pty.
    return ctl.run(port + args, 300000);
}

// A knob turned on the unit's edit buffer: diff sees it between the buffer and the
// stored preset until it is stored, and verify then finds that one slot of the bank
// differs from the backup made before.
void TestCtlCompareCommands::knobTurnedOnTheUnitIsFoundByDiffAndVerify()
{
    SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString strPort = sim.linkPath();
    const QString strHome = m_home.path();

    // The backup is taken before anything is changed, so it becomes the reference that the later
    // verify compares against.
    QCOMPARE(run(strHome, {"backup", "before.kv740b"}, strPort).iExitCode, 0);
    const CtlProcess::stResult untouched = run(strHome, {"verify", "before.kv740b"}, strPort);
    QCOMPARE(untouched.iExitCode, 0);
    // There is one line for each of the 99 presets plus a summary line, which makes 100.
    QCOMPARE(untouched.outLines.size(), 100);
    QCOMPARE(untouched.outLines.filter(QStringLiteral(": same")).size(), 99);
    QCOMPARE(untouched.outLines.last(), QStringLiteral("99 presets: 99 same, 0 different"));

    // User preset 5: its amplifier's gain, named as the editor names it.
    QList<Json::Value> records;
    QString strError;
    QVERIFY2(KVBackupFile::read(m_home.filePath(QStringLiteral("before.kv740b")), records, strError),
             qPrintable(strError));
    // Records are counted from 0, so index 4 is user preset 5.
    const Json::Value &record = records.at(4);
    // The catalogue is read from the registered resource file. It is unregistered before bLoaded
    // is checked, so a failed load does not leave it registered.
    QVERIFY(QResource::registerResource(KVPaths::resourceFilePath()));
    KVPedalInfo catalogue;
    const bool bLoaded = catalogue.loadCatalogue();
    QResource::unregisterResource(KVPaths::resourceFilePath());
    QVERIFY(bLoaded);
    QString strAmpSlot;
    stAmpPedalData amp;
    // Each slot's model is looked up in the catalogue. If a preset had more than one amplifier,
    // the last slot found would be the one chosen.
    for (const std::string &member : record["fxc"].getMemberNames()) {
        bool bIsAmp = false;
        stAmpPedalData model;
        if (catalogue.findEffectByAddress(QString::fromStdString(record["fxc"][member]["fx"]["name"].asString()),
                                          model, bIsAmp) &&
            bIsAmp) {
            strAmpSlot = QString::fromStdString(member);
            amp = model;
        }
    }
    QVERIFY(!strAmpSlot.isEmpty());
    const int iGain = record["fxc"][strAmpSlot.toStdString()]["fx"]["GAIN"].asInt();
    // The gain moves up by one, but 99 goes down to 98 instead, so the value always changes and
    // never goes past 99. For example, 40 becomes 41.
    const int iNewGain = iGain == 99 ? 98 : iGain + 1;
    // This is the single line diff should print, for example "<amp display name> GAIN: 40 -> 41".
    const QString strGainLine = QStringLiteral("%1 GAIN: %2 -> %3").arg(amp.displayName).arg(iGain).arg(iNewGain);
    const QString strName = QString::fromStdString(record["name"].asString());

    // The simulator counts slots from 0 and kv740ctl counts from 1, so "recall user 4" loads the
    // preset that kv740ctl calls user:5.
    QCOMPARE(sim.control(QStringLiteral("recall user 4")), QStringLiteral("ok"));
    const CtlProcess::stResult loaded = run(strHome, {"diff", "user:5", "current"}, strPort);
    QCOMPARE(loaded.iExitCode, 0);
    QCOMPARE(loaded.outLines, QStringList{"same"});

    QCOMPARE(sim.control(QStringLiteral("knob preset/fxc/%1/fx/GAIN %2").arg(strAmpSlot).arg(iNewGain)),
             QStringLiteral("ok"));
    const CtlProcess::stResult turned = run(strHome, {"diff", "user:5", "current"}, strPort);
    // Exit code 1 means the two sides differ, 0 means they are the same, and 2 means an error, as
    // errorsExitWithTwo shows.
    QCOMPARE(turned.iExitCode, 1);
    QCOMPARE(turned.outLines, QStringList{strGainLine});
    QVERIFY(turned.errorLines.isEmpty());

    // The edited buffer saved to a file compares as the unit's buffer does.
    QCOMPARE(run(strHome, {"export", "turned.kv740p"}, strPort).iExitCode, 0);
    QCOMPARE(run(strHome, {"diff", "turned.kv740p", "current"}, strPort).outLines, QStringList{"same"});
    QCOMPARE(run(strHome, {"diff", "user:5", "turned.kv740p"}, strPort).outLines, QStringList{strGainLine});

    // Storing the buffer into slot 4 makes the stored preset match it again, so diff goes back to
    // 0.
    QCOMPARE(sim.control(QStringLiteral("store 4")), QStringLiteral("ok"));
    QCOMPARE(run(strHome, {"diff", "user:5", "current"}, strPort).iExitCode, 0);

    const CtlProcess::stResult changed = run(strHome, {"verify", "before.kv740b"}, strPort);
    QCOMPARE(changed.iExitCode, 1);
    // The lines are 99 presets plus one indented detail line under preset 5 plus the summary,
    // which makes 101.
    QCOMPARE(changed.outLines.size(), 101);
    // Index 4 is preset 5. The number is right-aligned to width 2, hence the leading space in "
    // 5".
    QCOMPARE(changed.outLines.at(4), QStringLiteral(" 5 %1: differs").arg(strName));
    QCOMPARE(changed.outLines.at(5), QStringLiteral("    ") + strGainLine);
    QCOMPARE(changed.outLines.filter(QStringLiteral(": same")).size(), 98);
    QCOMPARE(changed.outLines.last(), QStringLiteral("99 presets: 98 same, 1 different"));

    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

// The sync runs inside an inner scope, so the simulator is destroyed before the cache-only diffs
// run.
void TestCtlCompareCommands::factoryPresetsComeFromTheCache()
{
    const QString strHome = m_home.path();
    {
        SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QCOMPARE(run(strHome, {"sync"}, sim.linkPath()).iExitCode, 0);
        QVERIFY(sim.stop());
    }
    // No unit from here on: the factory bank is read from the cache.
    const CtlProcess::stResult same = run(strHome, {"diff", "factory:1", "factory:1"});
    QCOMPARE(same.iExitCode, 0);
    QCOMPARE(same.outLines, QStringList{"same"});
    const CtlProcess::stResult different = run(strHome, {"diff", "factory:1", "factory:99"});
    QCOMPARE(different.iExitCode, 1);
    // Presets 1 and 99 of the factory bank differ at least in their names, and the name line comes
    // first.
    QVERIFY(different.outLines.first().startsWith(QLatin1String("name: ")));
    QVERIFY(different.errorLines.isEmpty());
}

// The columns are the arguments, the expected error text (empty when there is none), and whether a
// usage line for the command must appear.
void TestCtlCompareCommands::errorsExitWithTwo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("bUsage");

    QTest::newRow("diff of one") << QStringList{"diff", "current"} << "" << true;
    QTest::newRow("preset 0") << QStringList{"diff", "user:0", "current"}
                              << "error: user:0: the preset number runs from 1 to 99" << true;
    QTest::newRow("preset 100") << QStringList{"diff", "factory:1", "factory:100"}
                                << "error: factory:100: the preset number runs from 1 to 99" << true;
    QTest::newRow("no such file") << QStringList{"diff", "gone.kv740p", "lone.kv740p"}
                                  << "error: cannot read gone.kv740p" << false;
    QTest::newRow("not a preset") << QStringList{"diff", "lone.kv740p", "notes.txt"}
                                  << "error: notes.txt is not a preset file: member \"name\" is not text" << false;
    // m_emptyHome has no cache, so any factory preset number triggers this row.
    QTest::newRow("missing cache row") << QStringList{"diff", "factory:7", "lone.kv740p"}
                                       << "error: factory preset 7 is not in the preset cache; run kv740ctl sync first"
                                       << false;
    QTest::newRow("no unit") << QStringList{"diff", "lone.kv740p", "current"} << "error: no KV740 unit found" << false;
    QTest::newRow("verify of nothing") << QStringList{"verify"} << "" << true;
    QTest::newRow("verify of a short backup")
        << QStringList{"verify", "two.kv740b"} << "error: two.kv740b is not a backup: a backup holds 99 presets, this file 2"
        << false;
    QTest::newRow("verify without a unit") << QStringList{"verify", "full.kv740b"} << "error: no KV740 unit found"
                                           << false;
}

void TestCtlCompareCommands::errorsExitWithTwo()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(bool, bUsage);
    // A port that is never there: no unit, found quickly.
    const CtlProcess::stResult result =
        run(m_emptyHome.path(), args, m_emptyHome.filePath(QStringLiteral("no-such-port")));
    QCOMPARE(result.iExitCode, 2);
    QCOMPARE(result.errorText(), error);
    // The usage check matches only the command's own usage line, for example "usage: kv740ctl diff
    // ".
    QCOMPARE(result.strErr.contains(QStringLiteral("usage: kv740ctl %1 ").arg(args.first())), bUsage);
    // An error run must print nothing on standard output.
    QVERIFY(result.outLines.isEmpty());
}

QTEST_GUILESS_MAIN(TestCtlCompareCommands)
#include "tst_ctlcomparecommands.moc"
