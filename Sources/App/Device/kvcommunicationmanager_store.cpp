/*
 * Stores the edited preset on the unit and loads presets into the session, either from JSON sent
 * to the unit or from cached text. Each entry point decides under m_mutex, collects the signals to
 * emit in an Actions list, runs that list only after the lock is released, then calls pumpOutbox
 * to send what was queued. Requests go out through enqueueCallback with a static reply handler
 * that gets the manager back through context and a null reply on time-out. A store attempt ends
 * with one storeFinished, mostly through finishStoreLocked, which on failure also keeps the reason
 * as the last error.
 */
#include "kvcommunicationmanager_p.h"

#include "kvpresetrules.h"
#include "kvpresetvalidator.h"
#include "kvtrace.h"

using namespace KVSession;

void KVCommunicationManager::onSavePresetClicked()
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        if (!data.dirty) {
            // Nothing differs from the stored copy: nothing to send, nothing to lose.
            finishStoreLocked(actions, true, QString());
        } else if (m_bOffline) {
            // Checked before the connection, so an offline preset reports kStoreOffline even with
            // no unit attached.
            finishStoreLocked(actions, false, kStoreOffline);
        } else if (!isConnected()) {
            // Only this refusal also shows a message box; the others report through storeFinished
            // alone.
            actions.push_back([this] { emit showMessageBox(kStoreDisconnected); });
            finishStoreLocked(actions, false, kStoreDisconnected);
        } else if (!data.isUserPreset) {
            finishStoreLocked(actions, false, kStoreFactory);
        } else {
            // Marked clean before the answer comes; onQuickStoreReply marks it dirty again without
            // an ack, so a later save sends it again.
            markCleanLocked(actions);
            // In line behind the edits still waiting, so the unit stores them too.
            enqueueCallback(message("mc", QStringLiteral("preset"), utf8(QStringLiteral("banks/user/") + data.presetNumber)),
                            &KVCommunicationManager::onQuickStoreReply,
                            QStringLiteral("Store into user preset %1").arg(data.presetNumber.toInt() + 1));
            // Copied out so the lambda does not read the model after the lock is gone; the label
            // above counts slots from 1, the zero-based number plus one.
            const QString strName = data.name;
            const int iNumber = data.presetNumber.toInt();
            actions.push_back([this, strName, iNumber] { emit updatePresetName(strName, iNumber); });
        }
    }
    // Signals go out only after the lock is released, then the queued store is sent.
    run(actions);
    pumpOutbox(false);
}

void KVCommunicationManager::onQuickStoreReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        // A time-out gives a null reply, so word() is empty and it fails like a nack.
        const bool bStored = word(reply.get()) == QLatin1String("ack");
        // The edit is not on the unit: keep it marked so it is not lost.
        if (!bStored)
            self->markDirtyLocked(actions);
        self->finishStoreLocked(actions, bStored, bStored ? QString() : failureReason(reply.get()));
    }
    run(actions);
}

void KVCommunicationManager::finishStoreLocked(Actions &actions, bool bSuccess, const QString &strReason)
{
    if (!bSuccess)
        failLocked(strReason);
    else // what is stored is the new starting point
        actions.push_back([this] { emit editHistoryReset(); });
    // Pushed after any editHistoryReset, so listeners see the reset before the result.
    actions.push_back([this, bSuccess, strReason] { emit storeFinished(bSuccess, strReason); });
}

void KVCommunicationManager::storeAsNew(int iSlot, const QString &strName)
{
    {
        QMutexLocker locker(&m_mutex);
        // A model counts as loaded when it has a preset number or any component.
        const bool bHasModel = !m_pDeviceData->presetNumber.isEmpty() || !m_pDeviceData->components.isEmpty();
        if (m_bOffline) {
            // These early returns emit directly, after unlocking, instead of through Actions.
            locker.unlock();
            emit storeFinished(false, kStoreOffline);
            return;
        }
        if (!bHasModel || !isConnected()) {
            locker.unlock();
            emit showMessageBox(kStoreNewFailed);
            emit storeFinished(false, kStoreNewFailed);
            return;
        }
        // Kept for the reply handlers: the slot is needed for the move and its label, the name is
        // written into the model once the rename is acked.
        m_strStoreNewSlot = QString::number(iSlot);
        m_strStoreNewName = strName;
        // The record the library gets describes the preset as stored, edits included.
        KVDeviceData captured(*m_pDeviceData);
        captured.name = strName;
        captured.presetNumber = m_strStoreNewSlot;
        m_storeNewRecord = presetRecord(captured, buildPresetObject(captured));
        // In line behind the edits still waiting: the unit stores the preset the screen shows.
        if (strName != m_pDeviceData->name)
            enqueueCallback(message("sp", QStringLiteral("preset/name"), utf8(strName)),
                            &KVCommunicationManager::onStoreNewNameReply, QStringLiteral("Name \"%1\"").arg(strName));
        else
            enqueueCallback(message("mc", QStringLiteral("preset"), utf8(QStringLiteral("banks/user/") + m_strStoreNewSlot)),
                            &KVCommunicationManager::onStoreNewMoveReply,
                            QStringLiteral("Store as user preset %1").arg(iSlot + 1));
    }
    pumpOutbox(false);
}

