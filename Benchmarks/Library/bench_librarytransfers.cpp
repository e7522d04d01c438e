// Times the factory read, a backup, a safety snapshot and a restore of 99 presets against kv740-sim paced
// at the unit's line rate, and compares each with the time the JSON payload alone
// needs on that line (10 bits a byte). Framing, frame acknowledgements and the wait
// for each reply before the next request are the overhead the ratio shows. The second
// ratio counts the connection too: the hand-shake from the unit's detection to its
// subscription, as a transfer run right after plugging the unit in pays it.
//
//   bench_librarytransfers [--baud N]     (default 57600; needs kv740-sim beside it or in KV740_SIM)

#include "benchsupport.h"
#include "benchunit.h"
#include "kvbackupfile.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvpresettransfer.h"
#include "kvsafetysnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

qint64 compactSize(const Json::Value &value)
{
    Json::FastWriter writer;
    std::string text = writer.write(value);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return qint64(text.size());
}

Json::Value array(std::initializer_list<Json::Value> items)
{
    Json::Value value(Json::arrayValue);
    for (const Json::Value &item : items)
        value.append(item);
    return value;
}

Json::Value wrapped(int iIndex, const Json::Value &preset)
{
    Json::Value object(Json::objectValue);
    object[std::to_string(iIndex)] = preset;
    return object;
}

struct Figure
{
    const char *pName;
    double dSeconds;
    qint64 iPayloadBytes;
    double dDatabaseSeconds;
};

void report(const Figure &figure, int iBaud, double dHandshakeSeconds)
{
    const double dBound = double(figure.iPayloadBytes) * 10.0 / iBaud;
    std::printf("%-16s %8.2f s  payload %8lld B  line-rate bound %7.2f s  ratio %5.1f %% (%5.1f %% with the "
                "hand-shake)  database %6.3f s (%4.1f %%)\n",
                figure.pName, figure.dSeconds, static_cast<long long>(figure.iPayloadBytes), dBound,
                100.0 * dBound / figure.dSeconds, 100.0 * dBound / (figure.dSeconds + dHandshakeSeconds),
                figure.dDatabaseSeconds, 100.0 * figure.dDatabaseSeconds / figure.dSeconds);
}

// The cache work of 99 rows, timed on its own: the same inserts into the same file.
double timeInserts(const QList<Json::Value> &presets, int iType)
{
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < presets.size(); ++i) {
        const Json::Value &preset = presets.at(i);
        pDatabase->insertPreset(QString::fromStdString(preset["name"].asString()),
                                KVDeviceData::styledText(preset), iType, preset["FACTMODIFY"].asInt(),
                                preset["PRS LEVL"].asInt(), i);
    }
    const double dSeconds = clock.nsecsElapsed() / 1e9;
    QSqlQuery query(pDatabase->database());
    query.prepare(QStringLiteral("DELETE FROM presets WHERE type=? AND id > (SELECT MAX(id) FROM presets) - ?"));
    query.addBindValue(iType);
    query.addBindValue(presets.size());
    query.exec();
    return dSeconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int iBaud = intOption(app.arguments(), QStringLiteral("--baud"), 57600);
    // Trace lines would cost more than the work being measured.
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QTemporaryDir home;
    useHome(home.path());

    BenchUnit unit({QStringLiteral("--baud"), QString::number(iBaud)});
    if (!unit.start())
        return benchFailed(unit.errorString());
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    if (!pDatabase->openDatabase())
        return benchFailed(QStringLiteral("the cache could not be opened"));
    pDatabase->createTable();
    KVCommunicationManager *pManager = unit.manager();
    const double dHandshake = unit.handshakeSeconds();
    std::printf("kv740-sim at %d baud, 99 presets each; hand-shake %.3f s\n", iBaud, dHandshake);

    // Factory read.
    bool bRead = false;
    QObject::connect(pDatabase, &KVDatabaseManager::updateSyncId, [&] { bRead = true; });
    QElapsedTimer clock;
    clock.start();
    pDatabase->readFromDevice(0, false);
    if (!waitFor([&] { return bRead; }, 600000))
        return 1;
    const double dFactorySeconds = clock.nsecsElapsed() / 1e9;
    QList<Json::Value> factory;
    qint64 iFactoryBytes = 0;
    {
        QSqlQuery query(pDatabase->database());
        query.exec(QStringLiteral("SELECT presetindex, data FROM presets WHERE type=3 ORDER BY presetindex"));
        while (query.next()) {
            Json::Value preset;
            Json::Reader().parse(query.value(1).toString().toStdString(), preset, false);
            const int i = query.value(0).toInt();
            factory << preset;
            iFactoryBytes += compactSize(array({"rc", 65535, "banks/factory/" + std::to_string(i)}));
            iFactoryBytes += compactSize(array({"rcr", 65535, 65535, wrapped(i, preset)}));
        }
    }
    report({"factory read", dFactorySeconds, iFactoryBytes, timeInserts(factory, PresetTypeFactory)}, iBaud, dHandshake);

    // Backup.
    KVPresetTransfer transfer(pManager, pDatabase);
    QString strBackup;
    QObject::connect(&transfer, &KVPresetTransfer::backupFinished, [&](QString strPath) { strBackup = strPath; });
    clock.restart();
    if (!transfer.startBackup(QDir(home.path()).filePath(QStringLiteral("bench"))) ||
        !waitFor([&] { return !strBackup.isEmpty(); }, 600000))
        return 1;
    const double dBackupSeconds = clock.nsecsElapsed() / 1e9;
    QList<Json::Value> user;
    QString strError;
    KVBackupFile::read(strBackup, user, strError);
    qint64 iBackupBytes = 0;
    qint64 iRestoreBytes = 0;
    for (int i = 0; i < user.size(); ++i) {
        iBackupBytes += compactSize(array({"rc", 65535, "banks/user/" + std::to_string(i)}));
        iBackupBytes += compactSize(array({"rcr", 65535, 65535, wrapped(i, user.at(i))}));
        iRestoreBytes += compactSize(array({"ssc", 65535, "banks/user", wrapped(i, user.at(i))}));
        iRestoreBytes += compactSize(array({"ack", 65535, 65535}));
    }
    report({"backup", dBackupSeconds, iBackupBytes, 0.0}, iBaud, dHandshake);

    // Safety snapshot: the same read of the bank, then the file read back and the old
    // snapshots pruned.
    KVSafetySnapshot snapshot(pManager);
    bool bKept = false;
    QObject::connect(&snapshot, &KVSafetySnapshot::finished, [&] { bKept = true; });
    clock.restart();
    if (!snapshot.start() || !waitFor([&] { return bKept; }, 600000))
        return 1;
    report({"safety snapshot", clock.nsecsElapsed() / 1e9, iBackupBytes, 0.0}, iBaud, dHandshake);

    // Restore.
    bool bRestored = false;
    QObject::connect(&transfer, &KVPresetTransfer::restoreFinished, [&] { bRestored = true; });
    clock.restart();
    if (!transfer.startRestore(strBackup) || !waitFor([&] { return bRestored; }, 600000))
        return 1;
    const double dRestoreSeconds = clock.nsecsElapsed() / 1e9;
    report({"restore", dRestoreSeconds, iRestoreBytes, timeInserts(user, PresetTypeUser)}, iBaud, dHandshake);

    unit.stop();
    pDatabase->close();
    return 0;
}
