#ifndef KVLOGGER_H
#define KVLOGGER_H

#include <QString>
#include <QTime>
#include <QtGlobal>

// Writes every Qt message as one line to the log file of this start:
// "hh:mm:ss:zzz: Level   [file: function: line] text".
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

class KVLogger
{
public:
    // logDirectory + "/ui_hh_mm_ss.log" for the given start time.
    static QString logFileNameFor(const QString &logDirectory, const QTime &startTime);

    // Creates the log folder, picks the file name for now (deleting an older file of
    // that name) and installs logMessageHandler. Returns the file name.
    static QString initialize();

    // The file logMessageHandler appends to; empty drops every line.
    static void setLogFileName(const QString &fileName);
    static QString logFileName();

    // One formatted line without the trailing line feed; also used by the tests.
    static QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                              const QTime &now);
    static QString levelWord(QtMsgType type);
};

#endif // KVLOGGER_H
