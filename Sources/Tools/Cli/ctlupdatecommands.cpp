/*
 * Runs the command-line update commands: checking the update server for newer firmware or
 * application versions, flashing an image file, and the combined check-download-flash. Firmware
 * work first connects to the unit and reads its VERSION, then asks the update server. A flash goes
 * through confirmation, then a preset snapshot, then the update job. After the job it waits for
 * the unit to come back on the port and reads the version again. Failures go through context.fail,
 * whose result each command returns as its exit status.
 */
#include "ctlupdatecommands.h"

#include "cfirmwareupdate.h"
#include "ctlcontext.h"
#include "ctlsafetysnapshot.h"
#include "kvcommunicationmanager.h"
#include "kvfirmwareimage.h"
#include "kvfirmwareupdatejob.h"
#include "kvpaths.h"
#include "kvserialcommunicationthread.h"
#include "kvupdatecheck.h"

#include <QFile>
#include <QFileInfo>
#include <QResource>

#include <memory>

namespace {

// Every wait here is a bound for context.waitFor. When a wait runs out, the command fails with its
// own message and never hangs.
constexpr int CheckTimeoutMs = 60000;
constexpr int FlashTimeoutMs = 30 * 60 * 1000; ///< a full image at a slow line rate
constexpr int ReturnTimeoutMs = 60000;         ///< a restarting unit may leave the port for a while

// What one update check ended with.
struct stCheckOutcome
{
    // After a successful check, an empty strVersion means nothing newer was offered, and callers
    // print "up to date" in that case; strUrl is read only when a version is offered.
    bool bFailed = false;
    QString strText;      ///< the check's reason ("Device firmware is up to date.", why it failed)
    QString strVersion;   ///< the newer version offered, if any
    QString strUrl;
};

// Runs one update check of its own and waits for its one end.
stCheckOutcome runCheck(CtlContext &context, KVUpdateCheck::Kind eKind, const QString &strCurrent)
{
    // The check object lives only in this call. On a timeout its result fields are never read, and
    // the outcome carries a fixed reason instead.
    KVUpdateCheck check(eKind);
    check.start(strCurrent);
    stCheckOutcome outcome;
    if (!context.waitFor([&check] { return check.isFinished(); }, CheckTimeoutMs)) {
        outcome.bFailed = true;
        outcome.strText = QStringLiteral("no answer from the update server");
        return outcome;
    }
    outcome.bFailed = !check.succeeded();
    outcome.strText = check.reason();
    outcome.strVersion = check.newerVersion();
    outcome.strUrl = check.url();
    return outcome;
}

bool readFirmwareVersion(CtlContext &context, QString *pStrVersion, QString *pStrError)
{
    // The read request is the array ["rp", 0, "VERSION"]. The reply carries the value in element
    // 3, as the size check below requires.
    Json::Value request(Json::arrayValue);
    request.append("rp");
    request.append(0);
    request.append("VERSION");
    const std::optional<Json::Value> reply = context.request(request, 5.0f, pStrError);
    if (!reply)
        return false;
    // A reply of fewer than four elements, or a non-integer value, is treated as an error, not as
    // version zero.
    if (reply->size() < 4 || !(*reply)[3].isIntegral()) {
        *pStrError = QStringLiteral("the unit's VERSION is not a number");
        return false;
    }
    *pStrVersion = KVCommunicationManager::formatFirmwareVersion((*reply)[3].asLargestInt());
    // The formatted version is also stored in the communication manager, so later code sees the
    // version this call read.
    KVCommunicationManager::setCurrentFirmwareVersion(*pStrVersion);
    return true;
}

// Returns 0 and fills outcome and strCurrent on success, or a nonzero exit code. Callers stop on
// any nonzero result through "if (const int iResult = ...)".
int checkFirmware(CtlContext &context, stCheckOutcome &outcome, QString &strCurrent)
{
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    QString strError;
    if (!readFirmwareVersion(context, &strCurrent, &strError))
        return context.fail(strError);
    // The check compares against the version just read from the unit, not against a stored one.
    outcome = runCheck(context, KVUpdateCheck::Firmware, strCurrent);
    if (outcome.bFailed)
        return context.fail(outcome.strText);
    return 0;
}

void printOffer(CtlContext &context, const char *pWhat, const QString &strCurrent, const stCheckOutcome &outcome)
{
    context.print(QStringLiteral("Current %1: %2").arg(QLatin1String(pWhat), strCurrent));
    context.print(QStringLiteral("Newest %1: %2").arg(QLatin1String(pWhat), outcome.strVersion));
    context.print(QStringLiteral("Address: %1").arg(outcome.strUrl));
}

// Runs the job to its one end, showing its progress, then waits for the unit to be
// back on the port and prints the version it runs now.
int runUpdateJob(CtlContext &context, KVFirmwareUpdateJob &job)
{
    // iShown keeps the printed percentage rising. The reports 5, 5, 7, 6 print only 5 and 7.
    // Reports whose total is not 100 give -1 and are never printed, because -1 is not above the
    // starting -1.
    int iShown = -1;
    QObject::connect(&job, &KVFirmwareUpdateJob::progress, &context, [&context, &iShown](qint64 iTotal, qint64 iDone) {
        // Only the flash is shown: a download's bytes come before it, in another measure.
        const int iPercent = iTotal == 100 ? int(iDone) : -1;
        if (iPercent > iShown) {
            iShown = iPercent;
            context.progress(iPercent);
        }
    });
    job.start();
    // The job's own failure reason wins over the timeout message once the job has finished.
    if (!context.waitFor([&job] { return job.isFinished(); }, FlashTimeoutMs))
        return context.fail(QStringLiteral("the firmware update did not finish"));
    if (!job.succeeded())
        return context.fail(job.reason());

    // The port is polled until the unit shows up again, for at most ReturnTimeoutMs.
    if (!context.waitFor([] { return KVSerialCommunicationThread::isDeviceConnected(); }, ReturnTimeoutMs))
        return context.fail(QStringLiteral("the unit did not come back after the update"));
    QString strVersion;
    QString strError;
    // The second version read confirms the unit answers after the update and refreshes the stored
    // current version.
    if (!readFirmwareVersion(context, &strVersion, &strError))
        return context.fail(strError);
    context.print(QStringLiteral("Firmware version: %1").arg(strVersion));
    return 0;
}

// Shared help text for "flash" and "update-firmware", which both erase the user presets.
QString flashDetails()
{
    return QStringLiteral("Flashing replaces the unit's firmware and erases its user presets. Without --yes the\n"
                          "command asks before it writes, and refuses when standard input is not a terminal.\n") +
           CtlSafetySnapshot::details(QStringLiteral("flashes")) +
           QStringLiteral("\nA unit that waits for firmware holds no presets to keep: it is flashed without one.");
}

// The user bank is kept before it is erased, unless the user said not to or the unit
// waits in update mode (it answers no preset reads then).
bool keepPresetsBeforeFlash(CtlContext &context, bool bNoSnapshot)
{
    // --no-snapshot skips both the STATE probe and the snapshot.
    if (bNoSnapshot)
        return true;
    Json::Value request(Json::arrayValue);
    request.append("rp");
    request.append(0);
    request.append("STATE");
    QString strError;
    const std::optional<Json::Value> reply = context.request(request, 5.0f, &strError);
    // Only an integer STATE other than 0 skips the snapshot. A failed STATE read, or STATE 0,
    // still takes one.
    if (reply && reply->size() > 3 && (*reply)[3].isIntegral() && (*reply)[3].asLargestInt() != 0) {
        context.print(QStringLiteral("no snapshot: the unit waits for firmware and holds no presets to keep"));
        return true;
    }
    QString strPath;
    // A failed snapshot returns false, and both callers then stop before anything is flashed.
    return CtlSafetySnapshot::take(context, &strPath);
}

// Flashing cannot be undone: it goes ahead on --yes or a yes typed at a terminal.
bool confirmFlash(CtlContext &context, bool bYes, const QString &strQuestion)
{
    if (bYes)
        return true;
    // The refusal message is printed only when confirm returns false; the caller then exits with
    // ExitFailure.
    if (context.confirm(strQuestion + QStringLiteral(" This erases the user presets.")))
        return true;
    context.fail(QStringLiteral("not flashed: confirm at a terminal or give --yes"));
    return false;
}

} // namespace

