/*
 * Integration tests that drive the preset library against a simulated unit and check the database
 * cache, the sync file and the unit's own state after each operation. Each test starts from a
 * fresh home folder and simulator state folder and ends with the unit unplugged and no protocol
 * violations. Synchronisation tests run KVPresetSynchroniser through the synchronise helper, which
 * counts its signals into a SyncOutcome. Backup, restore, import and export tests drive
 * KVPresetTransfer through signal spies. The cache is read back with cachedRows and compared with
 * presets read straight from the simulator.
 */
#include "kvbackupfile.h"
#include "kvdatabasemanager.h"
#include "kvdevicedata.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"
#include "kvpaths.h"
#include "kvpresetfile.h"
#include "kvpresetsynchroniser.h"
#include "kvpresettransfer.h"
#include "kvsyncfile.h"
#include "libraryunitfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Tally of what one synchronisation run emitted; each int counts emissions of one signal, so a
// value above 1 means the signal fired more than once.
struct SyncOutcome
{
    int iReused = 0;
    int iRead = 0;
    int iNamesLoaded = 0;
    QStringList written;
    QStringList failures;
    // Percentages from the database's progress signal, in arrival order.
    QList<int> progress;
};

// One row of the presets table; the last three columns stay QVariant so that a SQL NULL can be
// told apart from zero or an empty string.
struct CachedRow
{
    int iBank = 0;
    QString strAssign;
    QString strName;
    QVariant factModify;
    QVariant presetVolume;
    QVariant data;
};

// Reads every cached preset of one type, keyed by preset index; returns an empty map when the
// query fails, which then shows up as a wrong row count.
QMap<int, CachedRow> cachedRows(int iType)
{
    QMap<int, CachedRow> rows;
    QSqlQuery query(KVDatabaseManager::instance()->database());
    query.prepare(QStringLiteral(
        "SELECT presetindex, bank, Assign, Name, factmodify, presetvolume, data FROM presets WHERE type=?"));
    query.addBindValue(iType);
    if (!query.exec())
        return rows;
    while (query.next()) {
        CachedRow row{query.value(1).toInt(), query.value(2).toString(), query.value(3).toString(),
                      query.value(4),         query.value(5),            query.value(6)};
        // A duplicate index shows up as a missing row in the count.
        rows.insert(query.value(0).toInt() + (rows.contains(query.value(0).toInt()) ? 1000 : 0), row);
    }
    return rows;
}

// Parses text into a JSON value; the parse result is ignored, so bad text yields whatever the
// reader left in the value rather than a failure.
Json::Value parseJson(const QString &strText)
{
    Json::Value value;
    // The false argument tells the reader not to keep comments, so two parsed values compare on
    // content alone.
    Json::Reader().parse(strText.toStdString(), value, false);
    return value;
}

} // namespace

class TestKVLibraryUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstConnectionReadsEveryFactoryPreset();
    void matchingSyncIdReadsNoFactoryPreset();
    void partialFactoryCacheIsReadAgain();
    void syncIdMismatchGivesTheUnitANewId();
    void factoryReadTimeoutKeepsTheRowsSoFar();
    void unitLostDuringFactoryReadIsReadWholeOnReturn();
    void refusedSyncIdEndsTheSynchronisation();

    void backupHoldsEveryUserPresetOnce();
    void failedBackupLeavesTheChosenFileAlone();
    void restoreWritesTheBackupBack();
    void restoreRefusesABrokenBackup_data();
    void restoreRefusesABrokenBackup();

    void exportedPresetImportsIntoTheEditBuffer();
    void importRefusesAFileWithoutPreset();

private:
    // Plugs the simulator with its state kept in this test's folder, adds any extra simulator
    // arguments, then subscribes; short-circuits to false if plugging fails.
    bool connectUnit(const QStringList &arguments = {});
    // Runs one full synchronisation and reports what it emitted.
    SyncOutcome synchronise();
    QString stateDir() { return m_fixture.home().filePath(QStringLiteral("simstate")); }
    QString takeBackup(const QString &strName);
    // Resource bundle expected beside the test executable; the same path is used to register and
    // unregister it.
    static QString rccPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/Resources.rcc"); }

    LibraryUnitFixture m_fixture;
};

