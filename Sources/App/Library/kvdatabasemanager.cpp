/*
 * Keeps a SQLite cache of presets in one named connection and fills its factory rows by a chained
 * read from the unit. readFromDevice() sends the first request. Each reply reaches
 * factoryReplyCallback() on the serial thread, which checks it, sends the next request at once and
 * queues the preset to onFactoryPresetReceived(), which inserts the row on the manager's thread.
 * Both threads share the atomic counters and m_bReady, which is false while a read runs and is set
 * back before the last, failed or cancelled outcome is queued. The row helpers map slot indexes to
 * bank numbers and labels.
 */
#include "kvdatabasemanager.h"

#include "kvdevicedata.h"
#include "kvpresetvalidator.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "kvtransfertext.h"
#include "messagechannel.h"

#include <QDir>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

namespace {

const char *const ConnectionName = "OrrelLibrarian";
const char *const UserName = "OrrelLibrarian";
const char *const DefaultPassword = "kpw@507";

// There is no IF NOT EXISTS, so running this on a cache that already has the table fails, and
// createTable() returns false.
const char *const CreateTableStatement =
    "CREATE TABLE presets (id INTEGER PRIMARY KEY, type INTEGER, bank INTEGER, Name VARCHAR(30), Length TIME, "
    "Assign VARCHAR(30), Genre VARCHAR(30), Artist VARCHAR(30), Song VARCHAR(30), Description VARCHAR(30), "
    "factmodify INTEGER, presetvolume INTEGER, presetindex INTEGER, data VARCHAR )";

// The descriptive columns are fixed placeholders in every row.
const char *const InsertStatement =
    "insert into presets values(NULL, :type, :bank, :name, NULL, :assign, 'Rock', 'Slayer', 'Angel of Death', "
    "'Turns your electric guitar into an acoustic.', :factmodify, :presetvolume, :presetindex, :data)";

// How long one request waits; when it passes, the callback gets no reply.
const double FactoryReadTimeoutSeconds = 15.0;

// Returns -1 when the member is missing or holds anything but an int; a string "5", for example,
// also gives -1.
int intMember(const Json::Value &object, const char *pName)
{
    const Json::Value &value = object[pName];
    return value.isInt() ? value.asInt() : -1;
}

// A null string becomes a typed SQL NULL, while an empty non-null string is stored as ''.
// cachedPreset() treats both as no data.
QVariant nullableText(const QString &strText)
{
    return strText.isNull() ? QVariant(QVariant::String) : QVariant(strText);
}

// Cancel message for iRead presets read out of FactoryPresetCount, with a note that the partial
// set is read again later.
QString cancelledOutcome(int iRead)
{
    return KVTransferText::cancelledText(QStringLiteral("Loading factory presets"), iRead,
                                         KVDatabaseManager::FactoryPresetCount, QStringLiteral("read"))
           + QStringLiteral(" They are read again at the next connection.");
}

} // namespace

KVDatabaseManager::KVDatabaseManager() = default;

KVDatabaseManager *KVDatabaseManager::instance()
{
    // Created on the first call; every later call returns the same object.
    static KVDatabaseManager *s_pInstance = new KVDatabaseManager();
    return s_pInstance;
}

QString KVDatabaseManager::databasePath()
{
    // The editor's own data location (organisation "Vantric", application
    // "OrrelLibrarian"), whatever names the running program carries, so that the
    // command-line tool shares the editor's cache.
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/Vantric/OrrelLibrarian");
    // mkpath makes sure the folder exists before SQLite tries to create the file in it.
    QDir().mkpath(strFolder);
    return QDir::toNativeSeparators(strFolder + QDir::separator() + QStringLiteral("OrrelLibrarian.db.sqlite"));
}

QString KVDatabaseManager::databasePassword()
{
    QSettings settings(QStringLiteral("Vantric"), QStringLiteral("KV 740"));
    settings.beginGroup(QStringLiteral("Settings"));
    // A saved setting wins; the built-in default is used only when none has been stored.
    return settings.value(QStringLiteral("DatabasePassword"), QString::fromLatin1(DefaultPassword)).toString();
}

