// The update-targets document, version comparison, the image check and the stored
// preferences: everything about an update that needs neither a unit nor a network.

#include "kvfirmwareimage.h"
#include "kvpreferences.h"
#include "kvupdatetargets.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds an update-targets document around the revisions under test. A decoy family named Other
// shares FamilyID 0x5E and holds the firmware product at 99.0. The wanted family also holds a
// second product at 98.0. If the reader matched the wrong family or product, the best version
// would come out as 99.0 or 98.0. The Notes element contains nested markup, so the reader must
// skip the whole element, children included.
QByteArray document(const QByteArray &familyId, const QByteArray &product, const QByteArray &revisions,
                    const QByteArray &familyName = "KV")
{
    return "<?xml version=\"1.0\"?>\n<UpdateTargets>\n"
           "  <Family Name=\"Other\" FamilyID=\"0x5E\"><Product Name=\"KV740\"><Revisions>"
           "<Revision Version=\"99.0\" ImageUrl=\"http://x/wrong-family\"/></Revisions></Product></Family>\n"
           "  <Family Name=\"" + familyName + "\" FamilyID=\"" + familyId + "\">\n"
           "    <Product Name=\"KV999\"><Revisions><Revision Version=\"98.0\" ImageUrl=\"http://x/wrong-product\""
           " WinImageUrl=\"http://x/wrong-product\"/></Revisions></Product>\n"
           "    <Product Name=\"" + product + "\">\n      <Notes>skipped <b>whole</b></Notes>\n"
           "      <Revisions>\n" + revisions + "      </Revisions>\n    </Product>\n  </Family>\n</UpdateTargets>\n";
}

QByteArray revision(const QByteArray &version, const QByteArray &name, const QByteArray &sha = "ab")
{
    return "        <Revision Version=\"" + version + "\" ImageUrl=\"http://u/fw/" + name +
           ".VtxBin\" WinImageUrl=\"http://u/app/" + name + ".exe\" MacImageUrl=\"http://u/mac/" + name +
           "\" Sha256=\"" + sha + "\"/>\n";
}

} // namespace

class TestUpdateTargets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compareVersions_data();
    void compareVersions();
    void readsDocument_data();
    void readsDocument();
    void eightCharacterVersionGetsTwoMoreDigits();
    void unreadableFileIsReported();
    void imageValidation_data();
    void imageValidation();
    void preferencesDefaultsAndRoundTrip();

private:
    // Serves as home and as the config and data root for the whole run, and as the folder that
    // writeDocument fills; it is removed with the test object.
    QTemporaryDir m_home;
    QString writeDocument(const QByteArray &content);
};

void TestUpdateTargets::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Points HOME and the XDG config and data directories into the temporary directory before
    // anything reads settings, so paths derived from them lead there; test mode also moves
    // QStandardPaths away from the user's own locations.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

QString TestUpdateTargets::writeDocument(const QByteArray &content)
{
    // Shared by all calls, so each document gets its own numbered file (UpdateTargets1.xml,
    // UpdateTargets2.xml, ...) and no row reads another row's content.
    static int s_iCount = 0;
    const QString strPath = m_home.filePath(QStringLiteral("UpdateTargets%1.xml").arg(++s_iCount));
    QFile file(strPath);
    // An empty path comes back when the file cannot be created.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // QFile's destructor flushes and closes the file on return, before the caller reads it.
    file.write(content);
    return strPath;
}

