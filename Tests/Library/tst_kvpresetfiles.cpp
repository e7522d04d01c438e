/*
 * Tests preset files, backups, the preset name rule, the sync-id file and staged backup writing.
 * Presets are written as exact StyledWriter text and read back. Text that is not a preset is
 * refused with a reason that names the failing member, and a refusal leaves the output untouched.
 * Backups are built as kRecordCount records of the sample preset, one of which can be replaced, so
 * parse errors can be checked to name that record. init gives every test a fresh LibraryTestHome,
 * and all file paths, the sync file and the staging folder are checked under it.
 */
#include "kvbackupfile.h"
#include "kvbackupstaging.h"
#include "kvpaths.h"
#include "kvpresetfile.h"
#include "kvpresetname.h"
#include "kvpresetvalidator.h"
#include "kvsyncfile.h"
#include "librarytesthome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// Builds a preset with a name, level, factory flag, one delay slot and one controller; tests here
// expect it to pass KVPresetFile::parse unchanged.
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

QString styled(const Json::Value &preset)
{
    // Gives the same text KVPresetFile::write puts on disk, as presetFileHoldsTheStyledTextExactly
    // checks.
    return QString::fromStdString(Json::StyledWriter().write(preset));
}

// A whole backup: 99 records of the sample preset, record iBad (1-based) replaced.
QString backupText(int iBad = 0, const QString &strBadRecord = QString())
{
    QString text;
    // Records are counted from 1 to match "record N" in the error messages, and each good record
    // gets a distinct name, P1, P2 and so on. The replacement record is closed by hand with ##,
    // the separator that ends records in the backup texts written here.
    for (int i = 1; i <= KVBackupFile::kRecordCount; ++i)
        text += i == iBad ? strBadRecord + QStringLiteral("##")
                          : KVBackupFile::recordText(samplePreset(QStringLiteral("P%1").arg(i)));
    return text;
}

} // namespace

// Every slot below runs after init, with a fresh home folder of its own.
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
    void malformedPresetIsRefusedNamingTheMember_data();
    void malformedPresetIsRefusedNamingTheMember();
    void importRefusesNamesTheUnitMustNotGet_data();
    void importRefusesNamesTheUnitMustNotGet();
    void oversizedFilesAreRefusedUnread();
    void backupRecordThatIsNoPresetIsNamed();

    void presetNameRule_data();
    void presetNameRule();

    void syncFileHoldsTheIdWithoutLineEnd();
    void syncIdsCompareWithoutCase_data();
    void syncIdsCompareWithoutCase();
    void missingSyncFileGivesNoId();

    void backupSuffixIsAppendedOnlyWhenMissing_data();
    void backupSuffixIsAppendedOnlyWhenMissing();
    void completedBackupReplacesTheChosenFile();
    void failedBackupLeavesTheChosenFileAlone();
    void twoBackupsKeepTheirOwnStaging();
    void failedPresetWriteLeavesWhatWasThere();

private:
    // Replaced in init before every test, so the previous home object is destroyed and no test
    // sees files left by an earlier one.
    std::unique_ptr<LibraryTestHome> m_home;
};

void TestKVPresetFiles::init()
{
    m_home = std::make_unique<LibraryTestHome>();
    // A home that could not be set up fails the test before it touches any file.
    QVERIFY(m_home->isValid());
}

