#ifndef KVBACKUPSTAGING_H
#define KVBACKUPSTAGING_H

#include <QString>

// The backup in progress: records are appended to a staging file in a folder of its
// own inside the per-user "Tmp" folder, and only a finished staging file replaces the
// chosen file, so a failed or interrupted backup never touches what is already there.
// Each backup or snapshot removes only its own folder: two processes (the editor and
// kv740ctl on another unit) never delete each other's staging.
class KVBackupStaging
{
public:
    static QString fileSuffix() { return QStringLiteral("kv740b"); }
    /// The chosen name with ".kv740b" appended unless it already ends so (any case).
    static QString withBackupSuffix(const QString &strPath);

    /// Creates the staging folder and an empty staging file for the chosen path.
    bool begin(const QString &strChosenPath, QString *pError = nullptr);
    /// Replaces the final file with the staging file in one rename, then removes this
    /// backup's staging folder.
    bool complete(QString *pError = nullptr);
    /// Drops this backup's staging file and folder; the final file stays as it was.
    void discard();

    QString stagingPath() const { return m_strStagingPath; }
    QString finalPath() const { return m_strFinalPath; }

private:
    QString m_strFolder; ///< this backup's own folder inside the staging folder
    QString m_strStagingPath;
    QString m_strFinalPath;
};

#endif // KVBACKUPSTAGING_H
