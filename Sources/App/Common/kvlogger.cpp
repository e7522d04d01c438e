/*
 * Writes each Qt log message as one timestamped line in a file for the session. initialize builds
 * the file name from the log directory and the start time, removes any file already under that
 * name, stores the name and installs logMessageHandler. The handler formats the line outside the
 * lock, then under the mutex opens the file for appending, writes the line and closes the file
 * again, so nothing stays buffered. Until a name is set, messages are dropped.
 */
#include "kvlogger.h"

#include "kvpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QFile &logFile()
{
    static QFile file;
    return file;
}

/// Serialises every use of the one log file object; messages arrive from the GUI,
/// serial and update threads at once.
QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

QString KVLogger::levelWord(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Error  ");
    case QtFatalMsg:
        return QStringLiteral("Fatal  ");
    case QtInfoMsg:
        return QStringLiteral("Info   ");
    case QtDebugMsg:
    default:
        return QStringLiteral("Debug  ");
    }
}

QString KVLogger::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                             const QTime &now)
{
    QString function = context.function ? QString::fromUtf8(context.function) : QString();
    // Keeps only the text after the last "::", so "KVLogger::initialize()" becomes "initialize()".
    const int scope = function.lastIndexOf(QStringLiteral("::"));
    if (scope >= 0)
        function = function.mid(scope + 2);
    const QString file = context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName() : QString();
    // Example line: "09:05:03:007: Warning [vavupdater.cpp: onReply: 512] text". The level words
    // are padded to seven characters so the columns line up.
    return QStringLiteral("%1: %2 [%3: %4: %5] %6")
        .arg(now.toString(QStringLiteral("hh:mm:ss:zzz")), levelWord(type), file, function)
        .arg(context.line)
        .arg(message);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = KVLogger::formatLine(type, context, message, QTime::currentTime()) + QLatin1Char('\n');
    QMutexLocker locker(&logMutex());
    QFile &file = logFile();
    // With no name set, the message is dropped.
    if (file.fileName().isEmpty())
        return;
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    file.write(line.toLocal8Bit());
    file.close();
}

QString KVLogger::logFileNameFor(const QString &logDirectory, const QTime &startTime)
{
    // Example: directory "/logs" at 09:05:03 gives "/logs/ui_09_05_03.log".
    return logDirectory + QStringLiteral("/ui") + startTime.toString(QStringLiteral("_hh_mm_ss")) +
           QStringLiteral(".log");
}

void KVLogger::setLogFileName(const QString &fileName)
{
    QMutexLocker locker(&logMutex());
    logFile().setFileName(fileName);
}

QString KVLogger::logFileName()
{
    QMutexLocker locker(&logMutex());
    return logFile().fileName();
}

QString KVLogger::initialize()
{
    const QString directory = KVPaths::logDirectory();
    if (!QDir(directory).exists())
        QDir().mkpath(directory);
    const QString name = logFileNameFor(directory, QTime::currentTime());
    // A file left by a session started in the same second is removed, so this session starts with
    // an empty file.
    if (QFile::exists(name))
        QFile::remove(name);
    setLogFileName(name);
    qInstallMessageHandler(logMessageHandler);
    return name;
}
