/*
 * Editing operations of KVCommunicationManager: each change to the preset is applied to the shared
 * KVDeviceData model and, when sendsEdits() allows, queued as a message for the unit. Most methods
 * follow the same order: build a KVEditStep holding the before and after values, lock m_mutex,
 * change the model and call markDirtyLocked to collect deferred Actions, queue the message,
 * unlock, then run(actions), pumpOutbox where used, and finally recordEdit. Controller links take
 * a second round trip: once the unit acks, the controller is read back. onControllerReadReply
 * applies that reply, but keeps any value the user has queued since.
 */
#include "kvcommunicationmanager_p.h"

#include "kvpedalinfo.h"
#include "kvpresetrules.h"

using namespace KVSession;

namespace {

// "TIME on Clear Echo" for a link such as "../../fxc/2/fx/TIME"; "" when nothing is there.
QString linkTargetText(const KVDeviceData &data, const QString &strLink)
{
    const QSharedPointer<stAmpPedalData> pComponent = data.componentAtSlot(KVDeviceData::slotOfLink(strLink));
    if (!pComponent)
        return {};
    // The last '/'-separated segment names the parameter; the slot comes from slotOfLink, and an
    // unknown slot gives the empty string.
    return KVEditStep::parameterText(*pComponent, strLink.section(QLatin1Char('/'), -1));
}

} // namespace

// Editing operations

void KVCommunicationManager::selectPreset(int iIndex, bool bIsUser)
{
    // Returns silently while disconnected; nothing is queued or emitted.
    if (!isConnected())
        return;
    // A preset of the unit chosen: offline editing ends (the editor asked first).
    if (m_bOffline.exchange(false))
        emit offlineChanged(false, QString());
    {
        QMutexLocker locker(&m_mutex);
        // The preset number and user flag are stored under m_mutex because the queue code running
        // elsewhere reads them.
        m_strPresetNumber = QString::number(iIndex);
        m_bIsUserPreset = bIsUser;
        // For example, user preset 5 gives "banks/user/5" and factory preset 5 gives
        // "banks/factory/5".
        const QString strSource = (bIsUser ? QStringLiteral("banks/user/%1") : QStringLiteral("banks/factory/%1"))
                                      .arg(iIndex);
        // Selecting several presets within a tick sends only the last one.
        enqueueProperty(QStringLiteral("banks/userOrFactory"), message("mc", strSource, "preset"));
    }
    // Emitted after the lock is released, so slots may call back into this manager.
    emit userPresetSelected(bIsUser);
}

// The message is queued under strPath, the same key that hasQueuedValueLocked looks up when a
// controller read-back arrives.
void KVCommunicationManager::queueParameter(const QString &strPath, int iValue, const QString &strWhat)
{
    // Mutex held by the caller.
    if (sendsEdits())
        enqueueValueLocked(strPath, message("sp", strPath, iValue), strWhat);
}

void KVCommunicationManager::onSliderValueChanged(int value, QString path)
{
    // A slot adapter that discards setParameter's result, including a refused cabinet change.
    setParameter(path, value);
}

