// The serial link pauses while a firmware image downloads: the real serial thread over
// a pty to kv740-sim. Paused, the loop does no port I/O and requests wait in the queue;
// resumed, every one of them reaches the unit and is answered, none timed out by the
// pause. An update job pauses the link for the image download and resumes it however the
// download ends.

#include "kvfirmwareupdatejob.h"
#include "kvupdatecheck.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"
#include "updatetestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Replies delivered to request callbacks, in order; a time-out is recorded as null.
struct ReplyLog
{
    QMutex mutex; ///< guards replies
    QList<std::shared_ptr<Json::Value>> replies;

    int count()
    {
        QMutexLocker locker(&mutex);
        return replies.size();
    }
    std::shared_ptr<Json::Value> at(int i)
    {
        QMutexLocker locker(&mutex);
        return replies.value(i);
    }
    static void onReply(std::unique_ptr<Json::Value> reply, void *pContext)
    {
        auto *pLog = static_cast<ReplyLog *>(pContext);
        QMutexLocker locker(&pLog->mutex);
        pLog->replies.append(std::shared_ptr<Json::Value>(reply.release()));
    }
};

void askState(ReplyLog &log, float fTimeoutSeconds)
{
    Json::Value message(Json::arrayValue);
    message.append("rp");
    message.append(0);
    message.append("STATE");
    MessageChannel::instance()->sendRequest(message, &log, &ReplyLog::onReply, fTimeoutSeconds);
}

} // namespace

class TestLinkPause : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pausedLinkHoldsRequestsAndLosesNone();
    void firmwareDownloadPausesTheLinkUntilItEnds_data();
    void firmwareDownloadPausesTheLinkUntilItEnds();

private:
    QTemporaryDir m_home;
};

void TestLinkPause::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
}

void TestLinkPause::pausedLinkHoldsRequestsAndLosesNone()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    UpdateTestSupport::LinkThread link;
    KVSerialCommunicationThread &thread = link.thread();
    // Not running yet: nothing to wait for.
    thread.pause();
    QVERIFY(thread.isPaused());
    thread.resume();
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);

    ReplyLog log;
    askState(log, 5.0f);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 30000);
    QVERIFY(log.at(0));

    thread.pause();
    QVERIFY(thread.isPaused());
    // Three requests whose one-second time-outs run out long before the resume.
    for (int i = 0; i < 3; ++i)
        askState(log, 1.0f);
    QTest::qWait(2500);
    QCOMPARE(log.count(), 1);
    QVERIFY(KVSerialCommunicationThread::isDeviceConnected());

    thread.resume();
    QVERIFY(!thread.isPaused());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 4, 30000);
    for (int i = 1; i < 4; ++i) {
        QVERIFY2(log.at(i), qPrintable(QStringLiteral("request %1 timed out").arg(i)));
        QCOMPARE(QString::fromStdString((*log.at(i))[0].asString()), QStringLiteral("rpr"));
    }
    QVERIFY(link.stop());
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestLinkPause::firmwareDownloadPausesTheLinkUntilItEnds_data()
{
    QTest::addColumn<bool>("cancelled");
    // No document vouched for this image, so the download ends refused: resumed all the same.
    QTest::newRow("image refused") << false;
    // Cancel while the image downloads: the job ends at once and once, and the image the
    // server sends afterwards is flashed by nobody.
    QTest::newRow("download cancelled") << true;
}

void TestLinkPause::firmwareDownloadPausesTheLinkUntilItEnds()
{
    QFETCH(bool, cancelled);
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    UpdateTestSupport::LinkThread link;
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(KVSerialCommunicationThread::isDeviceConnected(), 30000);

    UpdateTestSupport::HeldHttpServer server;
    QVERIFY(server.start());
    std::unique_ptr<KVFirmwareUpdateJob> pJob(
        KVFirmwareUpdateJob::downloadFirmware(server.url(QStringLiteral("/fw/KV740-9.9.VtxBin"))));
    QSignalSpy ends(pJob.get(), &KVFirmwareUpdateJob::finished);
    pJob->start();
    QTRY_COMPARE_WITH_TIMEOUT(server.heldRequests(), 1, 30000);
    QVERIFY(link.thread().isPaused());

    if (cancelled) {
        QVERIFY(pJob->canCancel());
        pJob->cancel();
        QCOMPARE(ends.count(), 1);
        QCOMPARE(pJob->reason(), KVFirmwareUpdateJob::cancelledText());
        QVERIFY(!link.thread().isPaused());
        server.release("whatever the server sends now");
        QTest::qWait(1000);
        QCOMPARE(ends.count(), 1);
    } else {
        server.release("not a firmware image");
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
        QCOMPARE(pJob->reason(), KVUpdateCheck::badChecksumText(QStringLiteral("KV740-9.9.VtxBin")));
    }
    QVERIFY(!link.thread().isPaused());
    QCOMPARE(sim.control("flash-status"), QStringLiteral("ok state 0 regions 0 bytes 0 blocks 0"));
    ReplyLog log;
    askState(log, 5.0f);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 30000);
    QVERIFY(log.at(0));

    QVERIFY(link.stop());
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

QTEST_GUILESS_MAIN(TestLinkPause)
#include "tst_linkpause.moc"
