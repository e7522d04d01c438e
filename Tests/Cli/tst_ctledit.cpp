// kv740ctl edit as a user runs it, with no unit: each edit changes exactly what it names
// in the file, and an edit the rules refuse leaves the file byte for byte as it was.

#include "ctlprocess.h"
#include "kvcommunicationmanager.h"
#include "kvpedalinfo.h"
#include "kvpresetfile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds one enabled chain slot holding the named model and no parameters, which leaves asWritten
// to fill in the rest.
Json::Value slot(const char *pModel)
{
    Json::Value object(Json::objectValue);
    object["fx"]["name"] = pModel;
    object["ENABLE"] = 1;
    return object;
}

// Wah (0), overdrive (1), delay (2), amplifier (3); the expression pedal on the wah,
// foot switch A on the delay.
Json::Value leadPreset()
{
    Json::Value preset(Json::objectValue);
    preset["name"] = "Lead";
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    const char *models[] = {"CLAS WAH", "SMOOTHOD", "DIGITAL", "CRYSTAL"};
    for (int i = 0; i < 4; ++i)
        preset["fxc"][std::to_string(i)] = slot(models[i]);
    preset["fxc"]["2"]["fx"]["TIME"] = 500;
    preset["fxc"]["3"]["fx"]["CABINET"] = 2;
    Json::Value &ctrls = preset["ctrls"];
    // The links are paths relative to the controller: the treadle drives slot 0's PEDAL, and ctrlA
    // switches slot 2 on and off. The move and delete rows check that these are renumbered.
    ctrls["treadle"]["LNK"] = "../../fxc/0/fx/PEDAL";
    ctrls["treadle"]["MIN"] = 0;
    ctrls["treadle"]["MAX"] = 99;
    ctrls["ctrlA"]["LNK"] = "../../fxc/2/ENABLE";
    return preset;
}

// The file's preset as the editor writes it, every parameter spelled out: what an edit
// that changes nothing else must leave.
Json::Value asWritten(const Json::Value &preset)
{
    KVCommunicationManager session;
    // The probe always answers false, so the offline session never looks for a unit. An interval
    // of 0 keeps the scheduler from delaying the build.
    session.setConnectionProbe([] { return false; });
    session.setSchedulerInterval(0);
    if (!session.openOffline(preset, QStringLiteral("start")))
        return Json::Value();
    return session.buildPresetObject();
}

QStringList chainOf(const Json::Value &preset)
{
    QStringList models;
    // Walks the keys "0", "1" and so on, stopping at the first one missing. A gap in the numbering
    // ends the chain there.
    for (int i = 0; preset["fxc"].isMember(std::to_string(i)); ++i)
        models << QString::fromStdString(preset["fxc"][std::to_string(i)]["fx"]["name"].asString());
    return models;
}

QByteArray bytesOf(const QString &strPath)
{
    QFile file(strPath);
    // An unreadable file gives an empty array, so comparing before and after still works on it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test writes a fresh file from m_starts, runs "kv740ctl edit" on it through edit(), and then
// compares the file with what was expected. Both test functions rely on freshCopy clearing the
// directory first.
class TestCtlEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editChangesWhatItNames_data();
    void editChangesWhatItNames();
    void refusedEditLeavesTheFile_data();
    void refusedEditLeavesTheFile();

private:
    QString freshCopy(const QString &strName);
    CtlProcess::stResult edit(const QStringList &args);

    QTemporaryDir m_home;
    // The four starting presets, keyed by name and already expanded by asWritten. They are built
    // once and copied into a file by each freshCopy.
    QMap<QString, Json::Value> m_starts;
};

