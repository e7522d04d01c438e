/*
 * Answers the simulator's catalogue questions: which models exist, which values a parameter takes,
 * which parameters can be linked, and what a new component looks like. Models come first from
 * --extra-model specs, kept in a function-local list, and then from the shipped catalogue. The
 * shipped catalogue is loaded into the KVPedalInfo singleton from the resource file, unless
 * setPedalInfo supplies another one. findModel, maximum and isValidValue all use these two
 * sources. An extra model's limits come only from its own spec.
 */
#include "simcatalogue.h"

#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"

#include <QResource>

#include <algorithm>
#include <cstdio>

namespace {

// When null, lookups go to the KVPedalInfo singleton. setPedalInfo only stores the pointer.
const KVPedalInfo *g_pPedalInfo = nullptr;

// Models of --extra-model; the simulator's one thread only.
QList<stAmpPedalData> &extraModels()
{
    // Filled by addExtraModel and searched in insertion order, so the first model with a given
    // address wins.
    static QList<stAmpPedalData> s_models;
    return s_models;
}

const stAmpPedalData *extraModel(const QString &strModel)
{
    for (const stAmpPedalData &model : extraModels()) {
        if (model.address == strModel)
            return &model;
    }
    return nullptr;
}

} // namespace

const QList<int> &SimCatalogue::chainFamilies()
{
    // A fixed list of ten families, built once; cabinets are not among them.
    static const QList<int> families = {EffectWah,  EffectCompressor, EffectDistortion, EffectGate,
                                        EffectAmp,  EffectEQ,         EffectMod,        EffectDelay,
                                        EffectReverb, EffectOther};
    return families;
}

bool SimCatalogue::loadShipped()
{
    const QString strResourceFile = KVPaths::resourceFilePath();
    // The catalogue is all the simulator reads from the file, so it is let go at once.
    const bool bLoaded = QResource::registerResource(strResourceFile) && KVPedalInfo::instance()->loadCatalogue();
    // The resource is unregistered whether or not the load worked. If registering fails,
    // loadCatalogue is never called.
    QResource::unregisterResource(strResourceFile);
    if (!bLoaded) {
        std::fprintf(stderr, "kv740-sim: no effect catalogue in %s\n", qPrintable(strResourceFile));
        return false;
    }
    return true;
}

const KVPedalInfo &SimCatalogue::pedalInfo()
{
    return g_pPedalInfo ? *g_pPedalInfo : *KVPedalInfo::instance();
}

void SimCatalogue::setPedalInfo(const KVPedalInfo *pPedalInfo)
{
    g_pPedalInfo = pPedalInfo;
}

QList<QSharedPointer<stAmpPedalData>> SimCatalogue::family(int iEffectType)
{
    return pedalInfo().effectsOfType(iEffectType);
}

bool SimCatalogue::addExtraModel(const QString &strSpec, QString *pstrError)
{
    const QStringList parts = strSpec.split(QLatin1Char(':'));
    // A spec must split into exactly three parts with a nonempty name. The family must parse as an
    // integer.
    bool bOk = parts.size() == 3 && !parts.at(0).isEmpty();
    stAmpPedalData model;
    if (bOk) {
        model.address = parts.at(0);
        model.displayName = parts.at(0);
        model.effectType = parts.at(1).toInt(&bOk);
    }
    // "FUZZ:2:GAIN=5/10,TONE=2" gives GAIN with default 5 and maximum 10, and TONE with default 2
    // and maximum 99. Empty entries between commas are skipped.
    for (const QString &strParam : bOk ? parts.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList()) {
        const QStringList nameValue = strParam.split(QLatin1Char('='));
        const QStringList valueMaximum = nameValue.value(1).split(QLatin1Char('/'));
        stParamData param;
        param.address = nameValue.value(0);
        bool bValue = false;
        bool bMaximum = true;
        param.value = valueMaximum.value(0).toInt(&bValue);
        param.minValue = 0;
        param.maxValue = valueMaximum.size() > 1 ? valueMaximum.at(1).toInt(&bMaximum) : 99;
        // One bad parameter makes the whole spec fail. Nothing is stored in that case, even though
        // the loop still appends the parameter to the local model.
        bOk = bOk && nameValue.size() == 2 && !param.address.isEmpty() && bValue && bMaximum;
        model.params.append(param);
    }
    if (!bOk) {
        if (pstrError)
            *pstrError = QStringLiteral("an extra model is NAME:FAMILY:PARAM=DEFAULT[/MAX],...: %1").arg(strSpec);
        return false;
    }
    extraModels().append(model);
    return true;
}

