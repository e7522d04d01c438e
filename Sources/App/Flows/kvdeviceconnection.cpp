/*
 * Drives one connection to the unit from detection to ready and back. The serial thread reports
 * detection and removal, the hand-shake reports its states, and this class turns both into steps
 * through setStep, which emits stepChanged only on an actual change. The mode decides how far it
 * goes: LinkOnly stops at detection, Session becomes ready after subscription, and Library first
 * runs the synchroniser and becomes ready once the user preset names are loaded. Synchroniser
 * reports are acted on only while the step is Synchronising, so reports arriving late, after a
 * removal or failure, are ignored. shutdown drains pending requests, unsubscribes and flushes the
 * link with bounded waits from runEventsUntil, and only then joins and deletes the thread.
 */
#include "kvdeviceconnection.h"

#include "iaplink.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdevicehandshake.h"
#include "kvpresetsynchroniser.h"
#include "kvserialcommunicationthread.h"
#include "kvstartupupdatecheck.h"
#include "kvtrace.h"
#include "messagechannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace {

// The channel's own time-out for the unsubscribe reply, in seconds, shorter than the default wait
// in shutdown.
constexpr float kUnsubscribeTimeoutSeconds = 1.0f;
// A fixed bound for the link's owed frames, separate from the caller's time-out.
constexpr int kDrainTimeoutMs = 500;

} // namespace

KVDeviceConnection::KVDeviceConnection(QObject *parent)
    : QObject(parent)
    , m_pManager(KVCommunicationManager::instance())
    , m_pHandshake(new KVDeviceHandshake(m_pManager, this))
{
    connect(m_pHandshake, &KVDeviceHandshake::statusChanged, this, &KVDeviceConnection::statusChanged);
    connect(m_pHandshake, &KVDeviceHandshake::stateChanged, this,
            [this](KVDeviceHandshake::State eState) { onHandshakeStateChanged(int(eState)); });
    // The step is set before the signal, so receivers already see FirmwareUpdateRequired.
    connect(m_pHandshake, &KVDeviceHandshake::firmwareUpdateNeeded, this, [this](QString strMessage) {
        setStep(FirmwareUpdateRequired);
        emit firmwareUpdateRequired(strMessage);
        // Without a user to read the warning and start the update, this connection ends here.
        if (!m_bPromptsUser)
            fail(strMessage);
    });
    connect(m_pHandshake, &KVDeviceHandshake::subscribed, this, &KVDeviceConnection::onSubscribed);
    connect(m_pHandshake, &KVDeviceHandshake::failed, this, &KVDeviceConnection::fail);
    connect(m_pHandshake, &KVDeviceHandshake::firmwareUpdated, this, &KVDeviceConnection::firmwareUpdated);
    // Sync ids arriving in any other step are dropped.
    connect(m_pManager, &KVCommunicationManager::syncDataReceived, this, [this](QString strSyncId) {
        if (m_eStep == Synchronising)
            emit syncIdReceived(strSyncId);
    });
}

KVDeviceConnection::~KVDeviceConnection()
{
    shutdown();
}

bool KVDeviceConnection::isDeviceConnected()
{
    return KVSerialCommunicationThread::isDeviceConnected();
}

