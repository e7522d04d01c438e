/*
 * Sends the hand-shake and system queries to the unit and turns each reply into stored state and
 * signals. Requests that carry a time-out go through enqueueStep, only when connected and without
 * holding m_mutex. The others call enqueueCallback under m_mutex and then pumpOutbox(false) after
 * unlocking. Each reply handler is static, reaches the manager through its void* context, and
 * decides by the reply's leading word ("rpr", "rcr", "ack", "nack") and, for rpr, by the value at
 * index 3. Handlers that change shared state collect their signals in an Actions list under
 * m_mutex and run them once the lock is released.
 */
#include "kvcommunicationmanager_p.h"

#include "kvpresetvalidator.h"
#include "kvtrace.h"

#include <QUuid>

using namespace KVSession;

// Hand-shake and system requests

void KVCommunicationManager::requestState()
{
    // The request is queued only while connected, as a step with a 2.0 time-out; unlike the
    // callback requests below, this method does not take m_mutex itself.
    if (isConnected())
        enqueueStep(message("rp", QStringLiteral("STATE")), &KVCommunicationManager::onStateReply, 2.0f);
}

// No connection test here. The callback is queued under m_mutex, and pumpOutbox(false) is called
// only after the locker's scope has closed.
void KVCommunicationManager::requestVersion()
{
    {
        QMutexLocker locker(&m_mutex);
        enqueueCallback(message("rp", QStringLiteral("VERSION")), &KVCommunicationManager::onVersionReply);
    }
    pumpOutbox(false);
}

// Sends the same request as requestVersion, but the answer goes to onRefreshVersionReply, which
// updates the stored version silently and emits nothing when the unit fails to answer.
void KVCommunicationManager::refreshVersion()
{
    {
        QMutexLocker locker(&m_mutex);
        enqueueCallback(message("rp", QStringLiteral("VERSION")), &KVCommunicationManager::onRefreshVersionReply);
    }
    pumpOutbox(false);
}

// Sends sbs with 1 here and with 0 in unsubscribe; the reply decides between subscribedToDevice
// and the failure message box.
void KVCommunicationManager::subscribe()
{
    if (isConnected())
        enqueueStep(message("sbs", QString(), 1), &KVCommunicationManager::onSubscribeReply, 3.0f);
}

// An ack matches no branch in handleGenericReply, so a successful unsubscribe emits nothing.
void KVCommunicationManager::unsubscribe()
{
    if (isConnected())
        enqueueStep(message("sbs", QString(), 0), &KVCommunicationManager::onGenericReply, kQueuedTimeout);
}

// The integer answer is handled in handleGenericReply, which sets the bank and the preset number
// and then queues a read of the whole preset.
void KVCommunicationManager::requestLastPreset()
{
    {
        QMutexLocker locker(&m_mutex);
        enqueueCallback(message("rp", QStringLiteral("system/LAST PRES")), &KVCommunicationManager::onGenericReply);
    }
    pumpOutbox(false);
}

// A string answer reaches handleGenericReply and is emitted there as syncDataReceived.
void KVCommunicationManager::requestSyncId()
{
    {
        QMutexLocker locker(&m_mutex);
        enqueueCallback(message("rp", QStringLiteral("system/SYNC")), &KVCommunicationManager::onGenericReply);
    }
    pumpOutbox(false);
}

void KVCommunicationManager::setSyncId()
{
    if (!isConnected())
        return;
    // QUuid::toString gives the braced, dashed form; removing the braces and dashes and
    // upper-casing leaves 32 hex digits.
    const QString strId = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                              .remove(QLatin1Char('-')).toUpper();
    {
        QMutexLocker locker(&m_mutex);
        // The id stays here until onSyncIdReply sees an ack. A refusal leaves it in place, and the
        // next setSyncId overwrites it.
        m_strPendingSyncId = strId;
    }
    enqueueStep(message("sp", QStringLiteral("system/SYNC"), utf8(strId)), &KVCommunicationManager::onSyncIdReply,
                kQueuedTimeout);
}

void KVCommunicationManager::requestPresetDirty()
{
    {
        QMutexLocker locker(&m_mutex);
        // Only a non-zero answer changes anything, because onDirtyReply never marks the preset
        // clean.
        enqueueCallback(message("rp", QStringLiteral("system/PRESETDIRTY")), &KVCommunicationManager::onDirtyReply);
    }
    pumpOutbox(false);
}

void KVCommunicationManager::requestSystem()
{
    if (isConnected())
        enqueueStep(message("rc", QStringLiteral("system")), &KVCommunicationManager::onSystemReply, kQueuedTimeout);
}

void KVCommunicationManager::onStateReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = sessionOf(context);
    // A null reply, as after a time-out, makes the hand-shake send the request again instead of
    // failing.
    if (!reply) {
        emit self->resendStateRequest();
        return;
    }
    // Element 3 of an rpr reply carries the value. For example, a value of 1 sets the
    // firmware-update flag and a value of 0 clears it.
    if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral()) {
        setFirmwareUpdateRequired((*reply)[3].asLargestInt() != 0);
        emit self->currentStateInfo();
        return;
    }
    // A refusal or an answer without a state: the hand-shake asks again as after a
    // time-out, and gives up with this reason when the unit keeps answering so.
    emit self->stateRequestRefused(QStringLiteral("The unit did not tell its state: %1 (%2)")
                                       .arg(failureReason(reply.get()),
                                            QString::fromStdString(compactJson(*reply))));
}

