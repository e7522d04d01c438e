/*
 * Makes time-stamped copies of the unit's preset bank in the snapshot folder and keeps only the
 * newest ones. start picks an unused file name for the current second, adding a serial when the
 * name is taken, and hands it to the bank reader. onBankRead then reads the file back and deletes
 * it unless it holds exactly kRecordCount records; otherwise it records the path and prunes older
 * snapshots. prune touches only regular files whose names match the pattern that fileNameFor
 * produces, and orders them by the time and serial in the name.
 */
#include "kvsafetysnapshot.h"

#include "kvbackupfile.h"
#include "kvpaths.h"
#include "kvtrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QRegularExpression &snapshotPattern()
{
    // Capture 1 is the date and time and capture 2 the optional serial; another prefix or
    // extension, or a serial of more than four digits, does not match.
    static const QRegularExpression pattern(
        QStringLiteral("^snapshot-(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})(?:-(\\d{1,4}))?\\.kv740b$"));
    return pattern;
}

// Newest first: the time in the name, then the serial of the same second.
bool isNewer(const QString &strLeft, const QString &strRight)
{
    const QRegularExpressionMatch left = snapshotPattern().match(strLeft);
    const QRegularExpressionMatch right = snapshotPattern().match(strRight);
    if (left.captured(1) != right.captured(1))
        return left.captured(1) > right.captured(1);
    // A missing serial captures as empty and toInt gives 0, so the first file of a second sorts
    // after its "-1" and "-2" companions.
    return left.captured(2).toInt() > right.captured(2).toInt();
}

} // namespace

QString KVSafetySnapshot::folder()
{
    return KVPaths::snapshotFolder();
}

QString KVSafetySnapshot::fileNameFor(const QDateTime &when, int iSerial)
{
    QString strName = QStringLiteral("snapshot-") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (iSerial > 0)
        strName += QLatin1Char('-') + QString::number(iSerial);
    return strName + QStringLiteral(".kv740b");
}

bool KVSafetySnapshot::isSnapshotName(const QString &strName)
{
    return snapshotPattern().match(strName).hasMatch();
}

QStringList KVSafetySnapshot::prune(const QString &strFolder, int iKeep)
{
    QStringList removed;
    const QFileInfo folderInfo(strFolder);
    // A folder that is a symbolic link is left alone, so pruning never deletes through a link into
    // another place.
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        return removed;
    QStringList names;
    const QFileInfoList entries = QDir(strFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink() && entry.isFile() && isSnapshotName(entry.fileName()))
            names << entry.fileName();
    }
    std::sort(names.begin(), names.end(), isNewer);
    // Example: with iKeep 10 and 13 snapshots, indexes 10 to 12 (the three oldest) are deleted; a
    // negative iKeep counts as 0 and deletes every one.
    for (int i = qMax(0, iKeep); i < names.size(); ++i) {
        const QString strPath = QDir(strFolder).filePath(names.at(i));
        if (QFile::remove(strPath))
            removed << QDir::toNativeSeparators(strPath);
        else
            KV_LOG_WARNING("Old snapshot not removed: %s", qPrintable(strPath));
    }
    return removed;
}

KVSafetySnapshot::KVSafetySnapshot(KVCommunicationManager *pManager, QObject *parent)
    : QObject(parent), m_reader(pManager)
{
    connect(&m_reader, &KVBankReader::progress, this, &KVSafetySnapshot::progress);
    connect(&m_reader, &KVBankReader::finished, this, &KVSafetySnapshot::onBankRead);
    connect(&m_reader, &KVBankReader::failed, this, &KVSafetySnapshot::failed);
}

bool KVSafetySnapshot::start(QString *pError)
{
    if (isRunning()) {
        if (pError)
            *pError = QStringLiteral("a safety snapshot is already being made");
        return false;
    }
    const QString strFolder = folder();
    if (!QDir().mkpath(strFolder)) {
        if (pError)
            *pError = QStringLiteral("cannot create the folder %1").arg(strFolder);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    QString strPath;
    // Serial 0 is tried first and gives no suffix; when that file exists, 1, 2 and so on follow
    // until a name is free. strPath is empty only on the first pass.
    for (int iSerial = 0; strPath.isEmpty() || QFileInfo::exists(strPath); ++iSerial)
        strPath = QDir::toNativeSeparators(QDir(strFolder).filePath(fileNameFor(now, iSerial)));
    // Cleared before the read starts, so path() does not report an older snapshot while this one
    // runs or after it fails.
    m_strPath.clear();
    return m_reader.start(strPath, pError);
}

void KVSafetySnapshot::onBankRead(const QString &strPath)
{
    // What is on disk is what a roll back would restore: it counts only when it reads
    // back whole.
    QList<Json::Value> records;
    QString strError;
    // Anything else is removed from disk, so a failure leaves no partial snapshot behind.
    if (!KVBackupFile::read(strPath, records, strError) || records.size() != KVBackupFile::kRecordCount) {
        QFile::remove(strPath);
        KV_LOG_WARNING("Safety snapshot %s dropped: %s", qPrintable(strPath), qPrintable(strError));
        emit failed(QStringLiteral("the snapshot did not read back as %1 presets: %2")
                        .arg(KVBackupFile::kRecordCount)
                        .arg(strError));
        return;
    }
    m_strPath = strPath;
    // Pruning runs only after the new file has passed the check, so the new file counts among
    // those kept, and a failed snapshot never removes an older one.
    for (const QString &strOld : prune(folder()))
        KV_LOG("Old safety snapshot removed: %s", qPrintable(strOld));
    emit finished(strPath);
}
