/*
 * Explains why the unit's serial port failed to open, in words a user can act on. causeOf sorts a
 * QSerialPort error into a cause by looking at the device node and the lock folders; describe
 * turns that cause into a short title and a detail text, naming the holders that holdersOf finds,
 * the group from accessGroupOf and whether the udev rule is installed. On non-Unix builds the
 * node, group and /proc checks are compiled out, so only the lock file can name a holder there.
 */
#include "kvportaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Bounds the /proc scan: it stops once this many holders are named.
constexpr int kMaxHoldersNamed = 3;

// Where udev looks for rules, system and local.
const char *const kUdevRuleDirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                                     "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};

// Gives "name (pid N)", the form describe's ModemManager prefix check relies on, or just "pid N"
// when /proc/<pid>/comm cannot be read or is empty.
QString processName(qint64 iPid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(iPid));
    QString strName;
    if (comm.open(QIODevice::ReadOnly))
        strName = QString::fromLocal8Bit(comm.readAll()).trimmed();
    return strName.isEmpty() ? QStringLiteral("pid %1").arg(iPid) : QStringLiteral("%1 (pid %2)").arg(strName).arg(iPid);
}

// True when a file with the rule's name exists in any of the folders; its content is not read.
bool udevRuleInstalled()
{
    for (const char *pDir : kUdevRuleDirs) {
        if (QFileInfo::exists(QLatin1String(pDir) + QLatin1Char('/') + KVPortAccess::udevRuleName()))
            return true;
    }
    return false;
}

// The effective user's login name, for the usermod advice; the text "$USER" stands in the advice
// when no entry is found.
QString userName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pEntry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pEntry->pw_name);
#endif
    return QStringLiteral("$USER");
}

} // namespace

QStringList KVPortAccess::unitDescriptions()
{
    return {QStringLiteral("Vantric KV740"), QStringLiteral("Vantric KV USB Com Device")};
}

bool KVPortAccess::isUnitDescription(const QString &strDescription)
{
    return unitDescriptions().contains(strDescription);
}

QString KVPortAccess::udevRuleName()
{
    return QStringLiteral("70-orrel-librarian-kv740.rules");
}

// Order matters: a missing node wins over any error code, and only a permission error is split
// further. A PermissionError on a node the user may read and write, with a usable lock folder,
// comes out as Busy.
KVPortAccess::Cause KVPortAccess::causeOf(const QString &strPath, QSerialPort::SerialPortError eError)
{
    if (eError == QSerialPort::NoError)
        return NoProblem;
    // A dangling link or a missing node: the device left between the scan and the open.
    if (eError == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(strPath))
        return Vanished;
    if (eError != QSerialPort::PermissionError)
        return OtherFailure;
    // QSerialPort says "permission" for EACCES, for EBUSY (another holder's TIOCEXCL) and
    // for a lock file it cannot take; only the mode of the node tells them apart.
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(strPath).constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return PermissionDenied;
#endif
    // No folder for QSerialPort's lock file: its own words say more than "busy".
    if (lockFilePath(strPath).isEmpty())
        return OtherFailure;
    return Busy;
}

// Each cause fills strShort and strDetail; NoProblem leaves both empty.
KVPortAccess::stPortProblem KVPortAccess::describe(Cause eCause, const QString &strPath, const QString &strErrorString)
{
    stPortProblem problem;
    problem.eCause = eCause;
    problem.strPort = strPath;
    switch (eCause) {
    case NoProblem:
        break;
    case PermissionDenied: {
        problem.strShort = QStringLiteral("No permission for the KV740 port");
        problem.strDetail = QStringLiteral("The KV740 is on %1, but this user may not open it (permission denied). ").arg(strPath);
        if (udevRuleInstalled())
            problem.strDetail += QStringLiteral("The udev rule %1 is installed: plug the unit in again so that it applies")
                                     .arg(udevRuleName());
        else
            problem.strDetail += QStringLiteral("Install the udev rule %1 (into /etc/udev/rules.d) and plug the unit in again")
                                     .arg(udevRuleName());
        // The group advice goes before the closing full stop and is left out when no usable group
        // is found.
        const QString strGroup = accessGroupOf(strPath);
        if (!strGroup.isEmpty())
            problem.strDetail += QStringLiteral(", or join the group \"%1\" that owns the device (sudo usermod -aG %1 %2, "
                                                "then log in again)")
                                     .arg(strGroup, userName());
        problem.strDetail += QLatin1Char('.');
        break;
    }
    case Busy: {
        problem.strShort = QStringLiteral("KV740 port in use");
        const QStringList holders = holdersOf(strPath);
        if (holders.isEmpty()) {
            problem.strDetail = QStringLiteral("The KV740 is on %1, but another program holds it (the system does not say "
                                               "which). Close the program that uses the port; the unit is then found "
                                               "within two seconds.")
                                    .arg(strPath);
            break;
        }
        problem.strDetail = QStringLiteral("The KV740 is on %1, but another program holds it: %2. ")
                                .arg(strPath, holders.join(QStringLiteral(", ")));
        // processName yields "ModemManager (pid N)", so a prefix match finds it among the holders.
        const bool bModemManager = std::any_of(holders.cbegin(), holders.cend(), [](const QString &strHolder) {
            return strHolder.startsWith(QLatin1String("ModemManager"));
        });
        if (bModemManager)
            problem.strDetail += QStringLiteral("ModemManager tries every new serial device for a few seconds; the udev "
                                                "rule %1 makes it leave the unit alone.")
                                     .arg(udevRuleName());
        else
            problem.strDetail += QStringLiteral("Close it; the unit is then found within two seconds.");
        break;
    }
    case Vanished:
        problem.strShort = QStringLiteral("KV740 port vanished");
        problem.strDetail = QStringLiteral("The KV740 port %1 went away while it was being opened. Check the USB cable and "
                                           "plug the unit in again.")
                                .arg(strPath);
        break;
    case OtherFailure:
        problem.strShort = QStringLiteral("KV740 port cannot be opened");
        problem.strDetail = QStringLiteral("The KV740 is on %1, but it cannot be opened: %2.")
                                .arg(strPath, strErrorString.isEmpty() ? QStringLiteral("unknown error") : strErrorString);
        break;
    }
    return problem;
}