void TestKVPresetFiles::presetFileHoldsTheStyledTextExactly()
{
    const QString path = m_home->filePath(QStringLiteral("Lead.kv740p"));
    const Json::Value preset = samplePreset(QStringLiteral("Lead"));
    // The file must hold exactly the StyledWriter text, with LF line ends only, a three-space
    // indent and a closing brace followed by a newline.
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
    // Each name must come back unchanged from write, readText and parse: an apostrophe, trailing
    // hashes, exactly 30 characters and non-ASCII text.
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
    // The whole value must match, not just the name, so no member is added or lost on the way.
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
    // Half of a valid preset leaves the JSON unclosed.
    QTest::newRow("truncated") << whole.left(whole.size() / 2);
    // Valid JSON that breaks the preset shape must be refused too, not only text that fails to
    // parse.
    QTest::newRow("name not text") << "{\"name\": 3, \"fxc\": {}}";
    QTest::newRow("no chain") << "{\"name\": \"A\"}";
    QTest::newRow("chain not object") << "{\"name\": \"A\", \"fxc\": []}";
    QTest::newRow("slot not object") << "{\"name\": \"A\", \"fxc\": {\"0\": 5}}";
    QTest::newRow("level not integer") << "{\"name\": \"A\", \"fxc\": {}, \"PRS LEVL\": \"loud\"}";
    // Two records joined the way a backup holds them are not one preset.
    QTest::newRow("backup record pair") << whole + "##" + whole + "##";
    // The reader throws past its nesting limit; that must come back as a refusal.
    QTest::newRow("nested too deep") << QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']'));
    // Unclosed nesting inside an otherwise plausible preset must also come back as a refusal, not
    // an exception.
    QTest::newRow("deep inside a member") << "{\"name\": \"A\", \"fxc\": {}, \"x\": " + QString(5000, QLatin1Char('['));
}

void TestKVPresetFiles::importRefusesWhatIsNoPreset()
{
    QFETCH(QString, text);
    // Prefilled so the check below shows a refusal leaves the output value as it was.
    Json::Value preset = samplePreset(QStringLiteral("untouched"));
    QVERIFY(!KVPresetFile::parse(text, preset));
    QCOMPARE(preset["name"].asString(), std::string("untouched"));
}

void TestKVPresetFiles::missingPresetFileIsNotRead()
{
    QString text = QStringLiteral("kept");
    // A failed read must not overwrite the text buffer.
    QVERIFY(!KVPresetFile::readText(m_home->filePath(QStringLiteral("nothing.kv740p")), text));
    QCOMPARE(text, QStringLiteral("kept"));
}

