/*
 * Checks a preset's JSON object against the unit's limits before it is sent, and lists the chain
 * models the pedal catalogue cannot find. check looks at the name, then the preset level, then
 * each member of "fxc" taken as a slot number. For models the catalogue finds, it compares every
 * integral member of the slot's "fx" object, and the slot's ENABLE, with a maximum from maximumOf.
 * Every refusal goes through refuse, which fills the optional reason and returns false, so each
 * failing branch is a single return. The remaining members are fixed message texts and a
 * model-name test for single edits.
 */
#include "kvpresetrules.h"

#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"
#include "kvpresetname.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Stores the reason only when the caller asked for one, and always yields false so a check can
// return its result directly.
bool refuse(QString *pstrReason, const QString &strReason)
{
    if (pstrReason)
        *pstrReason = strReason;
    return false;
}

// The largest value the model's parameter takes, -1 when the catalogue sets no bound.
int maximumOf(const stAmpPedalData &model, const QString &strParam)
{
    // ENABLE is an on/off switch, so its range is 0 to 1 whatever the catalogue holds.
    if (strParam == QLatin1String("ENABLE"))
        return 1;
    // The display table's bound wins; only a negative answer falls through to the model's own
    // parameter list, matched by address.
    const int iMaximum = KVParameterDisplay::parameterMaximum(model.effectType, strParam, model.address);
    if (iMaximum >= 0)
        return iMaximum;
    for (const stParamData &param : model.params) {
        if (param.address == strParam)
            return param.maxValue;
    }
    // With no bound found, checkValue lets any value of this parameter pass.
    return -1;
}

// Whether the catalogue was read: without it there is nothing to check models against.
bool catalogueLoaded()
{
    // Any one effect type with entries counts as loaded; only all ten types empty means the
    // catalogue is absent.
    for (int iType : {EffectWah, EffectCompressor, EffectDistortion, EffectAmp, EffectOther, EffectMod, EffectDelay,
                      EffectReverb, EffectGate, EffectEQ}) {
        if (!KVPedalInfo::instance()->effectsOfType(iType).isEmpty())
            return true;
    }
    return false;
}

} // namespace

bool KVPresetRules::check(const Json::Value &preset, QString *pstrReason)
{
    QString strNameReason;
    // Only a string name is checked here; a preset without a name passes this step.
    if (preset["name"].isString()
        && !KVPresetName::isValid(QString::fromStdString(preset["name"].asString()), KVPresetName::kMaxLength,
                                  &strNameReason))
        return refuse(pstrReason, strNameReason);
    // -1 is a level the editor never learnt; the unit keeps its own then.
    const Json::Value &level = preset["PRS LEVL"];
    // -1 passes as the unknown level, so with a maximum of 99 the accepted values are -1 to 99,
    // and 100 or -2 is refused.
    if (level.isIntegral() && (level.asInt64() < -1 || level.asInt64() > kPresetLevelMaximum))
        return refuse(pstrReason, QStringLiteral("the preset level is %1, outside 0 to %2")
                                      .arg(level.asInt64())
                                      .arg(kPresetLevelMaximum));
    const Json::Value &fxc = preset["fxc"];
    // A preset without a chain object has nothing more to check.
    if (!fxc.isObject())
        return true;
    // The count is checked before any slot number, so eleven members are refused even when every
    // key alone is in range.
    if (int(fxc.size()) > kChainSlots)
        return refuse(pstrReason, QStringLiteral("the chain has %1 slots, the unit has %2").arg(fxc.size()).arg(kChainSlots));
    for (const std::string &member : fxc.getMemberNames()) {
        // Member names are slot numbers as text: "3" gives slot 3.
        const int iSlot = std::stoi(member);
        if (iSlot >= kChainSlots)
            return refuse(pstrReason, QStringLiteral("slot %1 is past the unit's last slot, %2").arg(iSlot).arg(kChainSlots - 1));
        // Without a catalogue only the slot count and slot numbers are checked.
        if (!catalogueLoaded())
            continue;
        const Json::Value &slot = fxc[member];
        const QString strModel = QString::fromStdString(slot["fx"]["name"].asString());
        stAmpPedalData model;
        bool bIsAmp = false;
        if (!KVPedalInfo::instance()->findEffectByAddress(strModel, model, bIsAmp))
            continue; // its ranges are the unit's to know
        // The amplifier's cabinet is a cabinet number, checked by the unit against its cabinets.
        const auto checkValue = [&](const std::string &name, const Json::Value &value) {
            const QString strParam = QString::fromStdString(name);
            // The name, the cabinet and any non-integral value are not range checked.
            if (strParam == QLatin1String("name") || strParam == QLatin1String("CABINET") || !value.isIntegral())
                return true;
            const int iMaximum = maximumOf(model, strParam);
            const qint64 iValue = value.asInt64();
            // With a maximum of 99, values 0 to 99 pass and 100 or -1 is refused; a maximum of -1
            // lets every value through.
            if (iMaximum < 0 || (iValue >= 0 && iValue <= iMaximum))
                return true;
            return refuse(pstrReason, QStringLiteral("%1 of %2 in slot %3 is %4, outside 0 to %5")
                                          .arg(strParam, strModel)
                                          .arg(iSlot)
                                          .arg(iValue)
                                          .arg(iMaximum));
        };
        for (const std::string &name : slot["fx"].getMemberNames()) {
            if (!checkValue(name, slot["fx"][name]))
                return false;
        }
        // ENABLE sits on the slot next to fx, not inside it, so it is checked apart and gets the 0
        // to 1 range.
        if (slot.isMember("ENABLE") && !checkValue("ENABLE", slot["ENABLE"]))
            return false;
    }
    return true;
}

QStringList KVPresetRules::unknownModels(const Json::Value &preset)
{
    QStringList models;
    const Json::Value &fxc = preset["fxc"];
    if (!fxc.isObject())
        return models;
    std::vector<std::string> members = fxc.getMemberNames();
    // Keys are compared as numbers, so slot "10" sorts after "9" instead of after "1" as plain
    // text order would put it.
    std::sort(members.begin(), members.end(), [](const std::string &a, const std::string &b) {
        return std::atoi(a.c_str()) < std::atoi(b.c_str());
    });
    // Duplicates are kept: two slots holding the same unknown model list it twice.
    for (const std::string &member : members) {
        const QString strModel = QString::fromStdString(fxc[member]["fx"]["name"].asString());
        stAmpPedalData model;
        bool bIsAmp = false;
        if (!KVPedalInfo::instance()->findEffectByAddress(strModel, model, bIsAmp))
            models << strModel;
    }
    return models;
}

QString KVPresetRules::lastPedalMessage()
{
    return QStringLiteral("Cannot delete the last pedal. Atleast one pedal is needed for a valid preset.");
}

bool KVPresetRules::isAcousticAmp(const QString &strModel)
{
    // Exact, case-sensitive match on the two acoustic model names.
    return strModel == QLatin1String("DREAD AC") || strModel == QLatin1String("JUMBO AC");
}

QString KVPresetRules::acousticCabinetMessage()
{
    return QStringLiteral("Selected Cabinet cannot be set for this amplifier setting");
}
