/*
 * Handles channel events on the serial thread and turns the unit's notifications into changes to
 * the mirrored device data and into Qt signals. onChannelEvent takes one queued notification and
 * hands it to dispatchNotification, which classifies it by its first element. While m_mutex is
 * held, the handlers update m_pDeviceData and queue their emissions in an Actions list, and run
 * fires that list once the lock is released. dispatchProperty routes property paths to the
 * treadle, LFO, alternate treadle and footswitch handlers, or to model, cabinet and parameter
 * handling. Frame-sent events report firmware flashing progress.
 */
#include "kvcommunicationmanager_p.h"

#include "kvpedalinfo.h"
#include "kvtrace.h"
#include "vavupdater.h"

using namespace KVSession;

// Channel events and notification dispatch (serial thread)

void KVCommunicationManager::onChannelEvent(int iEvent)
{
    switch (iEvent) {
    case NotificationQueued:
        if (std::unique_ptr<Json::Value> pNotification = MessageChannel::instance()->takeNotification()) {
            // Checked member by member already; a type error missed there must still not
            // end the serial thread.
            try {
                dispatchNotification(*pNotification);
            } catch (const std::exception &error) {
                KV_LOG("notification dropped: %s", error.what());
            }
        }
        break;
    case MessageQueued:
        // The message is only removed from the channel queue; its content is not used.
        MessageChannel::instance()->takeUnsolicited();
        break;
    case FrameSent:
        onFrameSent();
        break;
    default:
        break;
    }
}

void KVCommunicationManager::onFrameSent()
{
    // Firmware flashing progress; nothing while no update runs or the image is being
    // completed (the updater's own rule, framePercentage() < 0).
    VAVUpdater *pUpdater = VAVUpdater::existingInstance();
    // With no updater, iPercent is -1 and the method returns at once.
    const int iPercent = pUpdater ? pUpdater->framePercentage() : -1;
    if (iPercent < 0)
        return;
    // After a failure, progress is no longer emitted, but the finish check below still runs.
    if (!VAVUpdater::updateFailed())
        emit dataSent(100, iPercent);
    // The finish signals are emitted only when the updater grants the report claim to this call.
    if (iPercent >= 100 && pUpdater->claimFinishedReport()) {
        setFirmwareUpdateRequired(false);
        emit operationFinished(0, true);
    }
}

void KVCommunicationManager::dispatchNotification(const Json::Value &notification)
{
    // Anything other than a non-empty array is ignored; element 0 holds the notification word.
    if (!notification.isArray() || notification.empty())
        return;
    const QString strWord = text(notification[0]);
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        // Preset news means the cm, nsc, ndc and nac words, or any notification whose element 2
        // path starts with "preset".
        const bool bPresetNews = strWord == QLatin1String("cm") || strWord == QLatin1String("nsc")
            || strWord == QLatin1String("ndc") || strWord == QLatin1String("nac")
            || (notification.size() > 2 && text(notification[2]).startsWith(QLatin1String("preset")));
        if (m_bOffline && bPresetNews) {
            // The model is the offline preset until the user sends it or leaves it.
        } else if (strWord == QLatin1String("cm")) {
            const QString strSource = notification.size() > 2 ? text(notification[2]) : QString();
            const bool bUser = strSource.startsWith(QLatin1String("banks/user"));
            // For the source "banks/user/7", bUser is true and section 2 yields the preset number
            // "7"; factory sources set bUser false.
            if (bUser || strSource.startsWith(QLatin1String("banks/factory"))) {
                actions.push_back([this] { emit dismissPresetEditedDialog(); });
                actions.push_back([this] { emit editHistoryReset(); });
                // The mirror is cleared before the new number is stored, so no data from the
                // previous preset survives.
                m_pDeviceData->reset();
                m_strPresetNumber = strSource.section(QLatin1Char('/'), 2, 2);
                m_pDeviceData->presetNumber = m_strPresetNumber;
                m_bIsUserPreset = bUser;
                actions.push_back([this, bUser] { emit userPresetSelected(bUser); });
                // Only marks that a reload is needed; no read is sent from this method.
                m_bReloadRequested = true;
            } else if (strSource.startsWith(QLatin1String("preset"))) {
                // Stored on the unit itself.
                actions.push_back([this] { emit dismissPresetEditedDialog(); });
                actions.push_back([this] { emit editHistoryReset(); });
                // The flag stays set for the reply to the system/LAST PRES read queued next, which
                // onGenericReply handles.
                m_bStoreNotePending = true;
                enqueueCallback(message("rp", QStringLiteral("system/LAST PRES")),
                                &KVCommunicationManager::onGenericReply);
            }
        } else if (strWord == QLatin1String("nsc") || strWord == QLatin1String("ndc")
                   || strWord == QLatin1String("nac")) {
            // Any of these three words makes the whole preset be read again.
            enqueueReadLocked(message("rc", QStringLiteral("preset")));
        } else {
            dispatchProperty(notification, actions);
        }
    }
    // Signals are emitted only after the lock is released, so receivers run without m_mutex held.
    run(actions);
}

