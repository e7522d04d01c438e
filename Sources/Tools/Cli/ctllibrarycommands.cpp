/*
 * Moves presets between the unit, the editor's preset cache and files. Each command parses its
 * arguments first and opens the cache through openCache where it needs it. It then connects in the
 * mode it needs: sync in Library mode, backup and restore as a plain link, and export and import
 * through a started session. Backup and restore install a CtlInterrupt before their transfer
 * starts and wait in runTransfer for one of its end signals; import waits on importEnded instead.
 * The transfers work on state held by the KVCommunicationManager and KVDatabaseManager singletons.
 */
#include "ctllibrarycommands.h"

#include "ctlcontext.h"
#include "ctlinterrupt.h"
#include "ctlsafetysnapshot.h"
#include "ctlsessioncommands.h"
#include "kvbackupfile.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvpresetfile.h"
#include "kvpresetname.h"
#include "kvpresettransfer.h"

#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

// The load waits behind the reads the hand-shake queued, each with its own 15 s time-out.
const int kImportTimeoutMs = 60000;

// The database is opened on each call, and a failure names its path. The result of createTable is
// ignored.
bool openCache(CtlContext &context, QString *pError)
{
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase()) {
        *pError = QStringLiteral("cannot open the preset cache %1").arg(KVDatabaseManager::databasePath());
        return false;
    }
    pDatabase->createTable(); // fails harmlessly when the table exists
    return true;
}

// Ctrl+C during a transfer asks the session to stop at the next preset; the transfer
// then ends cancelled, saying how far it got. The handler is installed before the
// transfer starts (a Ctrl+C just after the start would otherwise end the program), and
// runs from the event loop, by when the transfer runs.
void stopAtNextPreset()
{
    // The message is printed only when cancelTransfer returns true, so a Ctrl+C with no transfer
    // to cancel prints nothing.
    if (KVCommunicationManager::instance()->cancelTransfer())
        fprintf(stderr, "\nstopping after the preset on its way (Ctrl+C again to quit at once)\n");
}

// Waits for one of the transfer's end signals while showing its progress.
template <typename ProgressSignal, typename DoneSignal, typename FailSignal, typename CancelSignal>
int runTransfer(CtlContext &context, KVPresetTransfer &transfer, ProgressSignal progress, DoneSignal done,
                FailSignal failed, CancelSignal cancelled, const QString &strDoneLine)
{
    // The lambdas below set bDone and strFailure. Failed and cancelled both fill strFailure, so a
    // cancelled transfer ends the command as a failure carrying the transfer's own text.
    bool bDone = false;
    QString strFailure;
    // guard is the context object of each connection, so all of them are broken when it goes out
    // of scope, before the captured locals are gone.
    QObject guard;
    QObject::connect(&transfer, progress, &guard, [&context](int iPercent) { context.progress(iPercent); });
    QObject::connect(&transfer, done, &guard, [&bDone] { bDone = true; });
    QObject::connect(&transfer, failed, &guard, [&strFailure](QString strText) { strFailure = strText; });
    QObject::connect(&transfer, cancelled, &guard, [&strFailure](QString strText) { strFailure = strText; });
    // The wait is up to kTransferTimeoutMs, ten minutes. A failure signal carrying an empty text
    // would not end it.
    if (!context.waitFor([&] { return bDone || !strFailure.isEmpty(); }, CtlContext::kTransferTimeoutMs))
        return context.fail(QStringLiteral("the transfer did not finish"));
    if (!strFailure.isEmpty())
        return context.fail(CtlContext::plainReason(strFailure));
    context.print(strDoneLine);
    return 0;
}

} // namespace