bool KVCommunicationManager::setParameter(const QString &path, int value)
{
    Actions actions;
    KVEditStep step;
    step.kind = KVEditStep::Parameter;
    step.strPath = path;
    step.iAfter = value;
    {
        // The third '/'-separated segment of the path is read as the slot number; for example,
        // "preset/fxc/2/fx/TIME" gives slot 2. A segment that isn't a number reads as 0.
        QMutexLocker locker(&m_mutex);
        const QSharedPointer<stAmpPedalData> pComponent =
            m_pDeviceData->componentAtSlot(path.section(QLatin1Char('/'), 2, 2).toInt());
        // Acoustic amps refuse a cabinet change: the failure is reported, and the model, queue and
        // undo history are left untouched.
        if (pComponent && path.endsWith(QLatin1String("/CABINET")) && KVPresetRules::isAcousticAmp(pComponent->address)) {
            failLocked(KVPresetRules::acousticCabinetMessage());
            return false;
        }
        // iBefore and strText are filled only when both the parameter and its component are found.
        // Otherwise the value is still stored and sent, but no undo step is recorded.
        if (const stParamData *pParam = m_pDeviceData->parameterByPath(path); pParam && pComponent) {
            step.iBefore = pParam->value;
            step.strText = KVEditStep::parameterText(*pComponent, pParam->address);
        }
        // Deferred actions are collected here and run after the lock is released, in run(actions).
        markDirtyLocked(actions);
        setParameterLocked(path, value);
        queueParameter(path, value, step.strText);
    }
    run(actions);
    // Edits that leave the value unchanged are not recorded; for example, setting 5 when it was
    // already 5 adds no undo step.
    if (!step.strText.isEmpty() && step.iBefore != value)
        recordEdit(step);
    return true;
}

// Writes a controller property in two places: a typed field of KVDeviceData and the controllers
// JSON map. It then queues it and records an undo step.
void KVCommunicationManager::queueControllerValue(const QString &strController, const QString &strProperty,
                                                  int iValue)
{
    Actions actions;
    KVEditStep step;
    step.kind = KVEditStep::ControllerValue;
    // For example, ("lfo1", "SPEED") gives the path "preset/ctrls/lfo1/SPEED".
    step.strPath = QStringLiteral("preset/ctrls/") + strController + QLatin1Char('/') + strProperty;
    step.iAfter = iValue;
    step.strText = strProperty + QStringLiteral(" of ") + KVEditStep::controllerText(strController);
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        int *pField = nullptr;
        // "treadle" and "altTreadle" choose their MIN field for "MIN" and their MAX field for
        // anything else. Any other controller name uses the LFO fields, and a property other than
        // MIN, MAX or SPEED is stored in lfoWaveform.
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
        // The old value is read before the field is overwritten, so the undo step can restore it.
        step.iBefore = *pField;
        *pField = iValue;
        // The JSON map is kept in step with the typed field because linkStep and
        // onControllerReadReply read the controller from here.
        data.controllers[utf8(strController)][utf8(strProperty)] = iValue;
        markDirtyLocked(actions);
        queueParameter(step.strPath, iValue, step.strText);
    }
    run(actions);
    // Recorded whenever the value changed, whether or not the message was actually queued.
    if (step.iBefore != iValue)
        recordEdit(step);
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
    // The LFO setters use the controller name "lfo1", which queueControllerValue routes to the lfo
    // fields.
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
    // wahSlotPath() is empty when the preset has no wah, and the call is then ignored.
    if (!strSlotPath.isEmpty())
        onSliderValueChanged(iValue, strSlotPath + QStringLiteral("/fx/WAH LEVL"));
}

void KVCommunicationManager::setWahPedal(int iValue)
{
    const QString strSlotPath = wahSlotPath();
    if (!strSlotPath.isEmpty())
        onSliderValueChanged(iValue, strSlotPath + QStringLiteral("/fx/PEDAL"));
}

// Follows the same pattern as setParameter, but on the fixed path preset/PRS LEVL, with its value
// mirrored in presetLevel.
void KVCommunicationManager::setPresetLevel(int iLevel)
{
    Actions actions;
    KVEditStep step;
    step.kind = KVEditStep::PresetLevel;
    step.strPath = QStringLiteral("preset/PRS LEVL");
    step.iAfter = iLevel;
    step.strText = QStringLiteral("Preset level");
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        step.iBefore = m_pDeviceData->presetLevel;
        m_pDeviceData->presetLevel = iLevel;
        if (sendsEdits())
            enqueueValueLocked(QStringLiteral("preset/PRS LEVL"), message("sp", QStringLiteral("preset/PRS LEVL"), iLevel),
                               step.strText);
    }
    run(actions);
    if (step.iBefore != iLevel)
        recordEdit(step);
}

