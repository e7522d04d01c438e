/*
 * Verifies a backup file against the unit's user bank. start reads the backup into m_backup and
 * has the bank reader write the unit's bank into a fresh temporary folder. onBankRead reads that
 * file back, drops the folder and compares the two banks slot by slot. The temporary folder exists
 * only between a successful start and the reader's finished or failed signal.
 */
#include "kvbackupverifier.h"

#include "kvbackupfile.h"
#include "kvpresetcomparison.h"

#include <algorithm>

KVBackupVerifier::KVBackupVerifier(KVCommunicationManager *pManager, QObject *parent)
    : QObject(parent), m_reader(pManager)
{
    connect(&m_reader, &KVBankReader::progress, this, &KVBackupVerifier::progress);
    connect(&m_reader, &KVBankReader::finished, this, &KVBackupVerifier::onBankRead);
    // The folder is released on failure too, so no copy of the unit's bank is left on disk.
    connect(&m_reader, &KVBankReader::failed, this, [this](QString strReason) {
        m_pFolder.reset();
        emit failed(strReason);
    });
}

KVBackupVerifier::~KVBackupVerifier() = default;

QList<stSlotVerification> KVBackupVerifier::compare(const QList<Json::Value> &backup, const QList<Json::Value> &bank)
{
    const KVPresetComparison comparison;
    QList<stSlotVerification> results;
    // The slot count follows the backup; a shorter bank yields a default-constructed value for
    // each missing slot through QList::value.
    for (int iSlot = 0; iSlot < backup.size(); ++iSlot) {
        const Json::Value &record = backup.at(iSlot);
        stSlotVerification slot;
        slot.slot = iSlot;
        slot.name = record["name"].isString() ? QString::fromStdString(record["name"].asString()) : QString();
        slot.differences = KVPresetComparison::lines(comparison.compare(record, bank.value(iSlot)));
        results << slot;
    }
    return results;
}

bool KVBackupVerifier::start(const QString &strBackupPath, QString *pError)
{
    QString strError;
    bool bStarted = false;
    // The running check comes before the backup is read, so a verification in progress keeps its
    // m_backup.
    if (isRunning()) {
        strError = QStringLiteral("a verification is already running");
    } else if (!KVBackupFile::read(strBackupPath, m_backup, strError)) {
        strError = QStringLiteral("%1 is not a backup: %2").arg(strBackupPath, strError);
    } else {
        m_pFolder = std::make_unique<QTemporaryDir>();
        if (!m_pFolder->isValid())
            strError = QStringLiteral("no temporary folder for the unit's presets");
        else
            bStarted = m_reader.start(m_pFolder->filePath(QStringLiteral("bank.kv740b")), &strError);
        // A folder whose read could not start is dropped at once.
        if (!bStarted)
            m_pFolder.reset();
    }
    if (!bStarted) {
        if (pError)
            *pError = strError;
        return false;
    }
    // Cleared only when a read really started, so a refused start leaves the previous results
    // readable.
    m_results.clear();
    return true;
}

void KVBackupVerifier::onBankRead(const QString &strPath)
{
    QList<Json::Value> bank;
    QString strError;
    const bool bRead = KVBackupFile::read(strPath, bank, strError);
    // The temporary file is no longer needed once read, whether or not reading it succeeded.
    m_pFolder.reset();
    if (!bRead) {
        emit failed(QStringLiteral("the unit's presets could not be read back: %1").arg(strError));
        return;
    }
    m_results = compare(m_backup, bank);
    emit finished();
}

int KVBackupVerifier::differingCount() const
{
    // Counts the slots for which isSame is false.
    return int(std::count_if(m_results.cbegin(), m_results.cend(),
                             [](const stSlotVerification &slot) { return !slot.isSame(); }));
}
