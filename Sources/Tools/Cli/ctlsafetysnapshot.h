#ifndef CTLSAFETYSNAPSHOT_H
#define CTLSAFETYSNAPSHOT_H

#include <QString>

class CtlContext;

// The safety snapshot (KVSafetySnapshot) as the commands that overwrite or erase the
// user bank take it: with the progress bar, one result line, and "--no-snapshot" as
// the one way around it.
class CtlSafetySnapshot
{
public:
    static QString option() { return QStringLiteral("--no-snapshot"); }
    /// The help text shared by restore, flash and update-firmware.
    static QString details(const QString &strWhat);

    /// Keeps a snapshot of the unit's user bank and prints "snapshot kept: PATH".
    /// False, with the error printed, when none could be made: the caller then does
    /// not start its operation.
    static bool take(CtlContext &context, QString *pPath);
    /// The command that puts a snapshot back: kv740ctl [--port P] restore --no-snapshot 'PATH'.
    static QString rollBackCommand(const CtlContext &context, const QString &strPath);
    /// strText quoted for a POSIX shell.
    static QString shellQuoted(const QString &strText);
};

#endif // CTLSAFETYSNAPSHOT_H
