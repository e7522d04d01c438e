/*
 * Runs kv740ctl's sync, backup, restore, export, import and list commands as child processes
 * inside a LibraryTestHome. Each test that needs a unit starts kv740-sim, stores its link path in
 * m_strPort so that run() passes --port, and clears it after stopping the simulator so later runs
 * go without a unit. unitPreset and requestsReceived read the simulator's edit buffer and its
 * received requests over the control channel, so the tests can check what reached the unit. The
 * list checks at the end of sessionOfLibraryCommands depend on the cache that its own sync filled
 * earlier.
 */
#include "ctlprocess.h"
#include "kvbackupfile.h"
#include "kvpresetfile.h"
#include "librarytesthome.h"
#include "presetsearchcache.h"
#include "simulatorprocess.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// The unit's edit buffer, as the simulator holds it.
Json::Value unitPreset(SimulatorProcess &sim)
{
    // A good answer is "ok " followed by JSON. The first three characters are skipped. Any other
    // answer, or text that fails to parse, leaves a null value.
    const QString strAnswer = sim.control(QStringLiteral("preset"));
    Json::Value preset;
    if (strAnswer.startsWith(QLatin1String("ok ")))
        Json::Reader().parse(strAnswer.mid(3).toStdString(), preset, false);
    return preset;
}

// How many of the host's requests since the last look began with strWord.
int requestsReceived(SimulatorProcess &sim, const char *pszWord)
{
    // Returns -1 when the answer is bad, so a failed look cannot be mistaken for zero requests.
    const QString strAnswer = sim.control(QStringLiteral("received"));
    Json::Value requests;
    if (!strAnswer.startsWith(QLatin1String("ok ")) || !Json::Reader().parse(strAnswer.mid(3).toStdString(), requests, false))
        return -1;
    int iCount = 0;
    for (const Json::Value &request : requests)
        iCount += request[0].asString() == pszWord ? 1 : 0;
    return iCount;
}

} // namespace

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
    void importRefusals_data();
    void importRefusals();
    void listMatchesAsTheLibrarySearch_data();
    void listMatchesAsTheLibrarySearch();

private:
    // The working directory is the test home, so relative names such as "set" and "one.kv740p" are
    // created there.
    CtlProcess::stResult run(const QStringList &args);

    LibraryTestHome m_home;
    // This is non-empty only while a simulator is running, and run() adds --port only then.
    QString m_strPort;
};

void TestCtlLibraryCommands::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(!qEnvironmentVariableIsEmpty("KV740_BIN"));
    // Files of the wrong kind for the refusals.
    Json::Value preset(Json::objectValue);
    preset["name"] = "Lone";
    preset["fxc"] = Json::Value(Json::objectValue);
    QVERIFY(KVPresetFile::write(m_home.filePath(QStringLiteral("lone.kv740p")), preset));
    // A backup with two records, for "import of a backup", where a file holding several records
    // does not parse as one JSON preset.
    QVERIFY(writeBytes(m_home.filePath(QStringLiteral("two.kv740b")),
                       (KVBackupFile::recordText(preset) + KVBackupFile::recordText(preset)).toUtf8()));
}

CtlProcess::stResult TestCtlLibraryCommands::run(const QStringList &args)
{
    CtlProcess ctl;
    ctl.setWorkingDirectory(m_home.path());
    const QStringList port = m_strPort.isEmpty() ? QStringList() : QStringList{"--port", m_strPort};
    return ctl.run(port + args, 300000);
}