void TestKVPresetFiles::malformedPresetIsRefusedNamingTheMember_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not an object") << "[\"rp\", 1]" << "the preset is not an object";
    QTest::newRow("no name") << "{\"fxc\": {}}" << "member \"name\" is missing";
    QTest::newRow("name object") << "{\"name\": {}, \"fxc\": {}}" << "member \"name\" is not text";
    QTest::newRow("level text") << "{\"name\": \"A\", \"PRS LEVL\": \"80\", \"fxc\": {}}"
                                << "member \"PRS LEVL\" is not an integer";
    // 4294967296 is 2^32, one more than the largest 32-bit unsigned value, so it is refused as not
    // an integer.
    QTest::newRow("level too big") << "{\"name\": \"A\", \"PRS LEVL\": 4294967296, \"fxc\": {}}"
                                   << "member \"PRS LEVL\" is not an integer";
    // A fraction is refused even though it is a number.
    QTest::newRow("factmodify real") << "{\"name\": \"A\", \"FACTMODIFY\": 0.5, \"fxc\": {}}"
                                     << "member \"FACTMODIFY\" is not an integer";
    QTest::newRow("no chain") << "{\"name\": \"A\"}" << "member \"fxc\" is missing";
    QTest::newRow("chain array") << "{\"name\": \"A\", \"fxc\": []}" << "member \"fxc\" is not an object";
    // Slot keys must be numbers from 0 to 99, so a word key and 100 are both refused.
    QTest::newRow("slot name") << "{\"name\": \"A\", \"fxc\": {\"one\": {}}}"
                               << "member \"fxc/one\" is not a slot number from 0 to 99";
    QTest::newRow("slot number too big") << "{\"name\": \"A\", \"fxc\": {\"100\": {}}}"
                                         << "member \"fxc/100\" is not a slot number from 0 to 99";
    QTest::newRow("slot number") << "{\"name\": \"A\", \"fxc\": {\"0\": 5}}" << "member \"fxc/0\" is not an object";
    QTest::newRow("slot without fx") << "{\"name\": \"A\", \"fxc\": {\"0\": {\"ENABLE\": 1}}}"
                                     << "member \"fxc/0/fx\" is missing";
    QTest::newRow("fx oops") << "{\"name\": \"A\", \"fxc\": {\"0\": {\"fx\": \"oops\"}}}"
                             << "member \"fxc/0/fx\" is not an object";
    QTest::newRow("model missing") << "{\"name\": \"A\", \"fxc\": {\"0\": {\"fx\": {\"TIME\": 3}}}}"
                                   << "member \"fxc/0/fx/name\" is missing";
    QTest::newRow("model number") << "{\"name\": \"A\", \"fxc\": {\"0\": {\"fx\": {\"name\": 7}}}}"
                                  << "member \"fxc/0/fx/name\" is not text";
    // Each parameter value inside fx must be an integer; text and arrays are refused with the full
    // path to the member.
    QTest::newRow("parameter text")
        << "{\"name\": \"A\", \"fxc\": {\"0\": {\"fx\": {\"name\": \"DM DELAY\", \"TIME\": \"long\"}}}}"
        << "member \"fxc/0/fx/TIME\" is not an integer";
    QTest::newRow("parameter array")
        << "{\"name\": \"A\", \"fxc\": {\"0\": {\"fx\": {\"name\": \"DM DELAY\", \"TIME\": [1]}}}}"
        << "member \"fxc/0/fx/TIME\" is not an integer";
    QTest::newRow("enable text")
        << "{\"name\": \"A\", \"fxc\": {\"0\": {\"fx\": {\"name\": \"DM DELAY\"}, \"ENABLE\": \"on\"}}}"
        << "member \"fxc/0/ENABLE\" is not an integer";
    QTest::newRow("ctrls 5") << "{\"name\": \"A\", \"fxc\": {}, \"ctrls\": 5}" << "member \"ctrls\" is not an object";
    QTest::newRow("controller text") << "{\"name\": \"A\", \"fxc\": {}, \"ctrls\": {\"treadle\": \"x\"}}"
                                     << "member \"ctrls/treadle\" is not an object";
    QTest::newRow("link number") << "{\"name\": \"A\", \"fxc\": {}, \"ctrls\": {\"ctrlA\": {\"LNK\": 3}}}"
                                 << "member \"ctrls/ctrlA/LNK\" is not text";
    QTest::newRow("lfo speed text")
        << "{\"name\": \"A\", \"fxc\": {}, \"ctrls\": {\"lfo1\": {\"LNK\": \"\", \"SPEED\": \"fast\"}}}"
        << "member \"ctrls/lfo1/SPEED\" is not an integer";
    // Text cut short before its value is reported as not JSON, not as a missing member.
    QTest::newRow("not JSON") << "{\"name\": " << "the text is not JSON";
}

void TestKVPresetFiles::malformedPresetIsRefusedNamingTheMember()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Json::Value preset = samplePreset(QStringLiteral("untouched"));
    QString strReason;
    QVERIFY(!KVPresetFile::parse(text, preset, &strReason));
    // startsWith lets the reason carry more detail after the expected part.
    QVERIFY2(strReason.startsWith(reason), qPrintable(strReason));
    QCOMPARE(preset["name"].asString(), std::string("untouched"));

    // The same refusal for a backup record, which names the record.
    QList<Json::Value> records;
    QString strError;
    // The same text as record 7 of a full backup must fail with the record number in front of the
    // same reason, and records must be left empty rather than partly filled.
    QVERIFY(!KVBackupFile::parse(backupText(7, text + QLatin1Char('\n')), records, strError));
    QVERIFY2(strError.startsWith(QStringLiteral("record 7 is not a preset: ") + reason), qPrintable(strError));
    QVERIFY(records.isEmpty());
}

void TestKVPresetFiles::importRefusesNamesTheUnitMustNotGet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // Once a raw-byte escape: it closed the JSON on the wire and smuggled a command.
    QTest::newRow("escape") << QStringLiteral("Nice\\u227d}][\"sp\",1,\"x\"]") << "backslash";
    QTest::newRow("line feed") << QStringLiteral("Two\nLines") << "control characters";
    QTest::newRow("31 characters") << QString(31, QLatin1Char('x')) << "at most 30 characters";
}

