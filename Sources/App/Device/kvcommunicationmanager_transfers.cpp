#include "kvcommunicationmanager_p.h"

#include "kvbackupfile.h"
#include "kvtrace.h"

#include <QFile>
#include <QTextStream>

using namespace KVSession;

// Bulk transfers

void KVCommunicationManager::loadUserPresetNames(int iIndex)
{
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = false;
    }
    if (iIndex == 0)
        emit showProgressDialogForPresetName();
    if (isConnected())
        send(message("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)), &KVCommunicationManager::onPresetNameReply,
             2.0f);
}

void KVCommunicationManager::onPresetNameReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    const bool bHasName = word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isString();
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (!bHasName) {
            // A refusal ends the load as a time-out does; the chain would stall otherwise.
            if (!reply)
                KV_LOG("sendAsyncRequestCallbackForPresets(TIMEOUT)");
            self->m_iNameIndex = 0;
            self->m_bReadyToSend = true;
            actions.push_back([self] { emit self->loadingPresetsFailed(); });
        } else {
            const QString strName = text((*reply)[3]);
            const int iCount = ++self->m_iNameIndex;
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
                                &KVCommunicationManager::onPresetNameReply, 2.0f);
            }
        }
    }
    run(actions);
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
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = false;
        if (!isConnected() || !m_bBulkIdle)
            return;
        m_bBulkIdle = false;
    }
    send(message("rc", QStringLiteral("banks/user/%1").arg(iIndex)), &KVCommunicationManager::onBackupReply, 5.0f);
}

void KVCommunicationManager::onBackupReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    const Json::Value *pPreset = word(reply.get()) == QLatin1String("rcr") ? componentOfReply(reply.get()) : nullptr;
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        bool bWritten = false;
        if (pPreset && pPreset->isObject()) {
            // Each record is appended as it arrives; a record that cannot be written
            // ends the backup rather than leaving a gap in it.
            QFile file(self->m_strBackupFilePath);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                QTextStream stream(&file);
                stream << KVBackupFile::recordText(*pPreset);
                stream.flush();
                bWritten = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
            }
        }
        if (!bWritten) {
            self->m_iBulkIndex = 0;
            self->m_bBulkIdle = true;
            self->m_bReadyToSend = true;
            actions.push_back([self] {
                emit self->updatePresetsUI(QVariant(0), 0, 0);
                emit self->backUpOrRestoreFailed(true);
            });
        } else {
            const int iCount = ++self->m_iBulkIndex;
            const int iPercent = percentOf(iCount);
            self->m_bBulkIdle = true;
            if (iCount < kUserBankSize)
                actions.push_back([self, iCount] { self->backupNext(iCount); });
            actions.push_back([self, iPercent] { emit self->updateBackUpProgressDialog(QString(), iPercent, true); });
            if (iPercent >= 100) {
                self->m_bReadyToSend = true;
                self->m_iBulkIndex = 0;
                actions.push_back([self] { emit self->backUpComplete(); });
            }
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
        emit backUpOrRestoreFailed(false);
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (!isConnected() || !m_bBulkIdle) {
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
    queueSend(actions, message("ssc", QStringLiteral("banks/user"), object), &KVCommunicationManager::onRestoreReply,
              5.0f);
}

void KVCommunicationManager::onRestoreReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (word(reply.get()) != QLatin1String("ack")) {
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
