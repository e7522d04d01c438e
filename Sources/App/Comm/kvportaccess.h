#ifndef KVPORTACCESS_H
#define KVPORTACCESS_H

#include <QSerialPort>
#include <QString>
#include <QStringList>

// Which serial ports are the unit's, and why one of them cannot be opened, in words a
// user can act on. Both the editor's tool bar and kv740ctl show these texts.
//
//   if (!port.open(QIODevice::ReadWrite)) {
//       const KVPortAccess::Cause eCause = KVPortAccess::causeOf(strPath, port.error());
//       if (eCause != eLastCause)
//           report(KVPortAccess::describe(eCause, strPath, port.errorString()));
//   }
//
// causeOf() is cheap (a stat and an access check); describe() may walk /proc to name
// the program that holds a busy port, so it runs once per cause, not on every poll.
class KVPortAccess
{
public:
    enum Cause {
        NoProblem,        ///< opened, or nothing to report
        PermissionDenied, ///< this user may not open the device node
        Busy,             ///< another program holds the port (its lock file or TIOCEXCL)
        Vanished,         ///< the device node went away while it was being opened
        OtherFailure      ///< anything else the driver refused; its own words are shown
    };

    struct stPortProblem
    {
        Cause eCause = NoProblem;
        QString strPort;   ///< the device path as discovery found it
        QString strShort;  ///< a few words for the tool bar
        QString strDetail; ///< one line: why, and what to do (the tool tip, kv740ctl's error line)
    };

    /// The descriptions the unit's USB driver reports, the first the one it reports today.
    /// The udev rule matches the same product strings.
    static QStringList unitDescriptions();
    static bool isUnitDescription(const QString &strDescription); ///< exact, case-sensitive

    /// Why opening strPath failed with eError (QSerialPort::error() after open()).
    static Cause causeOf(const QString &strPath, QSerialPort::SerialPortError eError);
    /// The texts for eCause; strErrorString is the driver's own text, for OtherFailure.
    static stPortProblem describe(Cause eCause, const QString &strPath, const QString &strErrorString = QString());

    /// The file name of the udev rule that gives the logged-in user the unit's port.
    static QString udevRuleName();
    /// The lock file QSerialPort takes for strPath ("" when no lock folder is usable).
    static QString lockFilePath(const QString &strPath);
    /// "name (pid N)" of the processes other than this one that hold strPath: the owner of
    /// its lock file, else every process with the device open (as far as /proc shows).
    static QStringList holdersOf(const QString &strPath);
    /// The group that owns the device node when members of that group may read and write
    /// it; "" otherwise.
    static QString accessGroupOf(const QString &strPath);
};

#endif // KVPORTACCESS_H