void TestKVPresetFiles::importRefusesNamesTheUnitMustNotGet()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = m_home->filePath(QStringLiteral("bad.kv740p"));
    // write accepts these names; the refusal happens only when the text is parsed back, as it
    // would be on import.
    QVERIFY(KVPresetFile::write(path, samplePreset(name)));
    QString text;
    QVERIFY(KVPresetFile::readText(path, text));
    Json::Value preset;
    QString strReason;
    QVERIFY(!KVPresetFile::parse(text, preset, &strReason));
    QVERIFY2(strReason.contains(reason), qPrintable(strReason));
    const QString strMessage = KVPresetFile::importFailedMessage(strReason);
    // The message with a reason is the plain import message, a newline and then text that contains
    // the reason.
    QVERIFY(strMessage.startsWith(KVPresetFile::importFailedMessage() + QLatin1Char('\n')));
    QVERIFY(strMessage.contains(reason));
}

void TestKVPresetFiles::oversizedFilesAreRefusedUnread()
{
    // Sparse files: a hundred megabytes on paper, nothing on disk.
    const QString preset = m_home->filePath(QStringLiteral("huge.kv740p"));
    const QString backup = m_home->filePath(QStringLiteral("huge.kv740b"));
    for (const QString &path : {preset, backup}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 100 * 1024 * 1024 is 104857600 bytes. Both reads must refuse by size, with messages
        // naming preset and backup respectively.
        QVERIFY(file.resize(100 * 1024 * 1024));
    }
    QString text;
    QString strReason;
    QVERIFY(!KVPresetFile::readText(preset, text, &strReason));
    QVERIFY2(strReason.contains(QStringLiteral("too large for a preset")), qPrintable(strReason));
    QList<Json::Value> records;
    QString strError;
    QVERIFY(!KVBackupFile::read(backup, records, strError));
    QVERIFY2(strError.contains(QStringLiteral("too large for a backup")), qPrintable(strError));

    // Just at the limits both are still read.
    const QString styledPreset = styled(samplePreset(QStringLiteral("A")));
    // The styled text is ASCII, so characters equal bytes; padding with spaces up to kMaxFileSize
    // makes the file exactly the limit, and the trailing whitespace must still parse.
    QVERIFY(writeBytes(preset, (styledPreset + QString(int(KVPresetFile::kMaxFileSize) - styledPreset.size(),
                                                       QLatin1Char(' '))).toUtf8()));
    QVERIFY2(KVPresetFile::readText(preset, text, &strReason), qPrintable(strReason));
    Json::Value parsed;
    QVERIFY2(KVPresetFile::parse(text, parsed, &strReason), qPrintable(strReason));
    const QByteArray whole = backupText().toUtf8();
    // The same check for a backup: padded with newlines to exactly kMaxFileSize bytes, it still
    // gives every record.
    QVERIFY(writeBytes(backup, whole + QByteArray(int(KVBackupFile::kMaxFileSize) - whole.size(), '\n')));
    QVERIFY2(KVBackupFile::read(backup, records, strError), qPrintable(strError));
    QCOMPARE(records.size(), KVBackupFile::kRecordCount);
}

void TestKVPresetFiles::backupRecordThatIsNoPresetIsNamed()
{
    QList<Json::Value> records;
    QString strError;
    // A backup with no bad record must parse, and in full, before the failing case means anything.
    QVERIFY2(KVBackupFile::parse(backupText(), records, strError), qPrintable(strError));
    QCOMPARE(records.size(), KVBackupFile::kRecordCount);

    Json::Value bad = samplePreset(QStringLiteral("Bad"));
    // ctrls must be an object, so an integer makes record 60 fail.
    bad["ctrls"] = 5;
    QVERIFY(!KVBackupFile::parse(backupText(60, styled(bad)), records, strError));
    // The exact message is checked here: record number, then the member path and reason.
    QCOMPARE(strError, QStringLiteral("record 60 is not a preset: member \"ctrls\" is not an object"));
    // records was filled by the earlier parse, so this shows a failed parse also empties it.
    QVERIFY(records.isEmpty());
}

