// A whole firmware update over a real pseudo-terminal to kv740-sim: the production
// serial thread, message channel and flasher on the host, the simulated unit's
// update mode on the other side. The unit writes what it received (--flash-out),
// which must be the image, whatever the unit did on the way.

#include "kvupdatecheck.h"
#include "kvcommunicationmanager.h"
#include "kvfirmwareimage.h"
#include "kvfirmwareupdatejob.h"
#include "kvpreferences.h"
#include "loopbackhttpserver.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"
#include "updatetestsupport.h"
#include "vavupdater.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Repeatable test data: byte i is (131*i + 7*seed + i/256) modulo 256. Different seeds give
// different images, and the i/256 term stops the bytes from repeating every 256; seed 1 at i 0
// gives 7.
QByteArray pattern(int iSize, int iSeed)
{
    QByteArray data(iSize, Qt::Uninitialized);
    for (int i = 0; i < iSize; ++i)
        data[i] = char((i * 131 + iSeed * 7 + (i >> 8)) & 0xFF);
    return data;
}

} // namespace

class TestFlashEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flashesOverTheLink_data();
    void flashesOverTheLink();
    void blockThatKeepsFailingEndsTheFlash();
    void updatesFromServer_data();
    void updatesFromServer();

private:
    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
};

void TestFlashEndToEnd::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
    QVERIFY(m_server.start());
    qputenv("KV740_UPDATE_URL", m_server.url("/updater/common/config/UpdateTargets.xml").toString().toUtf8());
    VAVUpdater::instance(); // on this thread, whose event loop runs the pauses
}

void TestFlashEndToEnd::flashesOverTheLink_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("reenumerates");
    QTest::addColumn<int>("timeouts");

    // The rows vary what the unit does: stay on the port, re-enumerate after completion, start
    // already in update mode (--state 1), refuse one block, or stay silent on one, which should
    // cost exactly one updater timeout.
    QTest::newRow("unit stays on the port") << QStringList() << false << 0;
    QTest::newRow("unit re-enumerates after completion") << QStringList{"--reenumerate"} << true << 0;
    QTest::newRow("unit already in update mode") << QStringList{"--state", "1"} << false << 0;
    QTest::newRow("refused block sends its section again") << QStringList{"--fault", "wfnack:2"} << false << 0;
    QTest::newRow("unanswered block times out and is sent again")
        << QStringList{"--fault", "wfsilent:4"} << false << 1;
}

void TestFlashEndToEnd::flashesOverTheLink()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, reenumerates);
    QFETCH(int, timeouts);

    // Each row writes its own flash-out file, named after its data tag, so rows never read each
    // other's output.
    const QString strFlashOut = m_home.filePath(QStringLiteral("flash-out-%1.bin").arg(QTest::currentDataTag()));
    SimulatorProcess sim(simArguments + QStringList{"--flash-out", strFlashOut});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    UpdateTestSupport::LinkThread link;
    link.start();
    // The host is expected to find the unit through KV740_PORT, which sim.start() set to the link
    // path.
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);
    // The spy starts after the first connection, so only a later removal, from re-enumeration, is
    // counted.
    QSignalSpy removed(&link.thread(), &KVSerialCommunicationThread::deviceRemoved);

    // Two sections with a gap between them; the unit reports them as two regions.
    const QByteArray image = KVFirmwareImage::build(0, {{0x00010000, pattern(10000, 1)}, {0x00040000, pattern(5000, 2)}});
    VAVUpdater *pUpdater = VAVUpdater::instance();
    QStringList trace;
    // Keeps every line the updater traces; the check below reads it to see which commands were
    // sent.
    pUpdater->setTraceSink([&trace](const QString &strLine) { trace.append(strLine); });
    QSignalSpy complete(pUpdater, &VAVUpdater::firmwareUpdateComplete);
    QSignalSpy timedOut(pUpdater, &VAVUpdater::updaterTimeout);
    QSignalSpy aborted(pUpdater, &VAVUpdater::updateAborted);
    QVERIFY(pUpdater->startUpdate(image.constData(), image.size()));

    // Waits for completion or any abort, so an abort ends the wait early instead of using up the
    // 90 s.
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() == 1 || !aborted.isEmpty(), 90000);
    QCOMPARE(aborted.count(), 0);
    QCOMPARE(pUpdater->state(), int(VAVUpdater::State_Done));
    QCOMPARE(timedOut.count(), timeouts);
    // The first three words, "ok state 0", show the unit is not in state 1, the state the "already
    // in update mode" row starts in.
    QCOMPARE(sim.control("flash-status").section(' ', 0, 2), QStringLiteral("ok state 0"));
    // A removal is expected only in the re-enumerating row, and the device must be connected again
    // afterwards.
    QCOMPARE(removed.isEmpty(), !reenumerates);
    QVERIFY(KVSerialCommunicationThread::isDeviceConnected());
    // Only the "--state 1" row has "1" among its arguments. A unit already in update mode must not
    // be told to enter the bank.
    if (simArguments.contains("1"))
        QVERIFY(!trace.contains("UPDATER: Sending [sp, x, flash/ENTER BANK, 1]"));

    // The link stops and the trace sink is cleared before the simulator stops. The sink's lambda
    // refers to the local trace list, so it must not outlive this function.
    QVERIFY(link.stop());
    pUpdater->setTraceSink({});
    QVERIFY(sim.stop());
    // The simulator's own count of violations must be zero, even in the fault rows.
    QCOMPARE(sim.violations(), 0);

    QFile out(strFlashOut);
    QVERIFY2(out.open(QIODevice::ReadOnly), qPrintable(strFlashOut));
    // What the unit wrote must equal the built image byte for byte.
    QCOMPARE(out.readAll(), image);
}

