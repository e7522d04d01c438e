/*
 * Keeps the preset model, KVDeviceData, behind m_mutex. It builds the model from a preset's JSON,
 * keeps controller links in step when components move or are removed, and hands out copies for
 * reading. Methods ending in Locked expect the caller to hold m_mutex and push their signal emits
 * into an Actions list; the public wrappers lock, call them, and run the actions after unlocking.
 * Controller settings are held twice, as typed fields (link, slot, min, max) and as the raw
 * controllers JSON, and the writers here update both. applyPresetLocked reads the controllers
 * before the numbered fxc slots and ends by queueing the UI, treadle, LFO and wah signals.
 */
#include "kvcommunicationmanager_p.h"

#include "kvpedalinfo.h"

#include <QSet>

using namespace KVSession;

// Model

void KVCommunicationManager::markDirtyLocked(Actions &actions)
{
    // An offline preset is always tracked: it is saved to a file or sent, never lost.
    if ((!m_pDeviceData->isUserPreset && !m_bOffline) || m_pDeviceData->dirty)
        return;
    // This line is reached only for a user preset or while offline, and only once until
    // markCleanLocked runs. A factory preset on a connected unit is never marked, and a repeated
    // call emits nothing.
    m_pDeviceData->dirty = true;
    const QString strName = m_pDeviceData->name;
    actions.push_back([this, strName] { emit presetDirty(true, strName); });
}

void KVCommunicationManager::markCleanLocked(Actions &actions)
{
    // This mirrors markDirtyLocked without the preset-kind test: any dirty model becomes clean and
    // emits presetDirty once.
    if (!m_pDeviceData->dirty)
        return;
    m_pDeviceData->dirty = false;
    const QString strName = m_pDeviceData->name;
    actions.push_back([this, strName] { emit presetDirty(false, strName); });
}

