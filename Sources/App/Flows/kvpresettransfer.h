#ifndef KVPRESETTRANSFER_H
#define KVPRESETTRANSFER_H

#include "kvbackupstaging.h"

#include <QObject>
#include <QString>

#include <functional>

class KVCommunicationManager;
class KVDatabaseManager;
struct stPresetData;

// The file side of the bulk transfers: a backup staged and copied over the chosen
// file only when complete, a restore that touches the cache only once the unit has
// accepted the file, and single preset export and import. Lives on the database's
// thread; the unit side is the session's.
class KVPresetTransfer : public QObject
{
    Q_OBJECT
public:
    static QString backupFailedMessage() { return QStringLiteral("Presets back up failed."); }
    static QString restoreFailedMessage() { return QStringLiteral("Restoring presets failed."); }

    KVPresetTransfer(KVCommunicationManager *pManager, KVDatabaseManager *pDatabase, QObject *parent = nullptr);

    /// Starts backing up the unit's user presets into the chosen file (".kv740b"
    /// appended when missing). False, with the reason, when nothing was started.
    bool startBackup(const QString &strChosenPath, QString *pError = nullptr);
    /// Starts writing a backup file's presets into the unit. A file that is not a
    /// complete backup is refused before the cache or the unit are touched.
    bool startRestore(const QString &strPath);
    bool isRunning() const { return m_eState != Idle; }
    /// Calls fnThen (in pContext's thread) once the session reads no preset names: the
    /// session refuses a backup or restore while it does. At once when it reads none.
    void afterNameLoad(QObject *pContext, std::function<void()> fnThen);
    /// User slots (1 to n) the last restore wrote into the unit: all of a finished one,
    /// those before the stop of a failed or cancelled one.
    int restoredCount() const { return m_iRestored; }

    /// Writes the loaded preset to a ".kv740p" file (QSaveFile): the editor's Save to File
    /// and kv740ctl export.
    bool exportPreset(const QString &strPath, QString *pError = nullptr);
    /// Loads a ".kv740p" file into the unit's edit buffer: the editor's Import and kv740ctl
    /// import. A file that cannot be read, holds no preset or breaks the rules is refused
    /// here, false with the reason and nothing sent; otherwise importEnded tells the end.
    bool importPreset(const QString &strPath, QString *pReason = nullptr);

signals:
    void backupProgress(int iPercent);
    void backupFinished(QString strFinalPath);
    void backupFailed(QString strMessage);
    /// The session's cancelTransfer() stopped the backup: no file was written.
    void backupCancelled(QString strOutcome);
    void restoreProgress(int iPercent);
    void restoreFinished();
    void restoreFailed(QString strMessage);
    /// The session's cancelTransfer() stopped the restore; restoredCount() slots were
    /// written. The cache is handled as after restoreFailed (user rows read again).
    void restoreCancelled(QString strOutcome);
    /// The one end of an import importPreset started: in the edit buffer, or why not.
    void importEnded(bool bLoaded, QString strReason);

private slots:
    void onBackupProgress(QString strText, int iPercent, bool bIsBackUp);
    void onRestoreProgress(QString strText, int iPercent, bool bIsBackUp);
    /// Takes ownership of the record, as the one receiver of the session's signal.
    void onUpdateDbAfterRestorePreset(stPresetData preset);
    void onBackUpOrRestoreFailed(bool bIsBackUp);
    void onLoadEnded(bool bLoaded);

private:
    /// The fixed text, then why (the session's last error).
    QString withReason(const QString &strMessage) const;
    enum State { Idle, BackingUp, CheckingRestore, Restoring };

    KVCommunicationManager *m_pManager;
    KVDatabaseManager *m_pDatabase;
    KVBackupStaging m_staging;
    State m_eState = Idle;
    int m_iRestored = 0;
    bool m_bImporting = false;
};

#endif // KVPRESETTRANSFER_H