// A later block of a section that the unit never takes: every retry rewinds to the
// section's first block, which the unit acknowledges, and the flash must still end.
void TestFlashEndToEnd::blockThatKeepsFailingEndsTheFlash()
{
    SimulatorProcess sim({"--fault", "wfstuck:2"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    UpdateTestSupport::LinkThread link;
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);

    const QString strImage = m_home.filePath(QStringLiteral("stuck.VtxBin"));
    QFile file(strImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One 10000-byte section at 0x00010000. The abort reason must name 0x00011000, 0x1000 bytes
    // into the section, where the stuck block starts.
    file.write(KVFirmwareImage::build(0, {{0x00010000, pattern(10000, 4)}}));
    file.close();
    // The job flashes from the file, so the test sees both the updater's abort and the job's own
    // report of it.
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::flashFile(strImage));
    QSignalSpy reports(pJob.get(), &KVFirmwareUpdateJob::finished);
    VAVUpdater *pUpdater = VAVUpdater::instance();
    QSignalSpy complete(pUpdater, &VAVUpdater::firmwareUpdateComplete);
    QSignalSpy aborted(pUpdater, &VAVUpdater::updateAborted);
    pJob->start();

    // Exactly one abort, within 60 s.
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, 60000);
    const QString strReason = aborted.first().at(0).toString();
    QVERIFY2(strReason.contains(QLatin1String("0x00011000")), qPrintable(strReason));
    // The job that started the flash ends with the reason, once, as kv740ctl and the
    // editor's dialog word it.
    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 10000);
    QCOMPARE(reports.first().at(0).toBool(), false);
    QCOMPARE(pJob->reason(), QStringLiteral("the firmware update failed: ") + strReason);
    QVERIFY2(pJob->dialogText().startsWith(QStringLiteral("Firmware Update failed. Please try updating again.\nThe unit did not take the block at 0x00011000")),
             qPrintable(pJob->dialogText()));
    // After another 500 ms there is still one report and no completion.
    QTest::qWait(500);
    QCOMPARE(reports.count(), 1);
    QCOMPARE(complete.count(), 0);
    // Four attempts at the section: its first block went out four times, the stuck one four.
    QCOMPARE(sim.control("flash-status").section(' ', 0, 2), QStringLiteral("ok state 1"));
    // The answer reads "ok state S regions R bytes B blocks N", so words 7 and 8 are "blocks N".
    QCOMPARE(sim.control("flash-status").section(' ', 7, 8), QStringLiteral("blocks 8"));

    QVERIFY(link.stop());
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestFlashEndToEnd::updatesFromServer_data()
{
    QTest::addColumn<bool>("digestMatches");
    QTest::newRow("verified image is flashed") << true;
    QTest::newRow("image with another digest is refused") << false;
}

