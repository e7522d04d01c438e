#include "kvcommunicationmanager_p.h"

#include "kvpedalinfo.h"

using namespace KVSession;

// Editing operations

void KVCommunicationManager::selectPreset(int iIndex, bool bIsUser)
{
    if (!isConnected())
        return;
    {
        QMutexLocker locker(&m_mutex);
        m_strPresetNumber = QString::number(iIndex);
        m_bIsUserPreset = bIsUser;
        const QString strSource = (bIsUser ? QStringLiteral("banks/user/%1") : QStringLiteral("banks/factory/%1"))
                                      .arg(iIndex);
        enqueueProperty(QStringLiteral("banks/userOrFactory"), message("mc", strSource, "preset"));
    }
    emit userPresetSelected(bIsUser);
}

void KVCommunicationManager::queueParameter(const QString &strPath, int iValue)
{
    // Mutex held by the caller.
    if (isConnected())
        m_parameterQueue.insert(strPath, iValue);
}

void KVCommunicationManager::onSliderValueChanged(int value, QString path)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        setParameterLocked(path, value);
        queueParameter(path, value);
    }
    run(actions);
}

void KVCommunicationManager::queueControllerValue(const QString &strController, const QString &strProperty,
                                                  int iValue)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        int *pField = nullptr;
        if (strController == QLatin1String("treadle"))
            pField = strProperty == QLatin1String("MIN") ? &data.treadleMin : &data.treadleMax;
        else if (strController == QLatin1String("altTreadle"))
            pField = strProperty == QLatin1String("MIN") ? &data.altTreadleMin : &data.altTreadleMax;
        else if (strProperty == QLatin1String("MIN"))
            pField = &data.lfoMin;
        else if (strProperty == QLatin1String("MAX"))
            pField = &data.lfoMax;
        else if (strProperty == QLatin1String("SPEED"))
            pField = &data.lfoSpeed;
        else
            pField = &data.lfoWaveform;
        *pField = iValue;
        data.controllers[utf8(strController)][utf8(strProperty)] = iValue;
        markDirtyLocked(actions);
        queueParameter(QStringLiteral("preset/ctrls/") + strController + QLatin1Char('/') + strProperty, iValue);
    }
    run(actions);
}

void KVCommunicationManager::setTreadleMin(int iValue)
{
    queueControllerValue(QStringLiteral("treadle"), QStringLiteral("MIN"), iValue);
}

void KVCommunicationManager::setTreadleMax(int iValue)
{
    queueControllerValue(QStringLiteral("treadle"), QStringLiteral("MAX"), iValue);
}

void KVCommunicationManager::setLfoMin(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("MIN"), iValue);
}

void KVCommunicationManager::setLfoMax(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("MAX"), iValue);
}

void KVCommunicationManager::setLfoSpeed(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("SPEED"), iValue);
}

void KVCommunicationManager::setLfoWaveform(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("WAVEFORM"), iValue);
}

void KVCommunicationManager::setAltTreadleMin(int iValue)
{
    queueControllerValue(QStringLiteral("altTreadle"), QStringLiteral("MIN"), iValue);
}

void KVCommunicationManager::setAltTreadleMax(int iValue)
{
    queueControllerValue(QStringLiteral("altTreadle"), QStringLiteral("MAX"), iValue);
}

void KVCommunicationManager::setWahLevel(int iValue)
{
    const QString strSlotPath = wahSlotPath();
    if (!strSlotPath.isEmpty())
        onSliderValueChanged(iValue, strSlotPath + QStringLiteral("/fx/WAH LEVL"));
}

void KVCommunicationManager::setWahPedal(int iValue)
{
    const QString strSlotPath = wahSlotPath();
    if (!strSlotPath.isEmpty())
        onSliderValueChanged(iValue, strSlotPath + QStringLiteral("/fx/PEDAL"));
}

void KVCommunicationManager::setPresetLevel(int iLevel)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        m_pDeviceData->presetLevel = iLevel;
        if (isConnected())
            enqueueProperty(QStringLiteral("preset/PRS LEVL"), message("sp", QStringLiteral("preset/PRS LEVL"), iLevel));
    }
    run(actions);
}

void KVCommunicationManager::renamePreset(const QString &strName)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (isConnected())
            enqueueProperty(QStringLiteral("preset/name"), message("sp", QStringLiteral("preset/name"), utf8(strName)));
        m_pDeviceData->name = strName;
        markDirtyLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::setUsbPlayback(int iLevel)
{
    if (!isConnected())
        return;
    QMutexLocker locker(&m_mutex);
    enqueueProperty(QStringLiteral("system/USB PBKQ"), message("sp", QStringLiteral("system/USB PBKQ"), iLevel));
}