QList<CtlCommand> CtlUpdateCommands::commands()
{
    // Each row holds name, argument synopsis, one-line summary, details for "help COMMAND", and
    // the handler.
    return {
        {QStringLiteral("check-update"), QStringLiteral("[firmware|app]"),
         QStringLiteral("ask the update server for newer firmware or a newer application"),
         QStringLiteral("KV740_UPDATE_URL points the check at another server."), &CtlUpdateCommands::checkUpdate},
        {QStringLiteral("flash"), QStringLiteral("[--yes] [--no-snapshot] FILE.VtxBin"),
         QStringLiteral("write a firmware image into the unit"), flashDetails(), &CtlUpdateCommands::flash},
        {QStringLiteral("update-firmware"), QStringLiteral("[--yes] [--no-snapshot]"),
         QStringLiteral("check, download, verify and flash the newest firmware"), flashDetails(),
         &CtlUpdateCommands::updateFirmware},
    };
}

int CtlUpdateCommands::checkUpdate(CtlContext &context, const QStringList &args)
{
    // No argument means "firmware". Two or more arguments, or any other word, give a usage error.
    const QString strKind = args.value(0, QStringLiteral("firmware"));
    if (args.size() > 1 || (strKind != QLatin1String("firmware") && strKind != QLatin1String("app")))
        return context.usageError();

    if (strKind == QLatin1String("app")) {
        // The version is read from the about text once and kept; the resource file is
        // needed only for that.
        if (CFirmwareUpdate::applicationVersion().isEmpty()
            && QResource::registerResource(KVPaths::resourceFilePath())) {
            CFirmwareUpdate::applicationVersion();
            QResource::unregisterResource(KVPaths::resourceFilePath());
        }
        // The application check never connects to the unit; only the firmware branch below does.
        const QString strCurrent = CFirmwareUpdate::applicationVersion();
        const stCheckOutcome outcome = runCheck(context, KVUpdateCheck::Application, strCurrent);
        if (outcome.bFailed)
            return context.fail(outcome.strText);
        if (outcome.strVersion.isEmpty()) {
            context.print(QStringLiteral("Application is up to date."));
            return 0;
        }
        printOffer(context, "application", strCurrent, outcome);
        return 0;
    }

    stCheckOutcome outcome;
    QString strCurrent;
    if (const int iResult = checkFirmware(context, outcome, strCurrent))
        return iResult;
    if (outcome.strVersion.isEmpty()) {
        context.print(QStringLiteral("Device firmware is up to date."));
        return 0;
    }
    printOffer(context, "firmware", strCurrent, outcome);
    return 0;
}

