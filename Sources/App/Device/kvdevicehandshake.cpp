#include "kvdevicehandshake.h"

#include "kvcommunicationmanager.h"
#include "kvtrace.h"
#include "vavupdater.h"

KVDeviceHandshake::KVDeviceHandshake(KVCommunicationManager *pManager, QObject *parent)
    : QObject(parent)
    , m_pManager(pManager)
{
    connect(m_pManager, &KVCommunicationManager::currentStateInfo, this, &KVDeviceHandshake::onCurrentStateInfo,
            Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::resendStateRequest, this, &KVDeviceHandshake::onResendStateRequest,
            Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::stateRequestRefused, this,
            &KVDeviceHandshake::onStateRequestRefused, Qt::UniqueConnection);
    // Queued: the flasher reports its end from the serial thread.
    connect(VAVUpdater::instance(), &VAVUpdater::firmwareUpdateComplete, this, &KVDeviceHandshake::onFirmwareFlashed,
            Qt::QueuedConnection);
    connect(m_pManager, qOverload<QString>(&KVCommunicationManager::currentFirmwareVersion), this,
            &KVDeviceHandshake::onFirmwareVersionInfoReceived, Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::firmwareVersionUnavailable, this,
            &KVDeviceHandshake::onFirmwareVersionUnavailable, Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::subscribedToDevice, this, &KVDeviceHandshake::onSubscribedToDevice,
            Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::showMessageBox, this, &KVDeviceHandshake::onShowMessageBox,
            Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::subscribeAndSyncPresets, this,
            &KVDeviceHandshake::onSubscribeToDevice, Qt::UniqueConnection);
}

void KVDeviceHandshake::setUpdateCheck(UpdateCheck check)
{
    m_updateCheck = std::move(check);
}

QString KVDeviceHandshake::firmwareUpdateMessage()
{
    return QStringLiteral("Device does not have updated Firmware and checking for updates is recommended.");
}

void KVDeviceHandshake::setState(State eState)
{
    if (m_eState == eState)
        return;
    m_eState = eState;
    emit stateChanged(eState);
}

void KVDeviceHandshake::onDeviceDetected()
{
    KV_ENTER();
    // The channel is not reset here: the removal already ended the earlier connection's
    // requests, and a reset now could drop one sent just after the port reopened.
    m_pManager->resetSession();
    KVCommunicationManager::setFirstConnection(true);
    emit statusChanged(QStringLiteral("Connected"));
    m_iStateRefusals = 0;
    setState(AwaitingState);
    m_pManager->requestState();
    KV_EXIT();
}

void KVDeviceHandshake::onDeviceRemoved()
{
    setState(Disconnected);
    emit statusChanged(QStringLiteral("Disconnected"));
}

void KVDeviceHandshake::onResendStateRequest()
{
    if (m_eState == AwaitingState)
        m_pManager->requestState();
}

void KVDeviceHandshake::onStateRequestRefused(QString strReason)
{
    if (m_eState != AwaitingState)
        return;
    KV_LOG("%s", qPrintable(strReason));
    if (++m_iStateRefusals < StateAttempts) {
        m_pManager->requestState();
        return;
    }
    m_iStateRefusals = 0;
    setState(Failed);
    emit failed(strReason);
}

void KVDeviceHandshake::onFirmwareFlashed()
{
    // The restarted unit may ask for a new subscription from now on.
    KVCommunicationManager::setIgnoreSubscribeNotice(false);
    m_bFlashed = true;
    if (m_eState == Disconnected)
        return; // the hand-shake of the unit's return asks its version
    if (m_eState != UpdateRequired) {
        // The version the unit runs now; a unit that came back through a new
        // detection is asked again by its hand-shake as well, and the first answer tells.
        m_pManager->requestVersion();
        return;
    }
    // The unit that waited for firmware has it now: ask again, and go on from its answer.
    m_iStateRefusals = 0;
    setState(AwaitingState);
    m_pManager->requestState();
}

void KVDeviceHandshake::onCurrentStateInfo()
{
    // UpdateRequired: the state asked again after a firmware update (the flasher's end,
    // the settings dialog) decides whether the hand-shake can go on now.
    if (m_eState != AwaitingState && m_eState != UpdateRequired)
        return;
    m_iStateRefusals = 0;
    if (KVCommunicationManager::firmwareUpdateRequired()) {
        if (m_eState == UpdateRequired)
            return; // still waiting for firmware: the warning has been given
        // The firmware update (settings dialog, flasher) takes over from here.
        setState(UpdateRequired);
        emit firmwareUpdateNeeded(firmwareUpdateMessage());
        return;
    }
    if (KVCommunicationManager::firstConnection()) {
        setState(CheckingFirmware);
        m_pManager->requestVersion();
    } else {
        subscribe();
    }
}

void KVDeviceHandshake::onFirmwareVersionInfoReceived(QString strVersion)
{
    if (m_bFlashed) {
        m_bFlashed = false;
        emit firmwareUpdated(strVersion);
    }
    if (m_eState != CheckingFirmware)
        return;
    setState(CheckingUpdates);
    // The firmware check (and after it the application check) decides whether an update
    // is offered; it calls onUpdateCheckComplete() when there is none or the offer is settled.
    if (m_updateCheck)
        m_updateCheck(strVersion);
    else
        onUpdateCheckComplete();
}

void KVDeviceHandshake::onFirmwareVersionUnavailable(QString strReason)
{
    if (m_bFlashed) {
        m_bFlashed = false;
        emit firmwareUpdated(QString());
    }
    if (m_eState != CheckingFirmware)
        return;
    // Without a version there is nothing to compare: skip the update check, keep the unit.
    KV_LOG("%s", qPrintable(strReason));
    setState(CheckingUpdates);
    onUpdateCheckComplete();
}

void KVDeviceHandshake::onUpdateCheckComplete()
{
    if (m_eState != CheckingUpdates)
        return;
    KVCommunicationManager::setFirstConnection(false);
    subscribe();
}

void KVDeviceHandshake::subscribe()
{
    setState(Subscribing);
    m_pManager->subscribe();
}

void KVDeviceHandshake::onSubscribeToDevice()
{
    // The unit asked for a new subscription (after it restarted from a firmware update).
    if (m_eState != Disconnected && m_eState != AwaitingState)
        subscribe();
}

void KVDeviceHandshake::onSubscribedToDevice()
{
    if (m_eState != Subscribing)
        return;
    setState(Subscribed);
    emit subscribed();
}

void KVDeviceHandshake::onShowMessageBox(QString strMessage)
{
    // Only the subscription's refusal belongs to the hand-shake.
    if (m_eState != Subscribing)
        return;
    setState(Failed);
    emit failed(strMessage);
}