void TestKVPresetFiles::presetNameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plain") << "Lead" << 30 << true << "";
    // An empty name is valid under this rule.
    QTest::newRow("empty") << "" << 30 << true << "";
    QTest::newRow("quotes and brackets") << "Rock'n \"Roll\" ]}[{" << 30 << true << "";
    QTest::newRow("hashes") << "Lead ##2" << 30 << true << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Caf\xc3\xa9 \xe2\x99\xaa") << 30 << true << "";
    QTest::newRow("exactly 30") << QString(30, QLatin1Char('x')) << 30 << true << "";
    QTest::newRow("31") << QString(31, QLatin1Char('x')) << 30 << false
                        << "A preset name has at most 30 characters; this one has 31.";
    // The limit comes from the argument, so "Twelve chars" fails at 10 and the message gives both
    // counts, 10 and 12.
    QTest::newRow("shorter limit") << "Twelve chars" << 10 << false
                                   << "A preset name has at most 10 characters; this one has 12.";
    // The backslash is refused as a character, whatever follows it.
    QTest::newRow("backslash") << "Nice\\u227d" << 30 << false << "A preset name cannot contain a backslash (\\).";
    QTest::newRow("tab") << "A\tB" << 30 << false
                         << "A preset name cannot contain control characters such as tabs or line breaks.";
    // Control characters are refused anywhere, including at the end: tab, line feed, NUL, DEL and
    // the C1 character 0x85 all give the same message.
    QTest::newRow("line feed at end") << "AB\n" << 30 << false
                                      << "A preset name cannot contain control characters such as tabs or line breaks.";
    QTest::newRow("NUL") << QString(QChar(0)) << 30 << false
                         << "A preset name cannot contain control characters such as tabs or line breaks.";
    QTest::newRow("DEL") << "A\x7f" << 30 << false
                         << "A preset name cannot contain control characters such as tabs or line breaks.";
    QTest::newRow("C1 control") << QString(QChar(0x85)) << 30 << false
                                << "A preset name cannot contain control characters such as tabs or line breaks.";
}

void TestKVPresetFiles::presetNameRule()
{
    QFETCH(QString, name);
    QFETCH(int, maxLength);
    QFETCH(bool, valid);
    QFETCH(QString, reason);
    // Set beforehand so a valid name can be shown to leave the reason alone.
    QString strReason = QStringLiteral("untouched");
    QCOMPARE(KVPresetName::isValid(name, maxLength, &strReason), valid);
    QCOMPARE(strReason, valid ? QStringLiteral("untouched") : reason);
    // The editor's validator pattern accepts exactly the same names.
    const QRegularExpression pattern(KVPresetName::pattern(maxLength));
    QVERIFY2(pattern.isValid(), qPrintable(pattern.errorString()));
    // The pattern must accept the same names as isValid, including the empty name and the length
    // limit.
    QCOMPARE(pattern.match(name).hasMatch(), valid);
}

