// DownloadManager against a real HTTP server on 127.0.0.1: saved files, errors,
// the redirection rules and where a download may be written.

#include "downloadmanager.h"
#include "loopbackhttpserver.h"
#include "updatetestsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveFileName_data();
    void saveFileName();
    void downloadsIntoEmptiedFolder();
    void redirections_data();
    void redirections();
    void httpErrorIsAFailure();
    void unreachableServerIsAFailure();
    void stalledServerFailsAfterTheTransferTimeout_data();
    void stalledServerFailsAfterTheTransferTimeout();

private:
    // Holds the three arguments of DownloadManager::finished: the saved path, the success flag and
    // the error text.
    struct Result
    {
        QString strPath;
        bool bSuccess = false;
        QString strError;
    };
    Result fetch(DownloadManager &manager, const QUrl &url, const QString &strFolder);

    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
};

void TestDownloadManager::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
    QVERIFY(m_server.start());
}

// Queues one download and waits up to 30 s for its finished signal. On a timeout it returns a
// default Result, whose false bSuccess fails any caller that expects success.
TestDownloadManager::Result TestDownloadManager::fetch(DownloadManager &manager, const QUrl &url,
                                                       const QString &strFolder)
{
    QSignalSpy finished(&manager, &DownloadManager::finished);
    manager.append(url, strFolder);
    Result result;
    // wait() returns false on a timeout, but the signal may already have fired inside append().
    // Only an empty spy really means no answer came.
    if (!finished.wait(30000) && finished.isEmpty())
        return result;
    const QList<QVariant> arguments = finished.takeFirst();
    result.strPath = arguments.at(0).toString();
    result.bSuccess = arguments.at(1).toBool();
    result.strError = arguments.at(2).toString();
    return result;
}

void TestDownloadManager::saveFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    // By these rows the saved name is the last decoded path segment, and the query never counts.
    // An empty segment, ".", "..", or a name with a backslash falls back to index.html.
    QTest::newRow("last segment") << "http://h/fw/KV740_1.2.VtxBin" << "KV740_1.2.VtxBin";
    QTest::newRow("query ignored") << "http://h/a/UpdateTargets.xml?unused=Ab9z" << "UpdateTargets.xml";
    QTest::newRow("no path") << "http://h" << "index.html";
    QTest::newRow("folder path") << "http://h/fw/" << "index.html";
    QTest::newRow("dot") << "http://h/fw/." << "index.html";
    QTest::newRow("dot dot") << "http://h/fw/.." << "index.html";
    QTest::newRow("encoded dot dot") << "http://h/fw/%2e%2e" << "index.html";
    // %2F decodes to a slash, and only the part after the last slash, "evil", is kept.
    QTest::newRow("encoded slash keeps the last part") << "http://h/fw/..%2F..%2Fevil" << "evil";
    // A decoded backslash gives index.html, not "evil".
    QTest::newRow("backslash") << "http://h/fw/..%5C..%5Cevil" << "index.html";
}

void TestDownloadManager::saveFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(DownloadManager::saveFileName(QUrl(url)), name);
}

void TestDownloadManager::downloadsIntoEmptiedFolder()
{
    // A stale file two folders deep checks that the target folder is emptied, subfolders included,
    // before the new file is saved.
    const QString strFolder = m_home.filePath("Downloads/FirmwareImage");
    QVERIFY(QDir().mkpath(strFolder + "/old/deeper"));
    QFile stale(strFolder + "/old/deeper/stale.bin");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    // 300000 bytes of i*7 cut to one byte, a repeating binary pattern: byte 37 is 259, which
    // becomes 3.
    QByteArray body(300000, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    m_server.setFile("/fw/image.VtxBin", body);

    DownloadManager manager;
    QList<QPair<qint64, qint64>> progress;
    QSignalSpy finished(&manager, &DownloadManager::finished);
    manager.append(m_server.url("/fw/image.VtxBin"), strFolder,
                   [&progress](qint64 iTotal, qint64 iReceived) { progress.append({iTotal, iReceived}); });
    QVERIFY(finished.wait(30000));
    const QList<QVariant> arguments = finished.takeFirst();
    QVERIFY2(arguments.at(1).toBool(), qPrintable(arguments.at(2).toString()));
    QCOMPARE(arguments.at(0).toString(), QDir(strFolder).absoluteFilePath("image.VtxBin"));

    QFile saved(arguments.at(0).toString());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), body);
    QVERIFY(!QFile::exists(stale.fileName()));
    QVERIFY(!QDir(strFolder + "/old").exists());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.constLast(), qMakePair(qint64(body.size()), qint64(body.size())));
}