void TestCtlLibraryCommands::sessionOfLibraryCommands()
{
    SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    m_strPort = sim.linkPath();

    // The first sync reads all 99 factory presets, writes a sync id of 32 upper-case hex digits,
    // and loads the 99 user names.
    const CtlProcess::stResult first = run({"sync"});
    QCOMPARE(first.iExitCode, 0);
    QCOMPARE(first.outLines.size(), 3);
    QCOMPARE(first.outLines.at(0), QStringLiteral("factory presets: read 99 from the unit"));
    QVERIFY(QRegularExpression(QStringLiteral("^sync id written: [0-9A-F]{32}$"))
                .match(first.outLines.at(1))
                .hasMatch());
    QCOMPARE(first.outLines.at(2), QStringLiteral("user names: loaded 99"));

    // The second sync reuses the cache, so no sync id line is printed.
    const CtlProcess::stResult second = run({"sync"});
    QCOMPARE(second.iExitCode, 0);
    QCOMPARE(second.outLines, (QStringList{"factory presets: reused 99 cached", "user names: loaded 99"}));

    // "set" is given the .kv740b extension.
    const CtlProcess::stResult backup = run({"backup", "set"});
    QCOMPARE(backup.iExitCode, 0);
    QCOMPARE(backup.outLines, QStringList{"backup written: set.kv740b"});
    const QByteArray backupBytes = fileBytes(m_home.filePath(QStringLiteral("set.kv740b")));
    // The pattern must occur 99 times in the backup, once for each preset of the bank.
    QCOMPARE(backupBytes.count("}\n##"), 99);
    const CtlProcess::stResult again = run({"backup", "set.kv740b"});
    QCOMPARE(again.iExitCode, 1);
    // The existing file is named with its extension, even though the first run was given "set".
    QCOMPARE(again.errorText(), QStringLiteral("error: set.kv740b exists; add --force to replace it"));
    QCOMPARE(run({"backup", "set", "--force"}).iExitCode, 0);
    // Nothing changed the bank between the two backups, so the forced rewrite produces the same
    // bytes.
    QCOMPARE(fileBytes(m_home.filePath(QStringLiteral("set.kv740b"))), backupBytes);
    // A restore first keeps a safety snapshot of the bank it overwrites.
    const CtlProcess::stResult restored = run({"restore", "set.kv740b"});
    QCOMPARE(restored.outLines.size(), 2);
    QVERIFY(restored.outLines.at(0).startsWith(QStringLiteral("snapshot kept: ") + m_home.path() +
                                               QStringLiteral("/Vantric/OrrelLibrarian/Backups/auto/snapshot-")));
    // The path after "snapshot kept: " is read back. It must match the earlier backup, since the
    // snapshot was taken before the restore wrote to that same bank.
    QCOMPARE(fileBytes(restored.outLines.at(0).mid(int(qstrlen("snapshot kept: ")))), backupBytes);
    QCOMPARE(restored.outLines.at(1), QStringLiteral("restored: set.kv740b"));

    const CtlProcess::stResult exported = run({"export", "one.kv740p"});
    QCOMPARE(exported.iExitCode, 0);
    QVERIFY(exported.outLines.value(0).startsWith(QLatin1String("exported: ")));
    QVERIFY(fileBytes(m_home.filePath(QStringLiteral("one.kv740p"))).endsWith("}\n"));
    // What the session holds is what the unit has.
    Json::Value exportedPreset;
    QCOMPARE(KVPresetFile::readPreset(m_home.filePath(QStringLiteral("one.kv740p")), exportedPreset), KVPresetFile::Read);
    QCOMPARE(exportedPreset, unitPreset(sim));
    QCOMPARE(exported.outLines.value(0),
             QStringLiteral("exported: ") + QString::fromStdString(exportedPreset["name"].asString()));
    // The exported file is sent back to the unit's edit buffer.
    QCOMPARE(run({"import", "one.kv740p"}).iExitCode, 0);

    // From here on, run() passes no port, so the list calls below depend only on the cache.
    QVERIFY(sim.stop());
    m_strPort.clear();

    // The cache needs no unit.
    const CtlProcess::stResult factory = run({"list", "factory"});
    QCOMPARE(factory.iExitCode, 0);
    QCOMPARE(factory.outLines.size(), 99);
    // Every list line starts with a prefix 11 characters wide, for example " 6  2:6    " and "99
    // 33:99  ". listMatchesAsTheLibrarySearch uses mid(11) on this prefix.
    QVERIFY(factory.outLines.at(5).startsWith(QLatin1String(" 6  2:6    ")));
    QVERIFY(factory.outLines.at(98).startsWith(QLatin1String("99  33:99  ")));
    const CtlProcess::stResult user = run({"list", "user"});
    QCOMPARE(user.outLines.size(), 99);
    // At least one user name must contain an apostrophe somewhere in the output.
    QVERIFY(user.outLines.join(QLatin1Char('\n')).contains(QLatin1Char('\'')));
}