// Renaming marks the preset dirty but records no undo step.
void KVCommunicationManager::renamePreset(const QString &strName)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (sendsEdits())
            enqueueValueLocked(QStringLiteral("preset/name"), message("sp", QStringLiteral("preset/name"), utf8(strName)),
                               QStringLiteral("Rename to \"%1\"").arg(strName));
        m_pDeviceData->name = strName;
        markDirtyLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::setUsbPlayback(int iLevel)
{
    // USB levels are system settings: they are sent whenever connected, without checking
    // sendsEdits, marking the preset dirty or recording an undo step.
    if (!isConnected())
        return;
    QMutexLocker locker(&m_mutex);
    enqueueValueLocked(QStringLiteral("system/USB PBKQ"), message("sp", QStringLiteral("system/USB PBKQ"), iLevel));
}

void KVCommunicationManager::setUsbRecord(int iLevel)
{
    if (!isConnected())
        return;
    QMutexLocker locker(&m_mutex);
    enqueueValueLocked(QStringLiteral("system/USB REC"), message("sp", QStringLiteral("system/USB REC"), iLevel));
}

void KVCommunicationManager::linkTreadle(const QString &strLink)
{
    // The reply callback chosen here later triggers the read-back of this controller's range.
    linkController(QStringLiteral("treadle"), strLink, &KVCommunicationManager::onTreadleLinkReply);
}

void KVCommunicationManager::linkLfo(const QString &strLink)
{
    linkController(QStringLiteral("lfo1"), strLink, &KVCommunicationManager::onLfoLinkReply);
}

void KVCommunicationManager::linkController(const QString &strController, const QString &strLink,
                                            RequestCallback callback)
{
    // linkStep locks m_mutex itself, so it must run before this method takes the lock. It returns
    // an empty step when the link is unchanged.
    const KVEditStep step = linkStep(strController, strLink);
    markDirty();
    if (sendsEdits()) {
        {
            QMutexLocker locker(&m_mutex);
            enqueueCallback(message("sp", QStringLiteral("preset/ctrls/") + strController + QStringLiteral("/LNK"),
                                    utf8(strLink)),
                            callback, QStringLiteral("Link ") + KVEditStep::controllerText(strController));
        }
        // Called after the locker's scope ends, so the outbox is pumped without m_mutex held.
        pumpOutbox(false);
    } else if (canEdit()) {
        // Offline editing has no unit to answer, so the link is applied locally by linkOffline.
        linkOffline(strController, strLink);
    }
    if (!step.strText.isEmpty())
        recordEdit(step);
}

// Builds the undo step for a link change, with the controller's whole JSON object in linksBefore.
// A default step with empty text means that the link is unchanged and nothing should be recorded.
KVEditStep KVCommunicationManager::linkStep(const QString &strController, const QString &strLink, int iSlot) const
{
    KVEditStep step;
    step.kind = KVEditStep::ControllerLink;
    step.strPath = strController;
    step.strLink = strLink;
    step.iAfter = iSlot;
    {
        QMutexLocker locker(&m_mutex);
        const KVDeviceData &data = *m_pDeviceData;
        const Json::Value &before = data.controllers[utf8(strController)];
        if (text(before["LNK"]) == strLink)
            return KVEditStep();
        step.linksBefore[utf8(strController)] = before;
        const QString strWho = KVEditStep::controllerText(strController);
        if (strLink.isEmpty())
            step.strText = QStringLiteral("Unlink ") + strWho;
        else if (iSlot >= 0 && data.componentAtSlot(iSlot))
            step.strText =
                strWho + QStringLiteral(" on ") + KVEditStep::componentText(*data.componentAtSlot(iSlot));
        else
            step.strText = QStringLiteral("Link ") + strWho + QStringLiteral(" to ") + linkTargetText(data, strLink);
    }
    return step;
}