void TestDownloadManager::redirections_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("finalTarget");
    QTest::addColumn<bool>("success");

    // The first hop's Location is relative; later hops use absolute loopback addresses.
    QTest::newRow("one hop, relative location") << 1 << "/final/UpdateTargets.xml" << true;
    QTest::newRow("five hops in a row") << 5 << "/final/UpdateTargets.xml" << true;
    // Five redirections are followed, and the sixth in a row is refused.
    QTest::newRow("six hops refused") << 6 << "/final/UpdateTargets.xml" << false;
    // A redirection to a file or ftp address ends in failure.
    QTest::newRow("file address refused") << 1 << "file:///etc/passwd" << false;
    QTest::newRow("ftp address refused") << 1 << "ftp://127.0.0.1/x" << false;
}

void TestDownloadManager::redirections()
{
    QFETCH(int, hops);
    QFETCH(QString, finalTarget);
    QFETCH(bool, success);

    m_server.clearRoutes();
    m_server.setFile("/final/UpdateTargets.xml", "<UpdateTargets/>", "text/xml");
    for (int i = 0; i < hops; ++i) {
        // Hop i leads to hop i+1, and the last hop leads to finalTarget. With hops 2, /hop0/x
        // sends a 302 to the relative /hop1/x, which sends a 301 to the absolute final address.
        // With hops 1, /hop0/x leads straight to finalTarget as written, so the file and ftp rows
        // get their raw addresses.
        const QString strNext = i + 1 < hops ? QStringLiteral("/hop%1/x").arg(i + 1) : finalTarget;
        m_server.setRedirect(QStringLiteral("/hop%1/x").arg(i), i == 0 ? strNext : m_server.url(strNext).toString(),
                             i % 2 ? 301 : 302);
    }

    const QString strFolder = m_home.filePath("Downloads/UpdateTargets");
    DownloadManager manager;
    const Result result = fetch(manager, m_server.url("/hop0/x"), strFolder);
    QCOMPARE(result.bSuccess, success);
    if (success) {
        QFile saved(result.strPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("<UpdateTargets/>"));
        // Only the final document is saved; no redirection answer leaves a file.
        QCOMPARE(QDir(strFolder).entryList(QDir::Files), QStringList{"UpdateTargets.xml"});
    } else {
        QVERIFY(!result.strError.isEmpty());
        // A refused chain leaves the folder without files.
        QVERIFY(QDir(strFolder).entryList(QDir::Files).isEmpty());
    }
}

void TestDownloadManager::httpErrorIsAFailure()
{
    m_server.setError("/broken/image.VtxBin", 500);
    DownloadManager manager;
    // A path with no route and a path that answers 500 must both fail; the two calls share one
    // folder.
    const Result missing = fetch(manager, m_server.url("/nowhere/image.VtxBin"), m_home.filePath("D1"));
    QVERIFY(!missing.bSuccess);
    QVERIFY(!missing.strError.isEmpty());
    const Result broken = fetch(manager, m_server.url("/broken/image.VtxBin"), m_home.filePath("D1"));
    QVERIFY(!broken.bSuccess);
}

void TestDownloadManager::unreachableServerIsAFailure()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Port 0 lets the system choose a free port, which is closed again before the request is made.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 uPort = probe.serverPort();
    probe.close();

    DownloadManager manager;
    const Result result =
        fetch(manager, QUrl(QStringLiteral("http://127.0.0.1:%1/UpdateTargets.xml").arg(uPort)), m_home.filePath("D2"));
    QVERIFY(!result.bSuccess);
}

void TestDownloadManager::stalledServerFailsAfterTheTransferTimeout_data()
{
    QTest::addColumn<QByteArray>("prelude");
    // In one row the server stays silent; in the other it sends headers promising 100 bytes and
    // then only 10. Both must hit the 300 ms transfer timeout.
    QTest::newRow("no answer at all") << QByteArray();
    QTest::newRow("head and half the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
}

void TestDownloadManager::stalledServerFailsAfterTheTransferTimeout()
{
    QFETCH(QByteArray, prelude);
    UpdateTestSupport::HeldHttpServer server;
    QVERIFY(server.start());
    server.setPrelude(prelude);

    DownloadManager manager;
    // 300 ms appears in the error text as "0.3 s".
    manager.setTransferTimeout(300);
    QSignalSpy finished(&manager, &DownloadManager::finished);
    manager.append(server.url("/updater/UpdateTargets.xml"), m_home.filePath("D3"));
    QVERIFY(finished.wait(30000));
    // Exactly one request reached the server, so the timeout did not start a second attempt.
    QCOMPARE(server.heldRequests(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toBool(), false);
    QCOMPARE(finished.first().at(2).toString(), QStringLiteral("no data from 127.0.0.1 for 0.3 s"));
    // Nothing more arrives once the server answers after all.
    server.release("<UpdateTargets/>");
    // A late answer must not bring a second finished signal.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
