// The real serial thread and message channel against kv740-sim over a real
// pseudo-terminal. One thread serves the whole test, as in the editor: its connected
// flag belongs to the process.

#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QtTest>

#include <atomic>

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

Json::Value request(const char *pCommand, const char *pPath)
{
    Json::Value message(Json::arrayValue);
    message.append(pCommand);
    message.append(0);
    message.append(pPath);
    return message;
}

} // namespace

class TestKVSerialCommunicationThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void detectsUnitOnceAndAnswersThroughTheLoop();
    void unitExitGivesOneRemovedAndRestartOneDetected();
    void retriesPortThatCannotBeOpenedYet_data();
    void retriesPortThatCannotBeOpenedYet();
    void frameFaultsCostOnlyThemselves_data();
    void frameFaultsCostOnlyThemselves();

private:
    bool waitConnected(SimulatorProcess &sim);
    void stopAndCheck(SimulatorProcess &sim);

    QTemporaryDir m_home;
    QElapsedTimer m_clock;
    KVSerialCommunicationThread *m_pThread = nullptr;
    std::atomic<int> m_iDetected{0};
    std::atomic<int> m_iRemoved{0};
    std::atomic<qint64> m_iRemovedAtMs{0};
};

void TestKVSerialCommunicationThread::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
    // Nothing to find until a test starts its unit.
    qputenv("KV740_PORT", m_home.filePath("no-unit-yet").toLocal8Bit());
    m_clock.start();
    m_pThread = new KVSerialCommunicationThread;
    // Direct: counted on the serial thread when emitted, independent of this event loop.
    connect(m_pThread, &KVSerialCommunicationThread::deviceDetected, this, [this] { ++m_iDetected; },
            Qt::DirectConnection);
    connect(m_pThread, &KVSerialCommunicationThread::deviceRemoved, this,
            [this] {
                m_iRemovedAtMs = m_clock.elapsed();
                ++m_iRemoved;
            },
            Qt::DirectConnection);
    m_pThread->start();
}

void TestKVSerialCommunicationThread::cleanupTestCase()
{
    m_pThread->setRunning(false);
    QVERIFY(m_pThread->wait(30000));
    delete m_pThread;
}

void TestKVSerialCommunicationThread::init()
{
    m_iDetected = 0;
    m_iRemoved = 0;
}

void TestKVSerialCommunicationThread::cleanup()
{
    // Every test leaves the thread without a unit.
    QTRY_VERIFY_WITH_TIMEOUT(!KVSerialCommunicationThread::isDeviceConnected(), 10000);
}

bool TestKVSerialCommunicationThread::waitConnected(SimulatorProcess &sim)
{
    if (!sim.start()) {
        qWarning("%s", qPrintable(sim.errorString()));
        return false;
    }
    return QTest::qWaitFor([this] { return m_iDetected == 1 && KVSerialCommunicationThread::isDeviceConnected(); },
                           15000);
}

void TestKVSerialCommunicationThread::stopAndCheck(SimulatorProcess &sim)
{
    const int iRemovedBefore = m_iRemoved;
    QVERIFY2(sim.stop(), qPrintable(sim.errorString()));
    QCOMPARE(sim.violations(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_iRemoved.load(), iRemovedBefore + 1, 10000);
}

void TestKVSerialCommunicationThread::detectsUnitOnceAndAnswersThroughTheLoop()
{
    SimulatorProcess sim({"--state", "3", "--version", "0x01020304"});
    QVERIFY(waitConnected(sim));

    ReplyLog log;
    Json::Value state = request("rp", "STATE");
    MessageChannel::instance()->sendRequest(state, &log, &ReplyLog::onReply, 10.0f);
    Json::Value version = request("rp", "VERSION");
    MessageChannel::instance()->sendRequest(version, &log, &ReplyLog::onReply, 10.0f);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 2, 15000);
    QVERIFY(log.at(0) && log.at(1));
    QCOMPARE(QString::fromStdString((*log.at(0))[0].asString()), QStringLiteral("rpr"));
    QCOMPARE((*log.at(0))[2].asInt(), state[1].asInt());
    QCOMPARE((*log.at(0))[3].asInt(), 3);
    QCOMPARE((*log.at(1))[3].asUInt(), 0x01020304u);

    // Presence is re-checked every 500 ms; a present unit is never reported again.
    QTest::qWait(1500);
    QCOMPARE(m_iDetected.load(), 1);
    QCOMPARE(m_iRemoved.load(), 0);
    stopAndCheck(sim);
}