void KVCommunicationManager::markDirty()
{
    // The pattern is lock, change, then emit: run(actions) fires presetDirty only after the lock
    // has been released.
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::markPresetClean()
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markCleanLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::readControllersLocked(const Json::Value &ctrls)
{
    KVDeviceData &data = *m_pDeviceData;
    // The raw JSON is kept whole, and the typed fields below are read from it.
    data.controllers = ctrls;
    for (const char *pName : kControllers) {
        const Json::Value &controller = ctrls[pName];
        // A controller that is missing or not an object is skipped and keeps whatever data already
        // holds.
        if (!controller.isObject())
            continue;
        // Each controller gets its link text from LNK and a slot parsed from that link, or -1 when
        // LNK is empty or absent.
        const ControllerRef ref = controllerRef(data, QString::fromLatin1(pName));
        *ref.pLink = text(controller["LNK"]);
        *ref.pSlot = ref.pLink->isEmpty() ? -1 : KVDeviceData::slotOfLink(*ref.pLink);
    }
    // A missing controller or key gives -1; const Json::Value::operator[] returns a null value for
    // an absent member instead of inserting one.
    data.treadleMin = intMember(ctrls["treadle"], "MIN", -1);
    data.treadleMax = intMember(ctrls["treadle"], "MAX", -1);
    data.altTreadleMin = intMember(ctrls["altTreadle"], "MIN", -1);
    data.altTreadleMax = intMember(ctrls["altTreadle"], "MAX", -1);
    const Json::Value &lfo = ctrls["lfo1"];
    data.lfoMin = intMember(lfo, "MIN", -1);
    data.lfoMax = intMember(lfo, "MAX", -1);
    data.lfoSpeed = intMember(lfo, "SPEED", -1);
    data.lfoWaveform = intMember(lfo, "WAVEFORM", -1);
}

QSharedPointer<stAmpPedalData> KVCommunicationManager::buildComponentLocked(int iSlot,
                                                                           const Json::Value &slotObject) const
{
    auto pRecord = QSharedPointer<stAmpPedalData>::create();
    const Json::Value &fx = slotObject["fx"];
    const QString strModel = text(fx["name"]);
    bool bIsAmp = false;
    // The record is filled from the catalogue when the fx name is known there.
    const bool bKnown = KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp);
    if (!bKnown)
        pRecord->address = strModel; // unknown to the catalogue: kept so slots stay in step
    pRecord->slot = iSlot;
    // For example, slot 3 gives "preset/fxc/3"; setParameterPaths is called only after this path
    // is set.
    pRecord->slotPath = QStringLiteral("preset/fxc/") + QString::number(iSlot);
    setParameterPaths(*pRecord);

    // The lambda updates the parameter with the same address in place, keeping its position in the
    // list, or appends a new one. A value present in the preset but absent from the catalogue is
    // therefore still kept.
    auto setValue = [&pRecord](const QString &strName, const QString &strPath, int iValue) {
        for (auto &param : pRecord->params) {
            if (param.address == strName) {
                param.value = iValue;
                param.path = strPath;
                return;
            }
        }
        stParamData param;
        param.address = strName;
        param.path = strPath;
        param.value = iValue;
        pRecord->params.append(param);
    };
    // Integer members of fx other than name become parameters under "<slotPath>/fx/<NAME>". For
    // example, slot 3 with fx {"name": ..., "GAIN": 5} gives GAIN = 5 at "preset/fxc/3/fx/GAIN".
    if (fx.isObject()) {
        for (const std::string &member : fx.getMemberNames()) {
            const QString strName = QString::fromStdString(member);
            if (strName != QLatin1String("name") && fx[member].isInt())
                setValue(strName, pRecord->slotPath + QStringLiteral("/fx/") + strName, fx[member].asInt());
        }
    }
    // Integer members next to fx go under "<slotPath>/<NAME>". Because this loop runs second, a
    // name also found in fx ends up with this value and path. Non-integer members are skipped in
    // both loops.
    for (const std::string &member : slotObject.getMemberNames()) {
        const QString strName = QString::fromStdString(member);
        if (strName != QLatin1String("fx") && slotObject[member].isInt())
            setValue(strName, pRecord->slotPath + QLatin1Char('/') + strName, slotObject[member].asInt());
    }
    // describeUnknownModel runs last, on a record that already holds every integer parameter the
    // preset gave.
    if (!bKnown)
        KVPedalInfo::describeUnknownModel(*pRecord);
    return pRecord;
}

