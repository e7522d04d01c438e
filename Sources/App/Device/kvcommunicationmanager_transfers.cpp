/*
 * Runs the three bulk transfers over the unit connection: reading every user preset name, backing
 * up the user bank to a file, and restoring a backup file into it. Each transfer sends one request
 * at a time, and its reply handler records the result and queues the next step, so progress lives
 * in members guarded by m_mutex: m_iNameIndex or m_iBulkIndex for position, m_iAttempt for
 * retries, m_iTransfer for the transfer that owns the link. A null reply is a time-out, retried
 * through retryLocked until kTransferAttempts is used up. cancelTransfer only sets
 * m_bCancelRequested; each handler checks it at its next reply and ends the transfer through a
 * path that sets m_bReadyToSend again.
 */
#include "kvcommunicationmanager_p.h"

#include "kvbackupfile.h"
#include "kvpresetvalidator.h"
#include "kvtrace.h"
#include "kvtransfertext.h"

#include <QFile>
#include <QTextStream>

using namespace KVSession;

// Bulk transfers

void KVCommunicationManager::loadUserPresetNames(int iIndex)
{
    // Only a load that starts at index 0 opens the progress dialog, emitted before the lock is
    // taken.
    if (iIndex == 0)
        emit showProgressDialogForPresetName();
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (!isConnected()) {
            // Nothing will be sent, so no answer will end the load: end it here.
            m_iNameIndex = 0;
            m_bReadyToSend = true;
            failLocked(kNoUnit);
            actions.push_back([this] { emit loadingPresetsFailed(); });
        } else {
            // Kept false until finishNamesLocked or a failure gives the link back.
            m_bReadyToSend = false;
            m_iNameIndex = iIndex;
            m_iAttempt = 1;
            // Clears any earlier cancel request and outcome, so a stale cancel cannot stop this
            // load.
            beginTransferLocked(NameTransfer);
            // Request [rp, 0, banks/user/i/name] with the name time-out; onPresetNameReply
            // continues the chain.
            enqueueTransferStepLocked(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)),
                      &KVCommunicationManager::onPresetNameReply, kNameTimeout);
        }
    }
    run(actions);
}

void KVCommunicationManager::onPresetNameReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    // Evaluated before locking; the size check runs only when word() found rpr, which needs a
    // non-null reply.
    const bool bHasName = word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isString();
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        const int iIndex = self->m_iNameIndex;
        // Cancel is honoured on a time-out here and after each name that arrives; a name that
        // arrives after cancel is still recorded first.
        if (!reply && self->m_bCancelRequested) {
            self->endTransferLocked(true);
            self->failLocked(KVTransferText::cancelledText(QStringLiteral("Loading user presets"), iIndex, kUserBankSize,
                                                           QStringLiteral("read")));
            self->finishNamesLocked(actions);
        } else if (!reply && self->retryLocked()) {
            self->enqueueTransferStepLocked(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)),
                            &KVCommunicationManager::onPresetNameReply, kNameTimeout);
        } else if (!bHasName) {
            // A refusal ends the load as a time-out does; the chain would stall otherwise.
            if (!reply)
                KV_LOG("sendAsyncRequestCallbackForPresets(TIMEOUT)");
            // This path does not call finishNamesLocked, so no LAST PRES read is queued and
            // loadingPresetsFailed is the only signal.
            self->m_iNameIndex = 0;
            self->m_bReadyToSend = true;
            self->endTransferLocked(false);
            self->failLocked(QStringLiteral("The name of user preset %1 could not be read: %2")
                                          .arg(iIndex + 1)
                                          .arg(failureReason(reply.get())));
            actions.push_back([self] { emit self->loadingPresetsFailed(); });
        } else {
            const QString strName = text((*reply)[3]);
            // m_iNameIndex becomes the count read: the reply for index 0 gives count 1, row 0, and
            // the next request asks for index 1.
            const int iCount = ++self->m_iNameIndex;
            // Each index starts its retries afresh.
            self->m_iAttempt = 1;
            actions.push_back([self, strName, iCount] {
                emit self->insertRowInDbForPreset(strName, iCount - 1);
                emit self->updateProgressDialogForPresetName(percentOf(iCount));
            });
            // The last name ends the load as complete even when a cancel was requested meanwhile.
            if (iCount >= kUserBankSize) {
                self->endTransferLocked(false);
                self->finishNamesLocked(actions);
            } else if (self->m_bCancelRequested) {
                // The names read so far stay: the lists show them, and the next
                // connection reads the whole bank again.
                self->endTransferLocked(true);
                self->failLocked(KVTransferText::cancelledText(QStringLiteral("Loading user presets"), iCount, kUserBankSize,
                                                               QStringLiteral("read")));
                self->finishNamesLocked(actions);
            } else {
                self->enqueueTransferStepLocked(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iCount)),
                                &KVCommunicationManager::onPresetNameReply, kNameTimeout);
            }
        }
    }
    run(actions);
}