// Import checks a preset against the catalogue, as the editor and kv740ctl load it.
void TestKVLibraryUnit::initTestCase()
{
    // Import checks need the catalogue, so the run stops here if the bundle is missing.
    QVERIFY(QResource::registerResource(rccPath()));
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(KVPedalInfo::instance()->loadCatalogue());
}

void TestKVLibraryUnit::cleanupTestCase()
{
    QResource::unregisterResource(rccPath());
}

void TestKVLibraryUnit::init()
{
    // Every test gets its own home folder, so no sync file, cache or backup is left over from an
    // earlier test.
    QVERIFY(m_fixture.newHome());
    QDir().mkpath(stateDir());
}

void TestKVLibraryUnit::cleanup()
{
    // Each test must leave the unit unpluggable, and the simulator must have seen no protocol
    // violations during the test.
    QVERIFY(m_fixture.unplugUnit());
    QCOMPARE(m_fixture.violations(), 0);
}

bool TestKVLibraryUnit::connectUnit(const QStringList &arguments)
{
    return m_fixture.plugUnit(QStringList{QStringLiteral("--state-dir"), stateDir()} + arguments) &&
           m_fixture.subscribe();
}

SyncOutcome TestKVLibraryUnit::synchronise()
{
    // The synchroniser lives only for this call, so its connections end with it.
    KVPresetSynchroniser synchroniser(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    SyncOutcome outcome;
    connect(&synchroniser, &KVPresetSynchroniser::factoryPresetsReused, this, [&] { ++outcome.iReused; });
    connect(&synchroniser, &KVPresetSynchroniser::factoryPresetsRead, this, [&] { ++outcome.iRead; });
    connect(&synchroniser, &KVPresetSynchroniser::userPresetNamesLoaded, this, [&] { ++outcome.iNamesLoaded; });
    connect(&synchroniser, &KVPresetSynchroniser::syncIdWritten, this,
            [&](QString strId) { outcome.written << strId; });
    connect(&synchroniser, &KVPresetSynchroniser::synchronisationFailed, this,
            [&](QString strReason) { outcome.failures << strReason; });
    // The database manager is a singleton that outlives this call, so this connection is kept to
    // be cut at the end; left connected, the lambda would write into an outcome that no longer
    // exists.
    const QMetaObject::Connection progress =
        connect(KVDatabaseManager::instance(), &KVDatabaseManager::updateProgressDialog, this,
                [&](QString, int iPercent) { outcome.progress << iPercent; });
    // Starts the sync as if a subscription had just succeeded; the wait below ends on the last
    // expected step, the user names, or on the first failure, within two minutes.
    synchroniser.onSubscribedToDevice();
    LibraryUnitFixture::waitUntil([&] { return outcome.iNamesLoaded > 0 || !outcome.failures.isEmpty(); }, 120000);
    // Anything still queued (a second signal that should not come) arrives now.
    QTest::qWait(200);
    disconnect(progress);
    return outcome;
}

// First contact: no sync file and an empty cache, so every factory preset is read and stored with
// its bank, slot label and JSON.
void TestKVLibraryUnit::firstConnectionReadsEveryFactoryPreset()
{
    QVERIFY(connectUnit());
    const SyncOutcome outcome = synchronise();
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
    QCOMPARE(outcome.iRead, 1);
    QCOMPARE(outcome.iReused, 0);
    QCOMPARE(outcome.iNamesLoaded, 1);
    // One progress report per factory preset, with 100 reached exactly once and last.
    QCOMPARE(outcome.progress.size(), 99);
    QCOMPARE(outcome.progress.last(), 100);
    QCOMPARE(outcome.progress.count(100), 1);

    const QMap<int, CachedRow> factory = cachedRows(PresetTypeFactory);
    QCOMPARE(factory.keys().size(), 99);
    QCOMPARE(factory.firstKey(), 0);
    QCOMPARE(factory.lastKey(), 98);
    for (int i = 0; i < 99; ++i) {
        const CachedRow row = factory.value(i);
        // Three presets per bank, numbered from 1: index 40 gives bank 14 and the label "14:41".
        QCOMPARE(row.iBank, i / 3 + 1);
        QCOMPARE(row.strAssign, QStringLiteral("%1:%2").arg(i / 3 + 1).arg(i + 1));
        const Json::Value unitPreset = m_fixture.readPreset(QStringLiteral("banks/factory/%1").arg(i));
        QVERIFY(unitPreset.isObject());
        // The stored text must parse back to the unit's preset and also match the styled form byte
        // for byte.
        QVERIFY(parseJson(row.data.toString()) == unitPreset);
        QCOMPARE(row.data.toString(), KVDeviceData::styledText(unitPreset));
        QCOMPARE(row.strName, QString::fromStdString(unitPreset["name"].asString()));
        QCOMPARE(row.factModify.toInt(), unitPreset["FACTMODIFY"].asInt());
        QCOMPARE(row.presetVolume.toInt(), unitPreset["PRS LEVL"].asInt());
    }

    // The user bank's names, awkward ones included, as the unit reports them.
    const QMap<int, CachedRow> user = cachedRows(PresetTypeUser);
    QCOMPARE(user.keys().size(), 99);
    QStringList names;
    for (int i = 0; i < 99; ++i) {
        const CachedRow row = user.value(i);
        QCOMPARE(row.strName, QString::fromStdString(m_fixture.read("rp", QStringLiteral("banks/user/%1/name").arg(i))
                                                         .asString()));
        QCOMPARE(row.strAssign, QStringLiteral("%1:%2").arg(i / 3 + 1).arg(i + 1));
        // User rows hold only names and labels; their data, volume and modify columns stay NULL.
        QVERIFY(row.data.isNull() && row.presetVolume.isNull() && row.factModify.isNull());
        names << row.strName;
    }
    // At least one unit name holds a quote and one holds "##", so the names survive SQL quoting
    // and the backup's record separator.
    QVERIFY(names.join(QLatin1Char('\n')).contains(QLatin1Char('\'')));
    QVERIFY(names.join(QLatin1Char('\n')).contains(QStringLiteral("##")));

    // The new id is in the unit and in the sync file, without a line end.
    QCOMPARE(outcome.written.size(), 1);
    // The new id is 32 upper-case hex digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(outcome.written.first()).hasMatch());
    QCOMPARE(QString::fromStdString(m_fixture.read("rp", QStringLiteral("system/SYNC")).asString()),
             outcome.written.first());
    QCOMPARE(fileBytes(KVSyncFile::path()), outcome.written.first().toLatin1());
}

// A second connection with a matching sync id must reuse the factory cache; the user names are
// still loaded afresh.
void TestKVLibraryUnit::matchingSyncIdReadsNoFactoryPreset()
{
    QVERIFY(connectUnit());
    QCOMPARE(synchronise().iRead, 1);
    const QByteArray syncFile = fileBytes(KVSyncFile::path());
    // The same unit again, with the id in the file written in other letter case.
    QVERIFY(writeBytes(KVSyncFile::path(), syncFile.toLower()));
    QVERIFY(m_fixture.unplugUnit());
    // The user rows are removed so that their return proves the names were read again.
    QVERIFY(KVDatabaseManager::instance()->deletePresetsOfType(PresetTypeUser));
    QVERIFY(connectUnit());

    const SyncOutcome outcome = synchronise();
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
    QCOMPARE(outcome.iReused, 1);
    QCOMPARE(outcome.iRead, 0);
    // No factory read, so no progress reports and no new id.
    QVERIFY(outcome.progress.isEmpty());
    QVERIFY(outcome.written.isEmpty());
    QCOMPARE(outcome.iNamesLoaded, 1);
    QCOMPARE(cachedRows(PresetTypeUser).keys().size(), 99);
    QCOMPARE(cachedRows(PresetTypeFactory).keys().size(), 99);
    // The sync file is left exactly as it was, still in lower case.
    QCOMPARE(fileBytes(KVSyncFile::path()), syncFile.toLower());
}

// A factory cache with fewer than 99 rows must be read again in full, even when the ids agree.
void TestKVLibraryUnit::partialFactoryCacheIsReadAgain()
{
    QVERIFY(connectUnit());
    QCOMPARE(synchronise().iRead, 1);
    // Removes rows with index 40 and above, leaving 40 of the 99 factory rows.
    QVERIFY(QSqlQuery(KVDatabaseManager::instance()->database())
                .exec(QStringLiteral("DELETE FROM presets WHERE type=3 AND presetindex >= 40")));
    QCOMPARE(KVDatabaseManager::instance()->countPresetsOfType(PresetTypeFactory), 40);
    const QString oldId = QString::fromLatin1(fileBytes(KVSyncFile::path()));

    // Even with the ids equal, a partial cache is rebuilt whole.
    QVERIFY(m_fixture.subscribe());
    const SyncOutcome outcome = synchronise();
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
    QCOMPARE(outcome.iRead, 1);
    QCOMPARE(outcome.progress.size(), 99);
    const QMap<int, CachedRow> factory = cachedRows(PresetTypeFactory);
    QCOMPARE(factory.keys().size(), 99);
    QCOMPARE(factory.lastKey(), 98);
    QCOMPARE(outcome.written.size(), 1);
    // The full read ends with a fresh id that differs from the one before.
    QVERIFY(!KVSyncFile::sameId(outcome.written.first(), oldId));
}

// A sync file holding another id means the unit's user bank may have changed elsewhere: the
// factory cache is kept, but the unit gets a new id and the user names are reloaded.
void TestKVLibraryUnit::syncIdMismatchGivesTheUnitANewId()
{
    QVERIFY(connectUnit());
    QCOMPARE(synchronise().iRead, 1);
    QVERIFY(KVSyncFile::write(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
    // A stale name planted at slot 4 must be overwritten by the unit's name.
    QVERIFY(KVDatabaseManager::instance()->updatePreset(PresetTypeUser, 4, QStringLiteral("stale name")));

    QVERIFY(m_fixture.subscribe());
    const SyncOutcome outcome = synchronise();
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
    QCOMPARE(outcome.iReused, 1);
    QCOMPARE(outcome.iRead, 0);
    QCOMPARE(outcome.written.size(), 1);
    const QString unitId = QString::fromStdString(m_fixture.read("rp", QStringLiteral("system/SYNC")).asString());
    QCOMPARE(unitId, outcome.written.first());
    QCOMPARE(fileBytes(KVSyncFile::path()), unitId.toLatin1());
    QCOMPARE(cachedRows(PresetTypeUser).value(4).strName,
             QString::fromStdString(m_fixture.read("rp", QStringLiteral("banks/user/4/name")).asString()));
    QCOMPARE(cachedRows(PresetTypeUser).keys().size(), 99);
}

void TestKVLibraryUnit::factoryReadTimeoutKeepsTheRowsSoFar()
{
    // The simulator never answers factory preset index 40, so the read stops there.
    QVERIFY(connectUnit({QStringLiteral("--fault"), QStringLiteral("silent:banks/factory/40")}));
    const SyncOutcome outcome = synchronise();
    QCOMPARE(outcome.failures.size(), 1);
    // The fixed text, then why: the preset that stayed silent through every attempt.
    QCOMPARE(outcome.failures.first(),
             QStringLiteral("Loading Presets from the device failed. Please relaunch the application.\n"
                            "factory preset 41 was not answered in time"));
    QCOMPARE(outcome.iRead, 0);
    QCOMPARE(outcome.iNamesLoaded, 0);
    QVERIFY(outcome.written.isEmpty());
    // No sync file is written after a failed read, so the next connection cannot treat the cache
    // as complete.
    QVERIFY(!QFileInfo::exists(KVSyncFile::path()));
    const QMap<int, CachedRow> factory = cachedRows(PresetTypeFactory);
    // The 40 presets read before the silent one (indices 0 to 39) stay in the cache.
    QCOMPARE(factory.keys().size(), 40);
    QCOMPARE(factory.lastKey(), 39);
    // The database is usable again after the failure.
    QVERIFY(KVDatabaseManager::instance()->isReady());
}

// A unit pulled out in the middle of the factory read leaves a partial cache, which the next
// connection replaces with a full read.
void TestKVLibraryUnit::unitLostDuringFactoryReadIsReadWholeOnReturn()
{
    // At the unit's line rate, so that the read is still running when the unit goes.
    QVERIFY(connectUnit({QStringLiteral("--baud"), QStringLiteral("57600")}));
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    {
        // Scoped so that this synchroniser is destroyed before the unit returns and cannot react
        // to the second round.
        KVPresetSynchroniser synchroniser(KVCommunicationManager::instance(), pDatabase);
        QSignalSpy failed(&synchroniser, &KVPresetSynchroniser::synchronisationFailed);
        QSignalSpy progress(pDatabase, &KVDatabaseManager::updateProgressDialog);
        synchroniser.onSubscribedToDevice();
        // Waits for at least ten presets before the unplug, so the cache is partly filled.
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 10, 60000);
        QVERIFY(m_fixture.sim().control(QStringLiteral("unplug")).startsWith(QLatin1String("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        // A further half second shows that the loss is reported only once.
        QTest::qWait(500);
        QCOMPARE(failed.size(), 1);
        const int iKept = pDatabase->countPresetsOfType(PresetTypeFactory);
        // Somewhere between the ten seen and the full 99 were kept.
        QVERIFY2(iKept >= 10 && iKept < 99, qPrintable(QString::number(iKept)));
        QVERIFY(pDatabase->isReady());
    }

    QVERIFY(m_fixture.sim().control(QStringLiteral("replug")).startsWith(QLatin1String("ok")));
    // The serial thread must see the unit again before subscribing.
    QVERIFY(LibraryUnitFixture::waitUntil([] { return KVSerialCommunicationThread::isDeviceConnected(); }));
    QVERIFY(m_fixture.subscribe());
    const SyncOutcome outcome = synchronise();
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
    QCOMPARE(outcome.iRead, 1);
    const QMap<int, CachedRow> factory = cachedRows(PresetTypeFactory);
    QCOMPARE(factory.keys().size(), 99);
    QCOMPARE(factory.lastKey(), 98);
    // Spot checks at the start and end of the range, covering rows kept from the first run and
    // rows read afterwards.
    for (int i : {0, 1, 98})
        QCOMPARE(factory.value(i).strName,
                 QString::fromStdString(m_fixture.readPreset(QStringLiteral("banks/factory/%1").arg(i))["name"].asString()));
}

void TestKVLibraryUnit::refusedSyncIdEndsTheSynchronisation()
{
    // The simulator refuses to give the sync id, so the run must stop before any preset work.
    QVERIFY(connectUnit({QStringLiteral("--fault"), QStringLiteral("nack:system/SYNC")}));
    const SyncOutcome outcome = synchronise();
    QCOMPARE(outcome.failures, QStringList{QStringLiteral("The unit did not report its sync id.")});
    // None of the three later steps may have happened.
    QCOMPARE(outcome.iRead + outcome.iReused + outcome.iNamesLoaded, 0);
    QVERIFY(!QFileInfo::exists(KVSyncFile::path()));
}

// Runs one backup into the home folder and returns the path reported by backupFinished, or an
// empty string if the backup could not start or failed.
QString TestKVLibraryUnit::takeBackup(const QString &strName)
{
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy finished(&transfer, &KVPresetTransfer::backupFinished);
    QSignalSpy failed(&transfer, &KVPresetTransfer::backupFailed);
    const QString chosen = m_fixture.home().filePath(strName);
    if (!transfer.startBackup(chosen))
        return QString();
    LibraryUnitFixture::waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 120000);
    // Only the finished signal carries a path; a failure or a timeout gives an empty string.
    return finished.isEmpty() ? QString() : finished.first().first().toString();
}

// A backup writes the user bank's 99 presets into a single file, in slot order, with no extra
// bytes.
void TestKVLibraryUnit::backupHoldsEveryUserPresetOnce()
{
    QVERIFY(m_fixture.plugUnit({QStringLiteral("--state-dir"), stateDir()}));
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy progress(&transfer, &KVPresetTransfer::backupProgress);
    QSignalSpy finished(&transfer, &KVPresetTransfer::backupFinished);
    QVERIFY(transfer.startBackup(m_fixture.home().filePath(QStringLiteral("myset"))));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    const QString path = finished.first().first().toString();
    // The file extension is added to the chosen name.
    QCOMPARE(path, m_fixture.home().filePath(QStringLiteral("myset.kv740b")));
    // The staging folder used while writing is removed once the backup is done.
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));

    QList<int> percents;
    for (const QList<QVariant> &arguments : progress)
        percents << arguments.first().toInt();
    QCOMPARE(percents.count(100), 1);
    QCOMPARE(percents.last(), 100);
    // The report at position 49 must read 50, which pins progress to a steady climb across the
    // bank.
    QCOMPARE(percents.value(49), 50);

    // Exactly the unit's presets, each as styled text and "##", nothing between or after.
    QByteArray expected;
    for (int i = 0; i < 99; ++i) {
        const Json::Value unitPreset = m_fixture.readPreset(QStringLiteral("banks/user/%1").arg(i));
        QVERIFY(unitPreset.isObject());
        expected += KVBackupFile::recordText(unitPreset).toUtf8();
    }
    QCOMPARE(fileBytes(path), expected);
    // Each record ends with the closing brace, a line end and "##", which counts the records
    // exactly.
    QCOMPARE(fileBytes(path).count("}\n##"), 99);
}

// A backup that fails part way must leave a file already at the chosen path untouched.
void TestKVLibraryUnit::failedBackupLeavesTheChosenFileAlone()
{
    QVERIFY(m_fixture.plugUnit(
        {QStringLiteral("--state-dir"), stateDir(), QStringLiteral("--fault"), QStringLiteral("silent:banks/user/50")}));
    const QString target = m_fixture.home().filePath(QStringLiteral("old.kv740b"));
    QVERIFY(writeBytes(target, "the earlier backup"));
    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy failed(&transfer, &KVPresetTransfer::backupFailed);
    QSignalSpy finished(&transfer, &KVPresetTransfer::backupFinished);
    QVERIFY(transfer.startBackup(target));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
    QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("Presets back up failed.\nUser preset ")));
    // A short wait shows that no second failure and no finished signal follows.
    QTest::qWait(200);
    QCOMPARE(failed.size(), 1);
    QVERIFY(finished.isEmpty());
    QCOMPARE(fileBytes(target), QByteArray("the earlier backup"));
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));
    // The transfer is idle again, so another backup or restore can start.
    QVERIFY(!transfer.isRunning());
}

