#ifndef KVDATABASEMANAGER_H
#define KVDATABASEMANAGER_H

#include "stcachedpresetrow.h"

#include <json/json.h>

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

// Row kinds of the presets table.
enum PresetRowType { PresetTypeUser = 1, PresetTypeLibrary = 2, PresetTypeFactory = 3 };

// The SQLite cache of the unit's presets: owns the named connection, the presets
// table, and the chained read of all factory presets from the unit.
//
// The connection belongs to the thread that created the manager; replies of the
// factory read arrive on the serial thread and are handed over as queued calls, so
// only that one thread ever touches the connection.
class KVDatabaseManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int FactoryPresetCount = 99;
    static constexpr int UserPresetCount = 99;
    /// Sends of one factory request before a time-out ends the read.
    static constexpr int FactoryReadAttempts = 3;

    static KVDatabaseManager *instance();

    bool openDatabase();
    QSqlDatabase database() const;
    void close();
    /// Creates the presets table; false when it exists already or the cache is closed.
    bool createTable();
    QSqlError lastError() const;
    /// Why the last factory read failed (loadPresetFailed), in words for the user.
    QString factoryReadError() const;
    /// Stops the factory read after the preset on its way (any thread): that preset is
    /// stored, no further one is asked for, and loadPresetCancelled says how far it got.
    /// The rows read stay; fewer than 99 make the next synchronisation read them all
    /// again. False when no read runs.
    bool cancelFactoryRead();

    bool isReady() const;
    void setReady(bool bReady);

    /// Removes every row of one kind; logs "SqlError: %s" on failure.
    bool deletePresetsOfType(int iType);
    /// Number of rows of one kind, or -1 when the count failed.
    int countPresetsOfType(int iType);
    /// The rows of one kind in slot order. False when the cache cannot be read; then
    /// pstrError holds the database's words.
    bool presetRows(int iType, QList<stCachedPresetRow> &rows, QString *pstrError = nullptr);
    enum CachedPreset {
        Cached,       ///< preset holds the cached preset object, checked (KVPresetValidator)
        NotCached,    ///< the cache is closed, cannot be read or holds no text for the slot
        NotReadable   ///< the cached text is no usable preset object (pstrReason says why)
    };
    /// The preset object cached for slot iPresetIndex of one kind: the one query of a
    /// cached preset the editor's views and kv740ctl share. preset is untouched unless Cached.
    CachedPreset cachedPreset(int iType, int iPresetIndex, Json::Value &preset, QString *pstrReason = nullptr);

    /// The generic insert of one complete preset row.
    bool insertPreset(const QString &strName, const QString &strData, int iType, int iFactModify,
                      int iPresetVolume, int iPresetIndex);
    /// Rewrites the cached row (type, index): always the name, and the data and level when
    /// given (a save). Inserts the row when the cache has none for that slot.
    bool updatePreset(int iType, int iPresetIndex, const QString &strName, const QString &strData = QString(),
                      const QVariant &presetVolume = QVariant());

    static QString databasePath();
    /// The connection password, a stored setting whose default is the historical value.
    static QString databasePassword();

    /// Bank and location label of a preset index: index 3 is bank 2, "2:4".
    static int bankOfIndex(int iPresetIndex);
    static QString assignLabel(int iPresetIndex);

signals:
    void updateProgressDialog(QString strText, int iPercent);
    void updateUI(QVariant value, int iArg1, int iArg2);
    void loadPresetFailed();
    void loadPresetCancelled(QString strOutcome);
    void updateSyncId();

public slots:
    void readFromDevice(int iIndex, bool bIsUserPrset);
    /// One user preset name reported by the unit during a synchronisation.
    bool insertUserPresetNameInDB(QString strPresetName, int iIndex);

private slots:
    // Run on the manager's own thread, in the order the replies arrived.
    void onFactoryPresetReceived(bool bHasPreset, QString strName, QString strData, int iFactModify,
                                 int iPresetVolume, int iPresetIndex, int iPercent);
    void onFactoryReadFailed(QString strReason);
    void onFactoryReadCancelled(QString strOutcome);

private:
    KVDatabaseManager();
    static void factoryReplyCallback(std::unique_ptr<Json::Value> reply, void *pContext);
    void sendFactoryRequest(int iIndex, bool bIsUserPrset);
    void resetFactoryRead(bool bReady);

    bool isOpen() const;
    /// The data text of the row (type, index); null when there is none or the cache is closed.
    QString presetData(int iType, int iPresetIndex);

    // Touched by the GUI thread (the first request) and the serial thread (the chain).
    std::atomic<bool> m_bReady{true};
    std::atomic<int> m_iRequestedIndex{0};
    std::atomic<int> m_iRepliesReceived{0};
    std::atomic<int> m_iAttempt{1};
    std::atomic<bool> m_bCancelRequested{false};
    QString m_strFactoryReadError; ///< manager's thread only
};

#endif // KVDATABASEMANAGER_H