void TestCtlLibraryCommands::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // Exit code 1 means the file was refused. Exit code 2 means the arguments were wrong, and
    // those rows expect no error text at all.
    QTest::newRow("restore of a preset file") << QStringList{"restore", "lone.kv740p"} << 1
                                              << "error: Restoring presets failed.";
    QTest::newRow("import of a backup") << QStringList{"import", "two.kv740b"} << 1
                                        << "error: two.kv740b is not a preset file: the text is not JSON (";
    QTest::newRow("restore of nothing") << QStringList{"restore", "none.kv740b"} << 1
                                        << "error: none.kv740b does not exist";
    QTest::newRow("export over a file") << QStringList{"export", "lone.kv740p"} << 1
                                        << "error: lone.kv740p exists; add --force to replace it";
    QTest::newRow("list of what") << QStringList{"list", "all"} << 2 << "";
    QTest::newRow("match without text") << QStringList{"list", "user", "--match"} << 2 << "";
}

void TestCtlLibraryCommands::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    m_strPort = sim.linkPath();
    // The last argument names the file in question. For the list rows it names no file, and the
    // check only needs both reads to agree.
    const QByteArray before = fileBytes(m_home.filePath(args.last()));
    const CtlProcess::stResult refused = run(args);
    QCOMPARE(refused.iExitCode, exitCode);
    // The start of the line: a reader's own words may follow.
    QVERIFY2(error.isEmpty() ? refused.errorText().isEmpty() : refused.errorText().startsWith(error),
             qPrintable(refused.strErr));
    // A refusal leaves the file it named as it was.
    QCOMPARE(fileBytes(m_home.filePath(args.last())), before);
    QVERIFY(refused.outLines.isEmpty());
    QVERIFY(sim.stop());
    m_strPort.clear();
}

void TestCtlLibraryCommands::importRefusals_data()
{
    QTest::addColumn<QString>("strBreak"); ///< what is wrong with the unit's own preset in the file
    QTest::addColumn<QString>("strFault");
    QTest::addColumn<QString>("strReason");
    // strFault is the fault told to the simulator before the import (empty for none), and bSent
    // says whether the preset must reach the unit as an ssc request.
    QTest::addColumn<bool>("bSent");
    QTest::newRow("a parameter out of range") << "range" << "" << "The preset cannot be sent: " << false;
    // %1: the preset's name.
    QTest::newRow("a model nobody knows")
        << "model" << "" << "The unit refused the change: Load \"%1\" (models this editor does not know: NOSUCHFX)."
        << true;
    QTest::newRow("the unit says no") << "" << "nack:ssc" << "The unit refused the change: Load \"%1\"." << true;
    QTest::newRow("the unit does not answer") << "" << "silent:ssc"
                                              << "The unit did not answer the change in time: Load \"%1\"." << true;
}