bool SimCatalogue::findModel(const QString &strModel, stAmpPedalData &model)
{
    // Extra models are checked first, so they shadow shipped models that share their address.
    if (const stAmpPedalData *pExtra = extraModel(strModel)) {
        model = *pExtra;
        return true;
    }
    stAmpPedalData found;
    bool bIsAmp = false;
    // Cabinets are in the catalogue but are rejected here, so they never count as chain models.
    if (!pedalInfo().findEffectByAddress(strModel, found, bIsAmp) || found.effectType == EffectCabinet)
        return false;
    model = found;
    return true;
}

bool SimCatalogue::isCabinet(int iCabinetId)
{
    return cabinetIds().contains(iCabinetId);
}

QList<int> SimCatalogue::cabinetIds()
{
    QList<int> ids;
    // The list is rebuilt from the catalogue on every call, so isCabinet does a fresh scan each
    // time.
    for (const QSharedPointer<stAmpPedalData> &cabinet : family(EffectCabinet))
        ids.append(cabinet->id);
    return ids;
}

int SimCatalogue::maximum(const stAmpPedalData &model, const QString &strParam)
{
    if (strParam == QLatin1String("ENABLE"))
        return 1;
    if (model.effectType == EffectAmp && strParam == QLatin1String("CABINET")) {
        const QList<int> ids = cabinetIds();
        // An amplifier's CABINET maximum is the largest cabinet id, or -1 when there are no
        // cabinets.
        return ids.isEmpty() ? -1 : *std::max_element(ids.cbegin(), ids.cend());
    }
    // Extra models skip the shared display limits and use the maximum from their own spec, or 99
    // when the spec gives none.
    const int iMaximum = extraModel(model.address)
                             ? -1
                             : KVParameterDisplay::parameterMaximum(model.effectType, strParam, model.address);
    if (iMaximum >= 0)
        return iMaximum;
    for (const stParamData &param : model.params) {
        if (param.address == strParam)
            return param.maxValue;
    }
    return -1;
}

bool SimCatalogue::isValidValue(const stAmpPedalData &model, const QString &strParam, int iValue)
{
    if (model.effectType == EffectAmp && strParam == QLatin1String("CABINET")) {
        // The acoustic amplifiers have no cabinet: their default is no cabinet id, and
        // it is the only other value they take.
        for (const stParamData &param : model.params) {
            if (param.address == strParam && !isCabinet(param.value) && iValue == param.value)
                return true;
        }
        return isCabinet(iValue);
    }
    const int iMaximum = maximum(model, strParam);
    // A negative maximum means no known limit, so any value passes. Otherwise the value must lie
    // in 0..maximum, so with maximum 10 both 0 and 10 pass and 11 fails.
    return iMaximum < 0 || (iValue >= 0 && iValue <= iMaximum);
}

bool SimCatalogue::isLinkable(int iEffectType, const QString &strParam)
{
    // ENABLE, eq.EQ and vol.VOLUME belong to the slot, not to the effect, and are never linkable.
    if (isSlotProperty(strParam))
        return false;
    switch (iEffectType) {
    case EffectWah:
        return strParam != QLatin1String("MIN") && strParam != QLatin1String("MAX");
    case EffectAmp:
        return strParam != QLatin1String("CABINET");
    case EffectDelay:
        return strParam != QLatin1String("TIME");
    case EffectEQ:
        return !strParam.endsWith(QLatin1String(" BW"));
    default:
        return true;
    }
}

bool SimCatalogue::isSlotProperty(const QString &strParam)
{
    return strParam == QLatin1String("ENABLE") || strParam == QLatin1String("eq.EQ")
           || strParam == QLatin1String("vol.VOLUME");
}

Json::Value SimCatalogue::defaultComponent(const stAmpPedalData &model)
{
    Json::Value fx(Json::objectValue);
    fx["name"] = model.address.toStdString();
    int iEnable = 1;
    // ENABLE becomes 1 or 0 on the component. Other slot properties are left out, and every other
    // parameter goes into fx with its default. ENABLE 0 plus GAIN 5 on model X gives
    // {"fx":{"name":"X","GAIN":5},"ENABLE":0}.
    for (const stParamData &param : model.params) {
        if (param.address == QLatin1String("ENABLE"))
            iEnable = param.value > 0 ? 1 : 0;
        else if (!isSlotProperty(param.address))
            fx[param.address.toStdString()] = param.value;
    }
    Json::Value component(Json::objectValue);
    component["fx"] = fx;
    // A model with no ENABLE parameter gets 1, so it starts enabled.
    component["ENABLE"] = iEnable;
    return component;
}
