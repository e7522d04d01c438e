/*
 * Builds the application's per-user folder and file paths from the home folder on every call, and
 * finds the resource bundle. Folders under OrrelLibrarian go through userFolder and come back with
 * native separators. logDirectory, deviceFolder and downloadsFolder are joined with '/' and left
 * that way, while syncFilePath converts its own result.
 */
#include "kvpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Joins home, the two vendor folders and leaf with the platform separator; leaf may itself hold
// separators, as snapshotFolder passes "Backups" plus "auto".
QString userFolder(const QString &leaf)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QDir::toNativeSeparators(home + QDir::separator() + QStringLiteral("Vantric") + QDir::separator() +
                                    QStringLiteral("OrrelLibrarian") + QDir::separator() + leaf);
}

} // namespace

QString KVPaths::applicationPath()
{
    return QCoreApplication::applicationDirPath();
}

QString KVPaths::logDirectory()
{
    return QDir::homePath() + QStringLiteral("/Vantric") + QStringLiteral("/OrrelLibrarian/Logs");
}

QString KVPaths::deviceFolder()
{
    return QDir::homePath() + QStringLiteral("/Vantric") + QStringLiteral("/KV740");
}

QString KVPaths::downloadsFolder()
{
    return deviceFolder() + QStringLiteral("/Downloads");
}

QString KVPaths::backupFolder()
{
    return userFolder(QStringLiteral("Backups"));
}

QString KVPaths::snapshotFolder()
{
    return userFolder(QStringLiteral("Backups") + QDir::separator() + QStringLiteral("auto"));
}

QString KVPaths::presetFolder()
{
    return userFolder(QStringLiteral("User Presets"));
}

QString KVPaths::stagingFolder()
{
    return userFolder(QStringLiteral("Tmp"));
}

QString KVPaths::syncFilePath()
{
    return QDir::toNativeSeparators(QDir::home().path() + QDir::separator() + QStringLiteral("Vantric") +
                                    QDir::separator() + QStringLiteral("KV740") + QDir::separator() +
                                    QStringLiteral("KV_Sync_Info.txt"));
}

QString KVPaths::resourceFilePath()
{
    // Beside the executable in the build tree; in the data folder once installed.
    const QString strBeside = applicationPath() + QStringLiteral("/Resources.rcc");
    if (QFileInfo::exists(strBeside))
        return strBeside;
    // The data folder relative to the executable is tried before the configured absolute one, so a
    // relocated install finds its own copy; cleanPath folds any '.' or '..' parts.
    for (const QString &strDir : {applicationPath() + QStringLiteral("/" KV_DATA_DIR_FROM_BIN), QStringLiteral(KV_DATA_DIR)}) {
        const QString strInstalled = QDir::cleanPath(strDir + QStringLiteral("/Resources.rcc"));
        if (QFileInfo::exists(strInstalled))
            return strInstalled;
    }
    // Neither copy exists: the path beside the executable is returned anyway, so a later open
    // fails on a real path and not on an empty name.
    return strBeside;
}
