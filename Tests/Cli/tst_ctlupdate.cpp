// kv740ctl's update commands as a user runs them: the real program against
// kv740-sim on a pty and the loopback update server.

#include "ctlprocess.h"
#include "kvfirmwareimage.h"
#include "loopbackhttpserver.h"
#include "simulatorprocess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Path of the update document on the loopback server; KV740_UPDATE_URL points the tool at it.
const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");
// Where the image is served; its URL goes into the document as the firmware revision's ImageUrl.
const QString ImagePath = QStringLiteral("/fw/KV740-1.2.4.VtxBin");

QByteArray image()
{
    // A fixed formula fills the bytes, so every call returns the same image; the served file, its
    // SHA-256 and the expected flash output all rely on that.
    QByteArray data(20000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 13 + (i >> 9)) & 0xFF);
    return KVFirmwareImage::build(0, {{0x00010000, data}});
}

} // namespace

class TestCtlUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commands_data();
    void commands();

private:
    void serveDocument(const QByteArray &firmwareVersion, const QByteArray &sha, const QByteArray &appVersion);

    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
};

void TestCtlUpdate::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_server.start());
    // good.VtxBin holds a complete image and truncated.VtxBin only its first 15000 bytes, which
    // flash must reject as not a firmware image.
    QFile file(m_home.filePath("good.VtxBin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image());
    file.close();
    QFile bad(m_home.filePath("truncated.VtxBin"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(image().left(15000));
}

// Rewrites the document for one row with the firmware revision offered, the digest the tool must
// check the download against, and an application revision for the app check; the image is served
// again under ImagePath each time.
void TestCtlUpdate::serveDocument(const QByteArray &firmwareVersion, const QByteArray &sha,
                                  const QByteArray &appVersion)
{
    const QByteArray imageUrl = m_server.url(ImagePath).toString().toUtf8();
    m_server.setFile(TargetsPath,
                     "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\">"
                     "<Product Name=\"KV740\"><Revisions><Revision Version=\"" + firmwareVersion +
                         "\" ImageUrl=\"" + imageUrl + "\" Sha256=\"" + sha + "\"/></Revisions></Product>"
                         "<Product Name=\"Orrel\"><Revisions><Revision Version=\"" + appVersion +
                         "\" WinImageUrl=\"http://127.0.0.1:1/app.exe\"/></Revisions></Product>"
                         "</Family></UpdateTargets>",
                     "text/xml");
    m_server.setFile(ImagePath, image());
}

void TestCtlUpdate::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("firmwareOffered"); // version in the document
    QTest::addColumn<bool>("digestMatches");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");       // lines expected on standard output
    QTest::addColumn<QString>("error");            // text expected on standard error
    QTest::addColumn<bool>("flashed");
    QTest::addColumn<QStringList>("simFault");

    // m_server was started in initTestCase, which QtTest runs before any data function, so its URL
    // is known here.
    const QString strImageUrl = m_server.url(ImagePath).toString();
    // Standard error is a pipe here: no progress bar, the result lines only.
    QTest::newRow("flash a file")
        << QStringList{"flash", "--yes", m_home.filePath("good.VtxBin")} << QByteArray("1.0") << true << 0
        << QStringList{"Firmware version: 01.02.03.05"} << "" << true << QStringList();
    // The tool runs without a terminal here, so without --yes it cannot ask for confirmation and
    // nothing is flashed.
    QTest::newRow("flash without --yes asks, and refuses without a terminal")
        << QStringList{"flash", m_home.filePath("good.VtxBin")} << QByteArray("1.0") << true << 1
        << QStringList() << "error: not flashed: confirm at a terminal or give --yes" << false << QStringList();
    QTest::newRow("flash refuses a truncated file")
        << QStringList{"flash", m_home.filePath("truncated.VtxBin")} << QByteArray("1.0") << true << 1
        << QStringList() << "is not a firmware image" << false << QStringList();
    QTest::newRow("check offers newer firmware")
        << QStringList{"check-update", "firmware"} << QByteArray("1.2.4.0") << true << 0
        << QStringList{"Current firmware: 01.02.03.04", "Newest firmware: 1.2.4.0", "Address: " + strImageUrl} << ""
        << false << QStringList();
    QTest::newRow("check finds firmware up to date")
        << QStringList{"check-update"} << QByteArray("1.2.3.4") << true << 0
        << QStringList{"Device firmware is up to date."} << "" << false << QStringList();
    // The document always offers application version 0.0.1, which this row expects to be reported
    // as up to date.
    QTest::newRow("check application up to date")
        << QStringList{"check-update", "app"} << QByteArray("1.0") << true << 0
        << QStringList{"Application is up to date."} << "" << false << QStringList();
    QTest::newRow("update-firmware checks, downloads, verifies and flashes")
        << QStringList{"update-firmware", "--yes"} << QByteArray("1.2.4.0") << true << 0
        << QStringList{"Newest firmware: 1.2.4.0", "Firmware version: 01.02.03.05"} << "" << true << QStringList();
    QTest::newRow("update-firmware without --yes refuses without a terminal")
        << QStringList{"update-firmware"} << QByteArray("1.2.4.0") << true << 1
        << QStringList{"Newest firmware: 1.2.4.0"} << "error: not flashed: confirm at a terminal or give --yes"
        << false << QStringList();
    // With digestMatches false, the document carries the hash of other bytes, so the download
    // fails verification and nothing is flashed.
    QTest::newRow("update-firmware refuses an image with another digest")
        << QStringList{"update-firmware", "--yes"} << QByteArray("1.2.4.0") << false << 1 << QStringList()
        << "differs from the checksum the update server gave for it" << false << QStringList();
    // The unit never takes the image's second block; the retries rewind to the first,
    // which it takes, and the flash still ends after four attempts at the section.
    QTest::newRow("flash gives up on a block the unit keeps refusing")
        << QStringList{"flash", "--yes", "--no-snapshot", m_home.filePath("good.VtxBin")} << QByteArray("1.0") << true
        << 1 << QStringList()
        << "error: the firmware update failed: the unit did not take the block at 0x00011000 in four attempts"
        << false << QStringList{"--fault", "wfstuck:2"};
}

void TestCtlUpdate::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, firmwareOffered);
    QFETCH(bool, digestMatches);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(QString, error);
    QFETCH(bool, flashed);
    QFETCH(QStringList, simFault);

    // The hash of the very image the server returns, hex-encoded as the document carries it.
    QByteArray sha = QCryptographicHash::hash(image(), QCryptographicHash::Sha256).toHex();
    if (!digestMatches)
        sha = QCryptographicHash::hash("another image", QCryptographicHash::Sha256).toHex();
    serveDocument(firmwareOffered, sha, "0.0.1");

    // One flash output file per data tag, so the existence check after the run cannot see a file
    // left by an earlier row.
    const QString strFlashOut = m_home.filePath(QStringLiteral("out-%1.bin").arg(QTest::currentDataTag()));
    SimulatorProcess sim(QStringList{"--version", "0x01020304", "--flash-out", strFlashOut} + simFault);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    CtlProcess ctl;
    ctl.setEnvironment("HOME", m_home.path());
    // Config and data folders inside the temporary home keep the tool's files away from the user's
    // own.
    ctl.setEnvironment("XDG_CONFIG_HOME", m_home.filePath("config"));
    ctl.setEnvironment("XDG_DATA_HOME", m_home.filePath("data"));
    ctl.setEnvironment("KV740_UPDATE_URL", m_server.url(TargetsPath).toString());
    for (const char *pName : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ctl.unsetEnvironment(pName);
    // The server answers on this thread; run() keeps its events flowing while the tool runs.
    const CtlProcess::stResult result = ctl.run(QStringList{"--port", sim.linkPath()} + arguments, 120000);

    const QString &strOut = result.strOut;
    const QString &strErr = result.strErr;
    QVERIFY2(result.iExitCode == exitCode, qPrintable(strOut + strErr));
    // Each expected line must match a whole line of standard output, not just part of one.
    for (const QString &strLine : output)
        QVERIFY2(strOut.split('\n').contains(strLine), qPrintable(strOut));
    // An empty expected error is contained in any text, so those rows leave standard error
    // unchecked.
    QVERIFY2(strErr.contains(error), qPrintable(strErr));

    QVERIFY(sim.stop());
    QCOMPARE(QFile::exists(strFlashOut), flashed);
    // The simulator's flash output must be the image byte for byte.
    if (flashed) {
        QFile out(strFlashOut);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), image());
    }
}

QTEST_GUILESS_MAIN(TestCtlUpdate)
#include "tst_ctlupdate.moc"
