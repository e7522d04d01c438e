#include "kvbankreader.h"

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"

KVBankReader::KVBankReader(KVCommunicationManager *pManager, QObject *parent)
    : QObject(parent), m_transfer(pManager, KVDatabaseManager::instance())
{
    connect(&m_transfer, &KVPresetTransfer::backupProgress, this, &KVBankReader::progress);
    connect(&m_transfer, &KVPresetTransfer::backupFinished, this, [this](QString strPath) {
        m_bRunning = false;
        emit finished(strPath);
    });
    // The transfer's text is its fixed first line, then the reason.
    connect(&m_transfer, &KVPresetTransfer::backupFailed, this,
            [this](QString strMessage) { fail(strMessage.section(QLatin1Char('\n'), 1).trimmed()); });
    // A backup the session ended without the transfer's failure report (stopped by the
    // user) must still end this one, or its caller would wait for ever.
    connect(pManager, &KVCommunicationManager::backUpOrRestoreFailed, this, [this, pManager](bool bIsBackUp) {
        if (bIsBackUp && m_bRunning && !m_transfer.isRunning())
            fail(pManager->lastError());
    });
}

bool KVBankReader::start(const QString &strPath, QString *pError)
{
    if (m_bRunning || !m_transfer.startBackup(strPath, pError)) {
        if (m_bRunning && pError)
            *pError = QStringLiteral("the user presets are already being read");
        return false;
    }
    m_bRunning = true;
    return true;
}

void KVBankReader::fail(const QString &strReason)
{
    if (!m_bRunning)
        return;
    m_bRunning = false;
    emit failed(strReason.isEmpty() ? QStringLiteral("the user presets could not be read") : strReason);
}