void KVCommunicationManager::onTreadleLinkReply(std::unique_ptr<Json::Value> reply, void *context)
{
    // context carries the manager that queued the request; the static function only forwards the
    // reply with its controller name.
    static_cast<KVCommunicationManager *>(context)->handleLinkReply(reply.get(), QStringLiteral("treadle"));
}

void KVCommunicationManager::onLfoLinkReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleLinkReply(reply.get(), QStringLiteral("lfo1"));
}

void KVCommunicationManager::handleLinkReply(const Json::Value *pReply, const QString &strController)
{
    // The unit gives a new link its own range: read it back before anything made later.
    if (word(pReply) != QLatin1String("ack"))
        return;
    QMutexLocker locker(&m_mutex);
    enqueueNextLocked(message("rc", QStringLiteral("preset/ctrls/") + strController),
                      &KVCommunicationManager::onControllerReadReply);
}

void KVCommunicationManager::onControllerReadReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = sessionOf(context);
    // Only "rcr" replies are used; anything else leaves the model as it is.
    if (word(reply.get()) != QLatin1String("rcr"))
        return;
    const Json::Value *pController = componentOfReply(reply.get());
    if (!pController || !pController->isObject())
        return;
    // The first member name in the reply's fourth element names the controller that was read.
    const std::string member = (*reply)[3].getMemberNames().front();
    // A reply counts as the LFO when it is named "lfo1" or carries a SPEED member; any other reply
    // is treated as the treadle.
    const bool bLfo = member == "lfo1" || pController->isMember("SPEED");
    const QString strLink = text((*pController)["LNK"]);
    // A member missing from the reply is passed on as -1.
    int iMin = intMember(*pController, "MIN", -1);
    int iMax = intMember(*pController, "MAX", -1);
    int iSpeed = intMember(*pController, "SPEED", -1);
    int iWaveform = intMember(*pController, "WAVEFORM", -1);
    {
        // A value the user set after the link is still on its way: the screen keeps it.
        QMutexLocker locker(&self->m_mutex);
        const KVDeviceData &data = *self->m_pDeviceData;
        const QString strBase = QStringLiteral("preset/ctrls/") + (bLfo ? QStringLiteral("lfo1/") : QStringLiteral("treadle/"));
        // For example, if the user set MIN to 20 after linking and that value is still queued, a
        // read-back of 0 is replaced by the 20 already in the model.
        if (self->hasQueuedValueLocked(strBase + QStringLiteral("MIN")))
            iMin = bLfo ? data.lfoMin : data.treadleMin;
        if (self->hasQueuedValueLocked(strBase + QStringLiteral("MAX")))
            iMax = bLfo ? data.lfoMax : data.treadleMax;
        if (bLfo && self->hasQueuedValueLocked(strBase + QStringLiteral("SPEED")))
            iSpeed = data.lfoSpeed;
        if (bLfo && self->hasQueuedValueLocked(strBase + QStringLiteral("WAVEFORM")))
            iWaveform = data.lfoWaveform;
    }
    // Applied after m_mutex is released, because setLfo and setTreadle are called without the lock
    // here.
    if (bLfo)
        self->setLfo(strLink, iMin, iMax, iSpeed, iWaveform);
    else
        self->setTreadle(strLink, iMin, iMax);
}