// The firmware check offers the newer image; the update job's download is checked
// against the document's digest and only then flashed, and the job ends once.
void TestFlashEndToEnd::updatesFromServer()
{
    QFETCH(bool, digestMatches);

    // The row's flag, 1 or 0, goes into the file name, so the two rows do not share an output
    // file.
    const QString strFlashOut = m_home.filePath(QStringLiteral("server-out-%1.bin").arg(digestMatches));
    SimulatorProcess sim({"--flash-out", strFlashOut, "--version", "0x01020304"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    UpdateTestSupport::LinkThread link;
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);
    KVCommunicationManager::setCurrentFirmwareVersion(QStringLiteral("01.02.03.04"));

    const QByteArray image = KVFirmwareImage::build(0, {{0x00020000, pattern(9000, 3)}});
    const QString strImageUrl = m_server.url(QStringLiteral("/fw/KV740-1.2.4.VtxBin")).toString();
    QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    // Replacing the first two hex digits always changes the digest: "00" becomes "11", and
    // anything else becomes "00".
    if (!digestMatches)
        sha.replace(0, 2, sha.startsWith("00") ? "11" : "00");
    m_server.setFile(QStringLiteral("/updater/common/config/UpdateTargets.xml"),
                     "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product Name=\"KV740\"><Revisions>"
                     "<Revision Version=\"1.2.3.0\" ImageUrl=\"http://x/old\"/>"
                     "<Revision Version=\"1.2.4.0\" ImageUrl=\"" + strImageUrl.toUtf8() + "\" Sha256=\"" + sha +
                         "\"/></Revisions></Product></Family></UpdateTargets>",
                     "text/xml");
    m_server.setFile(QStringLiteral("/fw/KV740-1.2.4.VtxBin"), image);

    // The check reads the signed document, which vouches for the image's digest.
    KVUpdateCheck check(KVUpdateCheck::Firmware);
    check.start(QStringLiteral("01.02.03.04"));
    QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 30000);
    QCOMPARE(check.outcome(), KVUpdateCheck::Newer);
    QCOMPARE(check.newerVersion(), QStringLiteral("1.2.4.0"));
    QCOMPARE(check.url(), strImageUrl);

    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::downloadFirmware(QUrl(check.url())));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    QSignalSpy texts(pJob.get(), &KVFirmwareUpdateJob::statusChanged);
    pJob->start();
    // The 90 s covers both the download and the flash over the link.
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 90000);

    if (digestMatches) {
        QVERIFY2(pJob->succeeded(), qPrintable(pJob->reason()));
        // After a good flash the last status text is the updating text, and a last-checked date
        // must be recorded.
        QCOMPARE(texts.constLast().at(0).toString(), KVFirmwareUpdateJob::updatingText());
        QVERIFY(KVPreferences::instance()->lastCheckedDate().isValid());
    } else {
        QCOMPARE(pJob->reason(), KVUpdateCheck::badChecksumText(QStringLiteral("KV740-1.2.4.VtxBin")));
        // The one-second wait shows that nothing reached the unit after the refusal: every count
        // in its status stays zero.
        QTest::qWait(1000);
        QCOMPARE(sim.control("flash-status"), QStringLiteral("ok state 0 regions 0 bytes 0 blocks 0"));
        // The refused download must not be kept in the firmware download folder.
        QVERIFY(!QFile::exists(m_home.filePath("Vantric/KV740/Downloads/FirmwareImage/KV740-1.2.4.VtxBin")));
    }
    QTest::qWait(200);
    QCOMPARE(ends.count(), 1);
    QVERIFY(link.stop());
    QVERIFY(sim.stop());
    // The flash-out file is expected only in the row whose digest matched.
    QCOMPARE(QFile::exists(strFlashOut), digestMatches);
    if (digestMatches) {
        QFile out(strFlashOut);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), image);
    }
}

QTEST_GUILESS_MAIN(TestFlashEndToEnd)
#include "tst_flashendtoend.moc"
