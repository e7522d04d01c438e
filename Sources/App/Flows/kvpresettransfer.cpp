#include "kvpresettransfer.h"

#include "kvbackupfile.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvpresetfile.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <memory>

KVPresetTransfer::KVPresetTransfer(KVCommunicationManager *pManager, KVDatabaseManager *pDatabase, QObject *parent)
    : QObject(parent), m_pManager(pManager), m_pDatabase(pDatabase)
{
    connect(m_pManager, &KVCommunicationManager::updateBackUpProgressDialog, this,
            &KVPresetTransfer::onBackupProgress, Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::updateRestoreProgressDialog, this,
            &KVPresetTransfer::onRestoreProgress, Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::updateDbAfterRestorePreset, this,
            &KVPresetTransfer::onUpdateDbAfterRestorePreset, Qt::UniqueConnection);
    // The session ends every load of the edit buffer so, the unit's answer or its time-out.
    connect(m_pManager, &KVCommunicationManager::hideProgressDialog, this, &KVPresetTransfer::onLoadEnded);
    connect(m_pManager, &KVCommunicationManager::backUpOrRestoreFailed, this,
            &KVPresetTransfer::onBackUpOrRestoreFailed, Qt::UniqueConnection);
}

void KVPresetTransfer::afterNameLoad(QObject *pContext, std::function<void()> fnThen)
{
    // Connected before the check, so that a load ending in between is not missed; the
    // flag makes sure fnThen runs once whichever way comes first.
    auto pDone = std::make_shared<bool>(false);
    auto pConnections = std::make_shared<QList<QMetaObject::Connection>>();
    auto fnOnce = [pDone, pConnections, fnThen] {
        if (*pDone)
            return;
        *pDone = true;
        for (const QMetaObject::Connection &connection : qAsConst(*pConnections))
            QObject::disconnect(connection);
        fnThen();
    };
    // Every name load ends with one of the first two (a cancelled one with the first);
    // a unit that goes ends it too, and what follows reports the missing unit.
    *pConnections << connect(m_pManager, &KVCommunicationManager::updateUserPresetTreeAfterSync, pContext, fnOnce)
                  << connect(m_pManager, &KVCommunicationManager::loadingPresetsFailed, pContext, fnOnce);
    if (KVSerialCommunicationThread *pSerial = KVSerialCommunicationThread::instance())
        *pConnections << connect(pSerial, &KVSerialCommunicationThread::deviceRemoved, pContext, fnOnce);
    if (!m_pManager->isLoadingNames())
        fnOnce();
}

bool KVPresetTransfer::startBackup(const QString &strChosenPath, QString *pError)
{
    // The session sends nothing without a unit or while another transfer owns it, and
    // would not say so: refuse here instead of waiting for nothing.
    const bool bBusy = isRunning() || !m_pManager->isBulkIdle();
    if (bBusy || !KVSerialCommunicationThread::isDeviceConnected()) {
        if (pError)
            *pError = bBusy ? QStringLiteral("another transfer with the unit is still running")
                            : QStringLiteral("no unit connected");
        return false;
    }
    if (!m_staging.begin(strChosenPath, pError)) {
        m_staging.discard();
        return false;
    }
    // The backup ends by replacing the chosen file: a folder that cannot take it is
    // refused now, not after the whole bank has been read.
    const QString strFolder = QFileInfo(m_staging.finalPath()).absolutePath();
    QTemporaryFile probe(strFolder + QStringLiteral("/.kv740b-XXXXXX"));
    if (!probe.open()) {
        if (pError)
            *pError = QStringLiteral("cannot write into %1: %2").arg(QDir::toNativeSeparators(strFolder), probe.errorString());
        m_staging.discard();
        return false;
    }
    m_eState = BackingUp;
    m_pManager->setBackupFilePath(m_staging.stagingPath());
    m_pManager->resetBackupIndex();
    m_pManager->backupNext(0);
    return true;
}

void KVPresetTransfer::onBackupProgress(QString strText, int iPercent, bool bIsBackUp)
{
    if (m_eState != BackingUp)
        return;
    emit backupProgress(iPercent);
    if (iPercent < 100)
        return;
    m_eState = Idle;
    // Only a staging file with every preset may replace the chosen file.
    QList<Json::Value> records;
    QString strError;
    if (!KVBackupFile::read(m_staging.stagingPath(), records, strError) || !m_staging.complete(&strError)) {
        KV_LOG_WARNING("Backup not kept: %s", qPrintable(strError));
        m_staging.discard();
        emit backupFailed(withReason(backupFailedMessage()));
        return;
    }
    emit backupFinished(m_staging.finalPath());
}