void TestUpdateTargets::compareVersions_data()
{
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<QString>("currentVersion");
    QTest::addColumn<int>("sign");

    // Parts compare as numbers, not text: 10 > 9, so v1.10 is newer although "1.10" sorts before
    // "1.9" as a string.
    QTest::newRow("v1.10 newer than 1.9") << "v1.10" << "1.9" << 1;
    QTest::newRow("1.9 older than v1.10") << "1.9" << "v1.10" << -1;
    // An extra part makes a version newer even when it is zero, while 02 and 2 count as the same
    // part.
    QTest::newRow("1.2.0 newer than 1.2") << "1.2.0" << "1.2" << 1;
    QTest::newRow("1.02 equals 1.2") << "1.02" << "1.2" << 0;
    QTest::newRow("only text after the last v counts") << "rev v2.0" << "kv740 v1.9" << 1;
    QTest::newRow("non-numeric part counts as 0") << "1.x.5" << "1.0.5" << 0;
    QTest::newRow("empty parts dropped") << "1..3" << "1.3" << 0;
    // The first four parts are equal (1, 0, 0, 12), so the fifth part of the firmware form
    // decides.
    QTest::newRow("8 characters plus .00 beats unit version") << "1.0.0.12.00" << "01.00.00.12" << 1;
    QTest::newRow("unit version formatting equal") << "01.02.03.04" << "1.2.3.4" << 0;
    QTest::newRow("empty current") << "1.0" << "" << 1;
    // These signs hold only if parts are compared without subtracting them: -2147483644 - 5 and
    // 2147483647 - (-2147483647) both fall outside a 32-bit int.
    QTest::newRow("far negative part is older") << "1.2.3.-2147483644" << "1.2.3.5" << -1;
    QTest::newRow("largest part is newer than the smallest") << "2147483647" << "-2147483647" << 1;
}

void TestUpdateTargets::compareVersions()
{
    QFETCH(QString, newVersion);
    QFETCH(QString, currentVersion);
    QFETCH(int, sign);
    const int iResult = KVUpdateTargets::compareVersions(newVersion, currentVersion);
    // Only the sign is checked, so any positive or negative magnitude passes.
    QCOMPARE(iResult > 0 ? 1 : (iResult < 0 ? -1 : 0), sign);
}

void TestUpdateTargets::readsDocument_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("applicationMode");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("bestVersion");
    QTest::addColumn<QString>("bestUrl");

    // Both revisions are in the wanted product; with 1.6 installed, 1.7 and its firmware address
    // must win.
    const QByteArray twoRevisions = revision("1.5", "a") + revision("1.7", "b");
    QTest::newRow("1.7 offered against 1.6")
        << document("0x5E", "KV740", twoRevisions) << false << "1.6" << int(stUpdateTargets::ReadToEnd) << "1.7"
        << "http://u/fw/b.VtxBin";
    // The fuzzer's finding: an older revision after a newer one took its place.
    QTest::newRow("far negative part not offered")
        << document("0x5E", "KV740", revision("1.2.3.5", "a") + revision("1.2.3.-2147483644", "b")) << false
        << "1.2.3.4" << int(stUpdateTargets::ReadToEnd) << "1.2.3.5" << "http://u/fw/a.VtxBin";
    // When nothing is newer, the best version stays at the current one and no address is given;
    // the NotFound rows expect the same, 1.0 for a current 1.0.
    QTest::newRow("nothing newer than 1.7")
        << document("0x5E", "KV740", twoRevisions) << false << "1.7" << int(stUpdateTargets::ReadToEnd) << "1.7"
        << "";
    QTest::newRow("application reads its own product and installer")
        << document("0x5E", "Orrel", twoRevisions) << true << "1.6" << int(stUpdateTargets::ReadToEnd) << "1.7"
        << "http://u/app/b.exe";
    // The same document holds no firmware product, so firmware mode finds nothing.
    QTest::newRow("firmware product missing for application document")
        << document("0x5E", "Orrel", twoRevisions) << false << "1.0" << int(stUpdateTargets::NotFound) << "1.0"
        << "";
    // Only the family with FamilyID 0x5E and the exact name is searched; another ID or a
    // lower-case name gives NotFound.
    QTest::newRow("FamilyID 0x5F is not ours")
        << document("0x5F", "KV740", twoRevisions) << false << "1.0" << int(stUpdateTargets::NotFound) << "1.0"
        << "";
    QTest::newRow("family name must match exactly")
        << document("0x5E", "KV740", twoRevisions, "kv") << false << "1.0" << int(stUpdateTargets::NotFound)
        << "1.0" << "";
    // A revision with no Version attribute is skipped without ending the read, so 1.1 is still
    // found after it.
    QTest::newRow("revision without version ignored")
        << document("0x5E", "KV740", "<Revision ImageUrl=\"http://u/none\"/>" + revision("1.1", "c")) << false
        << "1.0" << int(stUpdateTargets::ReadToEnd) << "1.1" << "http://u/fw/c.VtxBin";
    // The Revision and outer elements are never closed, so parsing fails.
    QTest::newRow("malformed XML")
        << QByteArray("<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product Name=\"KV740\"><Revisions>"
                      "<Revision Version=\"2.0\" ImageUrl=\"http://u/x\"></Revisions>")
        << false << "1.0" << int(stUpdateTargets::ParseError) << "" << "";
    QTest::newRow("not XML at all") << QByteArray("{\"json\": true}") << false << "1.0"
                                    << int(stUpdateTargets::ParseError) << "" << "";
}

