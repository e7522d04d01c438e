#include "kvbackupstaging.h"
#include "kvpaths.h"
#include "kvpresetfile.h"
#include "kvsyncfile.h"
#include "librarytesthome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

Json::Value samplePreset(const QString &strName)
{
    Json::Value preset(Json::objectValue);
    preset["name"] = strName.toStdString();
    preset["PRS LEVL"] = 80;
    preset["FACTMODIFY"] = 0;
    preset["fxc"]["0"]["fx"]["name"] = "DM DELAY";
    preset["fxc"]["0"]["fx"]["TIME"] = 350;
    preset["fxc"]["0"]["ENABLE"] = 1;
    preset["ctrls"]["treadle"]["LNK"] = "";
    return preset;
}

} // namespace

class TestKVPresetFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void presetFileHoldsTheStyledTextExactly();
    void presetFileRoundTripsAwkwardNames_data();
    void presetFileRoundTripsAwkwardNames();
    void importRefusesWhatIsNoPreset_data();
    void importRefusesWhatIsNoPreset();
    void missingPresetFileIsNotRead();

    void syncFileHoldsTheIdWithoutLineEnd();
    void syncIdsCompareWithoutCase_data();
    void syncIdsCompareWithoutCase();
    void missingSyncFileGivesNoId();

    void backupSuffixIsAppendedOnlyWhenMissing_data();
    void backupSuffixIsAppendedOnlyWhenMissing();
    void completedBackupReplacesTheChosenFile();
    void failedBackupLeavesTheChosenFileAlone();

private:
    std::unique_ptr<LibraryTestHome> m_home;
};

void TestKVPresetFiles::init()
{
    m_home = std::make_unique<LibraryTestHome>();
    QVERIFY(m_home->isValid());
}

void TestKVPresetFiles::presetFileHoldsTheStyledTextExactly()
{
    const QString path = m_home->filePath(QStringLiteral("Lead.kv740p"));
    const Json::Value preset = samplePreset(QStringLiteral("Lead"));
    QVERIFY(KVPresetFile::write(path, preset));
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes, QByteArray::fromStdString(Json::StyledWriter().write(preset)));
    QVERIFY(bytes.endsWith("}\n"));
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.contains("\n   \"PRS LEVL\" : 80,\n"));
}

void TestKVPresetFiles::presetFileRoundTripsAwkwardNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quote") << "Jimi's";
    QTest::newRow("hashes at end") << "Solo##";
    QTest::newRow("30 characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Caf\xc3\xa9");
}

void TestKVPresetFiles::presetFileRoundTripsAwkwardNames()
{
    QFETCH(QString, name);
    const QString path = m_home->filePath(QStringLiteral("p.kv740p"));
    const Json::Value preset = samplePreset(name);
    QVERIFY(KVPresetFile::write(path, preset));
    QString text;
    QVERIFY(KVPresetFile::readText(path, text));
    Json::Value read;
    QVERIFY(KVPresetFile::parse(text, read));
    QVERIFY(read == preset);
    QCOMPARE(QString::fromStdString(read["name"].asString()), name);
}

void TestKVPresetFiles::importRefusesWhatIsNoPreset_data()
{
    QTest::addColumn<QString>("text");
    const QString whole = QString::fromStdString(Json::StyledWriter().write(samplePreset(QStringLiteral("A"))));
    QTest::newRow("empty") << "";
    QTest::newRow("not JSON") << "hello";
    QTest::newRow("array") << "[1, 2]";
    QTest::newRow("empty object") << "{}";
    QTest::newRow("truncated") << whole.left(whole.size() / 2);
    QTest::newRow("name not text") << "{\"name\": 3, \"fxc\": {}}";
    QTest::newRow("no chain") << "{\"name\": \"A\"}";
    QTest::newRow("chain not object") << "{\"name\": \"A\", \"fxc\": []}";
    QTest::newRow("slot not object") << "{\"name\": \"A\", \"fxc\": {\"0\": 5}}";
    QTest::newRow("level not integer") << "{\"name\": \"A\", \"fxc\": {}, \"PRS LEVL\": \"loud\"}";
    QTest::newRow("backup record pair") << whole + "##" + whole + "##";
}