bool KVDatabaseManager::openDatabase()
{
    KV_ENTER();
    const QString strConnection = QString::fromLatin1(ConnectionName);
    // An already open connection is reused as it is.
    if (QSqlDatabase::contains(strConnection)) {
        QSqlDatabase db = QSqlDatabase::database(strConnection, false);
        if (db.isValid() && db.isOpen()) {
            KV_EXIT();
            return true;
        }
    }
    // A named connection that exists but is closed is reopened rather than added again; adding
    // under the same name would replace the existing connection.
    QSqlDatabase db = QSqlDatabase::contains(strConnection)
                          ? QSqlDatabase::database(strConnection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), strConnection);
    const QString strPath = databasePath();
    KV_DEBUG("Db path: %s", qPrintable(strPath));
    const QString strPassword = databasePassword();
    db.setDatabaseName(strPath);
    db.setUserName(QString::fromLatin1(UserName));
    db.setPassword(strPassword);
    const bool bOpened = db.open(QString::fromLatin1(UserName), strPassword);
    KV_EXIT();
    return bOpened;
}

QSqlDatabase KVDatabaseManager::database() const
{
    // Passing true opens the connection if it is closed, with the settings openDatabase() gave it.
    return QSqlDatabase::database(QString::fromLatin1(ConnectionName), true);
}

void KVDatabaseManager::close()
{
    {
        // The handle has to be gone before the connection can be removed.
        QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(ConnectionName), false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(ConnectionName));
}

bool KVDatabaseManager::isOpen() const
{
    if (!QSqlDatabase::contains(QString::fromLatin1(ConnectionName)))
        return false;
    // Passing open=false means checking never opens the cache as a side effect.
    return QSqlDatabase::database(QString::fromLatin1(ConnectionName), false).isOpen();
}

bool KVDatabaseManager::createTable()
{
    KV_ENTER();
    bool bResult = false;
    // On a closed cache nothing runs and false is returned, the same answer as for an existing
    // table.
    if (isOpen()) {
        QSqlQuery query(database());
        bResult = query.exec(QString::fromLatin1(CreateTableStatement));
    }
    KV_EXIT();
    return bResult;
}

QSqlError KVDatabaseManager::lastError() const
{
    return database().lastError();
}

bool KVDatabaseManager::isReady() const
{
    return m_bReady;
}

void KVDatabaseManager::setReady(bool bReady)
{
    m_bReady = bReady;
}

bool KVDatabaseManager::deletePresetsOfType(int iType)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM presets WHERE type=:type"));
    query.bindValue(QStringLiteral(":type"), iType);
    if (!query.exec()) {
        KV_LOG_WARNING("SqlError: %s", qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

int KVDatabaseManager::countPresetsOfType(int iType)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM presets WHERE type=:type"));
    query.bindValue(QStringLiteral(":type"), iType);
    // COUNT(*) always yields one row, so a missing row means the query itself failed.
    if (!query.exec() || !query.next()) {
        KV_LOG_WARNING("SqlError: %s", qPrintable(query.lastError().text()));
        return -1;
    }
    return query.value(0).toInt();
}

bool KVDatabaseManager::presetRows(int iType, QList<stCachedPresetRow> &rows, QString *pstrError)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT presetindex, Assign, Name FROM presets WHERE type=:type "
                                 "ORDER BY presetindex"));
    query.bindValue(QStringLiteral(":type"), iType);
    if (!query.exec()) {
        if (pstrError)
            *pstrError = query.lastError().text();
        return false;
    }
    // rows is cleared only after the query ran, so on failure the caller's list keeps its old
    // contents.
    rows.clear();
    while (query.next()) {
        stCachedPresetRow row;
        row.index = query.value(0).toInt();
        row.assign = query.value(1).toString();
        row.name = query.value(2).toString();
        rows.append(row);
    }
    return true;
}

