/*
 * Runs a KVSafetySnapshot of the user bank for the commands that overwrite it. It blocks inside
 * the context's wait loop until the snapshot finishes, fails or outlasts the transfer time-out.
 * take hands back the snapshot's path only after the finished signal. rollBackCommand turns that
 * path into a restore line that carries --no-snapshot and, when a port was named, the same port,
 * both shell-quoted.
 */
#include "ctlsafetysnapshot.h"

#include "ctlcontext.h"
#include "kvcommunicationmanager.h"
#include "kvsafetysnapshot.h"

QString CtlSafetySnapshot::details(const QString &strWhat)
{
    return QStringLiteral("Before it %1, the command backs up the 99 user presets into\n"
                          "%2 (the ten newest snapshots are kept) and reads the file back;\n"
                          "without a complete snapshot it does not start. --no-snapshot skips it.")
        .arg(strWhat, KVSafetySnapshot::folder());
}

bool CtlSafetySnapshot::take(CtlContext &context, QString *pPath)
{
    KVSafetySnapshot snapshot(KVCommunicationManager::instance());
    bool bDone = false;
    QString strFailure;
    // Owns the three connections and is destroyed before snapshot, so no lambda holding these
    // locals by reference outlives them.
    QObject guard;
    QObject::connect(&snapshot, &KVSafetySnapshot::progress, &guard, [&context](int iPercent) { context.progress(iPercent); });
    QObject::connect(&snapshot, &KVSafetySnapshot::finished, &guard, [&bDone] { bDone = true; });
    QObject::connect(&snapshot, &KVSafetySnapshot::failed, &guard, [&strFailure](QString strReason) {
        strFailure = strReason.isEmpty() ? QStringLiteral("the user presets could not be read") : strReason;
    });
    if (!snapshot.start(&strFailure))
        bDone = false;
    else if (!context.waitFor([&] { return bDone || !strFailure.isEmpty(); }, CtlContext::kTransferTimeoutMs))
        strFailure = QStringLiteral("the snapshot did not finish");
    // Only the finished signal counts: a refusal to start, a failed signal or the time-out each
    // leave bDone false.
    if (!bDone) {
        context.fail(QStringLiteral("no safety snapshot of the user presets could be made (%1); nothing was changed. "
                                    "%2 goes ahead without one")
                         .arg(CtlContext::plainReason(strFailure), option()));
        return false;
    }
    *pPath = snapshot.path();
    context.print(QStringLiteral("snapshot kept: %1").arg(CtlContext::escaped(*pPath)));
    return true;
}

QString CtlSafetySnapshot::rollBackCommand(const CtlContext &context, const QString &strPath)
{
    QString strCommand = QStringLiteral("kv740ctl ");
    if (!context.portPath().isEmpty())
        strCommand += QStringLiteral("--port %1 ").arg(shellQuoted(context.portPath()));
    return strCommand + QStringLiteral("restore %1 %2").arg(option(), shellQuoted(strPath));
}

// Wraps the text in single quotes and turns each quote inside into '\'' so the shell closes,
// escapes and reopens; it's becomes 'it'\''s'.
QString CtlSafetySnapshot::shellQuoted(const QString &strText)
{
    QString strQuoted = strText;
    strQuoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + strQuoted + QLatin1Char('\'');
}
