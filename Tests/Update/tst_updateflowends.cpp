// Every update flow ends in exactly one success or failure, with nothing outside it
// to stop it: a stalled update server, a unit that leaves while the update-targets
// document downloads, a flash without a unit and a unit unplugged half-way through
// an image. The serial thread, session and flasher against kv740-sim, the update
// checks and jobs against a loopback server that holds its answers.

#include "kvupdatecheck.h"
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvfirmwareimage.h"
#include "kvfirmwareupdatejob.h"
#include "kvserialcommunicationthread.h"
#include "loopbackhttpserver.h"
#include "simulatorprocess.h"
#include "updatetestsupport.h"
#include "vavupdater.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char DisconnectedText[] = "Device disconnected. Please connect the device.";

QByteArray firmwareDocument(const QByteArray &version)
{
    return "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product Name=\"KV740\"><Revisions>"
           "<Revision Version=\"" + version + "\" ImageUrl=\"http://x/fw\"/></Revisions></Product>"
           "<Product Name=\"Orrel\"><Revisions><Revision Version=\"9.9\" WinImageUrl=\"http://x/app\"/>"
           "</Revisions></Product></Family></UpdateTargets>";
}

} // namespace

class TestUpdateFlowEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stalledServerEndsTheCheckOnce();
    void flashWithoutUnitFailsOnce();
    void unitLeavingDuringTheDocumentEndsTheCheckOnce();
    void unpluggedFlashFailsAtOnceAndIsOfferedAgain();

private:
    QTemporaryDir m_home;
    UpdateTestSupport::HeldHttpServer m_server;
};

void TestUpdateFlowEnds::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
    QVERIFY(m_server.start());
    qputenv("KV740_UPDATE_URL", m_server.url("/updater/common/config/UpdateTargets.xml").toString().toUtf8());
    VAVUpdater::instance(); // on this thread, whose event loop runs the pauses
}

void TestUpdateFlowEnds::stalledServerEndsTheCheckOnce()
{
    KVUpdateCheck check(KVUpdateCheck::Application);
    check.setTransferTimeout(500);
    QSignalSpy ends(&check, &KVUpdateCheck::finished);
    check.start(QStringLiteral("1.0"));
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
    QCOMPARE(check.outcome(), KVUpdateCheck::NoAnswer);
    QCOMPARE(check.reason(), KVUpdateCheck::noAnswerText(QStringLiteral("no data from 127.0.0.1 for 0.5 s")));
    QCOMPARE(m_server.heldRequests(), 1);
    m_server.release(firmwareDocument("9.9.9.9"));
    QTest::qWait(500);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(check.outcome(), KVUpdateCheck::NoAnswer);
}

void TestUpdateFlowEnds::flashWithoutUnitFailsOnce()
{
    QVERIFY(!KVSerialCommunicationThread::isDeviceConnected());
    const QString strImage = m_home.filePath(QStringLiteral("lone.VtxBin"));
    QFile file(strImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(KVFirmwareImage::build(0, {{0x10000, QByteArray(100, 'x')}}));
    file.close();

    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::flashFile(strImage));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    pJob->start();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
    QCOMPARE(pJob->reason(), QString::fromLatin1(DisconnectedText));
    QTest::qWait(500);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(VAVUpdater::instance()->state(), int(VAVUpdater::State_Done));
}

void TestUpdateFlowEnds::unitLeavingDuringTheDocumentEndsTheCheckOnce()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    UpdateTestSupport::LinkThread link;
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);
    KVCommunicationManager::setCurrentFirmwareVersion(QStringLiteral("01.02.03.04"));

    KVUpdateCheck check(KVUpdateCheck::Firmware);
    QSignalSpy ends(&check, &KVUpdateCheck::finished);
    const int iHeldBefore = m_server.heldRequests();
    check.start(KVCommunicationManager::currentFirmwareVersion());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldRequests(), iHeldBefore + 1, 30000);
    QCOMPARE(sim.control(QStringLiteral("unplug")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!KVSerialCommunicationThread::isDeviceConnected(), 30000);
    // A newer version that is no longer for this unit: the check ends as a failure.
    m_server.release(firmwareDocument("9.9.9.9"));
    // Then its signature, which holds: the document is read and finds the unit gone.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldRequests(), 1, 30000);
    m_server.release(LoopbackHttpServer::sign(firmwareDocument("9.9.9.9")));
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
    QTest::qWait(500);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(check.outcome(), KVUpdateCheck::UnitGone);
    QCOMPARE(check.reason(), QString::fromLatin1(DisconnectedText));
    QVERIFY(check.newerVersion().isEmpty());
    QVERIFY(link.stop());
    QVERIFY(sim.stop());
}

void TestUpdateFlowEnds::unpluggedFlashFailsAtOnceAndIsOfferedAgain()
{
    // At the unit's line rate, so the image is still on its way when the unit goes.
    SimulatorProcess sim({"--baud", "57600"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    KVDeviceHandshake handshake(KVCommunicationManager::instance());
    QSignalSpy updateNeeded(&handshake, &KVDeviceHandshake::firmwareUpdateNeeded);
    QSignalSpy subscribed(&handshake, &KVDeviceHandshake::subscribed);
    UpdateTestSupport::LinkThread link;
    connect(&link.thread(), &KVSerialCommunicationThread::deviceDetected, &handshake,
            &KVDeviceHandshake::onDeviceDetected);
    connect(&link.thread(), &KVSerialCommunicationThread::deviceRemoved, &handshake,
            &KVDeviceHandshake::onDeviceRemoved);
    link.start();
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, 30000);
    QCOMPARE(updateNeeded.count(), 0);

    // Sixty blocks: far longer on the line than the unplug below takes to happen.
    QByteArray data(60 * 4096, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    const QString strImage = m_home.filePath(QStringLiteral("big.VtxBin"));
    QFile file(strImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(KVFirmwareImage::build(0, {{0x10000, data}}));
    file.close();

    VAVUpdater *pUpdater = VAVUpdater::instance();
    QSignalSpy aborted(pUpdater, &VAVUpdater::updateAborted);
    QSignalSpy timedOut(pUpdater, &VAVUpdater::updaterTimeout);
    QSignalSpy complete(pUpdater, &VAVUpdater::firmwareUpdateComplete);
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::flashFile(strImage));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    pJob->start();
    QTRY_VERIFY_WITH_TIMEOUT(pUpdater->state() == VAVUpdater::State_Send_Block && pUpdater->progress() > 0.05f, 60000);

    QCOMPARE(sim.control(QStringLiteral("unplug")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, 30000);
    QVERIFY2(aborted.first().at(0).toString().contains(QStringLiteral("disconnected")),
             qPrintable(aborted.first().at(0).toString()));
    // It ended on the removal itself, not on a block time-out and its retries.
    QCOMPARE(timedOut.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
    QVERIFY2(pJob->dialogText().startsWith(
                 QStringLiteral("Firmware Update failed. Please try updating again.\nThe unit was disconnected")),
             qPrintable(pJob->dialogText()));
    QVERIFY(pUpdater->progress() < 1.0f);

    // Back in update mode: the connection's state check offers the update again.
    QVERIFY(sim.control(QStringLiteral("replug")).startsWith(QStringLiteral("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(updateNeeded.count(), 1, 30000);
    QTest::qWait(500);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(complete.count(), 0);
    QVERIFY(link.stop());
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestUpdateFlowEnds)
#include "tst_updateflowends.moc"