void KVCommunicationManager::unlinkController(const QString &strControllerName)
{
    // Built before locking, because linkStep takes m_mutex itself.
    const KVEditStep step = linkStep(strControllerName, QString());
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        const ControllerRef ref = controllerRef(data, strControllerName);
        // A name without a link field returns early: nothing is marked dirty, sent or recorded.
        if (!ref.pLink)
            return;
        markDirtyLocked(actions);
        // The link is cleared, the slot is set to -1 and the JSON is set to an empty object, so
        // the three views of the controller agree before the footswitch flags are recomputed.
        ref.pLink->clear();
        *ref.pSlot = -1;
        data.controllers[utf8(strControllerName)] = Json::Value(Json::objectValue);
        refreshFootswitchFlags(data);
        if (sendsEdits()) {
            const QString strPath = QStringLiteral("preset/ctrls/") + strControllerName + QStringLiteral("/LNK");
            enqueueCallback(message("sp", strPath, ""), &KVCommunicationManager::onGenericReply,
                            QStringLiteral("Unlink ") + KVEditStep::controllerText(strControllerName));
        }
    }
    run(actions);
    // Pumped even when nothing was queued.
    pumpOutbox(false);
    if (!step.strText.isEmpty())
        recordEdit(step);
}

void KVCommunicationManager::assignFootswitch(const QString &strLetter, int iSlot)
{
    // For example, letter "A" and slot 2 give controller "ctrlA" linked to "../../fxc/2/ENABLE".
    const KVEditStep step =
        linkStep(QStringLiteral("ctrl") + strLetter, QStringLiteral("../../fxc/%1/ENABLE").arg(iSlot), iSlot);
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        // The preset is marked dirty even when editing is not allowed, but the link is changed
        // only when canEdit() holds.
        if (canEdit()) {
            const QString strName = QStringLiteral("ctrl%1").arg(strLetter);
            const ControllerRef ref = controllerRef(*m_pDeviceData, strName);
            if (!ref.pLink)
                return;
            const QString strLink = QStringLiteral("../../fxc/%1/ENABLE").arg(iSlot);
            Json::Value object(Json::objectValue);
            object[utf8(strName)]["LNK"] = utf8(strLink);
            // Only the LNK member is sent, inside an object keyed by the controller name. The
            // label counts slots from 1, so slot 2 is shown as "slot 3".
            if (sendsEdits())
                enqueueCallback(message("ssc", QStringLiteral("preset/ctrls"), object),
                                &KVCommunicationManager::onGenericReply,
                                KVEditStep::controllerText(strName) + QStringLiteral(" on slot %1").arg(iSlot + 1));
            *ref.pSlot = iSlot;
            *ref.pLink = strLink;
            m_pDeviceData->controllers[utf8(strName)]["LNK"] = utf8(strLink);
            refreshFootswitchFlags(*m_pDeviceData);
        }
    }
    run(actions);
    pumpOutbox(false);
    if (!step.strText.isEmpty())
        recordEdit(step);
}

// Moves the component at list position iFrom to iTo. Positions outside the list return false
// without changing anything.
bool KVCommunicationManager::moveComponent(int iFrom, int iTo)
{
    if (!canEdit())
        return false;
    Actions actions;
    KVEditStep step;
    step.kind = KVEditStep::Move;
    step.iBefore = iFrom;
    step.iAfter = iTo;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        if (iFrom < 0 || iTo < 0 || iFrom >= data.components.size() || iTo >= data.components.size())
            return false;
        // The text is taken before the move, so it names the component that is being moved.
        step.strText = QStringLiteral("Move ") + KVEditStep::componentText(*data.components.at(iFrom));
        markDirtyLocked(actions);
        data.components.move(iFrom, iTo);
        // The order lists the old slot numbers in their new order, before renumbering changes
        // them; for example, slots [0,1,2] after move(0,2) give [1,2,0].
        Json::Value order(Json::arrayValue);
        for (const auto &pComponent : data.components)
            order.append(pComponent->slot);
        // Renumbering runs after the order has been built, because the unit needs the old slot
        // numbers.
        renumberComponentsLocked(actions);
        if (sendsEdits())
            enqueueCallback(message("shc", QStringLiteral("preset/fxc"), order),
                            &KVCommunicationManager::onGenericReply, step.strText);
        // The unit learns the order before the views redraw, unless a request is ahead of it.
        actions.insert(actions.begin(), [this] { pumpOutbox(false); });
    }
    run(actions);
    // Moving to the same position still sends the order, but records no undo step.
    if (iFrom != iTo)
        recordEdit(step);
    return true;
}