void KVCommunicationManager::onStoreNewNameReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        // A rename that is not acked ends the store; the model keeps its old name and no move is
        // sent.
        if (word(reply.get()) != QLatin1String("ack")) {
            self->finishStoreLocked(actions, false, failureReason(reply.get()));
        } else {
            // Only now does the model take the new name, matching what the unit confirmed.
            self->m_pDeviceData->name = self->m_strStoreNewName;
            // Queued through enqueueNextLocked, and the label below is set on m_outbox.front(),
            // where this move is expected to sit.
            self->enqueueNextLocked(message("mc", QStringLiteral("preset"),
                                            utf8(QStringLiteral("banks/user/") + self->m_strStoreNewSlot)),
                                    &KVCommunicationManager::onStoreNewMoveReply);
            self->m_outbox.front().strWhat =
                QStringLiteral("Store as user preset %1").arg(self->m_strStoreNewSlot.toInt() + 1);
        }
    }
    run(actions);
}

void KVCommunicationManager::onStoreNewMoveReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleStoreReply(reply.get(), false);
}

// The end of storeAsNew (bFromBank false) and of storeModelToBank: the library learns
// of the stored preset, then the caller of the store.
void KVCommunicationManager::handleStoreReply(const Json::Value *pReply, bool bFromBank)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (word(pReply) == QLatin1String("ack")) {
            // Copied under the lock because the lambda runs after it is released, when the member
            // may already hold another store's record.
            const stPresetData record = bFromBank ? m_storeToBankRecord : m_storeNewRecord;
            actions.push_back([this, record, bFromBank] { emit updateDbAfterSaveNew(record, bFromBank); });
            finishStoreLocked(actions, true, QString());
        } else {
            finishStoreLocked(actions, false, failureReason(pReply));
        }
    }
    run(actions);
}

// Returns whether a request was queued; refusals still emit storeFinished through the actions.
bool KVCommunicationManager::storeModelToBank(int iSlot)
{
    Actions actions;
    bool bQueued = false;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData captured(*m_pDeviceData);
        // A negative iSlot keeps the model's own preset number.
        if (iSlot >= 0)
            captured.presetNumber = QString::number(iSlot);
        bool bOk = false;
        // An empty or non-numeric number fails toInt, and numbers outside 0 to kUserBankSize - 1
        // are refused as well.
        const int iTarget = captured.presetNumber.toInt(&bOk);
        // The connection is checked first, so a disconnected unit reports kStoreDisconnected
        // whatever the slot.
        if (!isConnected()) {
            finishStoreLocked(actions, false, kStoreDisconnected);
        } else if (!bOk || iTarget < 0 || iTarget >= kUserBankSize) {
            finishStoreLocked(actions, false, QStringLiteral("No user slot to store the preset in."));
        } else {
            const Json::Value preset = buildPresetObject(captured);
            m_storeToBankRecord = presetRecord(captured, preset);
            // Wire form: [ssc, 0, banks/user, {N: preset}] with N the zero-based slot; the label
            // shows N + 1.
            Json::Value object(Json::objectValue);
            object[utf8(QString::number(iTarget))] = preset;
            enqueueCallback(message("ssc", QStringLiteral("banks/user"), object),
                            &KVCommunicationManager::onStoreToBankReply,
                            QStringLiteral("Store into user preset %1").arg(iTarget + 1));
            bQueued = true;
        }
    }
    run(actions);
    pumpOutbox(false);
    return bQueued;
}

void KVCommunicationManager::onStoreToBankReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleStoreReply(reply.get(), true);
}

// Builds the library row from a model copy and its preset JSON; index falls back to 0 when
// presetNumber does not parse.
stPresetData KVCommunicationManager::presetRecord(const KVDeviceData &data, const Json::Value &preset)
{
    stPresetData record;
    record.name = data.name;
    record.presetText = KVDeviceData::styledText(preset);
    record.index = data.presetNumber.toInt();
    record.level = data.presetLevel;
    record.factModify = data.factModify;
    record.valid = 1;
    return record;
}