void KVCommunicationManager::applyPresetLocked(const Json::Value &preset, bool bFromLibrary, Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    // The model is rebuilt from nothing: data is reset and the current amp is dropped before
    // anything is read.
    data.reset();
    m_pCurrentAmp.reset();
    // The number and the bank come from the session fields set by the last-preset answer, not from
    // the preset JSON.
    data.presetNumber = m_strPresetNumber;
    data.isUserPreset = m_bIsUserPreset;
    data.presetText = KVDeviceData::styledText(preset);

    data.name = text(preset["name"]);
    data.presetLevel = intMember(preset, "PRS LEVL", -1);
    data.factModify = intMember(preset, "FACTMODIFY", -1);
    // Controllers first, so the chain can take its footswitch flags from them.
    if (preset["ctrls"].isObject())
        readControllersLocked(preset["ctrls"]);

    const Json::Value &fxc = preset["fxc"];
    if (fxc.isObject()) {
        // Slots in numeric order: member names sort as text ("10" before "2").
        QMap<int, std::string> slotMembers;
        for (const std::string &member : fxc.getMemberNames()) {
            bool bOk = false;
            const int iSlot = QString::fromStdString(member).toInt(&bOk);
            // Member names that are not numbers, and slots that are not objects, are left out of
            // the chain.
            if (bOk && fxc[member].isObject())
                slotMembers.insert(iSlot, member);
        }
        for (auto it = slotMembers.cbegin(); it != slotMembers.cend(); ++it) {
            auto pComponent = buildComponentLocked(it.key(), fxc[it.value()]);
            data.components.append(pComponent);
            // When there is more than one amp, the last one in slot order becomes m_pCurrentAmp. A
            // cabinet id missing from the catalogue leaves extraComponents as they were.
            if (pComponent->effectType == EffectAmp) {
                m_pCurrentAmp = pComponent;
                stAmpPedalData cabinet;
                if (KVPedalInfo::instance()->findCabinetById(parameterValue(*pComponent, QStringLiteral("CABINET")),
                                                             cabinet)) {
                    data.extraComponents.clear();
                    data.extraComponents.append(QSharedPointer<stAmpPedalData>::create(cabinet));
                }
            }
        }
        // This runs once after all slots are built, and only when fxc is an object.
        refreshFootswitchFlags(data);
    }

    const QString strName = data.name;
    const QString strDisplayName = data.displayName();
    const int iLevel = data.presetLevel;
    // An empty preset number, as set by openOffline, gives 0 here.
    const int iNumber = data.presetNumber.toInt();
    const bool bIsUser = data.isUserPreset;
    // sendsEdits() is false while offline, so an offline load skips updateCurrentPreset and the
    // PRESETDIRTY read.
    const bool bConnected = sendsEdits();
    actions.push_back([this] { emit updateExpressionParams(); });
    if (bConnected) {
        actions.push_back([this, bIsUser, iNumber, strName, bFromLibrary] {
            // The code is 1 for the user bank and 3 otherwise.
            emit updateCurrentPreset(bIsUser ? 1 : 3, iNumber, strName, bFromLibrary);
        });
    }
    // The flag is cleared as it is used, so only this load renames the preset-tree entry.
    if (m_bStoreNotePending) {
        m_bStoreNotePending = false;
        actions.push_back([this, strName, iNumber] { emit updatePresetNameInPresetTree(strName, iNumber); });
    }
    actions.push_back([this, strDisplayName, iLevel, bIsUser, bConnected] {
        emit refreshUI(strDisplayName, iLevel, bIsUser && bConnected);
    });
    // The views get a copy of the model, not the live data that later edits change under the lock.
    const KVDeviceDataPtr pSnapshot(new KVDeviceData(data));
    actions.push_back([this, pSnapshot, iLevel] { emit refreshUI(pSnapshot, iLevel); });
    if (bFromLibrary) {
        actions.push_back([this] { emit hideProgressDialog(true); });
        // A preset loaded from the library counts as an unsaved edit, though markDirtyLocked still
        // skips a factory preset on a connected unit.
        markDirtyLocked(actions);
    }
    // The caller holds m_mutex, so the callback form is queued here without pumping the outbox.
    if (bConnected)
        enqueueCallback(message("rp", QStringLiteral("system/PRESETDIRTY")), &KVCommunicationManager::onDirtyReply);

    // true is passed so that the link signals go out as well, since the links were just read from
    // the preset.
    emitTreadleLocked(actions, true);
    emitLfoLocked(actions, true);
    const QString strAltLink = data.altTreadleLink;
    const int iAltMin = data.altTreadleMin;
    const int iAltMax = data.altTreadleMax;
    actions.push_back([this, strAltLink, iAltMin, iAltMax] { emit updateAltTreadleMinMax(strAltLink, iAltMin, iAltMax); });

    for (const auto &pComponent : data.components) {
        if (pComponent->effectType != EffectWah)
            continue;
        // Only the first wah in slot order reports its PEDAL and WAH LEVL values.
        const int iPedal = parameterValue(*pComponent, QStringLiteral("PEDAL"));
        const int iLevelValue = parameterValue(*pComponent, QStringLiteral("WAH LEVL"));
        actions.push_back([this, iPedal] { emit wahPedalValueChanged(iPedal); });
        actions.push_back([this, iLevelValue] { emit WahLevelValueChanged(iLevelValue); });
        break;
    }
}