bool KVCommunicationManager::deleteComponent(int iSlot)
{
    if (!canEdit())
        return false;
    Actions actions;
    KVEditStep step;
    step.kind = KVEditStep::Remove;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        int iPosition = -1;
        // Scans the whole list, so if two components share a slot, the last one wins.
        for (int i = 0; i < data.components.size(); ++i) {
            if (data.components.at(i)->slot == iSlot)
                iPosition = i;
        }
        if (iPosition < 0)
            return false;
        // Removing the only component is refused with the last-pedal message.
        if (data.components.size() <= 1) {
            failLocked(KVPresetRules::lastPedalMessage());
            return false;
        }
        markDirtyLocked(actions);
        const QSharedPointer<stAmpPedalData> pRemoved = data.components.takeAt(iPosition);
        step.iBefore = iPosition;
        // A copy of the removed component and the controllers linked to it are kept in the step so
        // undo can restore both.
        step.component = *pRemoved;
        step.linksBefore = controllersOfSlotLocked(iSlot);
        step.strText = QStringLiteral("Remove ") + KVEditStep::componentText(*pRemoved);
        if (pRemoved->effectType == EffectWah)
            actions.push_back([this] { emit wahPedalDeleted(); });
        // The current amp pointer is dropped if it was the removed component.
        if (pRemoved == m_pCurrentAmp)
            m_pCurrentAmp.reset();
        unlinkControllersOfLocked(iSlot);
        renumberComponentsLocked(actions);
        // The message uses the slot number from before renumbering.
        if (sendsEdits())
            enqueueCallback(message("dc", QStringLiteral("preset/fxc/") + QString::number(iSlot)),
                            &KVCommunicationManager::onGenericReply, step.strText);
    }
    run(actions);
    pumpOutbox(false);
    recordEdit(step);
    return true;
}

bool KVCommunicationManager::addComponent(const QString &strModel, int iPosition)
{
    if (!canEdit())
        return false;
    stAmpPedalData record;
    bool bIsAmp = false;
    // The catalogue gives a default record for the model address; an unknown model returns false.
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, record, bIsAmp))
        return false;
    KVEditStep step;
    step.kind = KVEditStep::Add;
    step.strModel = strModel;
    step.strText = QStringLiteral("Add ") + KVEditStep::componentText(record);
    // placeComponent returns the list position used; a negative result aborts without recording an
    // edit.
    step.iAfter = placeComponent(record, iPosition);
    if (step.iAfter < 0)
        return false;
    recordEdit(step);
    return true;
}

int KVCommunicationManager::placeComponent(const stAmpPedalData &component, int iPosition)
{
    // The component is copied into a new shared record; the caller's component is not changed.
    auto pRecord = QSharedPointer<stAmpPedalData>::create(component);
    pRecord->slot = -1; // a new component: renumbering gives it its place and no controller
    bool bHasEnable = false;
    // A component without an ENABLE parameter gets one set to 1, so every placed component carries
    // its enable state.
    for (const auto &param : pRecord->params)
        bHasEnable = bHasEnable || param.address == QLatin1String("ENABLE");
    if (!bHasEnable) {
        stParamData enable;
        enable.address = QStringLiteral("ENABLE");
        enable.value = 1;
        pRecord->params.append(enable);
    }
    // The JSON is built before locking, from the prepared record.
    const Json::Value object = componentObject(*pRecord);

    Actions actions;
    int iAt = -1;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        // The position is clamped to the list; for example, 99 with four components gives 4
        // (append), and -3 gives 0.
        iAt = qBound(0, iPosition, int(data.components.size()));
        markDirtyLocked(actions);
        data.components.insert(iAt, pRecord);
        // A newly added amp becomes the current amp.
        if (pRecord->effectType == EffectAmp)
            m_pCurrentAmp = pRecord;
        renumberComponentsLocked(actions);
        if (pRecord->effectType == EffectWah) {
            const int iPedal = parameterValue(*pRecord, QStringLiteral("PEDAL"));
            const int iLevel = parameterValue(*pRecord, QStringLiteral("WAH LEVL"));
            // The wah signals carry the new pedal's starting PEDAL and WAH LEVL values, so the wah
            // controls can show them.
            actions.push_back([this] { emit wahPedalAdded(); });
            actions.push_back([this, iPedal] { emit wahPedalValueChanged(iPedal); });
            actions.push_back([this, iLevel] { emit WahLevelValueChanged(iLevel); });
        }
        Json::Value atPosition(Json::objectValue);
        // Sent keyed by list position; for example, position 4 gives {"4": {...}}.
        atPosition[utf8(QString::number(iAt))] = object;
        if (sendsEdits())
            enqueueCallback(message("ssc", QStringLiteral("preset/fxc"), atPosition),
                            &KVCommunicationManager::onGenericReply,
                            QStringLiteral("Add ") + KVEditStep::componentText(*pRecord));
    }
    run(actions);
    pumpOutbox(false);
    // Returns the list position, not the slot number.
    return iAt;
}