QList<CtlCommand> CtlLibraryCommands::commands()
{
    return {
        {QStringLiteral("sync"), QString(),
         QStringLiteral("connect as the editor does and bring the preset cache in step with the unit"),
         QStringLiteral("The factory presets are read again only when the unit's sync id differs from the one\n"
                        "stored or the cache is incomplete; the user preset names are read every time."),
         &CtlLibraryCommands::sync},
        {QStringLiteral("list"), QStringLiteral("user|factory [--match TEXT]"),
         QStringLiteral("list the cached presets: number (1-99), bank:number, name"),
         QStringLiteral("Needs no unit: it shows what the last \"kv740ctl sync\" cached. --match keeps the presets\n"
                        "whose name holds TEXT, ignoring case, as the editor's library search does."),
         &CtlLibraryCommands::list},
        {QStringLiteral("backup"), QStringLiteral("FILE [--force]"),
         QStringLiteral("back up the 99 user presets into FILE (.kv740b)"),
         QStringLiteral("An existing FILE is replaced only with --force."), &CtlLibraryCommands::backup},
        {QStringLiteral("restore"), QStringLiteral("FILE [--no-snapshot]"),
         QStringLiteral("write the 99 user presets of a backup FILE into the unit"),
         CtlSafetySnapshot::details(QStringLiteral("writes")) +
             QStringLiteral("\nA restore that stops part-way prints the command that puts the snapshot back."),
         &CtlLibraryCommands::restore},
        {QStringLiteral("export"), QStringLiteral("FILE.kv740p [--force]"),
         QStringLiteral("save the loaded preset to a preset file"),
         QStringLiteral("An existing FILE is replaced only with --force."), &CtlLibraryCommands::exportPreset},
        {QStringLiteral("import"), QStringLiteral("FILE.kv740p"),
         QStringLiteral("load a preset file into the unit's edit buffer"), QString(), &CtlLibraryCommands::importPreset},
    };
}

int CtlLibraryCommands::sync(CtlContext &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.usageError();
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    // The user rows belong to one connection; a new one starts without them.
    if (!pDatabase->deletePresetsOfType(PresetTypeUser))
        return context.fail(QStringLiteral("cannot clear the cached user presets"));

    // connection() creates the connection on first use, so the signals below can be connected
    // before connectUnit starts it.
    KVDeviceConnection &connection = context.connection();
    QObject guard;
    QObject::connect(pDatabase, &KVDatabaseManager::updateProgressDialog, &guard,
                     [&context](QString, int iPercent) { context.progress(iPercent); });
    QObject::connect(KVCommunicationManager::instance(), &KVCommunicationManager::updateProgressDialogForPresetName,
                     &guard, [&context](int iPercent) { context.progress(iPercent); });
    // Whichever of cacheReused and cacheRebuilt fires, the factory count printed is read from the
    // cache at that moment.
    QObject::connect(&connection, &KVDeviceConnection::cacheReused, &guard, [&] {
        context.print(QStringLiteral("factory presets: reused %1 cached")
                          .arg(pDatabase->countPresetsOfType(PresetTypeFactory)));
    });
    QObject::connect(&connection, &KVDeviceConnection::cacheRebuilt, &guard, [&] {
        context.print(QStringLiteral("factory presets: read %1 from the unit")
                          .arg(pDatabase->countPresetsOfType(PresetTypeFactory)));
    });
    QObject::connect(&connection, &KVDeviceConnection::syncIdWritten, &guard,
                     [&](QString strId) { context.print(QStringLiteral("sync id written: %1").arg(strId)); });
    QObject::connect(&connection, &KVDeviceConnection::userPresetNamesLoaded, &guard, [&] {
        context.print(QStringLiteral("user names: loaded %1").arg(pDatabase->countPresetsOfType(PresetTypeUser)));
    });
    // Library mode returns only once the cache is in step, so the lines above are printed while
    // connectUnit waits.
    return context.connectUnit(KVDeviceConnection::Library) ? CtlContext::ExitSuccess : CtlContext::ExitFailure;
}