void TestCtlLibraryCommands::importRefusals()
{
    QFETCH(QString, strBreak);
    QFETCH(QString, strFault);
    QFETCH(QString, strReason);
    QFETCH(bool, bSent);
    SimulatorProcess sim({QStringLiteral("--state-dir"), m_home.filePath(QStringLiteral("sim"))});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    m_strPort = sim.linkPath();
    const Json::Value before = unitPreset(sim);
    QVERIFY(before.isObject());
    Json::Value preset = before;
    // Slot 0's fx object is changed in place through this reference, so the written file carries
    // the fault.
    Json::Value &fx = preset["fxc"]["0"]["fx"];
    if (strBreak == QLatin1String("range")) {
        std::string parameter;
        // Takes the first member other than "name", in the order getMemberNames returns them.
        for (const std::string &member : fx.getMemberNames()) {
            if (member != "name" && parameter.empty())
                parameter = member;
        }
        QVERIFY(!parameter.empty());
        // 1000 makes the expected reason read, for example, "<PARAM> of <MODEL> in slot 0 is 1000,
        // outside".
        fx[parameter] = 1000;
        strReason += QStringLiteral("%1 of %2 in slot 0 is 1000, outside")
                         .arg(QString::fromStdString(parameter), QString::fromStdString(fx["name"].asString()));
    } else if (strBreak == QLatin1String("model")) {
        fx["name"] = "NOSUCHFX";
    }
    // The two rows from the unit's side and the model row name the preset in their text, so %1 is
    // filled with its name here.
    if (strReason.contains(QLatin1String("%1")))
        strReason = strReason.arg(QString::fromStdString(preset["name"].asString()));
    const QString strFile = m_home.filePath(QStringLiteral("broken.kv740p"));
    QVERIFY(KVPresetFile::write(strFile, preset));
    if (!strFault.isEmpty())
        QCOMPARE(sim.control(QStringLiteral("fault ") + strFault), QStringLiteral("ok"));
    // This look must find no ssc requests. It also starts the count afresh, so the check after the
    // import counts only what the import sent.
    QCOMPARE(requestsReceived(sim, "ssc"), 0);

    const CtlProcess::stResult refused = run({"import", strFile});
    QCOMPARE(refused.iExitCode, 1);
    // Exactly one error line, and it must start with the full import message.
    QCOMPARE(refused.errorLines.size(), 1);
    QVERIFY2(refused.errorText().startsWith(QStringLiteral("error: Failed to import preset. ") + strReason),
             qPrintable(refused.strErr));
    QVERIFY(refused.outLines.isEmpty());
    // A broken rule stops the preset before the wire; the unit's refusal leaves its buffer.
    QCOMPARE(requestsReceived(sim, "ssc"), bSent ? 1 : 0);
    // In every row the unit's edit buffer is still the preset it held before.
    QCOMPARE(unitPreset(sim), before);
    QVERIFY(sim.stop());
    m_strPort.clear();
}

void TestCtlLibraryCommands::listMatchesAsTheLibrarySearch_data()
{
    QTest::addColumn<QString>("strKind");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QStringList>("names");
    // Each search case produces two rows, one for the user bank and one for the factory bank. Both
    // use the same text, and each matches its own list of expected names.
    for (const PresetSearchCache::stCase &search : PresetSearchCache::cases()) {
        QStringList user;
        QStringList factory;
        for (int iIndex : search.user)
            user << PresetSearchCache::userName(iIndex);
        for (int iIndex : search.factory)
            factory << PresetSearchCache::factoryName(iIndex);
        QTest::newRow(qPrintable(QStringLiteral("user: %1").arg(search.pszRow))) << "user" << search.strText << user;
        QTest::newRow(qPrintable(QStringLiteral("factory: %1").arg(search.pszRow)))
            << "factory" << search.strText << factory;
    }
}

void TestCtlLibraryCommands::listMatchesAsTheLibrarySearch()
{
    QFETCH(QString, strKind);
    QFETCH(QString, strText);
    QFETCH(QStringList, names);
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    // Fills the library database with known preset names and closes it before kv740ctl runs, so
    // the child process opens a finished database.
    QVERIFY(pDatabase->openDatabase());
    pDatabase->createTable();
    QVERIFY(PresetSearchCache::fill());
    pDatabase->close();

    const CtlProcess::stResult listed = run({"list", strKind, "--match", strText});
    QCOMPARE(listed.iExitCode, 0);
    if (names.isEmpty()) {
        // When nothing matches, a single line names the bank and the text instead of printing an
        // empty list.
        QCOMPARE(listed.outLines, QStringList{QStringLiteral("no %1 preset name holds \"%2\"").arg(strKind, strText)});
        return;
    }
    QStringList shown;
    for (const QString &strLine : listed.outLines)
        shown << strLine.mid(11); // after "NN  B:NN   "
    QCOMPARE(shown, names);
}

QTEST_GUILESS_MAIN(TestCtlLibraryCommands)
#include "tst_ctllibrarycommands.moc"
