/*
 * Turns the device model into the preset JSON that the unit and the library take, and prepares a
 * preset for sending by dropping CABINET entries set to -1.
 */
#include "kvcommunicationmanager_p.h"

using namespace KVSession;

// Preset objects

Json::Value KVCommunicationManager::buildPresetObject() const
{
    // Snapshots m_pDeviceData under m_mutex; the static overload works on any copy, such as the
    // captured copies in the store code.
    QMutexLocker locker(&m_mutex);
    return buildPresetObject(*m_pDeviceData);
}

Json::Value KVCommunicationManager::buildPresetObject(const KVDeviceData &data)
{
    Json::Value preset(Json::objectValue);
    preset["name"] = utf8(data.name);
    preset["PRS LEVL"] = data.presetLevel;
    // A negative factModify is written as 0.
    preset["FACTMODIFY"] = data.factModify < 0 ? 0 : data.factModify;
    preset["ctrls"] = data.controllers.isObject() ? data.controllers : Json::Value(Json::objectValue);
    Json::Value fxc(Json::objectValue);
    for (const auto &pComponent : data.components) {
        Json::Value slot(Json::objectValue);
        Json::Value fx(Json::objectValue);
        fx["name"] = utf8(pComponent->address);
        for (const auto &param : pComponent->params) {
            // Parameters whose path ends in /fx/ plus the address, or that have no path, go under
            // fx; the rest, such as ENABLE, sit beside fx in the slot.
            if (param.path.endsWith(QStringLiteral("/fx/") + param.address) || param.path.isEmpty())
                fx[utf8(param.address)] = param.value;
            else
                slot[utf8(param.address)] = param.value;
        }
        slot["fx"] = fx;
        // Keyed by the slot number as text; two components with the same slot leave only the later
        // one.
        fxc[utf8(QString::number(pComponent->slot))] = slot;
    }
    preset["fxc"] = fxc;
    return preset;
}

Json::Value KVCommunicationManager::presetObjectForDevice(const Json::Value &preset)
{
    Json::Value copy = preset;
    Json::Value &fxc = copy["fxc"];
    if (!fxc.isObject())
        return copy;
    for (const std::string &member : fxc.getMemberNames()) {
        if (!fxc[member].isObject() || !fxc[member].isMember("fx"))
            continue;
        Json::Value &fx = fxc[member]["fx"];
        // The second argument is the end pointer of the seven-letter key, since jsoncpp's find
        // takes a range.
        const Json::Value *pCabinet = fx.isObject() ? fx.find("CABINET", "CABINET" + 7) : nullptr;
        // Only an int CABINET of -1 is dropped; only the copy changes, never the caller's preset.
        if (pCabinet && pCabinet->isInt() && pCabinet->asInt() == -1)
            fx.removeMember("CABINET");
    }
    return copy;
}