int CtlLibraryCommands::list(CtlContext &context, const QStringList &args)
{
    QStringList words = args;
    QString strMatch;
    // Only the first --match is taken out, together with the word after it. "list user --match"
    // with nothing after it is a usage error. For "list --match bass user", words becomes [user].
    const int iMatch = words.indexOf(QStringLiteral("--match"));
    if (iMatch >= 0) {
        if (iMatch + 1 >= words.size())
            return context.usageError();
        strMatch = words.at(iMatch + 1);
        words.erase(words.begin() + iMatch, words.begin() + iMatch + 2);
    }
    const QString strKind = words.value(0);
    // Exactly one word must remain, and it must be user or factory.
    if (words.size() != 1 || (strKind != QLatin1String("user") && strKind != QLatin1String("factory")))
        return context.usageError();
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    QList<stCachedPresetRow> rows;
    if (!KVDatabaseManager::instance()->presetRows(
            strKind == QLatin1String("user") ? PresetTypeUser : PresetTypeFactory, rows, &strError))
        return context.fail(QStringLiteral("cannot read the preset cache: %1").arg(strError));
    int iShown = 0;
    for (const stCachedPresetRow &row : rows) {
        // Matched here, not in SQL: LIKE would read "%" and "_" in a name as wildcards.
        if (!KVPresetName::matches(row.name, strMatch))
            continue;
        // Numbered 1 to 99, as the unit and the editor show them.
        context.print(QStringLiteral("%1  %2  %3")
                          .arg(row.index + 1, 2)
                          .arg(CtlContext::escaped(row.assign), -5)
                          .arg(CtlContext::escaped(row.name)));
        ++iShown;
    }
    // An empty cache and an unmatched filter are told apart. With no rows the advice is to sync;
    // with rows but no match, the filter text is echoed.
    if (rows.isEmpty())
        context.print(QStringLiteral("no %1 presets cached; \"kv740ctl sync\" reads them from the unit").arg(strKind));
    else if (iShown == 0)
        context.print(QStringLiteral("no %1 preset name holds \"%2\"").arg(strKind, CtlContext::escaped(strMatch)));
    return 0;
}

int CtlLibraryCommands::backup(CtlContext &context, const QStringList &args)
{
    QStringList files = args;
    // Every --force is removed wherever it stands; exactly one file name must remain.
    const bool bForce = files.removeAll(QStringLiteral("--force")) > 0;
    if (files.size() != 1)
        return context.usageError();
    // The existence check and its message use the name with the backup suffix applied, which is
    // also the name startBackup receives.
    const QString strFinal = KVBackupStaging::withBackupSuffix(files.first());
    if (QFileInfo::exists(strFinal) && !bForce)
        return context.fail(QStringLiteral("%1 exists; add --force to replace it").arg(CtlContext::escaped(strFinal)));
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    // The default LinkOnly mode is enough: the port only has to be open.
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    // The interrupt lives until the command returns, when its destructor puts the earlier SIGINT
    // handler back.
    const CtlInterrupt interrupt(stopAtNextPreset);
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    if (!transfer.startBackup(strFinal, &strError))
        return context.fail(QStringLiteral("cannot start the backup: %1").arg(strError));
    return runTransfer(context, transfer, &KVPresetTransfer::backupProgress, &KVPresetTransfer::backupFinished,
                       &KVPresetTransfer::backupFailed, &KVPresetTransfer::backupCancelled,
                       QStringLiteral("backup written: %1").arg(CtlContext::escaped(strFinal)));
}

int CtlLibraryCommands::restore(CtlContext &context, const QStringList &arguments)
{
    QStringList args = arguments;
    // The snapshot option is removed wherever it appears; exactly one file must remain.
    const bool bNoSnapshot = args.removeAll(CtlSafetySnapshot::option()) > 0;
    if (args.size() != 1)
        return context.usageError();
    const QString strFile = args.first();
    if (!QFileInfo::exists(strFile))
        return context.fail(QStringLiteral("%1 does not exist").arg(CtlContext::escaped(strFile)));
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    // A file that cannot be restored is refused before the snapshot costs a bank's read.
    QList<Json::Value> records;
    // The reader's own error text is not shown; the transfer's restore-failed message is printed
    // instead, as for a failed start below.
    if (!KVBackupFile::read(strFile, records, strError)) {
        context.fail(KVPresetTransfer::restoreFailedMessage());
        return CtlContext::ExitFailure;
    }
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    QString strSnapshot;
    // The snapshot is taken after connecting and before the interrupt is installed. With the
    // option given, strSnapshot stays empty and no roll-back line is printed later.
    if (!bNoSnapshot && !CtlSafetySnapshot::take(context, &strSnapshot))
        return CtlContext::ExitFailure;
    const CtlInterrupt interrupt(stopAtNextPreset);
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    if (!transfer.startRestore(strFile))
        return context.fail(KVPresetTransfer::restoreFailedMessage());
    const int iResult =
        runTransfer(context, transfer, &KVPresetTransfer::restoreProgress, &KVPresetTransfer::restoreFinished,
                    &KVPresetTransfer::restoreFailed, &KVPresetTransfer::restoreCancelled,
                    QStringLiteral("restored: %1").arg(CtlContext::escaped(strFile)));
    // Started and then stopped: part of the bank may be rewritten. The snapshot undoes it.
    if (iResult != CtlContext::ExitSuccess && !strSnapshot.isEmpty())
        context.print(QStringLiteral("roll back: %1").arg(CtlSafetySnapshot::rollBackCommand(context, strSnapshot)));
    return iResult;
}

