/*
 * Writes a backup in two stages. begin() makes a private folder and an empty staging file named
 * like the final file, and the caller fills stagingPath(). complete() then copies that file to the
 * final path through QSaveFile, so the old file is replaced only after the whole copy is
 * committed. complete() and any new begin() both end up in discard(), which removes this backup's
 * folder and then tries to remove the shared staging folder.
 */
#include "kvbackupstaging.h"

#include "kvpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

QString KVBackupStaging::withBackupSuffix(const QString &strPath)
{
    // Example: "bank.KV740B" is returned unchanged, while "bank" becomes "bank.kv740b" and
    // "bank.json" becomes "bank.json.kv740b".
    if (QFileInfo(strPath).suffix().compare(fileSuffix(), Qt::CaseInsensitive) == 0)
        return strPath;
    return strPath + QLatin1Char('.') + fileSuffix();
}

bool KVBackupStaging::begin(const QString &strChosenPath, QString *pError)
{
    // Drops any staging this object still holds, so one object stages only one backup at a time.
    discard();
    QDir().mkpath(KVPaths::stagingFolder());
    // A unique folder per backup; removed by discard(), not when this object goes.
    QTemporaryDir folder(KVPaths::stagingFolder() + QStringLiteral("/backup-XXXXXX"));
    if (!folder.isValid()) {
        if (pError)
            *pError = folder.errorString();
        return false;
    }
    folder.setAutoRemove(false);
    m_strFolder = folder.path();
    m_strFinalPath = withBackupSuffix(strChosenPath);
    m_strStagingPath =
        QDir::toNativeSeparators(m_strFolder + QDir::separator() + QFileInfo(m_strFinalPath).fileName());
    QFile file(m_strStagingPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (pError)
            *pError = file.errorString();
        return false;
    }
    return true;
}

bool KVBackupStaging::complete(QString *pError)
{
    QFile staging(m_strStagingPath);
    if (!staging.open(QIODevice::ReadOnly)) {
        if (pError)
            *pError = staging.errorString();
        discard();
        return false;
    }
    // QSaveFile writes beside the target and renames over it on commit.
    QSaveFile target(m_strFinalPath);
    bool bDone = target.open(QIODevice::WriteOnly);
    while (bDone && !staging.atEnd()) {
        const QByteArray chunk = staging.read(1 << 16);
        // An empty chunk before the end means the read failed; stopping here keeps a short copy
        // from being committed over the final file.
        bDone = !chunk.isEmpty() || staging.atEnd();
        bDone = bDone && target.write(chunk) == chunk.size();
    }
    bDone = bDone && target.commit();
    if (!bDone && pError)
        *pError = target.errorString();
    if (!bDone)
        target.cancelWriting();
    staging.close();
    discard();
    return bDone;
}

void KVBackupStaging::discard()
{
    if (!m_strStagingPath.isEmpty())
        QFile::remove(m_strStagingPath);
    // QDir::rmdir removes only an empty folder, so the call below fails harmlessly while another
    // backup's folder is still in it.
    if (!m_strFolder.isEmpty())
        QDir(m_strFolder).removeRecursively();
    m_strFolder.clear();
    // The shared folder goes only when no other backup stages in it.
    QDir().rmdir(KVPaths::stagingFolder());
}
