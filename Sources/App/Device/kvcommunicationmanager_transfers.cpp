#include "kvcommunicationmanager_p.h"

#include "kvbackupfile.h"
#include "kvpresetvalidator.h"
#include "kvtrace.h"

#include <QFile>
#include <QTextStream>

using namespace KVSession;

// Bulk transfers

void KVCommunicationManager::loadUserPresetNames(int iIndex)
{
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
            m_bReadyToSend = false;
            m_iNameIndex = iIndex;
            m_iAttempt = 1;
            queueSend(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)),
                      &KVCommunicationManager::onPresetNameReply, kNameTimeout);
        }
    }
    run(actions);
}

void KVCommunicationManager::onPresetNameReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    const bool bHasName = word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isString();
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        const int iIndex = self->m_iNameIndex;
        if (!reply && self->retryLocked()) {
            self->queueSend(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)),
                            &KVCommunicationManager::onPresetNameReply, kNameTimeout);
        } else if (!bHasName) {
            // A refusal ends the load as a time-out does; the chain would stall otherwise.
            if (!reply)
                KV_LOG("sendAsyncRequestCallbackForPresets(TIMEOUT)");
            self->m_iNameIndex = 0;
            self->m_bReadyToSend = true;
            self->failLocked(QStringLiteral("The name of user preset %1 could not be read: %2")
                                          .arg(iIndex + 1)
                                          .arg(failureReason(reply.get())));
            actions.push_back([self] { emit self->loadingPresetsFailed(); });
        } else {
            const QString strName = text((*reply)[3]);
            const int iCount = ++self->m_iNameIndex;
            self->m_iAttempt = 1;
            actions.push_back([self, strName, iCount] {
                emit self->insertRowInDbForPreset(strName, iCount - 1);
                emit self->updateProgressDialogForPresetName(percentOf(iCount));
            });
            if (iCount >= kUserBankSize) {
                self->m_iNameIndex = 0;
                actions.push_back([self] { emit self->updateUserPresetTreeAfterSync(); });
                self->queueSend(actions, message("rp", QStringLiteral("system/LAST PRES")),
                                &KVCommunicationManager::onGenericReply, kQueuedTimeout);
            } else {
                self->queueSend(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iCount)),
                                &KVCommunicationManager::onPresetNameReply, kNameTimeout);
            }
        }
    }
    run(actions);
}

// A lost frame must not end a bulk transfer: its reads and slot writes may be sent again.
bool KVCommunicationManager::retryLocked()
{
    if (m_iAttempt >= kTransferAttempts)
        return false;
    ++m_iAttempt;
    KV_LOG("request timed out; attempt %d of %d", m_iAttempt, kTransferAttempts);
    return true;
}

void KVCommunicationManager::failLocked(const QString &strReason)
{
    KV_LOG("failed: %s", qPrintable(strReason));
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
        if (!m_bBulkIdle)
            return; // a transfer owns the connection; it ends on its own
        QString strReason;
        if (!isConnected()) {
            strReason = kNoUnit;
        } else if (iIndex == 0) {
            // Refused before the transfer rather than after it: the file must be writable.
            QFile file(m_strBackupFilePath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                strReason = QStringLiteral("Cannot write the backup file %1: %2").arg(m_strBackupFilePath, file.errorString());
            m_backupTexts.clear();
        }
        if (!strReason.isEmpty()) {
            endBackupLocked(actions, strReason);
        } else {
            m_bReadyToSend = false;
            m_bBulkIdle = false;
            m_iAttempt = 1;
            queueSend(actions, message("rc", QStringLiteral("banks/user/%1").arg(iIndex)),
                      &KVCommunicationManager::onBackupReply, kBulkTimeout);
        }
    }
    run(actions);
}