int KVCommunicationManager::typeAtSlotLocked(int iSlot) const
{
    // Any index outside the component list gives -1.
    if (iSlot < 0 || iSlot >= m_pDeviceData->components.size())
        return -1;
    return m_pDeviceData->components.at(iSlot)->effectType;
}

void KVCommunicationManager::emitTreadleLocked(Actions &actions, bool bLinkToo)
{
    const KVDeviceData &data = *m_pDeviceData;
    const QString strLink = data.treadleLink;
    const int iMin = data.treadleMin;
    const int iMax = data.treadleMax;
    if (bLinkToo) {
        // The link signal carries the type of the linked component, or -1 when there is no link or
        // its slot is out of range.
        const int iType = strLink.isEmpty() ? -1 : typeAtSlotLocked(data.treadleSlot);
        actions.push_back([this, strLink, iType] { emit treadleLinkChangedOnDevice(strLink, iType); });
    }
    actions.push_back([this, strLink, iMin] { emit treadleMinChangedOnDevice(strLink, iMin); });
    actions.push_back([this, strLink, iMax] { emit treadleMaxChangedOnDevice(strLink, iMax); });
}

void KVCommunicationManager::emitLfoLocked(Actions &actions, bool bLinkToo)
{
    const KVDeviceData &data = *m_pDeviceData;
    const QString strLink = data.lfoLink;
    const int iMin = data.lfoMin;
    const int iMax = data.lfoMax;
    const int iSpeed = data.lfoSpeed;
    const int iWaveform = data.lfoWaveform;
    if (bLinkToo) {
        const int iType = strLink.isEmpty() ? -1 : typeAtSlotLocked(data.lfoSlot);
        actions.push_back([this, strLink, iType] { emit lfoLinkChangedOnDevice(strLink, iType); });
    }
    actions.push_back([this, strLink, iMin] { emit lfoMinChangedOnDevice(strLink, iMin); });
    actions.push_back([this, strLink, iMax] { emit lfoMaxChangedOnDevice(strLink, iMax); });
    actions.push_back([this, strLink, iSpeed] { emit lfoSpeedChangedOnDevice(strLink, iSpeed); });
    actions.push_back([this, strLink, iWaveform] { emit lfoWaveformChangedOnDevice(strLink, iWaveform); });
}

void KVCommunicationManager::setParameterLocked(const QString &strPath, int iValue)
{
    // A path that is not in the model is ignored.
    if (stParamData *pParam = m_pDeviceData->parameterByPath(strPath))
        pParam->value = iValue;
}

QString KVCommunicationManager::currentPresetName() const
{
    QMutexLocker locker(&m_mutex);
    // An empty name is returned when no model is set.
    return m_pDeviceData ? m_pDeviceData->name : QString();
}

QString KVCommunicationManager::presetNumber() const
{
    QMutexLocker locker(&m_mutex);
    return m_strPresetNumber;
}

bool KVCommunicationManager::isUserPreset() const
{
    QMutexLocker locker(&m_mutex);
    return m_bIsUserPreset;
}

bool KVCommunicationManager::isPresetDirty() const
{
    QMutexLocker locker(&m_mutex);
    return m_pDeviceData->dirty;
}

bool KVCommunicationManager::isBulkIdle() const
{
    QMutexLocker locker(&m_mutex);
    // The session is idle only when the bulk flag is set and no transfer is running.
    return m_bBulkIdle && m_iTransfer == NoTransfer;
}

bool KVCommunicationManager::isLoadingNames() const
{
    QMutexLocker locker(&m_mutex);
    return m_iTransfer == NameTransfer;
}

bool KVCommunicationManager::hasPendingRequests() const
{
    QMutexLocker locker(&m_mutex);
    // Requests count as pending while sending is not ready, the outbox is busy, a reload has been
    // asked for, or messages are still queued.
    return !m_bReadyToSend || m_bOutboxBusy || m_bReloadRequested || !m_outbox.empty();
}