// The name load is over (all read, or cancelled with the names read so far).
void KVCommunicationManager::finishNamesLocked(Actions &actions)
{
    // Must run after endTransferLocked, whose bCancelled sets m_bLastCancelled and so decides
    // whether the cancelled signal goes out; strOutcome is the text failLocked just stored.
    m_iNameIndex = 0;
    if (m_bLastCancelled) {
        const QString strOutcome = m_strLastError;
        actions.push_back([this, strOutcome] { emit loadingPresetsCancelled(strOutcome); });
    }
    actions.push_back([this] { emit updateUserPresetTreeAfterSync(); });
    // The load gives the link back; the loaded preset is read first.
    m_bReadyToSend = true;
    // pumpOutbox then runs as an action, after the lock is released.
    enqueueNextLocked(message("rp", QStringLiteral("system/LAST PRES")), &KVCommunicationManager::onGenericReply);
    actions.push_back([this] { pumpOutbox(false); });
}

void KVCommunicationManager::beginTransferLocked(int iTransfer)
{
    // Clears the cancel request and the last outcome at the start of each transfer.
    m_iTransfer = iTransfer;
    m_bCancelRequested = false;
    m_bLastCancelled = false;
}

void KVCommunicationManager::endTransferLocked(bool bCancelled)
{
    m_iTransfer = NoTransfer;
    m_bCancelRequested = false;
    // Kept for lastTransferCancelled and finishNamesLocked after the transfer is over.
    m_bLastCancelled = bCancelled;
}

bool KVCommunicationManager::cancelTransfer()
{
    QMutexLocker locker(&m_mutex);
    // False with nothing to cancel; otherwise the request takes effect at the transfer's next
    // reply, not at once.
    if (m_iTransfer == NoTransfer)
        return false;
    KV_LOG("transfer %d: cancel requested", m_iTransfer);
    m_bCancelRequested = true;
    return true;
}

bool KVCommunicationManager::lastTransferCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_bLastCancelled;
}

// A lost frame must not end a bulk transfer: its reads and slot writes may be sent again.
bool KVCommunicationManager::retryLocked()
{
    // m_iAttempt starts at 1 for each step, so a step is sent kTransferAttempts times in all
    // before this gives false.
    if (m_iAttempt >= kTransferAttempts)
        return false;
    ++m_iAttempt;
    KV_LOG("request timed out; attempt %d of %d", m_iAttempt, kTransferAttempts);
    return true;
}

void KVCommunicationManager::failLocked(const QString &strReason)
{
    KV_LOG("failed: %s", qPrintable(strReason));
    // Only logs and records the reason for lastError(); signalling the user is left to the caller.
    m_strLastError = strReason;
}

QString KVCommunicationManager::lastError() const
{
    QMutexLocker locker(&m_mutex);
    return m_strLastError;
}

void KVCommunicationManager::setBackupFilePath(const QString &strPath)
{
    QMutexLocker locker(&m_mutex);
    m_strBackupFilePath = strPath;
}

void KVCommunicationManager::resetBackupIndex()
{
    QMutexLocker locker(&m_mutex);
    m_iBulkIndex = 0;
}

