#ifndef KVPRESETSYNCHRONISER_H
#define KVPRESETSYNCHRONISER_H

#include <QObject>
#include <QString>
#include <QTimer>

class KVCommunicationManager;
class KVDatabaseManager;

// Decides after the hand-shake whether the preset cache still matches the unit:
// with the stored sync id equal to the unit's and all factory presets cached, only
// the user names are read again; otherwise the cache is rebuilt, the unit gets a new
// sync id and the sync file is rewritten. Lives on the database's thread.
class KVPresetSynchroniser : public QObject
{
    Q_OBJECT
public:
    KVPresetSynchroniser(KVCommunicationManager *pManager, KVDatabaseManager *pDatabase,
                         QObject *parent = nullptr);

    QString storedSyncId() const { return m_strStoredSyncId; }

public slots:
    /// The unit accepted the subscription: read the sync file and ask for the unit's id.
    void onSubscribedToDevice();
    void onSyncPresets();
    void onSyncDataReceived(QString strSyncId);
    void syncPresetsWithDevice();
    void onUpdateSyncIDInDevice();
    void onUpdateSyncIDInFile(QString strSyncId);
    void onDeviceRemoved();

signals:
    /// The cached factory presets match the unit and are kept.
    void factoryPresetsReused();
    /// All factory presets were read from the unit into the cache.
    void factoryPresetsRead();
    void syncIdWritten(QString strSyncId);
    /// The user preset names are in the cache: the synchronisation is complete.
    void userPresetNamesLoaded();
    /// The synchronisation stopped; the text says where.
    void synchronisationFailed(QString strReason);

private slots:
    void onUserPresetNamesLoaded();
    void onLoadingFailed();
    void onUnitSilent();

private:
    void loadUserPresetNames();
    void giveUnitNewSyncId();
    void waitForUnit(const QString &strReasonIfSilent);
    void fail(const QString &strReason);

    KVCommunicationManager *m_pManager;
    KVDatabaseManager *m_pDatabase;
    QString m_strStoredSyncId;
    bool m_bLoadingNames = false;
    /// The session says nothing when the unit refuses or ignores a sync id request;
    /// this ends the wait with the reason set when it started.
    QTimer m_unitTimer;
    QString m_strSilentReason;
};

#endif // KVPRESETSYNCHRONISER_H