void TestUpdateTargets::readsDocument()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, applicationMode);
    QFETCH(QString, current);
    QFETCH(int, outcome);
    QFETCH(QString, bestVersion);
    QFETCH(QString, bestUrl);

    // The arguments are the file path, whether the application rather than firmware is wanted, and
    // the installed version.
    const stUpdateTargets result = KVUpdateTargets::read(writeDocument(content), applicationMode, current);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.strBestUrl, bestUrl);
    // A parse error must report its position; the best version is not compared for such rows.
    if (result.outcome == stUpdateTargets::ParseError)
        QVERIFY(result.strError.contains(QStringLiteral("at line: ")));
    else
        QCOMPARE(result.strBestVersion, bestVersion);
}

void TestUpdateTargets::eightCharacterVersionGetsTwoMoreDigits()
{
    const QByteArray content = document("0x5E", "KV740", revision("1.0.0.12", "eight", "ABCDEF"));
    const stUpdateTargets firmware = KVUpdateTargets::read(writeDocument(content), false, "1.0.0.11");
    QCOMPARE(firmware.strBestVersion, QStringLiteral("1.0.0.12.00"));
    // The digest is kept for the image address, in lower case.
    QCOMPARE(firmware.digests.value(QStringLiteral("http://u/fw/eight.VtxBin")), QStringLiteral("abcdef"));

    // Application mode leaves the same eight-character version unchanged.
    const QByteArray app = document("0x5E", "Orrel", revision("1.0.0.12", "eight"));
    QCOMPARE(KVUpdateTargets::read(writeDocument(app), true, "1.0.0.11").strBestVersion,
             QStringLiteral("1.0.0.12"));
}

void TestUpdateTargets::unreadableFileIsReported()
{
    // A path that was never written gives Unreadable rather than ParseError.
    const stUpdateTargets result = KVUpdateTargets::read(m_home.filePath("missing.xml"), false, "1.0");
    QCOMPARE(int(result.outcome), int(stUpdateTargets::Unreadable));
}