void KVCommunicationManager::backupNext(int iIndex)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        // False while a request is outstanding or the file is still to be written; the call is
        // then dropped without a signal.
        if (!m_bBulkIdle)
            return; // a transfer owns the connection; it ends on its own
        if (iIndex == 0 && m_iTransfer == NameTransfer) {
            // Both would take turns on the connection and end each other; the name
            // load keeps its state.
            failLocked(kNamesLoading);
            locker.unlock();
            emit backUpOrRestoreFailed(true);
            return;
        }
        QString strReason;
        // Connection first; for slot 0 the transfer is then begun and the file checked.
        if (!isConnected()) {
            strReason = kNoUnit;
        } else if (iIndex == 0) {
            beginTransferLocked(BackupTransfer);
            // Refused before the transfer rather than after it: the file must be writable.
            QFile file(m_strBackupFilePath);
            // Truncate empties any earlier backup now, and writeBackupFile later appends every
            // record to the emptied file; the QFile closes at the end of this block.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                strReason = QStringLiteral("Cannot write the backup file %1: %2").arg(m_strBackupFilePath, file.errorString());
            m_backupTexts.clear();
        }
        if (!strReason.isEmpty()) {
            // endBackupLocked also ends a transfer that was just begun.
            endBackupLocked(actions, strReason);
        } else {
            m_bReadyToSend = false;
            // m_bBulkIdle stays false until the reply is handled, so another backupNext in the
            // meantime does nothing.
            m_bBulkIdle = false;
            m_iAttempt = 1;
            // Request [rc, 0, banks/user/i]; the answer is expected as rcr with the preset as the
            // single member of element 3.
            enqueueTransferStepLocked(actions, message("rc", QStringLiteral("banks/user/%1").arg(iIndex)),
                      &KVCommunicationManager::onBackupReply, kBulkTimeout);
        }
    }
    run(actions);
}

void KVCommunicationManager::endBackupLocked(Actions &actions, const QString &strReason, bool bCancelled)
{
    endTransferLocked(bCancelled);
    failLocked(strReason);
    m_iBulkIndex = 0;
    m_bBulkIdle = true;
    m_bReadyToSend = true;
    m_backupTexts.clear();
    actions.push_back([this] {
        emit updatePresetsUI(QVariant(0), 0, 0);
        emit backUpOrRestoreFailed(true);
    });
}

void KVCommunicationManager::onBackupReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    // Read and validated before the lock is taken.
    const Json::Value *pPreset = word(reply.get()) == QLatin1String("rcr") ? componentOfReply(reply.get()) : nullptr;
    QString strInvalid;
    const bool bUsable = pPreset && KVPresetValidator::check(*pPreset, &strInvalid);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        const int iIndex = self->m_iBulkIndex;
        // The cancelled text counts iIndex records read, the one that timed out excluded.
        if (!reply && self->m_bCancelRequested) {
            self->endBackupLocked(actions, KVTransferText::cancelledText(QStringLiteral("Backup"), iIndex, kUserBankSize,
                                                                         QStringLiteral("read")), true);
        } else if (!reply && self->retryLocked()) {
            self->enqueueTransferStepLocked(actions, message("rc", QStringLiteral("banks/user/%1").arg(iIndex)),
                            &KVCommunicationManager::onBackupReply, kBulkTimeout);
        } else if (!bUsable) {
            // A record missing from the file is a backup that cannot be restored: stop.
            self->endBackupLocked(actions, pPreset ? QStringLiteral("The unit sent user preset %1 in a form that "
                                                                    "cannot be kept: %2")
                                                         .arg(iIndex + 1)
                                                         .arg(strInvalid)
                                                   : QStringLiteral("User preset %1 could not be read: %2")
                                                         .arg(iIndex + 1)
                                                         .arg(failureReason(reply.get())));
        } else {
            // The text is kept in memory and written once, on the manager's own thread,
            // so the file is not written under the channel or session lock.
            self->m_backupTexts.append(KVBackupFile::recordText(*pPreset));
            // m_iBulkIndex becomes the count of records kept.
            const int iCount = ++self->m_iBulkIndex;
            // Idle again so the chained backupNext passes its guard.
            self->m_bBulkIdle = true;
            if (iCount < kUserBankSize && self->m_bCancelRequested) {
                // Nothing was written yet: the records read so far are dropped with the rest.
                self->endBackupLocked(actions, KVTransferText::cancelledText(QStringLiteral("Backup"), iCount, kUserBankSize,
                                                                             QStringLiteral("read")), true);
            } else if (iCount < kUserBankSize) {
                const int iPercent = percentOf(iCount);
                // The next step runs through backupNext after the lock is released, with iCount as
                // the next slot.
                actions.push_back([self, iCount] { self->backupNext(iCount); });
                actions.push_back(
                    [self, iPercent] { emit self->updateBackUpProgressDialog(QString(), iPercent, true); });
            } else {
                self->m_bBulkIdle = false; // still ours until the file is written
                actions.push_back([self] {
                    // Queued to self's thread, so the write runs later from its event loop, once
                    // this handler has returned.
                    QMetaObject::invokeMethod(self, [self] { self->writeBackupFile(); }, Qt::QueuedConnection);
                });
            }
        }
    }
    run(actions);
}