// The same folders and name QSerialPort uses on Unix, so the lock it took is found.
QString KVPortAccess::lockFilePath(const QString &strPath)
{
    // "ttyACM0" becomes "/LCK..ttyACM0" and "/dev/serial/by-id/x" becomes "/LCK..serial_by-id_x":
    // a bare name is taken under /dev, the /dev/ prefix is stripped and the slashes left become
    // underscores.
    QString strName = strPath;
    if (!strName.startsWith(QLatin1Char('/')) && !strName.startsWith(QLatin1String("./"))
        && !strName.startsWith(QLatin1String("../")))
        strName.prepend(QLatin1String("/dev/"));
    if (strName.startsWith(QLatin1String("/dev/")))
        strName = strName.mid(5);
    strName.replace(QLatin1Char('/'), QLatin1Char('_'));
    strName.prepend(QLatin1String("/LCK.."));
    for (const char *pDir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                             "/var/lock/lockdev", "/run/lock"}) {
        const QString strDir = QLatin1String(pDir);
        const QFileInfo dir(strDir);
        const QString strFile = strDir + strName;
        // The first folder that is readable and either already holds this lock file or may be
        // written is chosen; an empty result, no folder qualifying, is what causeOf reads as
        // OtherFailure.
        if (dir.isReadable() && (QFile::exists(strFile) || dir.isWritable()))
            return strFile;
    }
    return QString();
}

QStringList KVPortAccess::holdersOf(const QString &strPath)
{
    const qint64 iSelf = QCoreApplication::applicationPid();
    const QString strLock = lockFilePath(strPath);
    // The lock file names a holder only when its pid is another running process; a lock left by a
    // dead process falls through to the descriptor scan.
    if (!strLock.isEmpty() && QFile::exists(strLock)) {
        QLockFile lock(strLock);
        qint64 iPid = 0;
        QString strHost;
        QString strApp;
        if (lock.getLockInfo(&iPid, &strHost, &strApp) && iPid > 0 && iPid != iSelf
            && QFileInfo::exists(QStringLiteral("/proc/%1").arg(iPid)))
            return {processName(iPid)};
    }
    QStringList holders;
#ifdef Q_OS_UNIX
    // Programs that take no lock file (ModemManager, terminal programs) show up as an
    // open descriptor of the same device; other users' only when we may look.
    struct stat device;
    // Only a character device can be matched by device number; any other node gives no holders.
    if (::stat(QFile::encodeName(strPath).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return holders;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext() && holders.size() < kMaxHoldersNamed) {
        processes.next();
        bool bNumber = false;
        const qint64 iPid = processes.fileName().toLongLong(&bNumber);
        if (!bNumber || iPid == iSelf)
            continue;
        // Each fd entry is a link that stat follows to the opened file, so matching st_rdev finds
        // the device under any node name; a process whose fd folder cannot be read yields no
        // entries and is passed over.
        QDirIterator fds(processes.filePath() + QStringLiteral("/fd"), QDir::Files | QDir::System);
        while (fds.hasNext()) {
            fds.next();
            struct stat open;
            if (::stat(QFile::encodeName(fds.filePath()).constData(), &open) == 0 && S_ISCHR(open.st_mode)
                && open.st_rdev == device.st_rdev) {
                holders << processName(iPid);
                // One match names the process; its other descriptors are not looked at.
                break;
            }
        }
    }
#endif
    return holders;
}

QString KVPortAccess::accessGroupOf(const QString &strPath)
{
#ifdef Q_OS_UNIX
    struct stat node;
    if (::stat(QFile::encodeName(strPath).constData(), &node) != 0)
        return QString();
    // Root's group is no advice, nor a group that may not read and write the port.
    if (node.st_gid == 0 || (node.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return QString();
    // Empty when the group id has no entry in the group database.
    if (const group *pGroup = getgrgid(node.st_gid))
        return QString::fromLocal8Bit(pGroup->gr_name);
#endif
    return QString();
}
