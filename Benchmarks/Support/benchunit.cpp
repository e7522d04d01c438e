/*
 * BenchUnit runs one measured session against a simulator process. start() launches the simulator,
 * runs the serial thread until the unit is detected, then drives the hand-shake and times it up to
 * the subscription. watchFrames() installs a message-channel handler that counts frames leaving
 * the port and passes notifications to the manager; msToNextFrame() and waitUntilAnswered() then
 * poll those counters and the manager from the caller's thread. stop() takes the pieces down in
 * reverse, and the destructor calls it.
 */
#include "benchunit.h"

#include "benchsupport.h"
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"

#include <QElapsedTimer>
#include <QThread>

BenchUnit::BenchUnit(const QStringList &simulatorArguments)
    : m_simulator(simulatorArguments)
{
}

BenchUnit::~BenchUnit()
{
    stop();
}

KVCommunicationManager *BenchUnit::manager() const
{
    return KVCommunicationManager::instance();
}

bool BenchUnit::start()
{
    if (!m_simulator.start()) {
        m_strError = m_simulator.errorString();
        return false;
    }
    m_pThread = new KVSerialCommunicationThread();
    m_pThread->setRunning(true);
    m_pThread->start();
    // The serial thread finds the unit on its own, and this only polls its static flag; if the
    // unit is not found, the thread stays running until stop() joins it.
    if (!waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, 30000)) {
        m_strError = QStringLiteral("the unit was not found");
        return false;
    }
    KVDeviceHandshake handshake(manager());
    bool bSubscribed = false;
    QObject::connect(&handshake, &KVDeviceHandshake::subscribed, [&] { bSubscribed = true; });
    QElapsedTimer clock;
    clock.start();
    // The clock starts just before the detection hook, so handshakeSeconds leaves out the time
    // spent finding the port.
    handshake.onDeviceDetected();
    if (!waitFor([&] { return bSubscribed; }, 30000)) {
        m_strError = QStringLiteral("the unit did not accept the subscription");
        return false;
    }
    m_dHandshakeSeconds = clock.nsecsElapsed() / 1e9;
    return true;
}

void BenchUnit::stop()
{
    // With no thread there is nothing to stop; because the pointer is reset below, a second call
    // also ends here.
    if (!m_pThread)
        return;
    if (KVSerialCommunicationThread::isDeviceConnected()) {
        manager()->unsubscribe();
        QThread::msleep(300); // the unsubscription leaves the port
    }
    m_pThread->setRunning(false);
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    // The watcher below points at this object.
    MessageChannel::instance()->setEventHandler(nullptr);
    m_simulator.stop();
}

void BenchUnit::watchFrames(const std::function<void(const Json::Value &)> &onNotification)
{
    m_clock.start();
    KVCommunicationManager *pManager = manager();
    // The handler runs on the serial thread, hence the atomic counters; it takes over the
    // channel's events, so it takes notifications and hands them to the manager, and it drains and
    // drops unsolicited messages.
    MessageChannel::instance()->setEventHandler([this, pManager, onNotification](int iEvent) {
        if (iEvent == FrameSent) {
            // The time is stored before the count, so a reader that sees the count rise also finds
            // the new time.
            m_iLastFrameNs = m_clock.nsecsElapsed();
            ++m_iFrames;
        } else if (iEvent == NotificationQueued) {
            if (std::unique_ptr<Json::Value> pNotice = MessageChannel::instance()->takeNotification()) {
                if (onNotification)
                    onNotification(*pNotice);
                pManager->dispatchNotification(*pNotice);
            }
        } else if (iEvent == MessageQueued) {
            MessageChannel::instance()->takeUnsolicited();
        }
    });
}

double BenchUnit::msToNextFrame(const std::function<void()> &action, int iTimeoutMs)
{
    // The count is read before the action, so a frame sent during the action still counts.
    const int iFramesBefore = m_iFrames;
    const qint64 iStartNs = m_clock.nsecsElapsed();
    action();
    if (!waitFor([&] { return m_iFrames > iFramesBefore; }, iTimeoutMs))
        return -1;
    // This is the latest frame seen when the wait ended: a start at 2000000 ns and a frame at
    // 14500000 ns give 12.5 ms.
    return (m_iLastFrameNs - iStartNs) / 1e6;
}

bool BenchUnit::waitUntilAnswered(int iTimeoutMs) const
{
    // The manager is polled from the caller's thread while events flow, so replies queued from the
    // serial thread get handled in between.
    return waitFor([this] { return !manager()->hasPendingRequests(); }, iTimeoutMs);
}