void KVCommunicationManager::writeBackupFile()
{
    QString strPath;
    QStringList texts;
    {
        QMutexLocker locker(&m_mutex);
        if (m_bCancelRequested) {
            // Cancelled after the last record but before the write: nothing is written.
            Actions actions;
            endBackupLocked(actions, KVTransferText::cancelledText(QStringLiteral("Backup"), m_iBulkIndex, kUserBankSize,
                                                                   QStringLiteral("read")), true);
            locker.unlock();
            run(actions);
            return;
        }
        strPath = m_strBackupFilePath;
        // Copied under the lock so the write below runs without it.
        texts = m_backupTexts;
    }
    QFile file(strPath);
    // Append, since backupNext already truncated the file at slot 0.
    bool bWritten = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (bWritten) {
        QTextStream stream(&file);
        for (const QString &strText : texts)
            stream << strText;
        stream.flush();
        // Both stream and file are checked, so a failure while writing counts, not only one on
        // open.
        bWritten = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (!bWritten) {
            // endBackupLocked drops the kept texts, so after a failed write the backup must start
            // again from slot 0.
            endBackupLocked(actions, QStringLiteral("Cannot write the backup file %1: %2").arg(strPath, file.errorString()));
        } else {
            endTransferLocked(false);
            m_backupTexts.clear();
            m_iBulkIndex = 0;
            m_bBulkIdle = true;
            m_bReadyToSend = true;
            actions.push_back([this] {
                emit updateBackUpProgressDialog(QString(), 100, true);
                emit backUpComplete();
            });
        }
    }
    run(actions);
}

bool KVCommunicationManager::restore(const QString &strPath)
{
    QList<Json::Value> records;
    QString strError;
    // The file is read and checked before the lock; a file that fails here never reaches the unit.
    if (!KVBackupFile::read(strPath, records, strError)) {
        KV_LOG("restore refused: %s", qPrintable(strError));
        {
            QMutexLocker locker(&m_mutex);
            // Set directly rather than through failLocked, with its own log line.
            m_strLastError = strError;
        }
        emit backUpOrRestoreFailed(false);
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        // Busy means a request outstanding (m_bBulkIdle false) or any transfer owning the link.
        if (!isConnected() || !m_bBulkIdle || m_iTransfer != NoTransfer) {
            // Reason by priority: no connection, then a running name load, then any other
            // transfer.
            failLocked(!isConnected() ? kNoUnit : m_iTransfer == NameTransfer ? kNamesLoading : kTransferRunning);
            locker.unlock();
            emit backUpOrRestoreFailed(false);
            return false;
        }
        beginTransferLocked(RestoreTransfer);
        // Slot i of the bank gets record i of the file.
        m_restoreRecords = records;
        m_iBulkIndex = 0;
        m_bBulkIdle = false;
        m_bReadyToSend = false;
        restoreStepLocked(actions);
    }
    run(actions);
    return true;
}

void KVCommunicationManager::restoreStepLocked(Actions &actions)
{
    // Fills m_restoreData for the current slot so the ack can pass it to the library.
    const Json::Value &preset = m_restoreRecords.at(m_iBulkIndex);
    m_restoreData.name.clear();
    m_restoreData.presetText.clear();
    m_restoreData.valid = 1;
    m_restoreData.index = m_iBulkIndex;
    m_restoreData.name = text(preset["name"]);
    // A missing or non-int FACTMODIFY or PRS LEVL is stored as -1.
    m_restoreData.factModify = intMember(preset, "FACTMODIFY", -1);
    m_restoreData.level = intMember(preset, "PRS LEVL", -1);
    m_restoreData.presetText = KVDeviceData::styledText(preset);
    Json::Value object(Json::objectValue);
    object[utf8(QString::number(m_iBulkIndex))] = preset;
    // onRestoreReply's retry branch saves this counter before calling here and puts it back after.
    m_iAttempt = 1;
    // Wire form: [ssc, 0, banks/user, {i: preset}] with i the zero-based slot.
    enqueueTransferStepLocked(actions, message("ssc", QStringLiteral("banks/user"), object), &KVCommunicationManager::onRestoreReply,
              kBulkTimeout);
}

