#ifndef KVSAFETYSNAPSHOT_H
#define KVSAFETYSNAPSHOT_H

#include "kvbankreader.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class KVCommunicationManager;

// A backup of the unit's 99 user presets taken on our own before an operation that
// overwrites or erases them (a restore, a firmware update). It goes through the
// ordinary backup and its staging into the "auto" folder beside the backups, is read
// back as 99 presets before it counts, and only the ten newest are kept. Lives on
// the session's (GUI or main) thread; used by the editor and kv740ctl alike.
class KVSafetySnapshot : public QObject
{
    Q_OBJECT
public:
    static constexpr int kKeptCount = 10;

    /// The check box of the editor's questions before a restore or a firmware update.
    static QString choiceText() { return QStringLiteral("Keep a safety snapshot of the user presets first"); }
    static QString progressText() { return QStringLiteral("Keeping a safety snapshot of the user presets..."); }
    /// The folder of the snapshots (KVPaths::snapshotFolder()).
    static QString folder();
    /// "snapshot-2026-12-13_04-19-39.kv740b"; a serial above 0 is appended ("...-39-2")
    /// for a second snapshot within the same second.
    static QString fileNameFor(const QDateTime &when, int iSerial = 0);
    /// Only names fileNameFor() makes are snapshots; pruning touches nothing else.
    static bool isSnapshotName(const QString &strName);
    /// Deletes all but the iKeep newest snapshot files (regular files named as
    /// snapshots, never symbolic links or folders) of strFolder, and nothing when
    /// strFolder itself is a symbolic link. Returns the paths deleted.
    static QStringList prune(const QString &strFolder, int iKeep = kKeptCount);

    explicit KVSafetySnapshot(KVCommunicationManager *pManager, QObject *parent = nullptr);

    /// Starts reading the bank into a new snapshot file. False, with the reason, when
    /// nothing was started (no unit, another transfer running, folder not writable).
    bool start(QString *pError = nullptr);
    bool isRunning() const { return m_reader.isRunning(); }
    /// The last snapshot kept, once finished() has been emitted.
    QString path() const { return m_strPath; }

signals:
    void progress(int iPercent);
    /// A complete snapshot is on disk at strPath; older ones beyond ten are gone.
    void finished(QString strPath);
    /// No snapshot was kept, and no part of one is left on disk.
    void failed(QString strReason);

private:
    void onBankRead(const QString &strPath);

    KVBankReader m_reader;
    QString m_strPath;
};

#endif // KVSAFETYSNAPSHOT_H