void TestCtlEdit::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(!qgetenv("KV740_BIN").isEmpty(), "run through ctest: KV740_BIN names the bin folder");
    // The catalogue has to be loaded before asWritten runs, since the offline session builds its
    // presets from it.
    QVERIFY(KVPedalInfo::instance()->loadCatalogue(QStringLiteral(KV_CATALOGUE_PATH)));

    Json::Value lone(Json::objectValue);
    lone["name"] = "Lone";
    lone["fxc"]["0"] = slot("CRYSTAL");
    Json::Value full(Json::objectValue);
    full["name"] = "Full";
    // Nine overdrives followed by an amplifier make ten slots, so one more add would need eleven
    // and is refused.
    for (int i = 0; i < 10; ++i)
        full["fxc"][std::to_string(i)] = slot(i == 9 ? "CRYSTAL" : "SMOOTHOD");
    Json::Value acoustic(Json::objectValue);
    acoustic["name"] = "Unplugged";
    acoustic["fxc"]["0"] = slot("DREAD AC");
    // An acoustic amplifier with CABINET 0 is the case where setting the cabinet must be refused.
    acoustic["fxc"]["0"]["fx"]["CABINET"] = 0;
    acoustic["fxc"]["1"] = slot("SMOOTHOD");
    m_starts = {{QStringLiteral("lead"), asWritten(leadPreset())},
                {QStringLiteral("lone"), asWritten(lone)},
                {QStringLiteral("full"), asWritten(full)},
                {QStringLiteral("acoustic"), asWritten(acoustic)}};
    for (auto it = m_starts.cbegin(); it != m_starts.cend(); ++it)
        QVERIFY2(!it.value().isNull(), qPrintable(it.key()));
}

QString TestCtlEdit::freshCopy(const QString &strName)
{
    const QString strPath = m_home.filePath(strName + QStringLiteral(".kv740p"));
    QDir home(m_home.path());
    // Removing every "*.kv740p*" file, including anything a previous edit left beside its file,
    // means refusedEditLeavesTheFile can expect exactly one file. The method returns an empty path
    // if the write fails.
    for (const QString &strOld : home.entryList({QStringLiteral("*.kv740p*")}, QDir::Files))
        home.remove(strOld);
    return KVPresetFile::write(strPath, m_starts.value(strName)) ? strPath : QString();
}

CtlProcess::stResult TestCtlEdit::edit(const QStringList &args)
{
    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("HOME"), m_home.path());
    ctl.setEnvironment(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    ctl.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    // No unit is needed: a port that does not exist proves it.
    ctl.setEnvironment(QStringLiteral("KV740_PORT"), m_home.filePath(QStringLiteral("no-such-port")));
    return ctl.run(QStringList{QStringLiteral("edit")} + args, 60000);
}

void TestCtlEdit::editChangesWhatItNames_data()
{
    QTest::addColumn<QStringList>("edit");
    QTest::addColumn<QString>("said");
    // A member path of the file and its value after the edit, or the chain's models.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("after");

    // "said" is text that must appear on standard output. For the chain rows, "after" lists the
    // models in slot order.
    QTest::newRow("knob") << QStringList{"param", "preset/fxc/2/fx/TIME", "700"} << "TIME on"
                          << "fxc/2/fx/TIME" << "700";
    QTest::newRow("preset level") << QStringList{"param", "preset/PRS LEVL", "42"} << "Preset level"
                                  << "PRS LEVL" << "42";
    QTest::newRow("expression range") << QStringList{"param", "preset/ctrls/treadle/MAX", "60"} << "MAX of"
                                      << "ctrls/treadle/MAX" << "60";
    // Moving slot 0 to 2 puts the wah after the delay, and the treadle's link must follow it to
    // fxc/2.
    QTest::newRow("move") << QStringList{"move", "0", "2"} << "Move" << "chain" << "SMOOTHOD,DIGITAL,CLAS WAH,CRYSTAL";
    // Deleting slot 1 moves the delay from slot 2 to slot 1, so ctrlA's link must become
    // fxc/1/ENABLE.
    QTest::newRow("delete") << QStringList{"delete", "1"} << "Remove" << "chain" << "CLAS WAH,DIGITAL,CRYSTAL";
    QTest::newRow("add") << QStringList{"add", "DIGITAL", "1"} << "Add" << "chain"
                         << "CLAS WAH,DIGITAL,SMOOTHOD,DIGITAL,CRYSTAL";
}

