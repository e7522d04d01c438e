#include "kvcommunicationmanager_p.h"

#include "kvpedalinfo.h"

using namespace KVSession;

// Undo and redo: recording the steps and the operations that only undo needs.

void KVCommunicationManager::recordEdit(KVEditStep step)
{
    // What a step does while it is applied is the step itself, not a new one.
    if (m_iApplyingStep > 0 || !canEdit())
        return;
    step.iSerial = m_iStepsRecorded++;
    emit editRecorded(KVEditStepPtr(new KVEditStep(std::move(step))));
}

bool KVCommunicationManager::applyEditStep(const KVEditStep &step, bool bUndo)
{
    if (!canEdit())
        return false;
    // Recording stays off until the views have redrawn: a view that answered the redraw
    // with an operation must not turn it into a step of its own.
    ++m_iApplyingStep;
    const bool bDone = bUndo ? step.undo(*this) : step.redo(*this);

    KVDeviceDataPtr pSnapshot;
    int iLevel = -1;
    {
        QMutexLocker locker(&m_mutex);
        // The cabinet shown is the one the amplifier's "CABINET" value names.
        stAmpPedalData cabinet;
        if (m_pCurrentAmp
            && KVPedalInfo::instance()->findCabinetById(parameterValue(*m_pCurrentAmp, QStringLiteral("CABINET")),
                                                        cabinet)) {
            m_pDeviceData->extraComponents.clear();
            m_pDeviceData->extraComponents.append(QSharedPointer<stAmpPedalData>::create(cabinet));
        }
        pSnapshot.reset(new KVDeviceData(*m_pDeviceData));
        iLevel = m_pDeviceData->presetLevel;
    }
    // Every view redraws from the model, as after a preset load, with nothing echoed.
    emit refreshUI(pSnapshot, iLevel);
    emit presetLevelChanged(iLevel);
    --m_iApplyingStep;
    return bDone;
}

Json::Value KVCommunicationManager::componentObject(const stAmpPedalData &component) const
{
    Json::Value object(Json::objectValue);
    object["fx"]["name"] = utf8(component.address);
    object["ENABLE"] = 1;
    for (const auto &param : component.params) {
        if (param.address == QLatin1String("ENABLE"))
            object["ENABLE"] = param.value < 0 ? 1 : param.value;
        else if (isSlotLevel(param.address))
            object[utf8(param.address)] = param.value;
        else
            object["fx"][utf8(param.address)] = param.value;
    }
    return object;
}

Json::Value KVCommunicationManager::controllersOfSlotLocked(int iSlot) const
{
    Json::Value controllers(Json::objectValue);
    for (const char *pName : kControllers) {
        const ControllerRef ref = controllerRef(*m_pDeviceData, QString::fromLatin1(pName));
        if (iSlot >= 0 && *ref.pSlot == iSlot)
            controllers[pName] = m_pDeviceData->controllers[pName];
    }
    return controllers;
}

bool KVCommunicationManager::insertComponent(const stAmpPedalData &component, int iPosition)
{
    return canEdit() && placeComponent(component, iPosition) >= 0;
}

bool KVCommunicationManager::replaceComponent(int iSlot, const stAmpPedalData &component)
{
    return canEdit() && setComponent(iSlot, component, componentObject(component));
}

void KVCommunicationManager::restoreControllers(const Json::Value &controllers)
{
    if (!controllers.isObject() || controllers.empty() || !canEdit())
        return;
    Json::Value object(Json::objectValue);
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        for (const std::string &name : controllers.getMemberNames()) {
            if (!controllerRef(data, QString::fromStdString(name)).pLink)
                continue;
            Json::Value controller = controllers[name].isObject() ? controllers[name] : Json::Value(Json::objectValue);
            if (!controller.isMember("LNK"))
                controller["LNK"] = "";
            object[name] = controller;
            data.controllers[name] = controller;
        }
        if (object.empty())
            return;
        readControllersLocked(data.controllers);
        refreshFootswitchFlags(data);
        markDirtyLocked(actions);
        // In line behind the pedal put back by the same step (a queued "ssc"): it must be
        // in its slot before the links that name the slot arrive.
        if (sendsEdits())
            enqueueCallback(message("ssc", QStringLiteral("preset/ctrls"), object),
                            &KVCommunicationManager::onRestoreControllersReply);
    }
    run(actions);
    pumpOutbox(false);
}

void KVCommunicationManager::onRestoreControllersReply(std::unique_ptr<Json::Value> reply, void *context)
{
    KVCommunicationManager *self = sessionOf(context);
    if (word(reply.get()) != QLatin1String("ack"))
        return;
    // The pedal put back before the links made the unit report a new chain, and the read
    // that followed may have come before the links: read the preset once more.
    QMutexLocker locker(&self->m_mutex);
    self->enqueueReadLocked(message("rc", QStringLiteral("preset")));
}
