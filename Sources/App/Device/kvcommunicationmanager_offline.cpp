#include "kvcommunicationmanager_p.h"

#include "kvpresetrules.h"
#include "kvpresetvalidator.h"

using namespace KVSession;

// Offline editing: the model holds a preset from a file or the cache and the operations
// edit it without sending. Nothing here is a second editor: the operations test
// sendsEdits() before queueing, and the unit's news leave the model alone while offline.

bool KVCommunicationManager::canEdit() const
{
    return m_bOffline || isConnected();
}

bool KVCommunicationManager::sendsEdits() const
{
    return !m_bOffline && isConnected();
}

bool KVCommunicationManager::isOffline() const
{
    return m_bOffline;
}

QString KVCommunicationManager::offlineSource() const
{
    QMutexLocker locker(&m_mutex);
    return m_strOfflineSource;
}

bool KVCommunicationManager::openOffline(const Json::Value &preset, const QString &strSource)
{
    QString strReason;
    if (!KVPresetValidator::check(preset, &strReason) || !KVPresetRules::check(preset, &strReason)) {
        QMutexLocker locker(&m_mutex);
        failLocked(QStringLiteral("The preset cannot be opened: %1").arg(strReason));
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        m_bOffline = true;
        m_strOfflineSource = strSource;
        m_strPresetNumber.clear();
        m_bIsUserPreset = false;
        // Told first, so the views know what they are given.
        actions.push_back([this, strSource] { emit offlineChanged(true, strSource); });
        actions.push_back([this] { emit userPresetSelected(false); });
        actions.push_back([this] { emit editHistoryReset(); });
        applyPresetLocked(preset, false, actions);
        // What was opened is the starting point: nothing to save yet.
        m_pDeviceData->dirty = false;
        const QString strName = m_pDeviceData->name;
        actions.push_back([this, strName] { emit presetDirty(false, strName); });
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::sendOfflineToUnit()
{
    if (!m_bOffline)
        return false;
    // Offline ends only when the unit has taken it (onSendPresetReply).
    return sendPresetToDevice(buildPresetObject());
}

void KVCommunicationManager::leaveOffline()
{
    if (!m_bOffline.exchange(false))
        return;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        m_strOfflineSource.clear();
        m_pDeviceData->reset();
        m_pCurrentAmp.reset();
        actions.push_back([this] { emit editHistoryReset(); });
        actions.push_back([this] { emit offlineChanged(false, QString()); });
        if (!isConnected()) {
            const KVDeviceDataPtr pEmpty(new KVDeviceData(*m_pDeviceData));
            actions.push_back([this, pEmpty] { emit refreshUI(pEmpty, -1); });
        }
    }
    run(actions);
    // With a unit, the views show what it holds again.
    if (isConnected()) {
        requestLastPreset();
        pumpOutbox(false);
    }
}

void KVCommunicationManager::linkOffline(const QString &strController, const QString &strLink)
{
    KVDeviceData data = deviceDataSnapshot();
    if (strController == QLatin1String("lfo1"))
        setLfo(strLink, data.lfoMin, data.lfoMax, data.lfoSpeed, data.lfoWaveform);
    else
        setTreadle(strLink, data.treadleMin, data.treadleMax);
}