int CtlLibraryCommands::exportPreset(CtlContext &context, const QStringList &args)
{
    QStringList files = args;
    const bool bForce = files.removeAll(QStringLiteral("--force")) > 0;
    if (files.size() != 1)
        return context.usageError();
    const QString strPath = files.first();
    // The existing-file check runs before the session starts, so a refused name never connects to
    // the unit.
    if (QFileInfo::exists(strPath) && !bForce)
        return context.fail(QStringLiteral("%1 exists; add --force to replace it").arg(CtlContext::escaped(strPath)));
    if (!CtlSessionCommands::startSession(context))
        return CtlContext::ExitFailure;
    // The file is the session's model, as the editor exports it: the reads the hand-shake
    // queued are answered first, so that it holds what the unit has.
    if (!CtlSessionCommands::drain(context))
        return context.fail(QStringLiteral("the unit did not answer"));
    // The printed name comes from the session's model, not from the file name.
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    KVPresetTransfer transfer(pManager, KVDatabaseManager::instance());
    QString strError;
    if (!transfer.exportPreset(strPath, &strError))
        return context.fail(QStringLiteral("cannot write %1: %2").arg(CtlContext::escaped(strPath), strError));
    context.print(QStringLiteral("exported: %1").arg(CtlContext::escaped(pManager->deviceDataSnapshot().name)));
    return 0;
}

int CtlLibraryCommands::importPreset(CtlContext &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.usageError();
    const QString strFile = args.first();
    QString strReason;
    Json::Value preset;
    // Unreadable and NotAPreset end here, each with its own wording; any other result goes on.
    const KVPresetFile::ReadResult eRead = KVPresetFile::readPreset(strFile, preset, &strReason);
    if (eRead == KVPresetFile::Unreadable)
        return context.fail(QStringLiteral("cannot read %1%2")
                                .arg(CtlContext::escaped(strFile),
                                     strReason.isEmpty() ? QString() : QStringLiteral(": ") + strReason));
    if (eRead == KVPresetFile::NotAPreset)
        return context.fail(QStringLiteral("%1 is not a preset file: %2").arg(CtlContext::escaped(strFile), strReason));
    // The name is read from the file before the session starts. The escaped form is used in every
    // later line.
    const QString strName = CtlContext::escaped(QString::fromStdString(preset["name"].asString()));
    if (!CtlSessionCommands::startSession(context))
        return CtlContext::ExitFailure;

    // The import ends once: refused before anything is sent, or the transfer's importEnded
    // on the unit's answer or its time-out.
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    bool bEnded = false;
    bool bLoaded = false;
    QString strFailure;
    // The receiver is context, and the lambda captures locals by reference. The transfer is
    // destroyed on return, which breaks the connection.
    QObject::connect(&transfer, &KVPresetTransfer::importEnded, &context, [&](bool bOk, QString strReason) {
        bEnded = true;
        bLoaded = bOk;
        strFailure = strReason;
    });
    // A refused start sets both flags here, with strFailure filled by importPreset, so the wait
    // below ends at once.
    if (!transfer.importPreset(strFile, &strFailure)) {
        bEnded = true;
        bLoaded = false;
    }
    // The wait ends either when the import ends or when the connection is lost; the bEnded check
    // below tells the two apart.
    if (!context.waitFor([&] { return bEnded || !context.isConnected(); }, kImportTimeoutMs))
        return context.fail(QStringLiteral("the unit did not answer the import of %1").arg(strName));
    if (!bEnded)
        return context.fail(QStringLiteral("the unit left the port"));
    // The editor's two lines (what failed, then why) as the one error line of a command.
    if (!bLoaded)
        return context.fail(CtlContext::plainReason(strFailure).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    context.print(QStringLiteral("imported: %1").arg(strName));
    return 0;
}
