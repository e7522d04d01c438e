/*
 * Drives the preset synchronisation that follows a subscription to the unit. It compares the sync
 * id kept in the sync file with the one the unit reports, and counts the cached factory rows. When
 * both match, the cached user rows are dropped and only the user preset names are read again.
 * Otherwise the factory bank is read again when its rows are incomplete, the unit is given a new
 * sync id, the sync file is rewritten and then the names are read. Waits on the unit share one
 * single-shot timer, and each failure that ends the run goes through fail.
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
    m_unitTimer.setSingleShot(true);
    // 20 s: unless syncDataReceived or updateSyncIdInFile stops the timer within that time,
    // onUnitSilent reports the reason set by the latest waitForUnit.
    m_unitTimer.setInterval(20000);
    connect(&m_unitTimer, &QTimer::timeout, this, &KVPresetSynchroniser::onUnitSilent);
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
    // A failed factory read ends the run, with the database's own error text appended to the
    // message.
    connect(m_pDatabase, &KVDatabaseManager::loadPresetFailed, this, [this] {
        fail(QStringLiteral("Loading Presets from the device failed. Please relaunch the application.\n")
             + m_pDatabase->factoryReadError());
    });
    // A cancelled factory read leaves the unit's sync id alone (so the next connection
    // reads the factory bank again) and goes on with the user names.
    connect(m_pDatabase, &KVDatabaseManager::loadPresetCancelled, this,
            &KVPresetSynchroniser::loadUserPresetNames, Qt::QueuedConnection);
}

void KVPresetSynchroniser::onSubscribedToDevice()
{
    // The stored id is loaded before the request goes out, because onSyncDataReceived compares the
    // unit's reply with it.
    onSyncPresets();
    // The timer is started before the request, so a reply that arrives at once finds it running
    // and stops it rather than being followed by a start.
    waitForUnit(QStringLiteral("The unit did not report its sync id."));
    m_pManager->requestSyncId();
}

void KVPresetSynchroniser::onSyncPresets()
{
    m_strStoredSyncId = KVSyncFile::read().value_or(QString());
}

void KVPresetSynchroniser::onSyncDataReceived(QString strSyncId)
{
    m_unitTimer.stop();
    KV_LOG("Sync id of the unit: %s, stored: %s", qPrintable(strSyncId), qPrintable(m_strStoredSyncId));
    // The cache is reused only when both tests pass; equal ids with a factory row count other than
    // FactoryPresetCount still take the full path.
    if (!KVSyncFile::sameId(strSyncId, m_strStoredSyncId) ||
        m_pDatabase->countPresetsOfType(PresetTypeFactory) != KVDatabaseManager::FactoryPresetCount) {
        syncPresetsWithDevice();
        return;
    }
    // User rows are refreshed even when everything matches: they are removed here and filled again
    // by the name load that follows.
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
    // A complete factory cache is kept even under a different id; then only the unit's id is
    // renewed and no bank read takes place.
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
    // Checked after the deletes, so a refused read leaves no factory rows, and the next
    // synchronisation reads the whole bank.
    if (!m_pDatabase->isReady()) {
        fail(QStringLiteral("A factory preset read is already running."));
        return;
    }
    // The end of this read comes back through one of the three database signals connected in the
    // constructor.
    m_pDatabase->readFromDevice(0, false);
}

void KVPresetSynchroniser::onUpdateSyncIDInDevice()
{
    emit factoryPresetsRead();
    giveUnitNewSyncId();
}

void KVPresetSynchroniser::giveUnitNewSyncId()
{
    // Armed before setSyncId for the same reason as the wait before requestSyncId.
    waitForUnit(QStringLiteral("The unit did not take the new sync id."));
    m_pManager->setSyncId();
}

void KVPresetSynchroniser::waitForUnit(const QString &strReasonIfSilent)
{
    // Each wait replaces the reason of the previous one; restarting the timer leaves only one wait
    // pending.
    m_strSilentReason = strReasonIfSilent;
    m_unitTimer.start();
}

void KVPresetSynchroniser::onUnitSilent()
{
    fail(m_strSilentReason);
}

void KVPresetSynchroniser::onUpdateSyncIDInFile(QString strSyncId)
{
    m_unitTimer.stop();
    // A failed write is only logged and the run goes on. The stored id stays the old one, so at
    // the next connection the file and the unit differ and a full synchronisation follows.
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
    // Keeps a tree update that arrives after removal from being reported as the end of a
    // synchronisation.
    m_bLoadingNames = false;
    m_unitTimer.stop();
    // The user rows stay as the last known state of the unit, for work without it; the
    // next synchronisation replaces them.
}

void KVPresetSynchroniser::loadUserPresetNames()
{
    // The flag separates name loads started here from tree updates started elsewhere, which
    // onUserPresetNamesLoaded ignores.
    m_bLoadingNames = true;
    m_pManager->loadUserPresetNames(0);
}

void KVPresetSynchroniser::onUserPresetNamesLoaded()
{
    if (!m_bLoadingNames)
        return;
    m_bLoadingNames = false;
    emit userPresetNamesLoaded();
}

void KVPresetSynchroniser::onLoadingFailed()
{
    // Cleared so that a later tree update is not taken as this run finishing.
    m_bLoadingNames = false;
    fail(QStringLiteral("Loading Presets from the device failed. Please relaunch the application or reconnect the "
                        "device.\n")
         + m_pManager->lastError());
}

void KVPresetSynchroniser::fail(const QString &strReason)
{
    KV_LOG_WARNING("Synchronisation failed: %s", qPrintable(strReason));
    emit synchronisationFailed(strReason);
}