QString KVDatabaseManager::presetData(int iType, int iPresetIndex)
{
    // Returns a null string for a closed cache, a failed query or a missing row. A row whose data
    // column is NULL also reads as a null string.
    if (!isOpen())
        return QString();
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM presets WHERE type=:type AND presetindex=:index"));
    query.bindValue(QStringLiteral(":type"), iType);
    query.bindValue(QStringLiteral(":index"), iPresetIndex);
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

KVDatabaseManager::CachedPreset KVDatabaseManager::cachedPreset(int iType, int iPresetIndex, Json::Value &preset,
                                                              QString *pstrReason)
{
    const QString strData = presetData(iType, iPresetIndex);
    // isEmpty() covers both null and empty text, so a name-only user row with NULL data counts as
    // NotCached, not NotReadable.
    if (strData.isEmpty())
        return NotCached;
    return KVPresetValidator::parse(strData.toStdString(), preset, pstrReason) ? Cached : NotReadable;
}

int KVDatabaseManager::bankOfIndex(int iPresetIndex)
{
    // Three presets per bank: indexes 0 to 2 are bank 1, and index 98 is bank 33.
    return iPresetIndex / 3 + 1;
}

QString KVDatabaseManager::assignLabel(int iPresetIndex)
{
    // Index 98 gives "33:99": the bank, then the one-based slot number.
    return QStringLiteral("%1:%2").arg(bankOfIndex(iPresetIndex)).arg(iPresetIndex + 1);
}

namespace {

bool insertRow(const QSqlDatabase &db, int iType, int iPresetIndex, const QString &strName,
               const QVariant &factModify, const QVariant &presetVolume, const QVariant &data)
{
    QSqlQuery query(db);
    query.prepare(QString::fromLatin1(InsertStatement));
    query.bindValue(QStringLiteral(":type"), iType);
    // bank and assign are derived from the index, so callers pass only the index.
    query.bindValue(QStringLiteral(":bank"), KVDatabaseManager::bankOfIndex(iPresetIndex));
    // The Name column never gets NULL: a null name is stored as empty text.
    query.bindValue(QStringLiteral(":name"), strName.isNull() ? QStringLiteral("") : strName);
    query.bindValue(QStringLiteral(":assign"), KVDatabaseManager::assignLabel(iPresetIndex));
    query.bindValue(QStringLiteral(":factmodify"), factModify);
    query.bindValue(QStringLiteral(":presetvolume"), presetVolume);
    query.bindValue(QStringLiteral(":presetindex"), iPresetIndex);
    query.bindValue(QStringLiteral(":data"), data);
    if (!query.exec()) {
        KV_LOG_WARNING("SqlError: %s", qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

bool KVDatabaseManager::insertPreset(const QString &strName, const QString &strData, int iType, int iFactModify,
                                     int iPresetVolume, int iPresetIndex)
{
    if (!isOpen())
        return false;
    // Modify and level are bound as plain ints; only the data text may become NULL.
    return insertRow(database(), iType, iPresetIndex, strName, iFactModify, iPresetVolume, nullableText(strData));
}

bool KVDatabaseManager::insertUserPresetNameInDB(QString strPresetName, int iIndex)
{
    if (!isOpen())
        return false;
    // A synchronisation knows only the name and slot, so modify, level and data are typed NULLs.
    // Such a row reads as NotCached until a save fills it in.
    return insertRow(database(), PresetTypeUser, iIndex, strPresetName, QVariant(QVariant::Int),
                     QVariant(QVariant::Int), QVariant(QVariant::String));
}

bool KVDatabaseManager::updatePreset(int iType, int iPresetIndex, const QString &strName, const QString &strData,
                                     const QVariant &presetVolume)
{
    QSqlDatabase db = database();
    QSqlQuery select(db);
    select.prepare(QStringLiteral("SELECT * FROM presets WHERE \"type\"=:type AND \"presetindex\"=:presetindex"));
    select.bindValue(QStringLiteral(":type"), iType);
    select.bindValue(QStringLiteral(":presetindex"), iPresetIndex);
    if (!select.exec()) {
        KV_LOG_WARNING("Sql Error: %s", qPrintable(select.lastError().text()));
        return false;
    }
    // A null strData means a rename only. Any non-null text, even empty text, counts as a save and
    // overwrites data and level.
    const bool bIsSave = !strData.isNull();
    if (!select.next()) {
        // A slot the cache never listed: keep what the unit now holds.
        const bool bInserted = insertRow(db, iType, iPresetIndex, strName, QVariant(QVariant::Int),
                                         presetVolume.isValid() ? presetVolume : QVariant(QVariant::Int),
                                         nullableText(strData));
        return bInserted;
    }
    // Releases the select's result before the update runs on the same connection.
    select.finish();

    QSqlQuery update(db);
    if (bIsSave) {
        update.prepare(QStringLiteral("UPDATE presets SET Name=:name, data=:data, presetvolume=:presetvolume "
                                      "WHERE \"type\"=:type AND \"presetindex\"=:presetindex"));
        update.bindValue(QStringLiteral(":data"), strData);
        // A save that gives no level clears the stored level to NULL.
        update.bindValue(QStringLiteral(":presetvolume"),
                         presetVolume.isValid() ? presetVolume : QVariant(QVariant::Int));
    } else {
        update.prepare(QStringLiteral(
            "UPDATE presets SET Name=:name WHERE \"type\"=:type AND \"presetindex\"=:presetindex"));
    }
    update.bindValue(QStringLiteral(":name"), strName);
    update.bindValue(QStringLiteral(":type"), iType);
    update.bindValue(QStringLiteral(":presetindex"), iPresetIndex);
    if (!update.exec()) {
        KV_LOG_WARNING("Sql Error: %s", qPrintable(update.lastError().text()));
        return false;
    }
    return true;
}

void KVDatabaseManager::readFromDevice(int iIndex, bool bIsUserPrset)
{
    if (!KVSerialCommunicationThread::isDeviceConnected())
        return;
    bool bWasReady = true;
    // Only the caller that finds m_bReady true and swaps it to false starts a read; while a read
    // runs, this returns without doing anything.
    if (!m_bReady.compare_exchange_strong(bWasReady, false))
        return;
    // A read that starts from the first preset starts from clean counters, whatever
    // an earlier read that lost its unit left behind.
    if (iIndex == 0)
        resetFactoryRead(false);
    // Counters are reset only for index 0, and with false, so the read stays marked as running. A
    // read started at a later index keeps m_iRequestedIndex, and the callback takes the slot it
    // stores from that counter. Every new read clears the cancel flag and the attempt count.
    m_bCancelRequested = false;
    m_iAttempt = 1;
    // Only this first request may use a user address; every later request of the chain asks for a
    // factory slot.
    sendFactoryRequest(iIndex, bIsUserPrset);
}

void KVDatabaseManager::resetFactoryRead(bool bReady)
{
    m_iRequestedIndex = 0;
    m_iRepliesReceived = 0;
    m_bReady = bReady;
}

void KVDatabaseManager::sendFactoryRequest(int iIndex, bool bIsUserPrset)
{
    // Example: factory index 5 gives "banks/factory/5".
    const QString strAddress =
        (bIsUserPrset ? QStringLiteral("banks/user/") : QStringLiteral("banks/factory/")) + QString::number(iIndex);
    KV_DEBUG("Address: %s", qPrintable(strAddress));
    // The request array is the command "rc", a null second element, then the address.
    Json::Value message(Json::arrayValue);
    message[0] = "rc";
    message[1] = Json::Value();
    message[2] = strAddress.toStdString();
    MessageChannel::instance()->sendRequest(message, this, &KVDatabaseManager::factoryReplyCallback,
                                            float(FactoryReadTimeoutSeconds));
}

// Serial thread, channel mutex held: request the next preset first, then hand the
// reply to the manager's thread, which stores it.
void KVDatabaseManager::factoryReplyCallback(std::unique_ptr<Json::Value> reply, void *pContext)
{
    // The index comes from the shared counter, so it names the slot that was last asked for.
    auto *pSelf = static_cast<KVDatabaseManager *>(pContext);
    const int iIndex = pSelf->m_iRequestedIndex;
    // A missing reply after a cancel ends the read without a retry; the presets already stored
    // stay.
    if (!reply && pSelf->m_bCancelRequested) {
        const QString strOutcome = cancelledOutcome(pSelf->m_iRepliesReceived);
        pSelf->resetFactoryRead(true);
        QMetaObject::invokeMethod(pSelf, "onFactoryReadCancelled", Qt::QueuedConnection,
                                  Q_ARG(QString, strOutcome));
        return;
    }
    // A lost frame is not the end of the read: the same preset is asked for again.
    if (!reply && pSelf->m_iAttempt < FactoryReadAttempts && KVSerialCommunicationThread::isDeviceConnected()) {
        ++pSelf->m_iAttempt;
        KV_DEBUG("Factory preset %d timed out; attempt %d", iIndex, int(pSelf->m_iAttempt));
        pSelf->sendFactoryRequest(iIndex, false);
        return;
    }
    // A refused or unreadable preset fails the read: 98 rows are not a library.
    QString strInvalid;
    const Json::Value *pPreset = nullptr;
    // An accepted reply is an array whose first element is "rcr" and whose fourth element is an
    // object with exactly one member; that member's value is the preset.
    if (reply && reply->isArray() && reply->size() > 3 && (*reply)[0].isString() && (*reply)[0].asString() == "rcr") {
        const Json::Value &wrapper = (*reply)[3];
        if (wrapper.isObject() && wrapper.size() == 1)
            pPreset = &*wrapper.begin();
    }
    if (!pPreset || !KVPresetValidator::check(*pPreset, &strInvalid)) {
        QString strReason;
        if (!reply)
            strReason = QStringLiteral("factory preset %1 was not answered in time").arg(iIndex + 1);
        else if (!pPreset)
            strReason = QStringLiteral("the unit refused factory preset %1").arg(iIndex + 1);
        else
            strReason = QStringLiteral("the unit sent factory preset %1 in a form that cannot be read: %2")
                            .arg(iIndex + 1)
                            .arg(strInvalid);
        KV_DEBUG("sendAsyncRequestCallbackForPresets(%s)", qPrintable(strReason));
        // Back to idle, so that a later synchronisation can read again.
        pSelf->resetFactoryRead(true);
        QMetaObject::invokeMethod(pSelf, "onFactoryReadFailed", Qt::QueuedConnection, Q_ARG(QString, strReason));
        return;
    }
    // A good reply restores the full retry budget for the next slot.
    pSelf->m_iAttempt = 1;

    // Both counters advance before the next request goes out, so the reply to that request finds
    // its own slot in m_iRequestedIndex.
    const int iReceived = ++pSelf->m_iRepliesReceived;
    const int iRequested = ++pSelf->m_iRequestedIndex;
    bool bChainBroken = false;
    // A cancel is honoured only while presets remain; on the 99th reply the read simply completes.
    const bool bCancelled = iRequested < FactoryPresetCount && pSelf->m_bCancelRequested;
    if (iRequested < FactoryPresetCount && !bCancelled) {
        if (KVSerialCommunicationThread::isDeviceConnected()) {
            pSelf->sendFactoryRequest(iRequested, false);
            KV_DEBUG("Factory Index: %d", iRequested);
        } else {
            bChainBroken = true;
        }
    }
    // Truncation gives 100 only for the last reply: 98 replies compute 98.98, stored as 98, and 99
    // replies give 100.
    const int iPercent = int(double(iReceived) / FactoryPresetCount * 100.0);
    // The read is marked idle here, before the queued slots run, so a new read can start as soon
    // as this one ends.
    if (iPercent == 100 || bChainBroken || bCancelled)
        pSelf->resetFactoryRead(true);

    const bool bHasPreset = true;
    const Json::Value &preset = *pPreset;
    const int iFactModify = intMember(preset, "FACTMODIFY");
    const int iPresetVolume = intMember(preset, "PRS LEVL");
    QString strName;
    if (preset["name"].isString())
        strName = QString::fromStdString(preset["name"].asString());
    const QString strData = KVDeviceData::styledText(preset);
    // Queued so that the insert runs on the manager's thread; iRequested - 1 is the slot of this
    // reply.
    QMetaObject::invokeMethod(pSelf, "onFactoryPresetReceived", Qt::QueuedConnection, Q_ARG(bool, bHasPreset),
                              Q_ARG(QString, strName), Q_ARG(QString, strData), Q_ARG(int, iFactModify),
                              Q_ARG(int, iPresetVolume), Q_ARG(int, iRequested - 1), Q_ARG(int, iPercent));
    // The unit went away between two presets: no time-out will come for a request never sent.
    if (bChainBroken)
        QMetaObject::invokeMethod(pSelf, "onFactoryReadFailed", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("the unit was disconnected")));
    else if (bCancelled)
        QMetaObject::invokeMethod(pSelf, "onFactoryReadCancelled", Qt::QueuedConnection,
                                  Q_ARG(QString, cancelledOutcome(iReceived)));
}

bool KVDatabaseManager::cancelFactoryRead()
{
    // m_bReady true means no read is running, so there is nothing to cancel.
    if (m_bReady)
        return false;
    KV_LOG("factory read: cancel requested");
    // This only sets a flag; the serial-thread callback sees it at the next reply or time-out.
    m_bCancelRequested = true;
    return true;
}

void KVDatabaseManager::onFactoryReadCancelled(QString strOutcome)
{
    // The lists show the presets read so far.
    emit updateUI(QVariant(0), 0, 0);
    emit loadPresetCancelled(strOutcome);
}

void KVDatabaseManager::onFactoryPresetReceived(bool bHasPreset, QString strName, QString strData, int iFactModify,
                                                int iPresetVolume, int iPresetIndex, int iPercent)
{
    // The callback always passes true, so every accepted reply becomes a row.
    if (bHasPreset)
        insertPreset(strName, strData, PresetTypeFactory, iFactModify, iPresetVolume, iPresetIndex);
    emit updateProgressDialog(QString(), iPercent);
    // Views refresh and the sync id is updated only once the whole set is in.
    if (iPercent == 100) {
        emit updateUI(QVariant(0), 0, 0);
        emit updateSyncId();
    }
}

void KVDatabaseManager::onFactoryReadFailed(QString strReason)
{
    // Stored before the signal is emitted, so a handler can read factoryReadError() right away.
    m_strFactoryReadError = strReason;
    emit loadPresetFailed();
}

QString KVDatabaseManager::factoryReadError() const
{
    return m_strFactoryReadError;
}