void TestKVPresetFiles::importRefusesWhatIsNoPreset()
{
    QFETCH(QString, text);
    Json::Value preset = samplePreset(QStringLiteral("untouched"));
    QVERIFY(!KVPresetFile::parse(text, preset));
    QCOMPARE(preset["name"].asString(), std::string("untouched"));
}

void TestKVPresetFiles::missingPresetFileIsNotRead()
{
    QString text = QStringLiteral("kept");
    QVERIFY(!KVPresetFile::readText(m_home->filePath(QStringLiteral("nothing.kv740p")), text));
    QCOMPARE(text, QStringLiteral("kept"));
}

void TestKVPresetFiles::syncFileHoldsTheIdWithoutLineEnd()
{
    const QString expectedPath = m_home->path() + QStringLiteral("/Vantric/KV740/KV_Sync_Info.txt");
    QCOMPARE(KVSyncFile::path(), expectedPath);
    QVERIFY(!QFileInfo::exists(m_home->path() + QStringLiteral("/Vantric")));
    QVERIFY(KVSyncFile::write(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
    QCOMPARE(fileBytes(expectedPath), QByteArray("0123456789ABCDEF0123456789ABCDEF"));
    QVERIFY(KVSyncFile::write(QStringLiteral("AB")));
    QCOMPARE(fileBytes(expectedPath), QByteArray("AB"));
    QCOMPARE(KVSyncFile::read().value_or(QString()), QStringLiteral("AB"));
}

void TestKVPresetFiles::syncIdsCompareWithoutCase_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "A1B2" << "A1B2" << true;
    QTest::newRow("case only") << "a1b2" << "A1B2" << true;
    QTest::newRow("different") << "A1B2" << "A1B3" << false;
    QTest::newRow("empty pair") << "" << "" << false;
    QTest::newRow("one empty") << "A1B2" << "" << false;
}

void TestKVPresetFiles::syncIdsCompareWithoutCase()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QCOMPARE(KVSyncFile::sameId(first, second), same);
}

void TestKVPresetFiles::missingSyncFileGivesNoId()
{
    QVERIFY(!KVSyncFile::read().has_value());
}

void TestKVPresetFiles::backupSuffixIsAppendedOnlyWhenMissing_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("final");
    QTest::newRow("bare") << "/x/myset" << "/x/myset.kv740b";
    QTest::newRow("upper case kept") << "/x/myset.KV740B" << "/x/myset.KV740B";
    QTest::newRow("other suffix") << "/x/myset.txt" << "/x/myset.txt.kv740b";
}

void TestKVPresetFiles::backupSuffixIsAppendedOnlyWhenMissing()
{
    QFETCH(QString, chosen);
    QFETCH(QString, final);
    QCOMPARE(KVBackupStaging::withBackupSuffix(chosen), final);
}

void TestKVPresetFiles::completedBackupReplacesTheChosenFile()
{
    const QString chosen = m_home->filePath(QStringLiteral("set"));
    const QString final = chosen + QStringLiteral(".kv740b");
    QVERIFY(writeBytes(final, "old backup"));

    KVBackupStaging staging;
    QVERIFY(staging.begin(chosen));
    QCOMPARE(staging.finalPath(), final);
    QCOMPARE(staging.stagingPath(), KVPaths::stagingFolder() + QStringLiteral("/set.kv740b"));
    QCOMPARE(fileBytes(staging.stagingPath()), QByteArray());
    QCOMPARE(fileBytes(final), QByteArray("old backup"));

    QVERIFY(writeBytes(staging.stagingPath(), "{\n}\n##"));
    QVERIFY(staging.complete());
    QCOMPARE(fileBytes(final), QByteArray("{\n}\n##"));
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
    // No temporary file is left beside the target.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList{QStringLiteral("set.kv740b")});
}

void TestKVPresetFiles::failedBackupLeavesTheChosenFileAlone()
{
    const QString final = m_home->filePath(QStringLiteral("keep.kv740b"));
    QVERIFY(writeBytes(final, "old backup"));
    KVBackupStaging staging;
    QVERIFY(staging.begin(final));
    QVERIFY(writeBytes(staging.stagingPath(), "{\n}\n##{\n"));
    staging.discard();
    QCOMPARE(fileBytes(final), QByteArray("old backup"));
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
}

QTEST_GUILESS_MAIN(TestKVPresetFiles)
#include "tst_kvpresetfiles.moc"