bool KVCommunicationManager::changeComponentModel(int iSlot, const QString &strModel)
{
    if (!canEdit())
        return false;
    stAmpPedalData record;
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, record, bIsAmp))
        return false;
    KVEditStep step;
    step.kind = KVEditStep::ChangeModel;
    step.iBefore = iSlot;
    step.strModel = strModel;
    {
        QMutexLocker locker(&m_mutex);
        // The old component and its controller links are copied for undo before setComponent
        // replaces it.
        const QSharedPointer<stAmpPedalData> pComponent = m_pDeviceData->componentAtSlot(iSlot);
        if (!pComponent)
            return false;
        step.component = *pComponent;
        step.linksBefore = controllersOfSlotLocked(iSlot);
        step.strText =
            KVEditStep::componentText(*pComponent) + QStringLiteral(" to ") + KVEditStep::componentText(record);
    }
    // The unit fills the new model's values with its defaults.
    Json::Value object(Json::objectValue);
    // Only the model name is sent; the local record comes from the catalogue's defaults.
    object["fx"]["name"] = utf8(strModel);
    if (!setComponent(iSlot, record, object))
        return false;
    recordEdit(step);
    return true;
}

// Replaces the component in iSlot while keeping its slot, slotPath and footswitch state. It then
// queues the given object for that slot's path.
bool KVCommunicationManager::setComponent(int iSlot, const stAmpPedalData &component, const Json::Value &object)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        const QSharedPointer<stAmpPedalData> pComponent = m_pDeviceData->componentAtSlot(iSlot);
        if (!pComponent)
            return false;
        markDirtyLocked(actions);
        stAmpPedalData record = component;
        record.slot = iSlot;
        record.slotPath = pComponent->slotPath;
        record.footswitchAssigned = pComponent->footswitchAssigned;
        record.footswitchMask = pComponent->footswitchMask;
        // The parameter paths are rebuilt for this slot, because the catalogue record has none for
        // it.
        setParameterPaths(record);
        *pComponent = record;
        // The current amplifier follows the slot's new model either way.
        if (record.effectType == EffectAmp)
            m_pCurrentAmp = pComponent;
        else if (m_pCurrentAmp == pComponent)
            m_pCurrentAmp.reset();
        // The record is assigned into the existing shared object, so every holder of that pointer,
        // including m_pCurrentAmp, sees the new model.
        if (sendsEdits())
            enqueueCallback(message("ssc", pComponent->slotPath, object), &KVCommunicationManager::onGenericReply,
                            KVEditStep::componentText(*pComponent) + QStringLiteral(" in slot %1").arg(iSlot + 1));
    }
    run(actions);
    pumpOutbox(false);
    return true;
}
