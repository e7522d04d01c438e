#ifndef LIBRARYTESTHOME_H
#define LIBRARYTESTHOME_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Points HOME, the data and the config location at a fresh temporary folder, so a
// test never sees the user's cache, sync file or settings.
class LibraryTestHome
{
public:
    LibraryTestHome()
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit());
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &strName) const { return m_dir.filePath(strName); }

private:
    QTemporaryDir m_dir;
};

// Whole-file helpers for comparing what the library wrote byte for byte.
inline QByteArray fileBytes(const QString &strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString &strPath, const QByteArray &bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

#endif // LIBRARYTESTHOME_H
