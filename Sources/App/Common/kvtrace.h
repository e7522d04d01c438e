#ifndef KVTRACE_H
#define KVTRACE_H

#include <QByteArray>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageLogger>
#include <QString>

// Trace lines go through Qt's debug and warning output with no file, line or
// function in the context; the frame carries them instead. "Time" is the time
// of day at which this source unit was built (__TIME__), not the current time.

namespace KVTrace {

// "void KVMainWindow::initialize()" -> "KVMainWindow::initialize"
inline QByteArray qualifiedName(const char *prettyFunction)
{
    QByteArray name(prettyFunction);
    const int paren = name.indexOf('(');
    if (paren >= 0)
        name.truncate(paren);
    const int blank = name.lastIndexOf(' ');
    if (blank >= 0)
        name.remove(0, blank + 1);
    while (name.startsWith('*') || name.startsWith('&'))
        name.remove(0, 1);
    return name;
}

inline QByteArray fileName(const char *path)
{
    return QFileInfo(QString::fromUtf8(path)).fileName().toLocal8Bit();
}

} // namespace KVTrace

// Debug lines are formatted only when debug output is on: the channel writes several
// per pass of the serial loop, and with the output off their formatting was most of
// that loop's work.
#define KV_IF_DEBUG_ \
    for (bool kvDebugOn_ = QLoggingCategory::defaultCategory()->isDebugEnabled(); kvDebugOn_; kvDebugOn_ = false)

#define KV_TRACE_ARGS_ \
    __TIME__, KVTrace::qualifiedName(Q_FUNC_INFO).constData(), KVTrace::fileName(__FILE__).constData(), __LINE__

// Function entry and exit lines, debug level.
#define KV_ENTER() KV_IF_DEBUG_ QMessageLogger().debug("Enter Time: %s, Function: %s, File: %s, Line: %d", KV_TRACE_ARGS_)
#define KV_EXIT() KV_IF_DEBUG_ QMessageLogger().debug("Exit  Time: %s, Function: %s, File: %s, Line: %d", KV_TRACE_ARGS_)

// Message line: the format is spliced into the frame exactly as written.
#define KV_LOG(format, ...) \
    KV_IF_DEBUG_ QMessageLogger().debug("\"Log   Time: %s, Function: %s, File: %s, Line: %d, Msg: \"\"" format "\"", \
                           KV_TRACE_ARGS_, ##__VA_ARGS__)
// The same at warning level (SQL errors).
#define KV_LOG_WARNING(format, ...) \
    QMessageLogger().warning("\"Log   Time: %s, Function: %s, File: %s, Line: %d, Msg: \"\"" format "\"", \
                             KV_TRACE_ARGS_, ##__VA_ARGS__)

// Plain debug line without the frame ("Db path: %s", "Address: %s", ...).
#define KV_DEBUG(format, ...) KV_IF_DEBUG_ QMessageLogger().debug(format, ##__VA_ARGS__)

#endif // KVTRACE_H