void KVCommunicationManager::setUsbRecord(int iLevel)
{
    if (!isConnected())
        return;
    QMutexLocker locker(&m_mutex);
    enqueueProperty(QStringLiteral("system/USB REC"), message("sp", QStringLiteral("system/USB REC"), iLevel));
}

void KVCommunicationManager::linkTreadle(const QString &strLink)
{
    markDirty();
    if (isConnected())
        send(message("sp", QStringLiteral("preset/ctrls/treadle/LNK"), utf8(strLink)),
             &KVCommunicationManager::onTreadleLinkReply, kQueuedTimeout);
}

void KVCommunicationManager::linkLfo(const QString &strLink)
{
    markDirty();
    if (isConnected())
        send(message("sp", QStringLiteral("preset/ctrls/lfo1/LNK"), utf8(strLink)),
             &KVCommunicationManager::onLfoLinkReply, kQueuedTimeout);
}

void KVCommunicationManager::onTreadleLinkReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleLinkReply(reply.get(), QStringLiteral("treadle"));
}

void KVCommunicationManager::onLfoLinkReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleLinkReply(reply.get(), QStringLiteral("lfo1"));
}

void KVCommunicationManager::handleLinkReply(const Json::Value *pReply, const QString &strController)
{
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = true;
    }
    if (word(pReply) == QLatin1String("ack") && isConnected())
        send(message("rc", QStringLiteral("preset/ctrls/") + strController),
             &KVCommunicationManager::onControllerReadReply, kQueuedTimeout);
}

void KVCommunicationManager::onControllerReadReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = reopenScheduler(context);
    if (word(reply.get()) != QLatin1String("rcr"))
        return;
    const Json::Value *pController = componentOfReply(reply.get());
    if (!pController || !pController->isObject())
        return;
    const std::string member = (*reply)[3].getMemberNames().front();
    const QString strLink = text((*pController)["LNK"]);
    const int iMin = intMember(*pController, "MIN", -1);
    const int iMax = intMember(*pController, "MAX", -1);
    if (member == "lfo1" || pController->isMember("SPEED"))
        self->setLfo(strLink, iMin, iMax, intMember(*pController, "SPEED", -1),
                     intMember(*pController, "WAVEFORM", -1));
    else
        self->setTreadle(strLink, iMin, iMax);
}

void KVCommunicationManager::unlinkController(const QString &strControllerName)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        const ControllerRef ref = controllerRef(data, strControllerName);
        if (!ref.pLink)
            return;
        markDirtyLocked(actions);
        ref.pLink->clear();
        *ref.pSlot = -1;
        data.controllers[utf8(strControllerName)] = Json::Value(Json::objectValue);
        refreshFootswitchFlags(data);
        if (isConnected()) {
            const QString strPath = QStringLiteral("preset/ctrls/") + strControllerName + QStringLiteral("/LNK");
            enqueueProperty(strPath, message("sp", strPath, ""));
        }
    }
    run(actions);
}

void KVCommunicationManager::assignFootswitch(const QString &strLetter, int iSlot)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        if (isConnected()) {
            const QString strName = QStringLiteral("ctrl%1").arg(strLetter);
            const ControllerRef ref = controllerRef(*m_pDeviceData, strName);
            if (!ref.pLink)
                return;
            const QString strLink = QStringLiteral("../../fxc/%1/ENABLE").arg(iSlot);
            Json::Value object(Json::objectValue);
            object[utf8(strName)]["LNK"] = utf8(strLink);
            queueSend(actions, message("ssc", QStringLiteral("preset/ctrls"), object),
                      &KVCommunicationManager::onGenericReply, kQueuedTimeout);
            *ref.pSlot = iSlot;
            *ref.pLink = strLink;
            m_pDeviceData->controllers[utf8(strName)]["LNK"] = utf8(strLink);
            refreshFootswitchFlags(*m_pDeviceData);
        }
    }
    run(actions);
}

