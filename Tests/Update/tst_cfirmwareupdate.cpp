// The update's shared facts and its jobs against a real HTTP server on 127.0.0.1: the
// query address, the application check, and the installer download of an update job,
// whose file is handed on only when its SHA-256 matches the one the signed document gave.

#include "cfirmwareupdate.h"
#include "kvupdatecheck.h"
#include "kvfirmwareupdatejob.h"
#include "loopbackhttpserver.h"
#include "updatetestsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The path the update check asks for. KV740_UPDATE_URL points here on the loopback server, and the
// test expects the signature at the same path plus ".sig".
const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");

// Builds a document with one KV family holding a KV740 product with a fixed firmware revision and
// an Orrel product with the given revisions. The rows use FamilyID 0x5E where an update is found
// and 0x5F where none is.
QByteArray appDocument(const QByteArray &familyId, const QByteArray &revisions)
{
    return "<UpdateTargets><Family Name=\"KV\" FamilyID=\"" + familyId +
           "\"><Product Name=\"KV740\"><Revisions><Revision Version=\"9.9\" ImageUrl=\"http://x/fw\"/></Revisions>"
           "</Product><Product Name=\"Orrel\"><Revisions>" + revisions +
           "</Revisions></Product></Family></UpdateTargets>";
}

// One Orrel revision with a Windows and a Mac installer address. The Sha256 attribute is written
// only when a digest is given, so an empty sha gives a revision without a digest.
QByteArray appRevision(const QByteArray &version, const QString &strUrl, const QByteArray &sha = QByteArray())
{
    QByteArray revision = "<Revision Version=\"" + version + "\" WinImageUrl=\"" + strUrl.toUtf8() +
                          "\" MacImageUrl=\"http://x/mac\"";
    if (!sha.isEmpty())
        revision += " Sha256=\"" + sha + "\"";
    return revision + "/>";
}

// Lowercase hex of the SHA-256: 64 characters.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestCFirmwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queryUrlEndsInFourRandomCharacters();
    void applicationCheck_data();
    void applicationCheck();
    void installerDownload_data();
    void installerDownload();

private:
    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
};

void TestCFirmwareUpdate::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The expected save path below sits under Vantric/KV740/Downloads inside this folder.
    UpdateTestSupport::useTemporaryHome(m_home);
    QVERIFY(m_server.start());
    // Set before any check runs. The comparison shows that configuredUpdateUrl() takes its address
    // from this variable.
    qputenv("KV740_UPDATE_URL", m_server.url(TargetsPath).toString().toUtf8());
    QCOMPARE(CFirmwareUpdate::configuredUpdateUrl(), m_server.url(TargetsPath));
}

void TestCFirmwareUpdate::queryUrlEndsInFourRandomCharacters()
{
    // Only "?unused=" and four letters or digits may be added; the rest of the address must stay
    // as given.
    const QRegularExpression tail(QStringLiteral("^http://h/UpdateTargets\\.xml\\?unused=[A-Za-z0-9]{4}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString strUrl = CFirmwareUpdate::queryUrl(QUrl(QStringLiteral("http://h/UpdateTargets.xml")));
        QVERIFY2(tail.match(strUrl).hasMatch(), qPrintable(strUrl));
        seen.insert(strUrl);
    }
    // Fifty draws from 62^4, about 14.8 million values, almost never repeat. More than 40 distinct
    // addresses therefore shows that the tail changes from call to call.
    QVERIFY(seen.size() > 40);
}

void TestCFirmwareUpdate::applicationCheck_data()
{
    QTest::addColumn<QByteArray>("document"); // empty: the server answers 404
    QTest::addColumn<QString>("currentVersion");
    QTest::addColumn<QString>("offeredVersion");
    QTest::addColumn<QString>("report");

    // Two revisions, 1.5 and 1.7. The rows expect the newest one above the current version: 1.6 is
    // offered 1.7 at b.exe's address, and 1.7 is offered nothing.
    const QByteArray revisions = appRevision("1.5", "http://x/a.exe") + appRevision("1.7", "http://x/b.exe");
    QTest::newRow("1.7 offered against 1.6") << appDocument("0x5E", revisions) << "1.6" << "1.7" << "";
    QTest::newRow("nothing newer than 1.7")
        << appDocument("0x5E", revisions) << "1.7" << "" << "Application is up to date.";
    QTest::newRow("FamilyID 0x5F") << appDocument("0x5F", revisions) << "1.0" << "" << "No update found.";
    QTest::newRow("malformed XML") << QByteArray("<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product")
                                   << "1.0" << "" << "Could not parse the update info in server.";
    QTest::newRow("server error") << QByteArray() << "1.0" << ""
                                  << QStringLiteral("No answer from the update server (");
}

void TestCFirmwareUpdate::applicationCheck()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, currentVersion);
    QFETCH(QString, offeredVersion);
    QFETCH(QString, report);

    // Routes from an earlier row are removed, so the server-error row, which sets no file, really
    // gets a 404.
    m_server.clearRoutes();
    if (!document.isEmpty())
        m_server.setFile(TargetsPath, document, "text/xml");
    // The server keeps every requested target across rows; only the ones after this count belong
    // to this row.
    const int iRequestsBefore = m_server.requestedTargets().size();
    KVUpdateCheck check(KVUpdateCheck::Application);
    QSignalSpy finished(&check, &KVUpdateCheck::finished);
    check.start(currentVersion);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);

    // One document, then (when one came) its signature, each past any cache.
    const QStringList requested = m_server.requestedTargets().mid(iRequestsBefore);
    // Without a document the 404 ends the check before any signature is asked for, so there is one
    // request; otherwise there are two.
    QCOMPARE(requested.size(), document.isEmpty() ? 1 : 2);
    QCOMPARE(QUrl(requested.first()).path(), TargetsPath);
    if (!document.isEmpty())
        QCOMPARE(QUrl(requested.last()).path(), TargetsPath + QStringLiteral(".sig"));
    for (const QString &strTarget : requested)
        QVERIFY2(QRegularExpression(QStringLiteral("\\?unused=[A-Za-z0-9]{4}$")).match(strTarget).hasMatch(),
                 qPrintable(strTarget));
    QCOMPARE(check.newerVersion(), offeredVersion);
    // Only an offered version brings an outcome and an address worth checking, and the address
    // must be that of the newest revision.
    if (!offeredVersion.isEmpty()) {
        QCOMPARE(check.outcome(), KVUpdateCheck::Newer);
        QCOMPARE(check.url(), QStringLiteral("http://x/b.exe"));
    }
    // A server error is told with the server's own words after this beginning.
    if (!report.isEmpty())
        QVERIFY2(check.reason().startsWith(report), qPrintable(check.reason()));
}

