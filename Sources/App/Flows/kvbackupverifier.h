#ifndef KVBACKUPVERIFIER_H
#define KVBACKUPVERIFIER_H

#include "kvbankreader.h"
#include "stslotverification.h"

#include <json/json.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class KVCommunicationManager;

// Compares a backup file with the unit's user bank, slot by slot. The bank is read
// with the session's backup (its retries and checks) into a temporary file, so the
// editor's "Verify backup..." and kv740ctl verify read and compare alike. Lives on
// the session's thread.
class KVBackupVerifier : public QObject
{
    Q_OBJECT
public:
    explicit KVBackupVerifier(KVCommunicationManager *pManager, QObject *parent = nullptr);
    ~KVBackupVerifier() override;

    /// The slot-by-slot comparison of two banks of presets (backup first).
    static QList<stSlotVerification> compare(const QList<Json::Value> &backup, const QList<Json::Value> &bank);

    /// Reads and checks the backup, then starts reading the unit's bank. False, with
    /// the reason, when nothing was started.
    bool start(const QString &strBackupPath, QString *pError = nullptr);
    bool isRunning() const { return m_reader.isRunning(); }
    /// Valid after finished().
    QList<stSlotVerification> results() const { return m_results; }
    int differingCount() const;

signals:
    void progress(int iPercent);
    void finished();
    void failed(QString strReason);

private:
    void onBankRead(const QString &strPath);

    KVBankReader m_reader;
    std::unique_ptr<QTemporaryDir> m_pFolder;
    QList<Json::Value> m_backup;
    QList<stSlotVerification> m_results;
};

#endif // KVBACKUPVERIFIER_H