void KVCommunicationManager::onRestoreReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (!reply && self->m_bCancelRequested) {
            // The unit did not confirm the write on its way: it may or may not have taken it.
            const int iSlot = self->m_iBulkIndex;
            self->endRestoreLocked(actions,
                                   KVTransferText::cancelledText(QStringLiteral("Restore"), iSlot, self->m_restoreRecords.size(),
                                                                 QStringLiteral("written"))
                                       + QStringLiteral(" The unit did not answer for preset %1, so it may have "
                                                        "been written after all.")
                                             .arg(iSlot + 1),
                                   true);
        } else if (!reply && self->retryLocked()) {
            // restoreStepLocked sets m_iAttempt to 1, so the count is saved and put back;
            // otherwise the retries would never run out.
            const int iAttempt = self->m_iAttempt;
            self->restoreStepLocked(actions);
            self->m_iAttempt = iAttempt;
        } else if (word(reply.get()) != QLatin1String("ack")) {
            // Example: a nack at iSlot 4 reports that user preset 5 was not written and user
            // presets 1 to 4 were already restored.
            const int iSlot = self->m_iBulkIndex;
            self->endRestoreLocked(actions,
                                   iSlot == 0 ? QStringLiteral("User preset 1 was not written (%1); the user bank is "
                                                               "unchanged.")
                                                    .arg(failureReason(reply.get()))
                                              : QStringLiteral("User preset %1 was not written (%2); user presets 1 "
                                                               "to %3 were already restored.")
                                                    .arg(iSlot + 1)
                                                    .arg(failureReason(reply.get()))
                                                    .arg(iSlot),
                                   false);
        } else {
            // Copied for the lambda because the next restoreStepLocked overwrites m_restoreData.
            const stPresetData record = self->m_restoreData;
            actions.push_back([self, record] { emit self->updateDbAfterRestorePreset(record); });
            const int iCount = ++self->m_iBulkIndex;
            const int iPercent = percentOf(iCount);
            actions.push_back(
                [self, iPercent] { emit self->updateRestoreProgressDialog(QString(), iPercent, false); });
            // The total is the number of records in the file, not kUserBankSize.
            if (iCount >= self->m_restoreRecords.size()) {
                self->endTransferLocked(false);
                self->m_iBulkIndex = 0;
                self->m_bBulkIdle = true;
                self->m_bReadyToSend = true;
                self->m_restoreRecords.clear();
                actions.push_back([self] { emit self->updatePresetsUI(QVariant(0), 0, 0); });
                // Show the restored version of a loaded user preset.
                if (self->m_bIsUserPreset && !self->m_strPresetNumber.isEmpty()) {
                    const int iNumber = self->m_strPresetNumber.toInt();
                    // selectPreset runs after the lock is released, as an action.
                    actions.push_back([self, iNumber] { self->selectPreset(iNumber, true); });
                }
            } else if (self->m_bCancelRequested) {
                self->endRestoreLocked(actions,
                                       KVTransferText::cancelledText(QStringLiteral("Restore"), iCount, self->m_restoreRecords.size(),
                                                                     QStringLiteral("written")),
                                       true);
            } else {
                self->restoreStepLocked(actions);
            }
        }
    }
    run(actions);
}

// A restore that stopped before the end: the slots before m_iBulkIndex hold the file's
// presets, the rest their earlier ones. Failure and cancel end alike, so that whoever
// offers to undo a partial restore sees one path.
void KVCommunicationManager::endRestoreLocked(Actions &actions, const QString &strReason, bool bCancelled)
{
    endTransferLocked(bCancelled);
    failLocked(strReason);
    m_iBulkIndex = 0;
    m_bBulkIdle = true;
    m_bReadyToSend = true;
    m_restoreRecords.clear();
    // false tells backUpOrRestoreFailed this was a restore; endBackupLocked passes true.
    actions.push_back([this] {
        emit updatePresetsUI(QVariant(0), 0, 0);
        emit backUpOrRestoreFailed(false);
    });
}