void TestCFirmwareUpdate::installerDownload_data()
{
    QTest::addColumn<QByteArray>("installer");
    QTest::addColumn<QString>("digest"); // "good", "bad" or "none"
    QTest::addColumn<bool>("accepted");

    // A 70013-byte body: the 13-byte "MZ installer " prefix followed by 70000 'i' characters.
    const QByteArray installer = QByteArray("MZ installer ") + QByteArray(70000, 'i');
    QTest::newRow("digest matches") << installer << "good" << true;
    QTest::newRow("digest differs") << installer << "bad" << false;
    QTest::newRow("revision without digest") << installer << "none" << false;
    QTest::newRow("empty installer") << QByteArray() << "good" << false;
}

void TestCFirmwareUpdate::installerDownload()
{
    QFETCH(QByteArray, installer);
    QFETCH(QString, digest);
    QFETCH(bool, accepted);

    const QString strInstallerUrl = m_server.url(QStringLiteral("/app/OrrelSetup-2.0.exe")).toString();
    QByteArray sha;
    // The good digest is uppercased to show that hex case does not matter. The bad one is the hash
    // of other bytes, so it can never match.
    if (digest == QLatin1String("good"))
        sha = sha256Hex(installer).toUpper();
    else if (digest == QLatin1String("bad"))
        sha = sha256Hex(installer + 'x');
    m_server.clearRoutes();
    // Version 2.0 is newer than the 1.0 set just below, so the check offers this installer's
    // address.
    m_server.setFile(TargetsPath, appDocument("0x5E", appRevision("2.0", strInstallerUrl, sha)), "text/xml");
    m_server.setFile(QStringLiteral("/app/OrrelSetup-2.0.exe"), installer);
    CFirmwareUpdate::setApplicationVersion(QStringLiteral("1.0"));

    KVUpdateCheck check(KVUpdateCheck::Application);
    check.start(CFirmwareUpdate::applicationVersion());
    // The check only has to offer the address; the job below downloads from it directly.
    QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 30000);
    QCOMPARE(check.url(), strInstallerUrl);

    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::downloadInstaller(QUrl(strInstallerUrl)));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    pJob->start();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);

    const QString strSaved = m_home.filePath(QStringLiteral("Vantric/KV740/Downloads/AppImage/OrrelSetup-2.0.exe"));
    // The first argument of finished is whether the installer was accepted.
    QCOMPARE(ends.first().at(0).toBool(), accepted);
    if (accepted) {
        QCOMPARE(pJob->filePath(), strSaved);
        QFile saved(strSaved);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), installer);
    } else {
        // An empty download ends with the fetch-failed text even when its digest matches. A
        // non-empty file with a wrong or missing digest ends with the checksum text naming the
        // file.
        QCOMPARE(pJob->reason(), installer.isEmpty() ? KVFirmwareUpdateJob::fetchFailedText()
                                                     : KVUpdateCheck::badChecksumText(QStringLiteral("OrrelSetup-2.0.exe")));
        // A refused installer must not be left at the save path. In the empty case the file's
        // presence is not checked.
        QVERIFY(!QFile::exists(strSaved) || installer.isEmpty());
    }
    // The 100 ms wait shows that no second finished signal follows.
    QTest::qWait(100);
    QCOMPARE(ends.count(), 1);
}

QTEST_GUILESS_MAIN(TestCFirmwareUpdate)
#include "tst_cfirmwareupdate.moc"