bool KVPresetTransfer::startRestore(const QString &strPath)
{
    if (isRunning())
        return false;
    // Checked here in full so that a refused file leaves the cache as it is.
    QList<Json::Value> records;
    QString strError;
    bool bUsable = KVBackupFile::read(strPath, records, strError);
    for (int i = 0; bUsable && i < records.size(); ++i) {
        bUsable = KVPresetFile::isPresetObject(records.at(i));
        if (!bUsable)
            strError = QStringLiteral("record %1 is no preset").arg(i + 1);
    }
    if (bUsable) {
        m_eState = CheckingRestore;
        m_iRestored = 0;
        bUsable = m_pManager->restore(strPath);
    }
    if (!bUsable) {
        KV_LOG_WARNING("Restore refused: %s", qPrintable(strError));
        m_eState = Idle;
        emit restoreFailed(restoreFailedMessage());
        return false;
    }
    m_eState = Restoring;
    // The replies are queued to this thread, so none is stored before this delete.
    if (!m_pDatabase->deletePresetsOfType(PresetTypeUser))
        KV_LOG_WARNING("Restore continues with the old user rows cached");
    return true;
}

void KVPresetTransfer::onUpdateDbAfterRestorePreset(stPresetData preset)
{
    if (m_eState != Restoring)
        return;
    m_iRestored = preset.index + 1;
    m_pDatabase->insertPreset(preset.name, preset.presetText, PresetTypeUser, preset.factModify, preset.level,
                              preset.index);
}

void KVPresetTransfer::onRestoreProgress(QString strText, int iPercent, bool bIsBackUp)
{
    if (m_eState != Restoring)
        return;
    emit restoreProgress(iPercent);
    if (iPercent >= 100) {
        m_eState = Idle;
        emit restoreFinished();
    }
}

void KVPresetTransfer::onBackUpOrRestoreFailed(bool bIsBackUp)
{
    const bool bCancelled = m_pManager->lastTransferCancelled();
    if (bIsBackUp && m_eState == BackingUp) {
        m_eState = Idle;
        const bool bHadFile = QFileInfo::exists(m_staging.finalPath());
        m_staging.discard();
        if (!bCancelled) {
            emit backupFailed(withReason(backupFailedMessage()));
            return;
        }
        const QString strFile = QFileInfo(m_staging.finalPath()).fileName();
        emit backupCancelled(m_pManager->lastError() + QLatin1Char(' ')
                             + (bHadFile ? QStringLiteral("No backup file was written; %1 is unchanged.").arg(strFile)
                                         : QStringLiteral("No backup file was written.")));
    } else if (!bIsBackUp && m_eState == Restoring) {
        // Part of the bank is already rewritten on the unit: the cached names no longer
        // hold. They are read again, so that cache and lists match the unit.
        m_eState = Idle;
        m_pDatabase->deletePresetsOfType(PresetTypeUser);
        if (bCancelled)
            emit restoreCancelled(m_pManager->lastError());
        else
            emit restoreFailed(withReason(restoreFailedMessage()));
        if (KVSerialCommunicationThread::isDeviceConnected())
            m_pManager->loadUserPresetNames(0);
    }
    // A refusal while the file is being checked is reported by startRestore.
}

QString KVPresetTransfer::withReason(const QString &strMessage) const
{
    const QString strReason = m_pManager->lastError();
    return strReason.isEmpty() ? strMessage : strMessage + QLatin1Char('\n') + strReason;
}

bool KVPresetTransfer::exportPreset(const QString &strPath, QString *pError)
{
    return KVPresetFile::write(strPath, m_pManager->buildPresetObject(), pError);
}

bool KVPresetTransfer::importPreset(const QString &strPath, QString *pReason)
{
    QString strReason;
    Json::Value preset;
    const KVPresetFile::ReadResult eRead = KVPresetFile::readPreset(strPath, preset, &strReason);
    if (eRead != KVPresetFile::Read) {
        if (pReason)
            *pReason = KVPresetFile::importFailedMessage(
                strReason.isEmpty() ? QStringLiteral("The file cannot be read.") : strReason);
        return false;
    }
    // The session checks what the unit takes (models, ranges, slots) and says why not.
    m_bImporting = true;
    if (!m_pManager->sendPresetToDevice(preset)) {
        m_bImporting = false;
        if (pReason)
            *pReason = KVPresetFile::importFailedMessage(m_pManager->lastError());
        return false;
    }
    return true;
}

void KVPresetTransfer::onLoadEnded(bool bLoaded)
{
    if (!m_bImporting)
        return;
    m_bImporting = false;
    emit importEnded(bLoaded, bLoaded ? QString() : KVPresetFile::importFailedMessage(m_pManager->lastError()));
}