// Editing a backup and restoring it must write every preset to the unit and to the cache, and a
// new backup must reproduce the edited file.
void TestKVLibraryUnit::restoreWritesTheBackupBack()
{
    QVERIFY(m_fixture.plugUnit({QStringLiteral("--state-dir"), stateDir()}));
    const QString backup = takeBackup(QStringLiteral("before"));
    QVERIFY(!backup.isEmpty());
    QList<Json::Value> records;
    QString error;
    QVERIFY2(KVBackupFile::read(backup, records, error), qPrintable(error));

    // New names that trip up quoting and splitting, on slots far apart.
    const QMap<int, QString> renamed{{0, QStringLiteral("Jimi's Fuzz")},
                                     {17, QStringLiteral("Lead ## Solo")},
                                     {98, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")}};
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        records[it.key()]["name"] = it.value().toStdString();
    // The edited file is rebuilt record by record in the same format a backup writes.
    QString text;
    for (const Json::Value &record : records)
        text += KVBackupFile::recordText(record);
    const QString edited = m_fixture.home().filePath(QStringLiteral("edited.kv740b"));
    QVERIFY(writeBytes(edited, text.toUtf8()));

    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy finished(&transfer, &KVPresetTransfer::restoreFinished);
    QSignalSpy failed(&transfer, &KVPresetTransfer::restoreFailed);
    QSignalSpy progress(&transfer, &KVPresetTransfer::restoreProgress);
    QVERIFY(transfer.startRestore(edited));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    QVERIFY(failed.isEmpty());
    QCOMPARE(progress.last().first().toInt(), 100);

    const QMap<int, CachedRow> user = cachedRows(PresetTypeUser);
    QCOMPARE(user.keys().size(), 99);
    for (int i = 0; i < 99; ++i) {
        const Json::Value unitPreset = m_fixture.readPreset(QStringLiteral("banks/user/%1").arg(i));
        QVERIFY2(unitPreset == records.at(i), qPrintable(QStringLiteral("user preset %1").arg(i)));
        QCOMPARE(user.value(i).strName, QString::fromStdString(records.at(i)["name"].asString()));
        QVERIFY(parseJson(user.value(i).data.toString()) == records.at(i));
    }
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        QCOMPARE(user.value(it.key()).strName, it.value());

    // And a backup of the restored bank gives the edited file back, byte for byte.
    const QString again = takeBackup(QStringLiteral("after"));
    // Byte equality shows that the restore changed nothing beyond the names and that the record
    // format round-trips.
    QCOMPARE(fileBytes(again), fileBytes(edited));
}

// Each row names one kind of damage applied to a good backup before restoring it.
void TestKVLibraryUnit::restoreRefusesABrokenBackup_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated in a record") << "truncate";
    QTest::newRow("one record missing") << "drop";
    QTest::newRow("one record unreadable") << "corrupt";
    QTest::newRow("record is no preset") << "nopreset";
    QTest::newRow("a preset file") << "single";
    QTest::newRow("empty file") << "empty";
}

// A damaged backup must be refused before anything is sent: one failure, no progress, and the unit
// and cache left as they were.
void TestKVLibraryUnit::restoreRefusesABrokenBackup()
{
    QFETCH(QString, damage);
    QVERIFY(m_fixture.plugUnit({QStringLiteral("--state-dir"), stateDir()}));
    const QString backup = takeBackup(QStringLiteral("good"));
    QVERIFY(!backup.isEmpty());
    QList<Json::Value> records;
    QString error;
    QVERIFY(KVBackupFile::read(backup, records, error));

    QByteArray bytes = fileBytes(backup);
    if (damage == QLatin1String("truncate"))
        bytes.truncate(bytes.size() * 2 / 3);
    else if (damage == QLatin1String("drop"))
        bytes.truncate(bytes.size() - KVBackupFile::recordText(records.last()).toUtf8().size());
    else if (damage == QLatin1String("corrupt"))
        bytes.replace(bytes.indexOf("\"name\""), 6, "\"name\" \"");
    else if (damage == QLatin1String("nopreset"))
        bytes.replace(bytes.indexOf("\"fxc\""), 5, "\"fxx\"");
    else if (damage == QLatin1String("single"))
        bytes = KVBackupFile::recordText(records.first()).chopped(2).toUtf8();
    else
        bytes.clear();
    const QString broken = m_fixture.home().filePath(QStringLiteral("broken.kv740b"));
    QVERIFY(writeBytes(broken, bytes));

    // A cache with the unit's names, to see that it stays.
    for (int i = 0; i < 99; ++i)
        QVERIFY(KVDatabaseManager::instance()->insertUserPresetNameInDB(
            QString::fromStdString(records.at(i)["name"].asString()), i));
    const QMap<int, CachedRow> cacheBefore = cachedRows(PresetTypeUser);

    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy failed(&transfer, &KVPresetTransfer::restoreFailed);
    QSignalSpy progress(&transfer, &KVPresetTransfer::restoreProgress);
    // startRestore itself returns false for a damaged file.
    QVERIFY(!transfer.startRestore(broken));
    // A full second gives any late signal or progress report time to arrive.
    QTest::qWait(1000);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Restoring presets failed."));
    QVERIFY(progress.isEmpty());
    QVERIFY(!transfer.isRunning());

    const QMap<int, CachedRow> cacheAfter = cachedRows(PresetTypeUser);
    QCOMPARE(cacheAfter.keys(), cacheBefore.keys());
    for (int i = 0; i < 99; ++i) {
        QCOMPARE(cacheAfter.value(i).strName, cacheBefore.value(i).strName);
        // The unit's bank still equals the good backup, so nothing was written to it.
        QVERIFY(m_fixture.readPreset(QStringLiteral("banks/user/%1").arg(i)) == records.at(i));
    }
}

// A preset written to a file and imported lands in the unit's edit buffer, and exporting the
// buffer gives matching JSON back.
void TestKVLibraryUnit::exportedPresetImportsIntoTheEditBuffer()
{
    QVERIFY(m_fixture.plugUnit({QStringLiteral("--state-dir"), stateDir()}));
    Json::Value preset = m_fixture.readPreset(QStringLiteral("banks/user/3"));
    QVERIFY(preset.isObject());
    // A name of exactly 30 characters that holds both a quote and the "##" separator.
    preset["name"] = "Jimi's ## 30 characters long!!";
    const QString path = m_fixture.home().filePath(QStringLiteral("one.kv740p"));
    QVERIFY(KVPresetFile::write(path, preset));

    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy ended(&transfer, &KVPresetTransfer::importEnded);
    QVERIFY(transfer.importPreset(path));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QCOMPARE(ended.first().first().toBool(), true);
    const Json::Value buffer = m_fixture.readPreset(QStringLiteral("preset"));
    // The buffer is compared with the form the communication manager sends to the unit, not with
    // the file's raw preset.
    QVERIFY(buffer == KVCommunicationManager::presetObjectForDevice(preset));

    // Exporting the loaded preset gives the same file back.
    QVERIFY(transfer.exportPreset(m_fixture.home().filePath(QStringLiteral("two.kv740p"))));
    QVERIFY(parseJson(QString::fromUtf8(fileBytes(m_fixture.home().filePath(QStringLiteral("two.kv740p"))))) ==
            buffer);
}

// A file whose JSON lacks the "fxc" member is refused at once with a reason, and the edit buffer
// keeps its earlier preset.
void TestKVLibraryUnit::importRefusesAFileWithoutPreset()
{
    QVERIFY(m_fixture.plugUnit({QStringLiteral("--state-dir"), stateDir()}));
    // The buffer before the import, kept to show it is unchanged afterwards.
    const Json::Value before = m_fixture.readPreset(QStringLiteral("preset"));
    const QString path = m_fixture.home().filePath(QStringLiteral("bad.kv740p"));
    QVERIFY(writeBytes(path, "{\"name\": \"no chain\"}"));

    KVPresetTransfer transfer(KVCommunicationManager::instance(), KVDatabaseManager::instance());
    QSignalSpy ended(&transfer, &KVPresetTransfer::importEnded);
    QString strReason;
    QVERIFY(!transfer.importPreset(path, &strReason));
    // The fixed text, then why; the end is this answer, nothing follows it.
    QCOMPARE(strReason, QStringLiteral("Failed to import preset. Please select a valid preset.\nMember \"fxc\" is missing."));
    QTest::qWait(200);
    // A refusal gives its answer only through the return value and reason; importEnded is not
    // emitted.
    QVERIFY(ended.isEmpty());
    QVERIFY(m_fixture.readPreset(QStringLiteral("preset")) == before);
}

// No GUI is needed, so the tests run under a core application.
QTEST_GUILESS_MAIN(TestKVLibraryUnit)
#include "tst_kvlibraryunit.moc"
