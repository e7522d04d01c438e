#include "ctllibrarycommands.h"

#include "ctlcontext.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdevicehandshake.h"
#include "kvpresetfile.h"
#include "kvpresetsynchroniser.h"
#include "kvpresettransfer.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <memory>

namespace {

const int HandshakeTimeoutMs = 20000;
// A whole bank at the unit's line rate takes about a minute; the session's own
// per-request time-outs end a stalled transfer long before this.
const int TransferTimeoutMs = 600000;

bool openCache(CtlContext &context, QString *pError)
{
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase()) {
        *pError = QStringLiteral("cannot open the preset cache %1").arg(KVDatabaseManager::databasePath());
        return false;
    }
    pDatabase->createTable(1); // fails harmlessly when the table exists
    return true;
}

// The editor's hand-shake: state, version, subscription.
bool subscribeToUnit(CtlContext &context, KVCommunicationManager *pManager, QString *pError)
{
    KVDeviceHandshake handshake(pManager);
    bool bSubscribed = false;
    QObject::connect(&handshake, &KVDeviceHandshake::subscribed, &handshake, [&] { bSubscribed = true; });
    QObject::connect(&handshake, &KVDeviceHandshake::firmwareUpdateNeeded, &handshake,
                     [&](QString strText) { *pError = strText; });
    QObject::connect(&handshake, &KVDeviceHandshake::failed, &handshake, [&](QString strText) { *pError = strText; });
    pError->clear();
    handshake.onDeviceDetected();
    if (!context.waitFor([&] { return bSubscribed || !pError->isEmpty(); }, HandshakeTimeoutMs) && !bSubscribed &&
        pError->isEmpty())
        *pError = QStringLiteral("the unit did not answer the hand-shake");
    return bSubscribed;
}

// Waits for one of the transfer's end signals while showing its progress.
template <typename ProgressSignal, typename DoneSignal, typename FailSignal>
int runTransfer(CtlContext &context, KVPresetTransfer &transfer, ProgressSignal progress, DoneSignal done,
                FailSignal failed, const QString &strDoneLine)
{
    bool bDone = false;
    QString strFailure;
    QObject guard;
    QObject::connect(&transfer, progress, &guard, [&context](int iPercent) { context.progress(iPercent); });
    QObject::connect(&transfer, done, &guard, [&bDone] { bDone = true; });
    QObject::connect(&transfer, failed, &guard, [&strFailure](QString strText) { strFailure = strText; });
    if (!context.waitFor([&] { return bDone || !strFailure.isEmpty(); }, TransferTimeoutMs))
        return context.fail(QStringLiteral("the transfer did not finish"));
    if (!strFailure.isEmpty())
        return context.fail(strFailure);
    context.print(strDoneLine);
    return 0;
}

} // namespace

QList<CtlCommand> CtlLibraryCommands::commands()
{
    return {
        {QStringLiteral("sync"), QString(),
         QStringLiteral("connect as the editor does and bring the preset cache in step with the unit"), true,
         &CtlLibraryCommands::sync},
        {QStringLiteral("list"), QStringLiteral("user|factory"),
         QStringLiteral("list the cached presets: index, bank:number, name"), false, &CtlLibraryCommands::list},
        {QStringLiteral("backup"), QStringLiteral("FILE [--force]"),
         QStringLiteral("back up the 99 user presets into FILE (.kv740b)"), true, &CtlLibraryCommands::backup},
        {QStringLiteral("restore"), QStringLiteral("FILE"),
         QStringLiteral("write the 99 user presets of a backup FILE into the unit"), true,
         &CtlLibraryCommands::restore},
        {QStringLiteral("export"), QStringLiteral("FILE.kv740p"),
         QStringLiteral("save the loaded preset to a preset file"), true, &CtlLibraryCommands::exportPreset},
        {QStringLiteral("import"), QStringLiteral("FILE.kv740p"),
         QStringLiteral("load a preset file into the unit's edit buffer"), true, &CtlLibraryCommands::importPreset},
    };
}

int CtlLibraryCommands::sync(CtlContext &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.fail(QStringLiteral("sync takes no arguments"));
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // The user rows belong to one connection; a new one starts without them.
    if (!pDatabase->deletePresetsOfType(PresetTypeUser))
        return context.fail(QStringLiteral("cannot clear the cached user presets"));
    if (!subscribeToUnit(context, pManager, &strError))
        return context.fail(strError);

    KVPresetSynchroniser synchroniser(pManager, pDatabase);
    bool bDone = false;
    QString strFailure;
    QObject::connect(pDatabase, &KVDatabaseManager::updateProgressDialog, &synchroniser,
                     [&context](QString, int iPercent) { context.progress(iPercent); });
    QObject::connect(pManager, &KVCommunicationManager::updateProgressDialogForPresetName, &synchroniser,
                     [&context](int iPercent) { context.progress(iPercent); });
    QObject::connect(&synchroniser, &KVPresetSynchroniser::factoryPresetsReused, &synchroniser, [&] {
        context.print(QStringLiteral("factory presets: reused %1 cached")
                          .arg(pDatabase->countPresetsOfType(PresetTypeFactory)));
    });
    QObject::connect(&synchroniser, &KVPresetSynchroniser::factoryPresetsRead, &synchroniser, [&] {
        context.print(QStringLiteral("factory presets: read %1 from the unit")
                          .arg(pDatabase->countPresetsOfType(PresetTypeFactory)));
    });
    QObject::connect(&synchroniser, &KVPresetSynchroniser::syncIdWritten, &synchroniser,
                     [&](QString strId) { context.print(QStringLiteral("sync id written: %1").arg(strId)); });
    QObject::connect(&synchroniser, &KVPresetSynchroniser::userPresetNamesLoaded, &synchroniser, [&] {
        context.print(QStringLiteral("user names: loaded %1").arg(pDatabase->countPresetsOfType(PresetTypeUser)));
        bDone = true;
    });
    QObject::connect(&synchroniser, &KVPresetSynchroniser::synchronisationFailed, &synchroniser,
                     [&](QString strReason) { strFailure = strReason; });

    synchroniser.onSubscribedToDevice();
    if (!context.waitFor([&] { return bDone || !strFailure.isEmpty(); }, TransferTimeoutMs))
        return context.fail(QStringLiteral("the synchronisation did not finish"));
    if (!strFailure.isEmpty())
        return context.fail(strFailure);
    return 0;
}