bool KVCommunicationManager::sendPresetToDevice(const Json::Value &preset, int iPresetIndex)
{
    QString strReason;
    // Checked whole against what the unit takes, before anything is sent.
    const bool bValid = KVPresetValidator::check(preset, &strReason) && KVPresetRules::check(preset, &strReason);
    Json::Value wrapper(Json::objectValue);
    {
        QMutexLocker locker(&m_mutex);
        // Checked whole before anything is sent: the unit gets nothing half-usable.
        if (!isConnected() || !bValid) {
            // An invalid preset reports its reason even when no unit is connected; only a valid
            // one reports kNoUnit.
            failLocked(bValid ? kNoUnit : QStringLiteral("The preset cannot be sent: %1").arg(strReason));
            return false;
        }
        // Kept in device form as the fallback onSendPresetReply applies.
        m_lastSentPreset = presetObjectForDevice(preset);
        // A negative index leaves m_strPresetNumber as it was.
        if (iPresetIndex >= 0)
            m_strPresetNumber = QString::number(iPresetIndex);
        wrapper["preset"] = m_lastSentPreset;
        // Should the unit refuse it, the models only it can judge are named.
        QString strWhat = QStringLiteral("Load \"%1\"").arg(QString::fromStdString(preset["name"].asString()));
        const QStringList unknown = KVPresetRules::unknownModels(preset);
        if (!unknown.isEmpty())
            strWhat += QStringLiteral(" (models this editor does not know: %1)").arg(unknown.join(QStringLiteral(", ")));
        // Sent with an empty path: [ssc, 0, "", {preset: ...}].
        enqueueCallback(message("ssc", QString(), wrapper), &KVCommunicationManager::onSendPresetReply, strWhat);
    }
    pumpOutbox(false);
    return true;
}

bool KVCommunicationManager::sendPresetTextToDevice(const QString &strPresetText, int iPresetIndex)
{
    Json::Value preset;
    QString strReason;
    // A parse failure is only recorded, with no message box, unlike loadPresetFromText.
    if (!KVPresetValidator::parse(utf8(strPresetText), preset, &strReason)) {
        QMutexLocker locker(&m_mutex);
        failLocked(QStringLiteral("The preset cannot be sent: %1").arg(strReason));
        return false;
    }
    return sendPresetToDevice(preset, iPresetIndex);
}

void KVCommunicationManager::onSendPresetReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (word(reply.get()) == QLatin1String("ack")) {
            // exchange clears the flag and returns its old value, so offlineChanged fires only
            // when the session really was offline.
            if (self->m_bOffline.exchange(false)) {
                self->m_strOfflineSource.clear();
                actions.push_back([self] { emit self->offlineChanged(false, QString()); });
            }
            self->m_bIsUserPreset = true;
            actions.push_back([self] { emit self->userPresetSelected(true); });
            actions.push_back([self] { emit self->editHistoryReset(); });
            // The preset this answer is for, not one queued behind it.
            const Json::Value &sent = self->m_answeredMessage;
            const Json::Value preset =
                sent.size() > 3 && sent[3].isObject() ? sent[3]["preset"] : self->m_lastSentPreset;
            self->applyPresetLocked(preset, true, actions);
        } else {
            // A nack or time-out only hides the progress dialog; no last error is recorded and the
            // model is unchanged.
            actions.push_back([self] { emit self->hideProgressDialog(false); });
        }
    }
    run(actions);
}

bool KVCommunicationManager::loadPresetFromText(const QString &strText, int iIndex, bool bIsUser)
{
    // A cached row is checked as a preset from the unit is: a bad one changes nothing.
    Json::Value preset;
    QString strReason;
    if (!KVPresetValidator::parse(utf8(strText), preset, &strReason)) {
        // The message box is shown after the lock is released.
        const QString strMessage = kLoadTextFailed + QLatin1Char('\n') + strReason;
        {
            QMutexLocker locker(&m_mutex);
            failLocked(strMessage);
        }
        emit showMessageBox(strMessage);
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        // Set before applyPresetLocked so it works with the new number and user flag.
        m_strPresetNumber = QString::number(iIndex);
        m_bIsUserPreset = bIsUser;
        actions.push_back([this, bIsUser] { emit userPresetSelected(bIsUser); });
        actions.push_back([this] { emit editHistoryReset(); });
        applyPresetLocked(preset, false, actions);
    }
    run(actions);
    return true;
}
