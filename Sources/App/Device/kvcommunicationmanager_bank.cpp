/*
 * Reads and writes single user-bank slots on the unit through the outbox, matching each reply to
 * its request through a first-in, first-out queue. The request methods check the slot range and
 * the connection, then, under m_mutex, append the slot (and, for writes, the preset name) to
 * m_bankReads or m_bankWrites and enqueue the message with its reply callback. The outbox is
 * pumped after the lock is released. Each callback takes the oldest pending entry and emits
 * userPresetRead or userPresetWritten.
 */
#include "kvcommunicationmanager_p.h"

#include "kvpresetvalidator.h"

using namespace KVSession;

// One user slot read or written as the unit stores it, without touching the edit buffer:
// the library renames and copies presets that are not loaded this way.

bool KVCommunicationManager::readUserPreset(int iSlot)
{
    // Valid slots run from 0 to kUserBankSize - 1; a bad slot or no connection returns false with
    // nothing queued.
    if (iSlot < 0 || iSlot >= kUserBankSize)
        return false;
    if (!isConnected())
        return false;
    {
        QMutexLocker locker(&m_mutex);
        // Appending and enqueueing under one lock keeps the pending list in the same order as the
        // requests.
        m_bankReads.append(iSlot);
        enqueueCallback(message("rc", QStringLiteral("banks/user/%1").arg(iSlot)),
                        &KVCommunicationManager::onUserPresetReadReply);
    }
    pumpOutbox(false);
    return true;
}

void KVCommunicationManager::onUserPresetReadReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    // Stays -1 when no read is pending, and the signal then carries slot -1.
    int iSlot = -1;
    {
        QMutexLocker locker(&self->m_mutex);
        // The outbox sends one request at a time: answers come in the order asked.
        if (!self->m_bankReads.isEmpty())
            iSlot = self->m_bankReads.takeFirst();
    }
    // Success needs an "rcr" reply whose component passes the validator; anything else emits false
    // with empty text.
    const Json::Value *pPreset = word(reply.get()) == QLatin1String("rcr") ? componentOfReply(reply.get()) : nullptr;
    const bool bOk = pPreset && KVPresetValidator::check(*pPreset);
    emit self->userPresetRead(iSlot, bOk, bOk ? KVDeviceData::styledText(*pPreset) : QString());
}

bool KVCommunicationManager::writeUserPreset(int iSlot, const Json::Value &preset)
{
    if (iSlot < 0 || iSlot >= kUserBankSize || !KVPresetValidator::check(preset))
        return false;
    if (!isConnected())
        return false;
    Json::Value object(Json::objectValue);
    // The device form is keyed by the slot as text, so slot 3 sends {"3": preset} to banks/user.
    object[utf8(QString::number(iSlot))] = presetObjectForDevice(preset);
    {
        QMutexLocker locker(&m_mutex);
        m_bankWrites.append(qMakePair(iSlot, text(preset["name"])));
        enqueueCallback(message("ssc", QStringLiteral("banks/user"), object),
                        &KVCommunicationManager::onUserPresetWrittenReply);
    }
    pumpOutbox(false);
    return true;
}

void KVCommunicationManager::onUserPresetWrittenReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    QPair<int, QString> written(-1, QString());
    {
        QMutexLocker locker(&self->m_mutex);
        if (!self->m_bankWrites.isEmpty())
            written = self->m_bankWrites.takeFirst();
    }
    // Only an "ack" counts as success; with no pending write the signal carries -1 and an empty
    // name.
    emit self->userPresetWritten(written.first, word(reply.get()) == QLatin1String("ack"), written.second);
}
