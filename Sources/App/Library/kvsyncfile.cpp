#include "kvsyncfile.h"

#include "kvpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

QString KVSyncFile::path()
{
    return KVPaths::syncFilePath();
}

std::optional<QString> KVSyncFile::read()
{
    QFile file(path());
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream stream(&file);
    return stream.readAll();
}

bool KVSyncFile::write(const QString &strSyncId)
{
    // On a fresh account the folder may not exist yet; without it the id would never
    // be kept and every connection would resynchronise.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream << strSyncId;
    stream.flush();
    return stream.status() == QTextStream::Ok && file.error() == QFile::NoError;
}

bool KVSyncFile::sameId(const QString &strFirst, const QString &strSecond)
{
    // An empty id is no id: a unit that was never synchronised matches nothing.
    return !strFirst.isEmpty() && strFirst.compare(strSecond, Qt::CaseInsensitive) == 0;
}
