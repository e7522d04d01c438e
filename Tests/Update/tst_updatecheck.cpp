// Update checks as jobs against a real HTTP server on 127.0.0.1: each ends once with a
// result of its own, downloads into a folder of its own, and a failure says why.

#include "cfirmwareupdate.h"
#include "kvfirmwareupdatejob.h"
#include "kvpaths.h"
#include "kvupdatecheck.h"
#include "loopbackhttpserver.h"
#include "updatetestsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Same path that initTestCase puts into the update URL environment variable.
const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");
// Installer route, served in every failureSaysWhy row even where the check never reaches it.
const QString InstallerPath = QStringLiteral("/app/OrrelSetup-2.0.exe");

// Builds a document with a single application revision carrying the given version, installer URL
// and SHA-256 hex. It lists no firmware product.
QByteArray appDocument(const QByteArray &version, const QByteArray &url, const QByteArray &sha)
{
    return "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product Name=\"Orrel\"><Revisions>"
           "<Revision Version=\"" + version + "\" WinImageUrl=\"" + url + "\" Sha256=\"" + sha +
           "\"/></Revisions></Product></Family></UpdateTargets>";
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void twoChecksAtOnceKeepTheirOwnResults();

private:
    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
};

void TestUpdateCheck::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
    QVERIFY(m_server.start());
    qputenv("KV740_UPDATE_URL", m_server.url(TargetsPath).toString().toUtf8());
    CFirmwareUpdate::setApplicationVersion(QStringLiteral("1.0"));
}

void TestUpdateCheck::failureSaysWhy_data()
{
    // The server column takes one of down, 404, empty, forged, unsigned or checksum. For most
    // rows, reason is a prefix matched with startsWith; the checksum row compares the job's whole
    // reason instead.
    QTest::addColumn<QString>("server");   // what the server does
    QTest::addColumn<int>("outcome");      // of the check
    QTest::addColumn<QString>("reason");   // the beginning of what the user reads

    // The "down" row sends the check to a port with no listener, so the connection is refused.
    QTest::newRow("no server") << "down" << int(KVUpdateCheck::NoAnswer)
                               << "No answer from the update server (Connection refused).";
    QTest::newRow("document not found") << "404" << int(KVUpdateCheck::NoAnswer)
                                        << "No answer from the update server (Error transferring ";
    QTest::newRow("empty document") << "empty" << int(KVUpdateCheck::EmptyDocument)
                                    << "The update server sent an empty update document.";
    // "forged" serves a well-formed signature made over the document plus one space, so it is over
    // other bytes.
    QTest::newRow("signature of other bytes") << "forged" << int(KVUpdateCheck::BadSignature)
                                              << "The update information from the server does not carry a valid "
                                                 "signature (";
    QTest::newRow("no signature") << "unsigned" << int(KVUpdateCheck::BadSignature)
                                  << "The update information from the server does not carry a valid signature "
                                     "(no signature from the update server: ";
    // The check holds; the installer it names is not the one the document vouched for.
    QTest::newRow("installer checksum differs") << "checksum" << int(KVUpdateCheck::Newer)
                                                << KVUpdateCheck::badChecksumText(QStringLiteral("OrrelSetup-2.0.exe"));
}

