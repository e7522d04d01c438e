/*
 * Holds one preset as the editor models it: name and number, controller links and the slot each
 * one resolves to, level and flags, the raw controllers JSON and two lists of component records.
 * Copying goes through copyFrom(), which gives the copy its own component records. reset() sets
 * the numbers to -1 and empties everything else. Lookups find a component by slot or a parameter
 * by its full path.
 */
#include "kvdevicedata.h"

KVDeviceData::KVDeviceData()
{
    // A new object starts in the same state reset() leaves.
    reset();
}

KVDeviceData::KVDeviceData(const KVDeviceData &other)
{
    copyFrom(other);
}

KVDeviceData &KVDeviceData::operator=(const KVDeviceData &other)
{
    // Self-assignment is skipped because copyFrom() clears the component lists before copying from
    // the source's lists.
    if (this != &other)
        copyFrom(other);
    return *this;
}

void KVDeviceData::copyFrom(const KVDeviceData &other)
{
    name = other.name;
    presetNumber = other.presetNumber;
    presetText = other.presetText;
    ctrlALink = other.ctrlALink;
    ctrlBLink = other.ctrlBLink;
    ctrlCLink = other.ctrlCLink;
    treadleLink = other.treadleLink;
    altTreadleLink = other.altTreadleLink;
    ctrlVSwLink = other.ctrlVSwLink;
    lfoLink = other.lfoLink;
    ctrlASlot = other.ctrlASlot;
    ctrlBSlot = other.ctrlBSlot;
    ctrlCSlot = other.ctrlCSlot;
    treadleSlot = other.treadleSlot;
    treadleMin = other.treadleMin;
    treadleMax = other.treadleMax;
    altTreadleSlot = other.altTreadleSlot;
    altTreadleMin = other.altTreadleMin;
    altTreadleMax = other.altTreadleMax;
    ctrlVSwSlot = other.ctrlVSwSlot;
    lfoSlot = other.lfoSlot;
    lfoMin = other.lfoMin;
    lfoMax = other.lfoMax;
    lfoSpeed = other.lfoSpeed;
    lfoWaveform = other.lfoWaveform;
    reserved = other.reserved;
    presetLevel = other.presetLevel;
    factModify = other.factModify;
    reservedFlag = other.reservedFlag;
    isUserPreset = other.isUserPreset;
    dirty = other.dirty;
    controllers = other.controllers;
    // A copy must not share records with the live model: the copy may be read on
    // another thread while the model changes.
    components.clear();
    for (const auto &pComponent : other.components)
        components.append(QSharedPointer<stAmpPedalData>::create(*pComponent));
    extraComponents.clear();
    for (const auto &pComponent : other.extraComponents)
        extraComponents.append(QSharedPointer<stAmpPedalData>::create(*pComponent));
}

void KVDeviceData::reset()
{
    name.clear();
    presetNumber.clear();
    presetText.clear();
    ctrlALink.clear();
    ctrlBLink.clear();
    ctrlCLink.clear();
    treadleLink.clear();
    altTreadleLink.clear();
    ctrlVSwLink.clear();
    lfoLink.clear();
    ctrlASlot = ctrlBSlot = ctrlCSlot = treadleSlot = -1;
    treadleMin = treadleMax = -1;
    altTreadleSlot = altTreadleMin = altTreadleMax = -1;
    ctrlVSwSlot = -1;
    lfoSlot = lfoMin = lfoMax = lfoSpeed = lfoWaveform = -1;
    reserved = -1;
    presetLevel = -1;
    factModify = -1;
    reservedFlag = false;
    isUserPreset = false;
    dirty = false;
    controllers = Json::Value();
    components.clear();
    extraComponents.clear();
}

QString KVDeviceData::displayName() const
{
    bool bOk = false;
    // presetNumber is zero-based text: "0" gives "1. name", while empty or non-numeric text shows
    // the name alone.
    const int iNumber = presetNumber.toInt(&bOk);
    if (!bOk)
        return name;
    return QString::number(iNumber + 1) + QStringLiteral(". ") + name;
}

int KVDeviceData::slotOfLink(const QString &strLink)
{
    // "../../fxc/N/..." : N is the fourth section.
    bool bOk = false;
    // Example: "../../fxc/2/gain" has sections "..", "..", "fxc" and "2", so it gives slot 2. A
    // link with fewer sections gives -1.
    const int iSlot = strLink.section(QLatin1Char('/'), 3, 3).toInt(&bOk);
    return bOk ? iSlot : -1;
}

QSharedPointer<stAmpPedalData> KVDeviceData::componentAtSlot(int iSlot) const
{
    for (const auto &pComponent : components) {
        // The first component with that slot wins; a null pointer means no component has it.
        if (pComponent->slot == iSlot)
            return pComponent;
    }
    return {};
}

stParamData *KVDeviceData::parameterByPath(const QString &strPath)
{
    for (auto &pComponent : components) {
        // The trailing slash keeps a path such as "x/10/p" from matching a component whose
        // slotPath is "x/1".
        if (!strPath.startsWith(pComponent->slotPath + QLatin1Char('/')))
            continue;
        for (auto &param : pComponent->params) {
            // The returned pointer points into the component's params list and stays valid only
            // while that list is unchanged.
            if (param.path == strPath)
                return &param;
        }
    }
    return nullptr;
}

QString KVDeviceData::styledText(const Json::Value &preset)
{
    return QString::fromStdString(Json::StyledWriter().write(preset));
}