void TestKVPresetFiles::syncFileHoldsTheIdWithoutLineEnd()
{
    const QString expectedPath = m_home->path() + QStringLiteral("/Vantric/KV740/KV_Sync_Info.txt");
    QCOMPARE(KVSyncFile::path(), expectedPath);
    // The folder must not exist before the first write, so write has to create it.
    QVERIFY(!QFileInfo::exists(m_home->path() + QStringLiteral("/Vantric")));
    QVERIFY(KVSyncFile::write(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
    QCOMPARE(fileBytes(expectedPath), QByteArray("0123456789ABCDEF0123456789ABCDEF"));
    QVERIFY(KVSyncFile::write(QStringLiteral("AB")));
    // Writing a shorter id must leave no tail of the longer one and no line end.
    QCOMPARE(fileBytes(expectedPath), QByteArray("AB"));
    // read gives an optional; value_or turns a missing id into an empty string, which cannot match
    // "AB".
    QCOMPARE(KVSyncFile::read().value_or(QString()), QStringLiteral("AB"));
}

void TestKVPresetFiles::syncIdsCompareWithoutCase_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "A1B2" << "A1B2" << true;
    // Ids match when they differ only in letter case.
    QTest::newRow("case only") << "a1b2" << "A1B2" << true;
    QTest::newRow("different") << "A1B2" << "A1B3" << false;
    // Empty ids never match, even each other.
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
    // The home is fresh, so no sync file exists and read gives no value rather than an empty id.
    QVERIFY(!KVSyncFile::read().has_value());
}

void TestKVPresetFiles::backupSuffixIsAppendedOnlyWhenMissing_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("final");
    QTest::newRow("bare") << "/x/myset" << "/x/myset.kv740b";
    // The suffix check ignores case and keeps the name as chosen; any other suffix stays and
    // .kv740b is added after it.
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
    // begin takes the name without a suffix, and finalPath adds it.
    QVERIFY(staging.begin(chosen));
    QCOMPARE(staging.finalPath(), final);
    QVERIFY2(staging.stagingPath().startsWith(KVPaths::stagingFolder() + QStringLiteral("/backup-")),
             qPrintable(staging.stagingPath()));
    QCOMPARE(QFileInfo(staging.stagingPath()).fileName(), QStringLiteral("set.kv740b"));
    // begin creates an empty staging file in a backup- folder under the staging folder, with the
    // final file's name, while the final file stays as it was.
    QCOMPARE(fileBytes(staging.stagingPath()), QByteArray());
    QCOMPARE(fileBytes(final), QByteArray("old backup"));

    QVERIFY(writeBytes(staging.stagingPath(), "{\n}\n##"));
    // complete replaces the final file with the staged bytes and removes the whole staging folder.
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
    // begin is given a name that already has the suffix, so none is added.
    QVERIFY(staging.begin(final));
    QVERIFY(writeBytes(staging.stagingPath(), "{\n}\n##{\n"));
    // discard drops the staged bytes and removes the staging folder without touching the final
    // file.
    staging.discard();
    QCOMPARE(fileBytes(final), QByteArray("old backup"));
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
}

// The editor and kv740ctl back up two units at once: the end of one leaves the
// other's staging where it is.
void TestKVPresetFiles::twoBackupsKeepTheirOwnStaging()
{
    KVBackupStaging first;
    KVBackupStaging second;
    QVERIFY(first.begin(m_home->filePath(QStringLiteral("same.kv740b"))));
    QVERIFY(second.begin(m_home->filePath(QStringLiteral("same.kv740b"))));
    // Both backups target the same file, yet each gets its own staging path.
    QVERIFY(first.stagingPath() != second.stagingPath());
    QVERIFY(writeBytes(second.stagingPath(), "{\n}\n##"));
    // Discarding the first must not remove the second's staged file.
    first.discard();
    QCOMPARE(fileBytes(second.stagingPath()), QByteArray("{\n}\n##"));
    QVERIFY(second.complete());
    QCOMPARE(fileBytes(m_home->filePath(QStringLiteral("same.kv740b"))), QByteArray("{\n}\n##"));
    // The staging folder is gone only after the last backup ends.
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
}

// A write that cannot be finished reports why and leaves what was at the path.
void TestKVPresetFiles::failedPresetWriteLeavesWhatWasThere()
{
    // A folder where the file would go: the new file cannot take its place.
    const QString path = m_home->filePath(QStringLiteral("Taken.kv740p"));
    // A folder with a child at the target path cannot be replaced by a file.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    QString strError;
    QVERIFY(!KVPresetFile::write(path, samplePreset(QStringLiteral("Taken")), &strError));
    // The failure comes with an error text, and the folder and its child are still there.
    QVERIFY(!strError.isEmpty());
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList());
}

// Runs without a GUI application; these tests only touch files.
QTEST_GUILESS_MAIN(TestKVPresetFiles)
#include "tst_kvpresetfiles.moc"