void KVDeviceConnection::start()
{
    // A second start while the thread exists does nothing; only shutdown clears m_pThread.
    if (m_pThread)
        return;
    // The update check and the synchroniser are created on the first start that needs them and are
    // kept across shutdown and a later start.
    if (m_bUpdateCheck && !m_pUpdateCheck) {
        m_pUpdateCheck = new KVStartupUpdateCheck(m_pHandshake, this);
        m_pUpdateCheck->setOfferHandler(
            [this](QString fwVersion, QString fwUrl, QString appVersion, QString appUrl) {
                onOffer(fwVersion, fwUrl, appVersion, appUrl);
            });
    }
    if (m_eMode == Library && !m_pSynchroniser) {
        m_pSynchroniser = new KVPresetSynchroniser(m_pManager, KVDatabaseManager::instance(), this);
        connect(m_pSynchroniser, &KVPresetSynchroniser::factoryPresetsReused, this, &KVDeviceConnection::cacheReused);
        connect(m_pSynchroniser, &KVPresetSynchroniser::factoryPresetsRead, this, &KVDeviceConnection::cacheRebuilt);
        connect(m_pSynchroniser, &KVPresetSynchroniser::syncIdWritten, this, &KVDeviceConnection::syncIdWritten);
        // Names loaded outside Synchronising, for example after a failure, neither emit nor make
        // the connection ready.
        connect(m_pSynchroniser, &KVPresetSynchroniser::userPresetNamesLoaded, this, [this] {
            if (m_eStep != Synchronising)
                return;
            emit userPresetNamesLoaded();
            finishReady();
        });
        connect(m_pSynchroniser, &KVPresetSynchroniser::synchronisationFailed, this, [this](QString strReason) {
            if (m_eStep == Synchronising)
                fail(strReason);
        });
    }
    m_pThread = new KVSerialCommunicationThread;
    // Queued: the thread emits these from its own loop.
    connect(m_pThread, &KVSerialCommunicationThread::deviceDetected, this, &KVDeviceConnection::onDeviceDetected);
    connect(m_pThread, &KVSerialCommunicationThread::deviceRemoved, this, &KVDeviceConnection::onDeviceRemoved);
    connect(m_pThread, &KVSerialCommunicationThread::portUnavailable, this, &KVDeviceConnection::portUnavailable);
    m_pThread->start();
}

void KVDeviceConnection::setStep(Step eStep)
{
    if (m_eStep == eStep)
        return;
    m_eStep = eStep;
    emit stepChanged(eStep);
}

void KVDeviceConnection::onDeviceDetected()
{
    // A new detection starts over: an earlier subscription no longer counts for shutdown.
    m_bSubscribed = false;
    setStep(Detected);
    emit deviceDetected();
    // LinkOnly stops at Detected; the hand-shake is never started.
    if (m_eMode == LinkOnly)
        return;
    m_pHandshake->onDeviceDetected();
}

void KVDeviceConnection::onDeviceRemoved()
{
    m_bSubscribed = false;
    if (m_eMode != LinkOnly)
        m_pHandshake->onDeviceRemoved();
    if (m_pSynchroniser)
        m_pSynchroniser->onDeviceRemoved();
    // Every removal ends in Disconnected, even from Failed, so a failure on the next connection is
    // reported again.
    setStep(Disconnected);
    emit deviceRemoved();
}

void KVDeviceConnection::onHandshakeStateChanged(int iState)
{
    switch (KVDeviceHandshake::State(iState)) {
    case KVDeviceHandshake::AwaitingState:
        setStep(AwaitingState);
        break;
    // The step does not change here; it becomes FirmwareUpdateRequired when firmwareUpdateNeeded
    // arrives.
    case KVDeviceHandshake::UpdateRequired:
        emit stateReceived(true);
        break;
    case KVDeviceHandshake::CheckingFirmware:
        emit stateReceived(false);
        setStep(CheckingUpdates);
        break;
    case KVDeviceHandshake::Subscribing:
        // Straight from the state on a later connection; after the checks on the first.
        if (m_eStep == AwaitingState)
            emit stateReceived(false);
        setStep(Subscribing);
        break;
    default:
        break;
    }
}

void KVDeviceConnection::onOffer(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl)
{
    setStep(OfferOpen);
    emit updateOffered(fwVersion, fwUrl, appVersion, appUrl);
    // Without a user the offer is settled at once, so the hand-shake is never held in OfferOpen.
    if (!m_bPromptsUser)
        settleUpdateOffer();
}

void KVDeviceConnection::settleUpdateOffer()
{
    // Ignored unless an offer is open, so a repeated or late answer cannot call onOfferSettled a
    // second time.
    if (m_eStep != OfferOpen || !m_pUpdateCheck)
        return;
    setStep(CheckingUpdates);
    m_pUpdateCheck->onOfferSettled();
}