void TestUpdateCheck::failureSaysWhy()
{
    QFETCH(QString, server);
    QFETCH(int, outcome);
    QFETCH(QString, reason);

    const QByteArray installer("MZ the next version");
    const QByteArray installerUrl = m_server.url(InstallerPath).toEncoded();
    // The digest is taken over the installer plus "x", so the downloaded installer can never match
    // it. Only the checksum row gets far enough to notice.
    const QByteArray sha = QCryptographicHash::hash(installer + "x", QCryptographicHash::Sha256).toHex();
    const QByteArray document = appDocument("2.0", installerUrl, sha);
    // For "down" no document route is set at all, and the update URL is overridden further on.
    m_server.clearRoutes();
    if (server == QLatin1String("404"))
        m_server.setError(TargetsPath, 404);
    else if (server == QLatin1String("empty"))
        m_server.setFile(TargetsPath, QByteArray(), "text/xml");
    else if (server != QLatin1String("down"))
        m_server.setFile(TargetsPath, document, "text/xml");
    if (server == QLatin1String("forged"))
        m_server.setFile(TargetsPath + QStringLiteral(".sig"), LoopbackHttpServer::sign(document + " "), "text/plain");
    if (server == QLatin1String("unsigned"))
        m_server.setError(TargetsPath + QStringLiteral(".sig"), 404);
    m_server.setFile(InstallerPath, installer);

    KVUpdateCheck check(KVUpdateCheck::Application);
    // Only the "down" row replaces the environment's update URL.
    if (server == QLatin1String("down"))
        check.setUpdateUrl(QUrl(QStringLiteral("http://127.0.0.1:1/UpdateTargets.xml")));
    QSignalSpy finished(&check, &KVUpdateCheck::finished);
    check.start(QStringLiteral("1.0"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(int(check.outcome()), outcome);
    // The extra wait shows that finished is not emitted a second time.
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);

    // Rows that do not end Newer stop here, once their reason prefix is checked. Only the checksum
    // row goes on to the download.
    if (check.outcome() != KVUpdateCheck::Newer) {
        QVERIFY2(check.reason().startsWith(reason), qPrintable(check.reason()));
        return;
    }
    // The installer the check offered, downloaded by an update job and refused.
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::downloadInstaller(QUrl(check.url())));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    pJob->start();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
    // The first argument of finished is the job's success flag. A checksum mismatch ends the job
    // with false.
    QCOMPARE(ends.first().at(0).toBool(), false);
    // An exact match: the refusal names the installer's file name taken from its URL.
    QCOMPARE(pJob->reason(), reason);
}

// The start-up check and Check Now at once: each hears its own end only, and neither
// empties the other's folder while it downloads.
void TestUpdateCheck::twoChecksAtOnceKeepTheirOwnResults()
{
    m_server.clearRoutes();
    // Both checks read the same document, which lists version 2.0.
    m_server.setFile(TargetsPath, appDocument("2.0", "http://x/setup.exe", QByteArray(64, 'a')), "text/xml");

    KVUpdateCheck older(KVUpdateCheck::Application);
    KVUpdateCheck newest(KVUpdateCheck::Application);
    QSignalSpy olderEnds(&older, &KVUpdateCheck::finished);
    QSignalSpy newestEnds(&newest, &KVUpdateCheck::finished);
    // Started together: 1.0 sees 2.0 as newer, while 2.0 is equal and so counts as up to date.
    older.start(QStringLiteral("1.0"));
    newest.start(QStringLiteral("2.0"));
    // Each check's folder exists as soon as it starts, differs from the other's and lies under the
    // downloads folder.
    QVERIFY(!older.folder().isEmpty());
    QVERIFY(older.folder() != newest.folder());
    QVERIFY(older.folder().startsWith(KVPaths::downloadsFolder()));

    // Waits for both ends, then lets 100 ms pass to show that neither check also heard the other's
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(olderEnds.count() == 1 && newestEnds.count() == 1, 30000);
    QTest::qWait(100);
    QCOMPARE(olderEnds.count(), 1);
    QCOMPARE(newestEnds.count(), 1);
    QCOMPARE(older.outcome(), KVUpdateCheck::Newer);
    QCOMPARE(older.newerVersion(), QStringLiteral("2.0"));
    QCOMPARE(newest.outcome(), KVUpdateCheck::UpToDate);
    QCOMPARE(newest.reason(), QStringLiteral("Application is up to date."));
    // Each folder went with its check.
    QCOMPARE(QDir(KVPaths::downloadsFolder()).entryList({QStringLiteral("UpdateCheck-*")}, QDir::Dirs), QStringList());
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