void KVCommunicationManager::endBackupLocked(Actions &actions, const QString &strReason)
{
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
    const Json::Value *pPreset = word(reply.get()) == QLatin1String("rcr") ? componentOfReply(reply.get()) : nullptr;
    QString strInvalid;
    const bool bUsable = pPreset && KVPresetValidator::check(*pPreset, &strInvalid);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        const int iIndex = self->m_iBulkIndex;
        if (!reply && self->retryLocked()) {
            self->queueSend(actions, message("rc", QStringLiteral("banks/user/%1").arg(iIndex)),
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
            const int iCount = ++self->m_iBulkIndex;
            self->m_bBulkIdle = true;
            if (iCount < kUserBankSize) {
                const int iPercent = percentOf(iCount);
                actions.push_back([self, iCount] { self->backupNext(iCount); });
                actions.push_back(
                    [self, iPercent] { emit self->updateBackUpProgressDialog(QString(), iPercent, true); });
            } else {
                self->m_bBulkIdle = false; // still ours until the file is written
                actions.push_back([self] {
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
        strPath = m_strBackupFilePath;
        texts = m_backupTexts;
    }
    QFile file(strPath);
    bool bWritten = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (bWritten) {
        QTextStream stream(&file);
        for (const QString &strText : texts)
            stream << strText;
        stream.flush();
        bWritten = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (!bWritten) {
            endBackupLocked(actions, QStringLiteral("Cannot write the backup file %1: %2").arg(strPath, file.errorString()));
        } else {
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
    if (!KVBackupFile::read(strPath, records, strError)) {
        KV_LOG("restore refused: %s", qPrintable(strError));
        {
            QMutexLocker locker(&m_mutex);
            m_strLastError = strError;
        }
        emit backUpOrRestoreFailed(false);
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (!isConnected() || !m_bBulkIdle) {
            failLocked(isConnected() ? QStringLiteral("A backup or restore is already running.") : kNoUnit);
            locker.unlock();
            emit backUpOrRestoreFailed(false);
            return false;
        }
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
    const Json::Value &preset = m_restoreRecords.at(m_iBulkIndex);
    m_restoreData.name.clear();
    m_restoreData.presetText.clear();
    m_restoreData.valid = 1;
    m_restoreData.index = m_iBulkIndex;
    m_restoreData.name = text(preset["name"]);
    m_restoreData.factModify = intMember(preset, "FACTMODIFY", -1);
    m_restoreData.level = intMember(preset, "PRS LEVL", -1);
    m_restoreData.presetText = KVDeviceData::styledText(preset);
    Json::Value object(Json::objectValue);
    object[utf8(QString::number(m_iBulkIndex))] = preset;
    m_iAttempt = 1;
    queueSend(actions, message("ssc", QStringLiteral("banks/user"), object), &KVCommunicationManager::onRestoreReply,
              kBulkTimeout);
}

void KVCommunicationManager::onRestoreReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (!reply && self->retryLocked()) {
            const int iAttempt = self->m_iAttempt;
            self->restoreStepLocked(actions);
            self->m_iAttempt = iAttempt;
        } else if (word(reply.get()) != QLatin1String("ack")) {
            const int iSlot = self->m_iBulkIndex;
            self->failLocked(iSlot == 0 ? QStringLiteral("User preset 1 was not written (%1); the user bank is unchanged.")
                                              .arg(failureReason(reply.get()))
                                        : QStringLiteral("User preset %1 was not written (%2); user presets 1 to %3 "
                                                         "were already restored.")
                                              .arg(iSlot + 1)
                                              .arg(failureReason(reply.get()))
                                              .arg(iSlot));
            self->m_iBulkIndex = 0;
            self->m_bBulkIdle = true;
            self->m_bReadyToSend = true;
            self->m_restoreRecords.clear();
            actions.push_back([self] {
                emit self->updatePresetsUI(QVariant(0), 0, 0);
                emit self->backUpOrRestoreFailed(false);
            });
        } else {
            const stPresetData record = self->m_restoreData;
            actions.push_back([self, record] { emit self->updateDbAfterRestorePreset(record); });
            const int iCount = ++self->m_iBulkIndex;
            const int iPercent = percentOf(iCount);
            actions.push_back(
                [self, iPercent] { emit self->updateRestoreProgressDialog(QString(), iPercent, false); });
            if (iCount >= self->m_restoreRecords.size()) {
                self->m_iBulkIndex = 0;
                self->m_bBulkIdle = true;
                self->m_bReadyToSend = true;
                self->m_restoreRecords.clear();
                actions.push_back([self] { emit self->updatePresetsUI(QVariant(0), 0, 0); });
                // Show the restored version of a loaded user preset.
                if (self->m_bIsUserPreset && !self->m_strPresetNumber.isEmpty()) {
                    const int iNumber = self->m_strPresetNumber.toInt();
                    actions.push_back([self, iNumber] { self->selectPreset(iNumber, true); });
                }
            } else {
                self->restoreStepLocked(actions);
            }
        }
    }
    run(actions);
}