KVDeviceData KVCommunicationManager::deviceDataSnapshot() const
{
    QMutexLocker locker(&m_mutex);
    // A full copy is taken under the lock, so later changes do not reach it.
    return *m_pDeviceData;
}

QString KVCommunicationManager::slotPathOfTypeLocked(int iType) const
{
    // The first component of that type in slot order wins; an empty string means there is none.
    for (const auto &pComponent : m_pDeviceData->components) {
        if (pComponent->effectType == iType)
            return pComponent->slotPath;
    }
    return {};
}

QString KVCommunicationManager::slotPathOfType(int iType) const
{
    QMutexLocker locker(&m_mutex);
    return slotPathOfTypeLocked(iType);
}

QString KVCommunicationManager::wahSlotPath() const
{
    return slotPathOfType(EffectWah);
}

QList<stAmpPedalData> KVCommunicationManager::componentList() const
{
    QMutexLocker locker(&m_mutex);
    QList<stAmpPedalData> list;
    for (const auto &pComponent : m_pDeviceData->components)
        list.append(*pComponent);
    return list;
}

QList<stParamData> KVCommunicationManager::linkableParameters(int iType) const
{
    // These parameters are left out of the result for each type; any other type keeps all of its
    // parameters.
    QStringList excluded;
    switch (iType) {
    case EffectWah:
        excluded = QStringList{QStringLiteral("MIN"), QStringLiteral("MAX")};
        break;
    case EffectAmp:
        excluded = QStringList{QStringLiteral("CABINET")};
        break;
    case EffectDelay:
        excluded = QStringList{QStringLiteral("TIME")};
        break;
    case EffectEQ:
        excluded = QStringList{QStringLiteral("LOW BW"), QStringLiteral("MID BW"), QStringLiteral("HIGH BW")};
        break;
    default:
        break;
    }
    QMutexLocker locker(&m_mutex);
    QList<stParamData> params;
    // Only the first component of the type is read, and its parameters are copied while the lock
    // is held.
    for (const auto &pComponent : m_pDeviceData->components) {
        if (pComponent->effectType != iType)
            continue;
        for (const auto &param : pComponent->params) {
            if (!excluded.contains(param.address))
                params.append(param);
        }
        break;
    }
    return params;
}

void KVCommunicationManager::relinkControllerLocked(const QString &strControllerName)
{
    KVDeviceData &data = *m_pDeviceData;
    const ControllerRef ref = controllerRef(data, strControllerName);
    // A controller name that controllerRef does not know gives no link and changes nothing.
    if (!ref.pLink)
        return;
    // "../../fxc/N/fx/TIME": keep what follows the slot number.
    const QString strRest = ref.pLink->section(QLatin1Char('/'), 4);
    *ref.pLink = QStringLiteral("../../fxc/") + QString::number(*ref.pSlot) + QLatin1Char('/') + strRest;
    // For example, link "../../fxc/2/fx/TIME" with its slot now 5 keeps section 4 onward,
    // "fx/TIME", and becomes "../../fxc/5/fx/TIME", written to both the typed field and the raw
    // LNK.
    data.controllers[utf8(strControllerName)]["LNK"] = utf8(*ref.pLink);
}

void KVCommunicationManager::relinkController(const QString &strControllerName)
{
    QMutexLocker locker(&m_mutex);
    relinkControllerLocked(strControllerName);
}

void KVCommunicationManager::unlinkControllersOf(int iSlot)
{
    QMutexLocker locker(&m_mutex);
    unlinkControllersOfLocked(iSlot);
}

