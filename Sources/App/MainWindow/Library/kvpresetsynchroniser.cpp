/*
 * Keeps the cached presets in step with the connected unit by way of a sync id, kept both in a
 * file and on the unit. After the subscription the stored id is read and the unit's id is
 * requested. When the two match and the factory rows are complete, only the user rows are dropped
 * and their names loaded again. Otherwise the factory rows are reused when complete or else read
 * again from the unit; the unit is then given a new id, and once it confirms, the file takes that
 * id and the user names are loaded. Each failure ends in synchronisationFailed with a reason.
 */
#include "kvpresetsynchroniser.h"

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvsyncfile.h"
#include "kvtrace.h"

KVPresetSynchroniser::KVPresetSynchroniser(KVCommunicationManager *pManager, KVDatabaseManager *pDatabase,
                                           QObject *parent)
    : QObject(parent), m_pManager(pManager), m_pDatabase(pDatabase)
{
    // The request's own time-out and some slack.
    m_syncIdTimer.setSingleShot(true);
    m_syncIdTimer.setInterval(20000);
    // Single shot of 20 s: if the unit's confirmation of a new id has not arrived by then, the
    // synchronisation fails.
    connect(&m_syncIdTimer, &QTimer::timeout, this, &KVPresetSynchroniser::onSyncIdNotConfirmed);
    connect(m_pManager, &KVCommunicationManager::syncDataReceived, this, &KVPresetSynchroniser::onSyncDataReceived,
            Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::updateSyncIdInFile, this,
            &KVPresetSynchroniser::onUpdateSyncIDInFile, Qt::UniqueConnection);
    // The names arrive on the serial thread; the cache stores them on its own thread.
    connect(m_pManager, &KVCommunicationManager::insertRowInDbForPreset, m_pDatabase,
            &KVDatabaseManager::insertUserPresetNameInDB, Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::updateUserPresetTreeAfterSync, this,
            &KVPresetSynchroniser::onUserPresetNamesLoaded, Qt::UniqueConnection);
    connect(m_pManager, &KVCommunicationManager::loadingPresetsFailed, this, &KVPresetSynchroniser::onLoadingFailed,
            Qt::UniqueConnection);
    connect(m_pDatabase, &KVDatabaseManager::updateSyncId, this, &KVPresetSynchroniser::onUpdateSyncIDInDevice,
            Qt::UniqueConnection);
    connect(m_pDatabase, &KVDatabaseManager::loadPresetFailed, this, [this] {
        fail(QStringLiteral("Loading Presets from the device failed. Please relaunch the application."));
    });
}

void KVPresetSynchroniser::onSubscribedToDevice()
{
    onSyncPresets();
    // The stored id is read first, because onSyncDataReceived compares the unit's answer with it.
    m_pManager->requestSyncId();
}

void KVPresetSynchroniser::onSyncPresets()
{
    m_strStoredSyncId = KVSyncFile::read().value_or(QString());
}

void KVPresetSynchroniser::onSyncDataReceived(QString strSyncId)
{
    KV_LOG("Sync id of the unit: %s, stored: %s", qPrintable(strSyncId), qPrintable(m_strStoredSyncId));
    // A different id, or a factory count other than the full one (for example the rows of a read
    // that was cut short), means the cache does not match the unit.
    if (!KVSyncFile::sameId(strSyncId, m_strStoredSyncId) ||
        m_pDatabase->countPresetsOfType(PresetTypeFactory) != KVDatabaseManager::FactoryPresetCount) {
        syncPresetsWithDevice();
        return;
    }
    // User presets are read again from the unit even when the ids match; only the factory rows are
    // kept.
    if (!m_pDatabase->deletePresetsOfType(PresetTypeUser)) {
        fail(QStringLiteral("The cached user presets could not be removed."));
        return;
    }
    emit factoryPresetsReused();
    loadUserPresetNames();
}

void KVPresetSynchroniser::syncPresetsWithDevice()
{
    if (!m_pDatabase->deletePresetsOfType(PresetTypeUser)) {
        fail(QStringLiteral("The cached user presets could not be removed."));
        return;
    }
    const int iFactoryRows = m_pDatabase->countPresetsOfType(PresetTypeFactory);
    if (iFactoryRows == KVDatabaseManager::FactoryPresetCount) {
        emit factoryPresetsReused();
        giveUnitNewSyncId();
        return;
    }
    // Some rows, or more than a unit has (left by an interrupted run): read them all again.
    if (iFactoryRows != 0 && !m_pDatabase->deletePresetsOfType(PresetTypeFactory)) {
        fail(QStringLiteral("The cached factory presets could not be removed."));
        return;
    }
    if (!m_pDatabase->isReady()) {
        fail(QStringLiteral("A factory preset read is already running."));
        return;
    }
    // When this read ends, the database emits updateSyncId, and the flow goes on in
    // onUpdateSyncIDInDevice.
    m_pDatabase->readFromDevice(0, false);
}

void KVPresetSynchroniser::onUpdateSyncIDInDevice()
{
    emit factoryPresetsRead();
    giveUnitNewSyncId();
}

void KVPresetSynchroniser::giveUnitNewSyncId()
{
    // The timer starts before the request, so a confirmation handled within setSyncId still stops
    // it.
    m_syncIdTimer.start();
    m_pManager->setSyncId();
}

void KVPresetSynchroniser::onSyncIdNotConfirmed()
{
    fail(QStringLiteral("The unit did not take the new sync id."));
}

void KVPresetSynchroniser::onUpdateSyncIDInFile(QString strSyncId)
{
    m_syncIdTimer.stop();
    // A file that cannot be written keeps the old stored id, so the next connection sees a
    // different id and syncs again; the names load either way.
    if (KVSyncFile::write(strSyncId)) {
        m_strStoredSyncId = strSyncId;
        emit syncIdWritten(strSyncId);
    } else {
        KV_LOG_WARNING("Sync file not written: %s", qPrintable(KVSyncFile::path()));
    }
    loadUserPresetNames();
}

void KVPresetSynchroniser::onDeviceRemoved()
{
    m_strStoredSyncId.clear();
    // Clearing the flag means a name list that arrives after the removal is not reported as
    // loaded.
    m_bLoadingNames = false;
    m_syncIdTimer.stop();
    m_pDatabase->deletePresetsOfType(PresetTypeUser);
}

void KVPresetSynchroniser::loadUserPresetNames()
{
    m_bLoadingNames = true;
    m_pManager->loadUserPresetNames(0);
}

void KVPresetSynchroniser::onUserPresetNamesLoaded()
{
    // Only a load started by loadUserPresetNames is reported, and clearing the flag keeps a second
    // signal from being reported twice.
    if (!m_bLoadingNames)
        return;
    m_bLoadingNames = false;
    emit userPresetNamesLoaded();
}

void KVPresetSynchroniser::onLoadingFailed()
{
    m_bLoadingNames = false;
    fail(QStringLiteral("Loading Presets from the device failed. Please relaunch the application or reconnect the "
                        "device."));
}

void KVPresetSynchroniser::fail(const QString &strReason)
{
    KV_LOG_WARNING("Synchronisation failed: %s", qPrintable(strReason));
    emit synchronisationFailed(strReason);
}