void TestKVSerialCommunicationThread::unitExitGivesOneRemovedAndRestartOneDetected()
{
    SimulatorProcess sim;
    QVERIFY(waitConnected(sim));

    const qint64 iStopAt = m_clock.elapsed();
    QVERIFY2(sim.stop(), qPrintable(sim.errorString()));
    QCOMPARE(sim.violations(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_iRemoved.load(), 1, 10000);
    const qint64 iLatencyMs = m_iRemovedAtMs - iStopAt;
    qInfo("deviceRemoved %lld ms after the unit began to exit", iLatencyMs);
    // The check runs every 500 ms; the bound leaves room for a loaded machine.
    QVERIFY2(iLatencyMs <= 1500, qPrintable(QString::number(iLatencyMs)));
    QTest::qWait(1200);
    QCOMPARE(m_iRemoved.load(), 1);

    QVERIFY(sim.start());
    QTRY_COMPARE_WITH_TIMEOUT(m_iDetected.load(), 2, 15000);
    ReplyLog log;
    Json::Value state = request("rp", "STATE");
    MessageChannel::instance()->sendRequest(state, &log, &ReplyLog::onReply, 10.0f);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 15000);
    QVERIFY(log.at(0));
    QCOMPARE((*log.at(0))[0].asString(), std::string("rpr"));
    QTest::qWait(1200);
    QCOMPARE(m_iDetected.load(), 2);
    stopAndCheck(sim);
    QCOMPARE(m_iRemoved.load(), 2);
}

void TestKVSerialCommunicationThread::retriesPortThatCannotBeOpenedYet_data()
{
    QTest::addColumn<bool>("placeholderFile");
    QTest::newRow("path missing") << false;
    QTest::newRow("path is not a serial port") << true;
}

void TestKVSerialCommunicationThread::retriesPortThatCannotBeOpenedYet()
{
    QFETCH(bool, placeholderFile);
    SimulatorProcess sim;
    qputenv("KV740_PORT", sim.linkPath().toLocal8Bit());
    if (placeholderFile) {
        QFile file(sim.linkPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a tty");
    }
    // A few scans (every 1.9 s) find nothing they can open.
    QTest::qWait(2500);
    QCOMPARE(m_iDetected.load(), 0);
    // The simulator's link replaces the placeholder; the next scan opens it.
    QVERIFY(waitConnected(sim));
    stopAndCheck(sim);
}

void TestKVSerialCommunicationThread::frameFaultsCostOnlyThemselves_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("timedOut"); ///< requests that end without a reply
    QTest::newRow("unit frame with a bad checksum") << "badsum:2" << 0;
    QTest::newRow("garbage before a unit frame") << "garbage:40" << 0;
    QTest::newRow("garbage like a header") << "garbage:3" << 0;
    QTest::newRow("host frame lost") << "noack:2" << 1;
}

void TestKVSerialCommunicationThread::frameFaultsCostOnlyThemselves()
{
    QFETCH(QString, fault);
    QFETCH(int, timedOut);
    SimulatorProcess sim({"--fault", fault, "--state", "0"});
    QVERIFY(waitConnected(sim));

    // One request at a time, as the session sends them; each must end exactly once.
    const int iRequests = 5;
    ReplyLog log;
    for (int i = 0; i < iRequests; ++i) {
        Json::Value message = request("rp", i % 2 ? "system/USB REC" : "STATE");
        MessageChannel::instance()->sendRequest(message, &log, &ReplyLog::onReply, 3.0f);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(), i + 1, 15000);
        if (log.at(i))
            QCOMPARE((*log.at(i))[2].asInt(), message[1].asInt());
    }
    QTest::qWait(700); // a late or doubled reply would show up here
    QCOMPARE(log.count(), iRequests);
    int iMissing = 0;
    for (int i = 0; i < iRequests; ++i)
        iMissing += log.at(i) ? 0 : 1;
    QCOMPARE(iMissing, timedOut);
    stopAndCheck(sim);
}

QTEST_GUILESS_MAIN(TestKVSerialCommunicationThread)
#include "tst_kvserialcommunicationthread.moc"