void KVCommunicationManager::unlinkControllersOfLocked(int iSlot)
{
    // A negative slot unlinks nothing.
    if (iSlot < 0)
        return;
    KVDeviceData &data = *m_pDeviceData;
    for (const char *pName : kControllers) {
        const ControllerRef ref = controllerRef(data, QString::fromLatin1(pName));
        if (*ref.pSlot != iSlot)
            continue;
        *ref.pSlot = -1;
        // The link and slot are cleared, and the raw controller entry is replaced by an empty
        // object, which drops its MIN, MAX and other members as well.
        ref.pLink->clear();
        data.controllers[pName] = Json::Value(Json::objectValue);
    }
    // Footswitch flags are recomputed once, after every controller has been checked.
    refreshFootswitchFlags(data);
}

void KVCommunicationManager::renumberComponentsLocked(Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    QSet<QString> moved;
    for (int i = 0; i < data.components.size(); ++i) {
        stAmpPedalData &component = *data.components[i];
        // A component already at its index keeps its controllers and paths.
        if (component.slot == i)
            continue;
        // Each controller follows its component once: components shifting past each
        // other in one pass must not move a controller twice. A new component (slot -1)
        // takes no unlinked controller with it.
        if (component.slot >= 0) {
            for (const char *pName : kControllers) {
                const QString strName = QString::fromLatin1(pName);
                const ControllerRef ref = controllerRef(data, strName);
                // For example, with the order [A at 0, C at 2, B at 1], index 1 moves the
                // controller on slot 2 to 1 and marks it. Index 2 then moves only a controller
                // still on slot 1, not the one just moved.
                if (moved.contains(strName) || *ref.pSlot != component.slot)
                    continue;
                *ref.pSlot = i;
                relinkControllerLocked(strName);
                moved.insert(strName);
            }
        }
        // The path is rebuilt from the new index; setParameterPaths then updates the parameter
        // paths from it.
        component.slotPath = QStringLiteral("preset/fxc/") + QString::number(i);
        setParameterPaths(component);
        component.slot = i;
    }
    refreshFootswitchFlags(data);

    actions.push_back([this] { emit updateAmpPosition(); });
    actions.push_back([this] { emit updateExpressionParams(); });
    // Controller signals go out only for linked controllers, and the link signal only when the
    // slot lies inside the list.
    if (!data.treadleLink.isEmpty())
        emitTreadleLocked(actions, data.treadleSlot >= 0 && data.treadleSlot < data.components.size());
    if (!data.lfoLink.isEmpty())
        emitLfoLocked(actions, data.lfoSlot >= 0 && data.lfoSlot < data.components.size());
}

void KVCommunicationManager::setTreadle(const QString &strLink, int iMin, int iMax)
{
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        data.treadleLink = strLink;
        // The slot is parsed from the link, and the typed fields and the raw treadle JSON are
        // written together.
        data.treadleSlot = KVDeviceData::slotOfLink(strLink);
        data.treadleMin = iMin;
        data.treadleMax = iMax;
        Json::Value &treadle = data.controllers["treadle"];
        treadle["LNK"] = utf8(strLink);
        treadle["MIN"] = iMin;
        treadle["MAX"] = iMax;
    }
    // updateTreadleInfo is emitted after the lock has been released.
    emit updateTreadleInfo(strLink, iMin, iMax);
}

void KVCommunicationManager::setLfo(const QString &strLink, int iMin, int iMax, int iSpeed, int iWaveform)
{
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        data.lfoLink = strLink;
        data.lfoSlot = KVDeviceData::slotOfLink(strLink);
        data.lfoMin = iMin;
        data.lfoMax = iMax;
        data.lfoSpeed = iSpeed;
        data.lfoWaveform = iWaveform;
        // The raw entry is "lfo1", the same key that readControllersLocked reads.
        Json::Value &lfo = data.controllers["lfo1"];
        lfo["LNK"] = utf8(strLink);
        lfo["MIN"] = iMin;
        lfo["MAX"] = iMax;
        lfo["SPEED"] = iSpeed;
        lfo["WAVEFORM"] = iWaveform;
    }
    emit lfoChanged(strLink, iMin, iMax, iSpeed, iWaveform);
}