void KVDeviceConnection::onSubscribed()
{
    m_bSubscribed = true;
    emit subscribed();
    // Only Library has a synchroniser to run and waits in Synchronising; Session becomes ready
    // straight after subscription.
    if (m_eMode == Library) {
        setStep(Synchronising);
        m_pSynchroniser->onSubscribedToDevice();
    } else {
        finishReady();
    }
}

void KVDeviceConnection::finishReady()
{
    setStep(Ready);
    emit ready();
    // The editor fills its views from the loaded preset; refreshUI follows.
    m_pManager->requestLastPreset();
}

void KVDeviceConnection::fail(const QString &strReason)
{
    // Only the first failure is logged and signalled, until a removal moves the step away from
    // Failed.
    if (m_eStep == Failed)
        return;
    KV_LOG("connection failed: %s", qPrintable(strReason));
    setStep(Failed);
    emit failed(strReason);
}

bool KVDeviceConnection::runEventsUntil(const std::function<bool()> &predicate, int iTimeoutMs)
{
    QDeadlineTimer deadline(iTimeoutMs);
    // The heartbeat wakes the loop to look at the predicate when nothing else happens.
    QTimer heartbeat;
    // The 10 ms tick means a passed deadline or a predicate changed from another thread is noticed
    // within about 10 ms.
    heartbeat.start(10);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        // WaitForMoreEvents blocks until an event or the heartbeat arrives instead of spinning;
        // user input stays queued.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

void KVDeviceConnection::onUnsubscribed(std::unique_ptr<Json::Value>, void *pContext)
{
    // Any callback, whether a reply or the channel's time-out, counts as answered; the reply
    // itself is not read.
    static_cast<KVDeviceConnection *>(pContext)->m_bUnsubscribeAnswered = true;
}

bool KVDeviceConnection::unsubscribeAndWait(int iTimeoutMs)
{
    // The channel calls back on the reply and on its own time-out alike.
    m_bUnsubscribeAnswered = false;
    Json::Value message(Json::arrayValue);
    message.append("sbs");
    message.append(0);
    message.append("");
    message.append(0);
    MessageChannel::instance()->sendRequest(message, this, &KVDeviceConnection::onUnsubscribed,
                                            kUnsubscribeTimeoutSeconds);
    // A unit unplugged during the wait ends it at once and counts as success.
    return runEventsUntil([this] { return m_bUnsubscribeAnswered.load() || !isDeviceConnected(); }, iTimeoutMs);
}

bool KVDeviceConnection::shutdown(int iTimeoutMs)
{
    if (!m_pThread)
        return true;
    bool bOk = true;
    // Only with a unit present and a hand-shake mode is there anything to drain or unsubscribe.
    if (isDeviceConnected() && m_eMode != LinkOnly) {
        // A store (or any edit) the session still has queued or in flight goes out first.
        bOk = runEventsUntil([this] { return !m_pManager->hasPendingRequests() || !isDeviceConnected(); }, iTimeoutMs);
        // The unsubscribe runs even after a drain that timed out, and && keeps the earlier result:
        // a drain that timed out and an answered unsubscribe still return false.
        if (m_bSubscribed)
            bOk = unsubscribeAndWait(iTimeoutMs) && bOk;
    }
    // The acknowledgements still owed to the unit, or it sends its last frame again to
    // whoever opens the port next.
    runEventsUntil([] { return IapLink::instance()->nextFrameLength() == 0 || !isDeviceConnected(); }, kDrainTimeoutMs);

    // The loop is told to stop first, and the thread is deleted only after wait() returns.
    m_pThread->setRunning(false);
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    // With the thread gone no callback can run any more; forget what is still pending.
    MessageChannel::instance()->resetChannel();
    // Cleared so that the next start begins unsubscribed.
    m_bSubscribed = false;
    setStep(Disconnected);
    return bOk;
}