bool KVCommunicationManager::moveComponent(int iFrom, int iTo)
{
    if (!isConnected())
        return false;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        if (iFrom < 0 || iTo < 0 || iFrom >= data.components.size() || iTo >= data.components.size())
            return false;
        markDirtyLocked(actions);
        data.components.move(iFrom, iTo);
        Json::Value order(Json::arrayValue);
        for (const auto &pComponent : data.components)
            order.append(pComponent->slot);
        renumberComponentsLocked(actions);
        // The unit learns the order before the views redraw.
        actions.insert(actions.begin(), [this, order] {
            send(message("shc", QStringLiteral("preset/fxc"), order), &KVCommunicationManager::onGenericReply,
                 kQueuedTimeout);
        });
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::deleteComponent(int iSlot)
{
    if (!isConnected())
        return false;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        int iPosition = -1;
        for (int i = 0; i < data.components.size(); ++i) {
            if (data.components.at(i)->slot == iSlot)
                iPosition = i;
        }
        if (iPosition < 0)
            return false;
        markDirtyLocked(actions);
        const QSharedPointer<stAmpPedalData> pRemoved = data.components.takeAt(iPosition);
        if (pRemoved->effectType == EffectWah)
            actions.push_back([this] { emit wahPedalDeleted(); });
        if (pRemoved == m_pCurrentAmp)
            m_pCurrentAmp.reset();
        unlinkControllersOfLocked(iSlot);
        renumberComponentsLocked(actions);
        enqueueCallback(message("dc", QStringLiteral("preset/fxc/") + QString::number(iSlot)),
                        &KVCommunicationManager::onGenericReply);
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::addComponent(const QString &strModel, int iPosition)
{
    if (!isConnected())
        return false;
    auto pRecord = QSharedPointer<stAmpPedalData>::create();
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp))
        return false;
    Json::Value fx(Json::objectValue);
    fx["name"] = utf8(strModel);
    int iEnable = 1;
    for (const auto &param : pRecord->params) {
        if (param.address == QLatin1String("ENABLE"))
            iEnable = param.value < 0 ? 1 : param.value;
        else
            fx[utf8(param.address)] = param.value;
    }
    bool bHasEnable = false;
    for (const auto &param : pRecord->params)
        bHasEnable = bHasEnable || param.address == QLatin1String("ENABLE");
    if (!bHasEnable) {
        stParamData enable;
        enable.address = QStringLiteral("ENABLE");
        enable.value = iEnable;
        pRecord->params.append(enable);
    }
    Json::Value component(Json::objectValue);
    component["fx"] = fx;
    component["ENABLE"] = iEnable;

    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        const int iAt = qBound(0, iPosition, int(data.components.size()));
        markDirtyLocked(actions);
        data.components.insert(iAt, pRecord);
        if (bIsAmp)
            m_pCurrentAmp = pRecord;
        renumberComponentsLocked(actions);
        if (pRecord->effectType == EffectWah) {
            const int iPedal = parameterValue(*pRecord, QStringLiteral("PEDAL"));
            const int iLevel = parameterValue(*pRecord, QStringLiteral("WAH LEVL"));
            actions.push_back([this] { emit wahPedalAdded(); });
            actions.push_back([this, iPedal] { emit wahPedalValueChanged(iPedal); });
            actions.push_back([this, iLevel] { emit WahLevelValueChanged(iLevel); });
        }
        Json::Value object(Json::objectValue);
        object[utf8(QString::number(iAt))] = component;
        m_componentQueue[m_uQueueSequence++] =
            QueuedRequest{message("ssc", QStringLiteral("preset/fxc"), object), &KVCommunicationManager::onGenericReply};
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::changeComponentModel(int iSlot, const QString &strModel)
{
    if (!isConnected())
        return false;
    auto pRecord = QSharedPointer<stAmpPedalData>::create();
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp))
        return false;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        const QSharedPointer<stAmpPedalData> pComponent = m_pDeviceData->componentAtSlot(iSlot);
        if (!pComponent)
            return false;
        markDirtyLocked(actions);
        pRecord->slot = iSlot;
        pRecord->slotPath = pComponent->slotPath;
        pRecord->footswitchAssigned = pComponent->footswitchAssigned;
        pRecord->footswitchMask = pComponent->footswitchMask;
        setParameterPaths(*pRecord);
        *pComponent = *pRecord;
        // The current amplifier follows the slot's new model either way.
        if (bIsAmp)
            m_pCurrentAmp = pComponent;
        else if (m_pCurrentAmp == pComponent)
            m_pCurrentAmp.reset();
        Json::Value object(Json::objectValue);
        object["fx"]["name"] = utf8(strModel);
        enqueueCallback(message("ssc", pComponent->slotPath, object), &KVCommunicationManager::onGenericReply);
    }
    run(actions);
    return true;
}