void TestCtlEdit::editChangesWhatItNames()
{
    QFETCH(QStringList, edit);
    QFETCH(QString, said);
    QFETCH(QString, member);
    QFETCH(QString, after);
    const QString strPath = freshCopy(QStringLiteral("lead"));
    QVERIFY(!strPath.isEmpty());

    // this-> is needed because the QFETCH variable named edit hides the member function.
    const CtlProcess::stResult result = this->edit(QStringList{strPath} + edit);
    QCOMPARE(result.iExitCode, 0);
    QVERIFY2(result.strOut.contains(said), qPrintable(result.strOut));

    Json::Value written;
    QCOMPARE(KVPresetFile::readPreset(strPath, written), KVPresetFile::Read);
    Json::Value expected = m_starts.value(QStringLiteral("lead"));
    if (member == QLatin1String("chain")) {
        QCOMPARE(chainOf(written).join(QLatin1Char(',')), after);
        // The controllers follow their pedals; the rest of the preset is as it was.
        expected["fxc"] = written["fxc"];
        expected["ctrls"] = written["ctrls"];
        if (edit.first() == QLatin1String("move"))
            QCOMPARE(written["ctrls"]["treadle"]["LNK"].asString(), std::string("../../fxc/2/fx/PEDAL"));
        if (edit.first() == QLatin1String("delete"))
            QCOMPARE(written["ctrls"]["ctrlA"]["LNK"].asString(), std::string("../../fxc/1/ENABLE"));
    } else {
        // The path is walked one part at a time. For example, "fxc/2/fx/TIME" ends at
        // expected["fxc"]["2"]["fx"]["TIME"], which is then set to 700.
        Json::Value *pValue = &expected;
        for (const QString &strPart : member.split(QLatin1Char('/')))
            pValue = &(*pValue)[strPart.toStdString()];
        *pValue = after.toInt();
    }
    // Styled text is compared so that a failure prints both presets as readable JSON.
    QCOMPARE(QString::fromStdString(written.toStyledString()), QString::fromStdString(expected.toStyledString()));
}

void TestCtlEdit::refusedEditLeavesTheFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("edit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    // Exit code 1 means the rules refused the edit, and 2 means the command line was wrong. Those
    // rows have an empty reason, which every error text contains.
    QTest::newRow("value out of range") << "lead" << QStringList{"param", "preset/fxc/2/fx/TIME", "99999"} << 1
                                        << "outside 0 to";
    QTest::newRow("preset level out of range") << "lead" << QStringList{"param", "preset/PRS LEVL", "120"} << 1
                                               << "outside 0 to 99";
    // The lead preset has only slots 0 to 3, so slot 9 holds no value.
    QTest::newRow("no such value") << "lead" << QStringList{"param", "preset/fxc/9/fx/TIME", "1"} << 1
                                   << "holds no value";
    QTest::newRow("no such slot") << "lead" << QStringList{"delete", "7"} << 1 << "no slot 7";
    QTest::newRow("unknown model") << "lead" << QStringList{"add", "NOPE", "1"} << 1 << "no model NOPE";
    QTest::newRow("last pedal") << "lone" << QStringList{"delete", "0"} << 1 << "Cannot delete the last pedal";
    QTest::newRow("chain full") << "full" << QStringList{"add", "DIGITAL", "3"} << 1 << "11 slots";
    QTest::newRow("cabinet of an acoustic amplifier") << "acoustic"
                                                      << QStringList{"param", "preset/fxc/0/fx/CABINET", "3"} << 1
                                                      << "cannot be set";
    QTest::newRow("not a number") << "lead" << QStringList{"param", "preset/PRS LEVL", "loud"} << 2 << "";
    QTest::newRow("no edit") << "lead" << QStringList{"rename", "x"} << 2 << "";
}

void TestCtlEdit::refusedEditLeavesTheFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, edit);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    const QString strPath = freshCopy(file);
    QVERIFY(!strPath.isEmpty());
    const QByteArray before = bytesOf(strPath);

    const CtlProcess::stResult result = this->edit(QStringList{strPath} + edit);
    QCOMPARE(result.iExitCode, exitCode);
    QVERIFY2(result.errorText().contains(reason), qPrintable(result.strErr));
    // A refusal must leave the file byte for byte the same as it was before.
    QCOMPARE(bytesOf(strPath), before);
    // Nothing is left beside it either.
    QCOMPARE(QDir(m_home.path()).entryList({QStringLiteral("*.kv740p*")}, QDir::Files).size(), 1);
}

QTEST_GUILESS_MAIN(TestCtlEdit)
#include "tst_ctledit.moc"