void TestUpdateTargets::imageValidation_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("sections");

    // Built images start with a 4-byte header from the first argument, then each section has an
    // 8-byte header and its data; the offsets below rely on this, e.g. one is 4 + 8 + 10000 =
    // 10012 bytes.
    const QByteArray one = KVFirmwareImage::build(0xCAFEF00D, {{0x10000, QByteArray(10000, 'a')}});
    const QByteArray two =
        KVFirmwareImage::build(1, {{0x10000, QByteArray(5000, 'a')}, {0x80000, QByteArray(3, 'b')}});
    QTest::newRow("one section") << one << true << 1;
    QTest::newRow("two sections") << two << true << 2;
    QTest::newRow("header only") << one.left(4) << false << 0;
    QTest::newRow("empty file") << QByteArray() << false << 0;
    QTest::newRow("truncated data") << one.left(one.size() - 1) << false << 0;
    QTest::newRow("trailing byte") << one + 'x' << false << 0;
    // 4 + 8 + 5000 covers the header and the whole first section; 6 more bytes leave the second
    // section's 8-byte header two bytes short.
    QTest::newRow("cut second header") << two.left(4 + 8 + 5000 + 6) << false << 0;
    // A section with no data is refused, alone or between two others.
    QTest::newRow("empty section") << KVFirmwareImage::build(0, {{0x10000, QByteArray()}}) << false << 0;
    QTest::newRow("empty section between two")
        << KVFirmwareImage::build(0, {{0x10000, QByteArray(8, 'a')}, {0x20000, QByteArray()}, {0x30000, "b"}})
        << false << 0;
    // Keeps the image header and the first four bytes of a section header, then writes FFFFFFFF as
    // the length, with only 8 bytes after it.
    QTest::newRow("length past the end") << KVFirmwareImage::build(0, {{0, QByteArray()}}).left(8) +
                                                QByteArray::fromHex("FFFFFFFF") + QByteArray(8, 'z')
                                         << false << 0;
}

void TestUpdateTargets::imageValidation()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, valid);
    QFETCH(int, sections);

    QString strError;
    QVector<stFirmwareSection> found;
    QCOMPARE(KVFirmwareImage::validate(image, &strError, &found), valid);
    // A failure must say why, and a success must leave strError empty.
    QCOMPARE(strError.isEmpty(), valid);
    if (valid) {
        QCOMPARE(found.size(), sections);
        const stFirmwareSection &last = found.constLast();
        // The last section's data must end exactly at the image end: for one, 12 + 10000 = 10012.
        // Widening to qint64 keeps offset plus length from wrapping.
        QCOMPARE(qint64(last.iDataOffset) + last.uLength, qint64(image.size()));
    }
}

void TestUpdateTargets::preferencesDefaultsAndRoundTrip()
{
    // The single instance keeps its values for the rest of the run.
    KVPreferences *pPreferences = KVPreferences::instance();
    // Nothing stored yet: every schedule is "On Startup" and no check has happened.
    QCOMPARE(pPreferences->manualUpdate(), false);
    QCOMPARE(pPreferences->monthlyUpdate(), false);
    QCOMPARE(pPreferences->appManualUpdate(), false);
    QVERIFY(!pPreferences->lastCheckedDate().isValid());
    QCOMPARE(pPreferences->usbRecordLevel(), 12);
    QCOMPARE(pPreferences->usbPlaybackMix(), 50);

    const QDateTime checked(QDate(2026, 11, 3), QTime(10, 20, 30));
    pPreferences->setMonthlyUpdate(true);
    pPreferences->setAppManualUpdate(true);
    pPreferences->setLastCheckedDate(checked);
    pPreferences->save();

    // Reads the stored values straight from QSettings, under the names and the Settings group the
    // preferences use. This checks the keys and types that save() writes; ManualUpdate is present
    // as false although it was never set.
    QSettings settings(QStringLiteral("Vantric"), QStringLiteral("KV 740"));
    settings.beginGroup(QStringLiteral("Settings"));
    QCOMPARE(settings.value("ManualUpdate").toBool(), false);
    QCOMPARE(settings.value("MonthlyUpdate").toBool(), true);
    QCOMPARE(settings.value("AppManualUpdate").toBool(), true);
    QCOMPARE(settings.value("LastCheckedDate").toDateTime(), checked);

    // reset() clears only the values held in memory, so load() must bring MonthlyUpdate and the
    // date back from storage; the application date was never set and stays invalid.
    pPreferences->reset();
    QVERIFY(!pPreferences->monthlyUpdate());
    pPreferences->load();
    QVERIFY(pPreferences->monthlyUpdate());
    QCOMPARE(pPreferences->lastCheckedDate(), checked);
    QVERIFY(!pPreferences->appLastCheckedDate().isValid());
}

QTEST_GUILESS_MAIN(TestUpdateTargets)
#include "tst_updatetargets.moc"