int CtlUpdateCommands::flash(CtlContext &context, const QStringList &arguments)
{
    QStringList args = arguments;
    // The options may appear anywhere among the arguments. After they are removed, exactly one
    // argument, the image path, must remain.
    const bool bYes = args.removeAll(QStringLiteral("--yes")) > 0;
    const bool bNoSnapshot = args.removeAll(CtlSafetySnapshot::option()) > 0;
    if (args.size() != 1)
        return context.usageError();
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly))
        return context.fail(QStringLiteral("cannot read %1: %2").arg(CtlContext::escaped(args.first()), file.errorString()));
    QString strError;
    // The whole file is validated before the unit is connected, so a file that is not an image
    // never touches the unit.
    if (!KVFirmwareImage::validate(file.readAll(), &strError))
        return context.fail(QStringLiteral("%1 is not a firmware image: %2").arg(CtlContext::escaped(args.first()), strError));
    file.close();
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    // The order is confirm, then snapshot, then flash. A refusal therefore leaves the unit
    // untouched and takes no snapshot.
    if (!confirmFlash(context, bYes, QStringLiteral("Write %1 into the unit?").arg(CtlContext::escaped(args.first()))))
        return CtlContext::ExitFailure;
    if (!keepPresetsBeforeFlash(context, bNoSnapshot))
        return CtlContext::ExitFailure;

    // The job gets the absolute path, so it does not depend on the working directory.
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::flashFile(QFileInfo(args.first()).absoluteFilePath()));
    return runUpdateJob(context, *pJob);
}

int CtlUpdateCommands::updateFirmware(CtlContext &context, const QStringList &arguments)
{
    QStringList args = arguments;
    const bool bYes = args.removeAll(QStringLiteral("--yes")) > 0;
    const bool bNoSnapshot = args.removeAll(CtlSafetySnapshot::option()) > 0;
    // "update-firmware" takes no file. Any argument other than the two options is a usage error.
    if (!args.isEmpty())
        return context.usageError();
    stCheckOutcome offer;
    QString strCurrent;
    // An unreachable unit or server ends the command here, before any confirmation is asked.
    if (const int iResult = checkFirmware(context, offer, strCurrent))
        return iResult;
    if (offer.strVersion.isEmpty()) {
        context.print(QStringLiteral("Device firmware is up to date."));
        return 0;
    }
    printOffer(context, "firmware", strCurrent, offer);
    if (!confirmFlash(context, bYes, QStringLiteral("Download firmware %1 and write it into the unit?").arg(offer.strVersion)))
        return CtlContext::ExitFailure;
    if (!keepPresetsBeforeFlash(context, bNoSnapshot))
        return CtlContext::ExitFailure;

    // The download uses the address from the check that was just confirmed.
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::downloadFirmware(QUrl::fromUserInput(offer.strUrl)));
    return runUpdateJob(context, *pJob);
}