void KVCommunicationManager::dispatchProperty(const Json::Value &notification, Actions &actions)
{
    // The path must be a string in element 2; element 3, when present, is the value.
    if (notification.size() <= 2 || !notification[2].isString())
        return;
    const QString strPath = text(notification[2]);
    const QVariant value = notification.size() > 3 ? toVariant(notification[3]) : QVariant();
    // Section 4 onward is the leaf, so "preset/fxc/3/fx/name" yields "name".
    const QString strLeaf = strPath.section(QLatin1Char('/'), 4);
    int iValue = 0;

    if (strPath.startsWith(QLatin1String("preset/ctrls/treadle/"))) {
        // Section 3 is the property name, so "preset/ctrls/treadle/MIN" passes "MIN".
        onTreadleChangeLocked(strPath.section(QLatin1Char('/'), 3), value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/lfo1/"))) {
        onLfoChangeLocked(strPath.section(QLatin1Char('/'), 3), value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/altTreadle/"))) {
        onAltTreadleChangeLocked(strPath.section(QLatin1Char('/'), 3), value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/ctrlA/LNK"))) {
        // The switches map to bits 1, 2 and 4 for ctrlA, ctrlB and ctrlC.
        onFootswitchChangeLocked(1, value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/ctrlB/LNK"))) {
        onFootswitchChangeLocked(2, value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/ctrlC/LNK"))) {
        onFootswitchChangeLocked(4, value, actions);
    } else if (strPath.startsWith(QLatin1String("system/USB REC"))) {
        if (intOf(value, iValue))
            actions.push_back([this, iValue] { emit UpdateUsbRecord(iValue); });
    } else if (strPath.startsWith(QLatin1String("system/USB PBKQ"))) {
        if (intOf(value, iValue))
            actions.push_back([this, iValue] { emit UpdateUsbPlayBack(iValue); });
    } else if (strPath.startsWith(QLatin1String("system/MODE")) || strPath.startsWith(QLatin1String("system/FSWMODE"))) {
        // The unit's own modes do not concern the editor.
    } else if (strPath.startsWith(QLatin1String("preset/PRS LEVL"))) {
        // A value that is not an integer is ignored, and the level is not marked dirty.
        if (intOf(value, iValue)) {
            m_pDeviceData->presetLevel = iValue;
            actions.push_back([this, iValue] { emit presetLevelChanged(iValue); });
            markDirtyLocked(actions);
        }
    } else if (strPath.startsWith(QLatin1String("SUBSCRIBE"))) {
        // A resync is requested on SUBSCRIBE unless this is the first connection or the notice is
        // set to be ignored.
        if (!firstConnection() && !ignoreSubscribeNotice())
            actions.push_back([this] { emit subscribeAndSyncPresets(); });
    } else if (strLeaf == QLatin1String("name")) {
        const QString strModel = value.toString();
        // Values that are not strings end processing here, although strModel was already read.
        if (!isString(value))
            return;
        bool bOk = false;
        // Section 2 is the slot index, "3" in "preset/fxc/3/fx/name"; a non-numeric index returns
        // without changes.
        const int iSlot = strPath.section(QLatin1Char('/'), 2, 2).toInt(&bOk);
        auto pRecord = QSharedPointer<stAmpPedalData>::create();
        bool bIsAmp = false;
        if (!bOk)
            return;
        if (!KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp)) {
            // A model the catalogue does not know: its parameters come only with the
            // preset, so the whole preset is read again and the slot drawn plainly.
            enqueueProperty(QStringLiteral("preset"), message("rc", QStringLiteral("preset")));
            markDirtyLocked(actions);
            return;
        }
        pRecord->slot = iSlot;
        pRecord->slotPath = QStringLiteral("preset/fxc/") + QString::number(iSlot);
        // The slot and slot path must be set first, because the parameter paths are built for this
        // record.
        setParameterPaths(*pRecord);
        // Keep the mirror whole: the slot now holds the new model with its defaults.
        for (auto &pComponent : m_pDeviceData->components) {
            // Every component in the slot is overwritten, but each keeps its footswitch assignment
            // and mask.
            if (pComponent->slot != iSlot)
                continue;
            pRecord->footswitchAssigned = pComponent->footswitchAssigned;
            pRecord->footswitchMask = pComponent->footswitchMask;
            *pComponent = *pRecord;
            // m_pCurrentAmp follows the slot holding the amp; a non-amp model in that slot clears
            // it.
            if (bIsAmp)
                m_pCurrentAmp = pComponent;
            else if (m_pCurrentAmp == pComponent)
                m_pCurrentAmp.reset();
        }
        // pRecord is not the model's: it becomes the receivers' copy.
        const KVComponentPtr pModel = pRecord;
        if (bIsAmp)
            actions.push_back([this, pModel] { emit updateAmpModel(pModel, true); });
        else
            actions.push_back([this, pModel] { emit updatePedalModel(pModel); });
        markDirtyLocked(actions);
    } else if (strLeaf == QLatin1String("CABINET") && notification.size() >= 4) {
        if (!intOf(value, iValue))
            return;
        stAmpPedalData cabinet;
        // An unknown cabinet id is ignored, with nothing stored or emitted.
        if (!KVPedalInfo::instance()->findCabinetById(iValue, cabinet))
            return;
        setParameterLocked(strPath, iValue);
        // The extra components are replaced so that they hold only this cabinet, and the signal
        // receives its own separate copy.
        m_pDeviceData->extraComponents.clear();
        m_pDeviceData->extraComponents.append(QSharedPointer<stAmpPedalData>::create(cabinet));
        const KVComponentPtr pCabinet(new stAmpPedalData(cabinet));
        actions.push_back([this, pCabinet] { emit updateCabinetModel(pCabinet); });
        markDirtyLocked(actions);
    } else if (strPath.startsWith(QLatin1String("system/"))) {
        // Pedal calibration and other system values are not shown.
    } else {
        // A parameter value: text elements make up the path, the integer is the value.
        QString strFullPath;
        bool bHasValue = false;
        // From element 2 on, strings join into the path and integers set iValue, so the last one
        // wins. For example, "preset/fxc/3/", "fx/DRIVE", 50 gives path "preset/fxc/3/fx/DRIVE"
        // with value 50.
        for (Json::ArrayIndex i = 2; i < notification.size(); ++i) {
            const QVariant element = toVariant(notification[i]);
            if (isString(element))
                strFullPath += element.toString();
            else if (intOf(element, iValue))
                bHasValue = true;
        }
        // A path without an integer value is dropped.
        if (!bHasValue)
            return;
        // The first three sections give "preset/fxc/3" and the rest gives "fx/DRIVE", which is
        // trimmed to "DRIVE" below.
        const QString strSlotPath = strFullPath.section(QLatin1Char('/'), 0, 2);
        QString strParameter = strFullPath.mid(strSlotPath.size() + 1);
        if (strParameter.startsWith(QLatin1String("fx/")))
            strParameter = strParameter.mid(3);
        setParameterLocked(strFullPath, iValue);
        // Routing follows this order: the current amp's slot first, then WAH LEVL from any slot,
        // then PEDAL only in the wah slot, and otherwise a pedal knob.
        if (m_pCurrentAmp && strSlotPath == m_pCurrentAmp->slotPath)
            actions.push_back([this, iValue, strParameter] { emit ampKnobValueChanged(iValue, strParameter); });
        else if (strParameter == QLatin1String("WAH LEVL"))
            actions.push_back([this, iValue] { emit WahLevelValueChanged(iValue); });
        else if (strParameter == QLatin1String("PEDAL") && strSlotPath == slotPathOfTypeLocked(EffectWah))
            actions.push_back([this, iValue] { emit wahPedalValueChanged(iValue); });
        else
            actions.push_back([this, iValue, strParameter, strSlotPath] {
                emit pedalKnobValueChanged(iValue, strParameter, strSlotPath);
            });
        markDirtyLocked(actions);
    }
}

void KVCommunicationManager::onTreadleChangeLocked(const QString &strProperty, const QVariant &value,
                                                   Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    int iValue = 0;
    // LNK needs a string and MIN or MAX needs an integer; any other property or type returns
    // without marking dirty.
    if (strProperty == QLatin1String("LNK") && isString(value)) {
        const QString strLink = value.toString();
        data.treadleLink = strLink;
        data.controllers["treadle"]["LNK"] = utf8(strLink);
        data.treadleSlot = KVDeviceData::slotOfLink(strLink);
        // An empty link reports type -1. A link to a slot outside components updates the data and
        // marks it dirty, but emits no signal.
        if (strLink.isEmpty()) {
            actions.push_back([this, strLink] { emit treadleLinkChangedOnDevice(strLink, -1); });
        } else if (data.treadleSlot >= 0 && data.treadleSlot < data.components.size()) {
            const int iType = data.components.at(data.treadleSlot)->effectType;
            actions.push_back([this, strLink, iType] { emit treadleLinkChangedOnDevice(strLink, iType); });
        }
    } else if (strProperty == QLatin1String("MIN") && intOf(value, iValue)) {
        data.treadleMin = iValue;
        data.controllers["treadle"]["MIN"] = iValue;
        const QString strLink = data.treadleLink;
        actions.push_back([this, strLink, iValue] { emit treadleMinChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("MAX") && intOf(value, iValue)) {
        data.treadleMax = iValue;
        data.controllers["treadle"]["MAX"] = iValue;
        const QString strLink = data.treadleLink;
        actions.push_back([this, strLink, iValue] { emit treadleMaxChangedOnDevice(strLink, iValue); });
    } else {
        return;
    }
    markDirtyLocked(actions);
}

void KVCommunicationManager::onLfoChangeLocked(const QString &strProperty, const QVariant &value, Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    // Captured before any LNK change, so the MIN, MAX, SPEED and WAVEFORM signals carry the
    // current link.
    const QString strLink = data.lfoLink;
    int iValue = 0;
    if (strProperty == QLatin1String("LNK") && isString(value)) {
        const QString strNewLink = value.toString();
        data.lfoLink = strNewLink;
        data.controllers["lfo1"]["LNK"] = utf8(strNewLink);
        data.lfoSlot = KVDeviceData::slotOfLink(strNewLink);
        if (strNewLink.isEmpty()) {
            actions.push_back([this, strNewLink] { emit lfoLinkChangedOnDevice(strNewLink, -1); });
        } else if (data.lfoSlot >= 0 && data.lfoSlot < data.components.size()) {
            const int iType = data.components.at(data.lfoSlot)->effectType;
            actions.push_back([this, strNewLink, iType] { emit lfoLinkChangedOnDevice(strNewLink, iType); });
        }
    } else if (!intOf(value, iValue)) {
        return;
    } else if (strProperty == QLatin1String("MIN")) {
        data.lfoMin = iValue;
        data.controllers["lfo1"]["MIN"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoMinChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("MAX")) {
        data.lfoMax = iValue;
        data.controllers["lfo1"]["MAX"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoMaxChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("SPEED")) {
        data.lfoSpeed = iValue;
        data.controllers["lfo1"]["SPEED"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoSpeedChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("WAVEFORM")) {
        data.lfoWaveform = iValue;
        data.controllers["lfo1"]["WAVEFORM"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoWaveformChangedOnDevice(strLink, iValue); });
    } else {
        return;
    }
    markDirtyLocked(actions);
}

void KVCommunicationManager::onAltTreadleChangeLocked(const QString &strProperty, const QVariant &value,
                                                      Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    int iValue = 0;
    if (strProperty == QLatin1String("LNK") && isString(value)) {
        const QString strLink = value.toString();
        data.altTreadleLink = strLink;
        data.altTreadleSlot = KVDeviceData::slotOfLink(strLink);
        data.controllers["altTreadle"]["LNK"] = utf8(strLink);
        // Unlike the treadle, this signal is emitted for every link, empty or not, and carries no
        // effect type.
        actions.push_back([this, strLink] { emit altTreadleLinkChangedOnDevice(strLink); });
    } else if (strProperty == QLatin1String("MIN") && intOf(value, iValue)) {
        data.altTreadleMin = iValue;
        data.controllers["altTreadle"]["MIN"] = iValue;
        const QString strLink = data.altTreadleLink;
        actions.push_back([this, strLink, iValue] { emit altTreadleMinChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("MAX") && intOf(value, iValue)) {
        data.altTreadleMax = iValue;
        data.controllers["altTreadle"]["MAX"] = iValue;
        const QString strLink = data.altTreadleLink;
        actions.push_back([this, strLink, iValue] { emit altTreadleMaxChangedOnDevice(strLink, iValue); });
    } else {
        return;
    }
    markDirtyLocked(actions);
}

void KVCommunicationManager::onFootswitchChangeLocked(int iSwitchBit, const QVariant &value, Actions &actions)
{
    if (!isString(value))
        return;
    KVDeviceData &data = *m_pDeviceData;
    const QString strName = iSwitchBit == 1 ? QStringLiteral("ctrlA")
                          : iSwitchBit == 2 ? QStringLiteral("ctrlB") : QStringLiteral("ctrlC");
    // The reference points at the named controller's link and slot fields in data, which the next
    // two lines write through.
    const ControllerRef ref = controllerRef(data, strName);
    const QString strLink = value.toString();
    *ref.pLink = strLink;
    *ref.pSlot = KVDeviceData::slotOfLink(strLink);
    data.controllers[utf8(strName)]["LNK"] = utf8(strLink);
    // Runs after the new link and slot are stored, so it sees the updated assignment.
    refreshFootswitchFlags(data);
    // An empty link always reports -1, whatever slotOfLink returned.
    const int iSlot = strLink.isEmpty() ? -1 : *ref.pSlot;
    actions.push_back([this, iSlot, iSwitchBit] { emit footSwitchAssignmentChanged(iSlot, iSwitchBit); });
    markDirtyLocked(actions);
}