void KVCommunicationManager::onVersionReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = sessionOf(context);
    // reply->size() is evaluated only after the word has matched "rpr", so a null reply goes to
    // the failure branch.
    if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral()) {
        const QString strVersion = formatFirmwareVersion((*reply)[3].asLargestInt());
        setCurrentFirmwareVersion(strVersion);
        emit self->currentFirmwareVersion(strVersion);
    } else {
        // The hand-shake must not wait for a version that will not come.
        const QString strReason = QStringLiteral("The unit did not tell its firmware version: %1")
                                      .arg(failureReason(reply.get()));
        {
            // failLocked needs m_mutex; firmwareVersionUnavailable is emitted only after the
            // locker's scope has ended.
            QMutexLocker locker(&self->m_mutex);
            self->failLocked(strReason);
        }
        emit self->firmwareVersionUnavailable(strReason);
    }
}

void KVCommunicationManager::onRefreshVersionReply(std::unique_ptr<Json::Value> reply, void *context)
{
    sessionOf(context);
    // On any other answer, the stored version stays as it was.
    if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral())
        setCurrentFirmwareVersion(formatFirmwareVersion((*reply)[3].asLargestInt()));
}

void KVCommunicationManager::onSubscribeReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = sessionOf(context);
    const QString strWord = word(reply.get());
    // Only ack, nack or a missing reply has an effect; any other word is ignored.
    if (strWord == QLatin1String("ack"))
        emit self->subscribedToDevice();
    else if (!reply || strWord == QLatin1String("nack"))
        emit self->showMessageBox(kSubscribeFailed);
}

void KVCommunicationManager::onSyncIdReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    QString strId;
    {
        QMutexLocker locker(&self->m_mutex);
        // The word is tested inside the lock, and returning here leaves m_strPendingSyncId set.
        if (word(reply.get()) != QLatin1String("ack"))
            return;
        // The id is taken and cleared under one lock, and the file update is emitted after
        // unlocking.
        strId = self->m_strPendingSyncId;
        self->m_strPendingSyncId.clear();
    }
    emit self->updateSyncIdInFile(strId);
}

void KVCommunicationManager::onDirtyReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral()
            && (*reply)[3].asLargestInt() != 0)
            self->markDirtyLocked(actions);
    }
    // presetDirty, if markDirtyLocked queued it, is emitted here outside the lock.
    run(actions);
}

void KVCommunicationManager::onSystemReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = sessionOf(context);
    if (word(reply.get()) != QLatin1String("rcr"))
        return;
    // A missing or non-object component ends the handler without a signal.
    const Json::Value *pSystem = componentOfReply(reply.get());
    if (!pSystem || !pSystem->isObject())
        return;
    // Either key being absent gives -1, which is passed on to UpdateUsbInfo as it is.
    const int iPlayback = intMember(*pSystem, "USB PBKQ", -1);
    const int iRecord = intMember(*pSystem, "USB REC", -1);
    emit self->UpdateUsbInfo(iPlayback, iRecord);
}

void KVCommunicationManager::onGenericReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleGenericReply(reply.get());
}

void KVCommunicationManager::handleGenericReply(const Json::Value *pReply)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        const QString strWord = word(pReply);
        if (strWord == QLatin1String("rcr")) {
            QString strReason;
            // An rcr answer is applied only when it carries a component, the session is not
            // offline, and the component passes KVPresetValidator.
            if (const Json::Value *pPreset = componentOfReply(pReply); !pPreset || m_bOffline) {
                // Not a preset read, or the model is the offline preset.
            } else if (KVPresetValidator::check(*pPreset, &strReason)) {
                applyPresetLocked(*pPreset, false, actions);
            } else {
                // Refused whole: the model keeps the preset it had.
                const QString strMessage = kUnitPresetRefused + strReason;
                // failLocked records the reason under the lock; the message box is queued as an
                // action rather than emitted here.
                failLocked(strMessage);
                actions.push_back([this, strMessage] { emit showMessageBox(strMessage); });
            }
        } else if (strWord == QLatin1String("rpr") && pReply->size() > 3) {
            // The value at index 3 decides the case: a non-negative integer is taken as the
            // last-preset answer and a string as the sync id.
            const QVariant value = toVariant((*pReply)[3]);
            int iPreset = -1;
            if (intOf(value, iPreset) && iPreset >= 0 && !m_bOffline) {
                // "system/LAST PRES": 0-98 user bank, 99 and above the factory bank.
                m_bIsUserPreset = iPreset < kUserBankSize;
                m_strPresetNumber = QString::number(m_bIsUserPreset ? iPreset : iPreset - kUserBankSize);
                const bool bIsUser = m_bIsUserPreset;
                actions.push_back([this, bIsUser] { emit userPresetSelected(bIsUser); });
                // This rc read of "preset" is queued while m_mutex is still held.
                enqueueReadLocked(message("rc", QStringLiteral("preset")));
            } else if (isString(value)) {
                const QString strId = value.toString();
                actions.push_back([this, strId] { emit syncDataReceived(strId); });
            }
        }
    }
    // Every signal collected above is emitted here, after m_mutex has been released.
    run(actions);
}