int CtlLibraryCommands::list(CtlContext &context, const QStringList &args)
{
    const QString strKind = args.value(0);
    if (args.size() != 1 || (strKind != QLatin1String("user") && strKind != QLatin1String("factory")))
        return context.fail(QStringLiteral("list takes user or factory"));
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    QSqlQuery query(KVDatabaseManager::instance()->database());
    query.prepare(QStringLiteral("SELECT presetindex, Assign, Name FROM presets WHERE type=:type "
                                 "ORDER BY presetindex"));
    query.bindValue(QStringLiteral(":type"),
                    strKind == QLatin1String("user") ? int(PresetTypeUser) : int(PresetTypeFactory));
    if (!query.exec())
        return context.fail(QStringLiteral("cannot read the preset cache: %1").arg(query.lastError().text()));
    while (query.next()) {
        context.print(QStringLiteral("%1  %2  %3")
                          .arg(query.value(0).toInt(), 2)
                          .arg(query.value(1).toString(), -5)
                          .arg(query.value(2).toString()));
    }
    return 0;
}

int CtlLibraryCommands::backup(CtlContext &context, const QStringList &args)
{
    QStringList files = args;
    const bool bForce = files.removeAll(QStringLiteral("--force")) > 0;
    if (files.size() != 1)
        return context.fail(QStringLiteral("backup takes one FILE"));
    const QString strFinal = KVBackupStaging::withBackupSuffix(files.first());
    if (QFileInfo::exists(strFinal) && !bForce)
        return context.fail(QStringLiteral("%1 exists; add --force to replace it").arg(strFinal));
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    if (!transfer.startBackup(strFinal, &strError))
        return context.fail(QStringLiteral("cannot start the backup: %1").arg(strError));
    return runTransfer(context, transfer, &KVPresetTransfer::backupProgress, &KVPresetTransfer::backupFinished,
                       &KVPresetTransfer::backupFailed, QStringLiteral("backup written: %1").arg(strFinal));
}

int CtlLibraryCommands::restore(CtlContext &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.fail(QStringLiteral("restore takes one FILE"));
    if (!QFileInfo::exists(args.first()))
        return context.fail(QStringLiteral("%1 does not exist").arg(args.first()));
    QString strError;
    if (!openCache(context, &strError))
        return context.fail(strError);
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    if (!transfer.startRestore(args.first()))
        return context.fail(KVPresetTransfer::restoreFailedMessage());
    return runTransfer(context, transfer, &KVPresetTransfer::restoreProgress, &KVPresetTransfer::restoreFinished,
                       &KVPresetTransfer::restoreFailed, QStringLiteral("restored: %1").arg(args.first()));
}

int CtlLibraryCommands::exportPreset(CtlContext &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.fail(QStringLiteral("export takes one FILE.kv740p"));
    Json::Value request(Json::arrayValue);
    request[0] = "rc";
    request[1] = Json::Value();
    request[2] = "preset";
    QString strError;
    const std::optional<Json::Value> reply = context.request(request, 15.0f, &strError);
    if (!reply)
        return context.fail(strError);
    const Json::Value wrapper = reply->size() > 3 ? (*reply)[3] : Json::Value();
    const Json::Value preset = wrapper.isObject() && wrapper.size() == 1 ? *wrapper.begin() : Json::Value();
    if (!KVPresetFile::isPresetObject(preset))
        return context.fail(QStringLiteral("the unit sent no preset"));
    if (!KVPresetFile::write(args.first(), preset, &strError))
        return context.fail(QStringLiteral("cannot write %1: %2").arg(args.first(), strError));
    context.print(QStringLiteral("exported: %1").arg(QString::fromStdString(preset["name"].asString())));
    return 0;
}

int CtlLibraryCommands::importPreset(CtlContext &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.fail(QStringLiteral("import takes one FILE.kv740p"));
    QString strText;
    if (!KVPresetFile::readText(args.first(), strText))
        return context.fail(QStringLiteral("cannot read %1").arg(args.first()));
    Json::Value preset;
    if (!KVPresetFile::parse(strText, preset))
        return context.fail(KVPresetFile::importFailedMessage());

    Json::Value wrapper(Json::objectValue);
    wrapper["preset"] = KVCommunicationManager::presetObjectForDevice(preset);
    Json::Value request(Json::arrayValue);
    request[0] = "ssc";
    request[1] = Json::Value();
    request[2] = "";
    request[3] = wrapper;
    QString strError;
    const std::optional<Json::Value> reply = context.request(request, 15.0f, &strError);
    if (!reply)
        return context.fail(strError);
    context.print(QStringLiteral("imported: %1").arg(QString::fromStdString(preset["name"].asString())));
    return 0;
}
