/*
 * Loads the pedal, amplifier and cabinet catalogue from an XML resource into one list per effect
 * family, and answers look-ups against those lists. loadCatalogue empties every list and then
 * walks the XML from the top. readRoot picks the Effects, Cabinets and Amplifiers sections,
 * readCategory picks the groups inside a category, and readModel builds one shared model record
 * with its switch and its parameters. findEffectByAddress and the cabinet finders search the lists
 * and copy catalogue fields into records the caller owns. The static helpers turn thumbnail and
 * knob names into resource paths, choose the control for each parameter, and build a face for
 * models the catalogue lacks.
 */
#include "kvpedalinfo.h"

#include "kvtrace.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// Default catalogue path, read by the loadCatalogue overload that takes no argument.
const QString kCatalogueResource = QStringLiteral(":/config/KVPedalInfo.xml");

// Maps the type attribute of a Category in Effects to its effect family. In one-group families the
// same text is also the element name of each model.
struct FamilyName
{
    const char *type;
    int effectType;
    bool bSeveralGroups; ///< every SubCategory is read and every child is a model
};

// The families of the Effects element; Cabinet and Amp live in their own elements.
const FamilyName kEffectFamilies[] = {
    {"Wah", EffectWah, false},         {"Compressor", EffectCompressor, false},
    {"Distortion", EffectDistortion, false}, {"Mod", EffectMod, true},
    {"Delay", EffectDelay, false},     {"Reverb", EffectReverb, false},
    {"Other", EffectOther, false},     {"Gate", EffectGate, false},
    {"EQ", EffectEQ, false},
};

// Order in which findEffectByAddress searches the families.
const int kSearchOrder[] = {EffectWah,   EffectCompressor, EffectDistortion, EffectOther,
                            EffectDelay, EffectReverb,     EffectGate,       EffectEQ,
                            EffectMod,   EffectAmp,        EffectCabinet};

// Family of a Category inside Effects, or -1 for a type that is skipped.
int effectFamily(const QStringRef &type)
{
    // Exact, case-sensitive match against the table, so "wah" or "Amp" both give -1.
    for (const FamilyName &family : kEffectFamilies) {
        if (type == QLatin1String(family.type))
            return family.effectType;
    }
    return -1;
}

int toInt(const QStringRef &text)
{
    return text.toInt(); // 0 when it is not a base-10 number
}

// Copies a model element's attributes by name. Unknown names are ignored and absent ones leave the
// field as it was, so attribute order matters only for knobType and cabType.
void readModelAttributes(const QXmlStreamAttributes &attributes, stAmpPedalData &model)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringRef name = attribute.name();
        const QStringRef value = attribute.value();
        if (name == QLatin1String("id"))
            model.id = toInt(value);
        else if (name == QLatin1String("name"))
            model.name = toInt(value);
        else if (name == QLatin1String("displayName"))
            model.displayName = value.toString();
        else if (name == QLatin1String("address"))
            model.address = value.toString();
        else if (name == QLatin1String("thumb"))
            model.thumb = value.toString();
        else if (name == QLatin1String("typeIsVertical"))
            model.typeIsVertical = toInt(value);
        else if (name == QLatin1String("knobType") || name == QLatin1String("cabType"))
            model.knobType = value.toString(); // both write one field: the later one wins
    }
}

// Fills the switch rectangle, its kind and its on and off images on the model being built; a size
// that is not a number becomes 0.
void readSwitchAttributes(const QXmlStreamAttributes &attributes, stAmpPedalData &model)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringRef name = attribute.name();
        const QStringRef value = attribute.value();
        if (name == QLatin1String("x"))
            model.switchX = toInt(value);
        else if (name == QLatin1String("y"))
            model.switchY = toInt(value);
        else if (name == QLatin1String("width"))
            model.switchWidth = toInt(value);
        else if (name == QLatin1String("height"))
            model.switchHeight = toInt(value);
        else if (name == QLatin1String("switchType"))
            model.switchType = value.toString();
        else if (name == QLatin1String("switchONImg"))
            model.switchONImg = value.toString();
        else if (name == QLatin1String("switchOFFImg"))
            model.switchOFFImg = value.toString();
    }
}

// Builds a fresh parameter from one Param element; a field whose attribute is missing keeps its
// value from a default-constructed stParamData.
stParamData readParam(const QXmlStreamAttributes &attributes)
{
    stParamData param;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringRef name = attribute.name();
        const QStringRef value = attribute.value();
        if (name == QLatin1String("address"))
            param.address = value.toString();
        else if (name == QLatin1String("knobType"))
            param.knobType = value.toString();
        else if (name == QLatin1String("ParamType"))
            param.ParamType = value.toString();
        else if (name == QLatin1String("Unit"))
            param.Unit = value.toString();
        else if (name == QLatin1String("name"))
            param.name = toInt(value);
        else if (name == QLatin1String("value"))
            param.value = toInt(value);
        else if (name == QLatin1String("minValue"))
            param.minValue = toInt(value);
        else if (name == QLatin1String("maxValue"))
            param.maxValue = toInt(value);
        else if (name == QLatin1String("interval"))
            param.interval = toInt(value);
        else if (name == QLatin1String("x"))
            param.x = toInt(value);
        else if (name == QLatin1String("y"))
            param.y = toInt(value);
        else if (name == QLatin1String("width"))
            param.width = toInt(value);
        else if (name == QLatin1String("height"))
            param.height = toInt(value);
    }
    return param;
}

// Catalogue side of a parameter, leaving the unit's value and path alone.
void mergeParam(const stParamData &from, stParamData &to)
{
    // The address is not copied because it is the key findEffectByAddress matched on.
    to.knobType = from.knobType;
    to.ParamType = from.ParamType;
    to.Unit = from.Unit;
    to.name = from.name;
    to.minValue = from.minValue;
    to.maxValue = from.maxValue;
    to.interval = from.interval;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.height = from.height;
}

// "/wah/Wah_Classic.png" with '.' -> "/wah/Wah_Classic"; the whole text when ch is absent.
QString partBefore(const QString &strText, QChar ch)
{
    // indexOf gives -1 when ch is missing and left(-1) returns the whole string. Only the first
    // occurrence counts, so "a.b.png" gives "a".
    return strText.left(strText.indexOf(ch));
}

} // namespace

// The function-local static is built on the first call and lives until program exit; every caller
// shares its lists.
KVPedalInfo *KVPedalInfo::instance()
{
    static KVPedalInfo catalogue;
    return &catalogue;
}

bool KVPedalInfo::loadCatalogue()
{
    return loadCatalogue(kCatalogueResource);
}

bool KVPedalInfo::loadCatalogue(const QString &strFilePath)
{
    KV_ENTER();
    // Clearing first means a load never mixes old and new models, whether it succeeds or fails.
    clear();
    QFile file(strFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        KV_LOG("Catalogue missing: %s", qPrintable(strFilePath));
        KV_EXIT();
        return false;
    }
    QXmlStreamReader xml(&file);
    bool bLoaded = false;
    // Only a root KVPedal element whose version is exactly "1.0" is read; any other root returns
    // false without logging.
    if (xml.readNextStartElement() && xml.name() == QLatin1String("KVPedal") &&
        xml.attributes().value(QLatin1String("version")) == QLatin1String("1.0")) {
        readRoot(xml);
        // An error anywhere makes the load report failure, even though models completed before it
        // stay in the lists.
        bLoaded = !xml.hasError();
        if (xml.hasError())
            KV_LOG("Catalogue error at line %d: %s", int(xml.lineNumber()), qPrintable(xml.errorString()));
    }
    file.close();
    KV_EXIT();
    return bLoaded;
}

void KVPedalInfo::clear()
{
    // Every family appears once in kSearchOrder, so this empties all eleven lists.
    for (int iType : kSearchOrder)
        familyList(iType)->clear();
}

KVPedalList *KVPedalInfo::familyList(int iEffectType)
{
    // Routes through the const overload so the switch exists in one place; the cast only removes
    // the const this call added.
    return const_cast<KVPedalList *>(static_cast<const KVPedalInfo *>(this)->familyList(iEffectType));
}

const KVPedalList *KVPedalInfo::familyList(int iEffectType) const
{
    // Returns nullptr for a type outside the switch. Loops over kSearchOrder dereference the
    // result directly because each of its types has a case here.
    switch (iEffectType) {
    case EffectWah: return &m_wah;
    case EffectCompressor: return &m_compressor;
    case EffectDistortion: return &m_distortion;
    case EffectCabinet: return &m_cabinet;
    case EffectAmp: return &m_amp;
    case EffectOther: return &m_other;
    case EffectMod: return &m_mod;
    case EffectDelay: return &m_delay;
    case EffectReverb: return &m_reverb;
    case EffectGate: return &m_gate;
    case EffectEQ: return &m_eq;
    default: return nullptr;
    }
}

KVPedalList KVPedalInfo::effectsOfType(int iEffectType) const
{
    const KVPedalList *list = familyList(iEffectType);
    // Returns a copy of the list, but the shared pointers in it still point at the catalogue's own
    // models.
    return list ? *list : KVPedalList();
}

void KVPedalInfo::readRoot(QXmlStreamReader &xml)
{
    // Each readNextStartElement loop ends at the end of the current element, so the reader itself
    // tracks the nesting depth.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Effects")) {
            while (xml.readNextStartElement()) {
                // Elements other than Category, and categories whose type is not in
                // kEffectFamilies, are skipped whole.
                const int iEffectType = xml.name() == QLatin1String("Category")
                                            ? effectFamily(xml.attributes().value(QLatin1String("type")))
                                            : -1;
                if (iEffectType > 0)
                    readCategory(xml, iEffectType);
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("Cabinets")) {
            // Only categories typed "Cabinet" count, and every such category is read into the
            // cabinet list.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Category") &&
                    xml.attributes().value(QLatin1String("type")) == QLatin1String("Cabinet"))
                    readCategory(xml, EffectCabinet);
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("Amplifiers")) {
            bool bRead = false;
            while (xml.readNextStartElement()) {
                if (!bRead && xml.name() == QLatin1String("Category") &&
                    xml.attributes().value(QLatin1String("type")) == QLatin1String("Amp")) {
                    readCategory(xml, EffectAmp);
                    bRead = true; // one amplifier category; the rest is not read
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            // Unknown top-level sections are skipped together with their whole subtree.
            xml.skipCurrentElement();
        }
    }
}

// Reads one Category of a known family; the reader stands on its start element and ends
// on its end element.
void KVPedalInfo::readCategory(QXmlStreamReader &xml, int iEffectType)
{
    // Cabinet and Amp are not in kEffectFamilies, so for them bSeveralGroups stays true and
    // modelElement stays empty: every SubCategory is read and every child becomes a model.
    bool bSeveralGroups = true;
    QLatin1String modelElement("");
    for (const FamilyName &family : kEffectFamilies) {
        if (family.effectType == iEffectType) {
            bSeveralGroups = family.bSeveralGroups;
            modelElement = QLatin1String(family.type);
        }
    }

    // bFirst turns false after the first child of any kind. So in a one-group family whose first
    // child is not a SubCategory, no group is read at all.
    bool bFirst = true;
    while (xml.readNextStartElement()) {
        const bool bGroup = xml.name() == QLatin1String("SubCategory");
        // One-group families read only a SubCategory that comes first.
        if (!bGroup || (!bSeveralGroups && !bFirst)) {
            xml.skipCurrentElement();
            bFirst = false;
            continue;
        }
        bFirst = false;
        while (xml.readNextStartElement()) {
            // In a one-group family only children named after the family become models, for
            // example Wah elements inside the Wah category; other children are skipped.
            if (bSeveralGroups || xml.name() == modelElement)
                readModel(xml, iEffectType);
            else
                xml.skipCurrentElement();
        }
    }
}

void KVPedalInfo::readModel(QXmlStreamReader &xml, int iEffectType)
{
    // Shared ownership lets effectsOfType hand out copies of a list without copying the models
    // themselves.
    QSharedPointer<stAmpPedalData> model(new stAmpPedalData);
    model->effectType = iEffectType;
    readModelAttributes(xml.attributes(), *model);

    // Cabinet models keep only their attributes; any child elements are skipped.
    if (iEffectType == EffectCabinet) {
        xml.skipCurrentElement();
    } else {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Switch")) {
                // A second Switch element overwrites the fields the first one set.
                readSwitchAttributes(xml.attributes(), *model);
                xml.skipCurrentElement();
            } else if (xml.name() == QLatin1String("Params")) {
                while (xml.readNextStartElement()) {
                    // Each child is skipped after its attributes are read, so content nested
                    // inside a Param is ignored and children that are not Param are dropped.
                    if (xml.name() == QLatin1String("Param"))
                        model->params.append(readParam(xml.attributes()));
                    xml.skipCurrentElement();
                }
                // Closes the model element itself, so the break leaves the reader on the model's
                // end tag as readCategory expects.
                xml.skipCurrentElement(); // nothing after Params is read
                break;
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // A model cut short by an XML error is dropped; complete ones stay.
    if (!xml.hasError())
        familyList(iEffectType)->append(model);
}

// Families are searched in kSearchOrder and the first model with an equal address wins, so an
// address found in two families resolves to the earlier one. If the caller's params list is empty
// it receives the catalogue's parameters. Otherwise each of its parameters is matched by address
// and refreshed with mergeParam; parameters the catalogue lacks stay as they were, and catalogue
// parameters missing from the caller's list are not added.
bool KVPedalInfo::findEffectByAddress(const QString &strAddress, stAmpPedalData &pedalData, bool &bIsAmp) const
{
    for (int iType : kSearchOrder) {
        for (const QSharedPointer<stAmpPedalData> &model : *familyList(iType)) {
            if (model->address != strAddress)
                continue;
            const stAmpPedalData &from = *model;
            pedalData.effectType = from.effectType;
            pedalData.id = from.id;
            pedalData.name = from.name;
            pedalData.displayName = from.displayName;
            pedalData.knobType = from.knobType;
            pedalData.thumb = from.thumb;
            pedalData.typeIsVertical = from.typeIsVertical;
            pedalData.address = from.address;
            pedalData.switchX = from.switchX;
            pedalData.switchY = from.switchY;
            pedalData.switchWidth = from.switchWidth;
            pedalData.switchHeight = from.switchHeight;
            pedalData.switchType = from.switchType;
            pedalData.switchONImg = from.switchONImg;
            pedalData.switchOFFImg = from.switchOFFImg;
            if (pedalData.params.isEmpty()) {
                pedalData.params = from.params;
            } else {
                for (stParamData &param : pedalData.params) {
                    for (const stParamData &catalogueParam : from.params) {
                        if (catalogueParam.address == param.address) {
                            mergeParam(catalogueParam, param);
                            break;
                        }
                    }
                }
            }
            bIsAmp = iType == EffectAmp;
            return true;
        }
    }
    // When nothing matches, pedalData is not touched; only bIsAmp is reset.
    bIsAmp = false;
    return false;
}

const stAmpPedalData *KVPedalInfo::findCabinet(int iCabinetId) const
{
    // Linear search in which the first cabinet with this id wins when ids repeat. The pointer
    // refers to a model held by the cabinet list, which loadCatalogue clears.
    for (const QSharedPointer<stAmpPedalData> &cabinet : m_cabinet) {
        if (cabinet->id == iCabinetId)
            return cabinet.data();
    }
    return nullptr;
}

const stAmpPedalData *KVPedalInfo::findCabinet(const QString &strAddress) const
{
    for (const QSharedPointer<stAmpPedalData> &cabinet : m_cabinet) {
        if (cabinet->address == strAddress)
            return cabinet.data();
    }
    return nullptr;
}

// Copies only the identity and image fields; the switch, parameter and other fields of cabinetData
// keep what the caller had.
bool KVPedalInfo::findCabinetById(int iCabinetId, stAmpPedalData &cabinetData) const
{
    const stAmpPedalData *cabinet = findCabinet(iCabinetId);
    if (!cabinet)
        return false;
    cabinetData.effectType = cabinet->effectType;
    cabinetData.id = cabinet->id;
    cabinetData.name = cabinet->name;
    cabinetData.displayName = cabinet->displayName;
    cabinetData.knobType = cabinet->knobType;
    cabinetData.thumb = cabinet->thumb;
    cabinetData.address = cabinet->address;
    return true;
}

namespace {

// For a null cabinet, cabinetInfo is left exactly as the caller passed it.
bool fillCabinetInfo(const stAmpPedalData *cabinet, stCabinetInfo &cabinetInfo)
{
    if (!cabinet)
        return false;
    cabinetInfo.address = cabinet->address;
    cabinetInfo.displayName = cabinet->displayName;
    cabinetInfo.thumb = cabinet->thumb;
    cabinetInfo.id = cabinet->id;
    return true;
}

} // namespace

bool KVPedalInfo::cabinetInfoById(int iCabinetId, stCabinetInfo &cabinetInfo) const
{
    return fillCabinetInfo(findCabinet(iCabinetId), cabinetInfo);
}

bool KVPedalInfo::cabinetInfoByAddress(const QString &strAddress, stCabinetInfo &cabinetInfo) const
{
    return fillCabinetInfo(findCabinet(strAddress), cabinetInfo);
}

QString KVPedalInfo::familyName(int iEffectType)
{
    // Amp and Cabinet are checked first because kEffectFamilies has no entries for them; an
    // unknown type gives an empty string.
    if (iEffectType == EffectAmp)
        return QStringLiteral("Amp");
    if (iEffectType == EffectCabinet)
        return QStringLiteral("Cabinet");
    for (const FamilyName &family : kEffectFamilies) {
        if (family.effectType == iEffectType)
            return QLatin1String(family.type);
    }
    return QString();
}

void KVPedalInfo::effectTypePrefix(int iEffectType, QString &strPrefix)
{
    // For Amp, Cabinet or an unknown type, strPrefix keeps the caller's previous text.
    switch (iEffectType) {
    case EffectWah: strPrefix = QStringLiteral("wah"); break;
    case EffectCompressor: strPrefix = QStringLiteral("cmpr"); break;
    case EffectDistortion: strPrefix = QStringLiteral("dist"); break;
    case EffectOther: strPrefix = QStringLiteral("vol"); break;
    case EffectMod: strPrefix = QStringLiteral("mod"); break;
    case EffectDelay: strPrefix = QStringLiteral("dly"); break;
    case EffectReverb: strPrefix = QStringLiteral("rvb"); break;
    case EffectGate: strPrefix = QStringLiteral("gate"); break;
    case EffectEQ: strPrefix = QStringLiteral("eq"); break;
    default: break;
    }
}

QString KVPedalInfo::pedalImagePath(const QString &strThumb)
{
    // strThumb is appended as is, so "/wah/Wah_Classic.png" gives
    // ":/images/PedalBoard/Pedal/wah/Wah_Classic.png".
    return QStringLiteral(":/images/PedalBoard/Pedal") + strThumb;
}

QString KVPedalInfo::pedalThumbnailPath(const QString &strThumb)
{
    // For example, "/wah/Wah_Classic.png" gives ":/images/Pedals/wah/Wah_Classic_thumb.png".
    return QStringLiteral(":/images/Pedals") + partBefore(strThumb, QLatin1Char('.')) + QStringLiteral("_thumb.png");
}

QString KVPedalInfo::footSwitchImagePath(const QString &strThumb)
{
    const QString strBase = partBefore(strThumb, QLatin1Char('.'));
    // Drops the directories, so "/wah/Wah_Classic.png" gives
    // ":/images/Pedals/Thumbnails/Wah_Classic_thumb.png". With no '/', lastIndexOf gives -1 and
    // mid(0) keeps the whole base.
    return QStringLiteral(":/images/Pedals/Thumbnails/") + strBase.mid(strBase.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral("_thumb.png");
}

QString KVPedalInfo::pedalSwitchImagePath(const QString &strImage)
{
    // Adds a '/' only when the name lacks one, so "on.png" and "/on.png" both become
    // ":/images/Pedals/on.png".
    return strImage.startsWith(QLatin1Char('/')) ? QStringLiteral(":/images/Pedals") + strImage
                                                 : QStringLiteral(":/images/Pedals/") + strImage;
}

QString KVPedalInfo::ampFacePath(const QString &strThumb)
{
    return QStringLiteral(":/images/Amp/") + strThumb;
}

QString KVPedalInfo::ampThumbnailPath(const QString &strThumb)
{
    // Cuts at the first '(' and appends "thumb.png" directly, with no underscore as in the pedal
    // paths. A name without '(' is kept whole.
    return QStringLiteral(":/images/Amp/") + partBefore(strThumb, QLatin1Char('(')) + QStringLiteral("thumb.png");
}

QString KVPedalInfo::cabinetImagePath(const QString &strThumb)
{
    return QStringLiteral(":/images/cab/") + strThumb;
}

QString KVPedalInfo::cabinetThumbnailPath(const QString &strThumb)
{
    // The name is cut at its first '.' and "_thumb.png" is appended, the same rule as
    // pedalThumbnailPath.
    return QStringLiteral(":/images/cab/") + partBefore(strThumb, QLatin1Char('.')) + QStringLiteral("_thumb.png");
}

QString KVPedalInfo::knobStripPath(const QString &strKnobType)
{
    return QStringLiteral(":/images/Filmstrips/") + strKnobType + QStringLiteral(".png");
}

int KVPedalInfo::knobStripFrameCount(const QString &strKnobType)
{
    // Frame counts of the knob filmstrips. Any other knob type, including the switch types, gives
    // 0.
    if (strKnobType == QLatin1String("k-01"))
        return 99; // the controller views' minimum and maximum knobs
    if (strKnobType == QLatin1String("k-02") || strKnobType == QLatin1String("k-03"))
        return 64;
    return 0;
}

KVPedalInfo::ControlKind KVPedalInfo::controlKind(int iEffectType, const stParamData &param)
{
    // The checks run in order. The ENABLE address wins over any knobType, and the Other family's
    // VOLUME becomes a slider whatever its knob type. An empty knobType gives no control, and any
    // unlisted non-empty type is drawn as a knob.
    if (param.address == QLatin1String("ENABLE"))
        return ControlFootSwitch;
    if (iEffectType == EffectOther && param.address == QLatin1String("VOLUME"))
        return ControlVolumeSlider;
    if (param.knobType == QLatin1String("k-b1"))
        return ControlSwitch;
    if (param.knobType == QLatin1String("k-b3"))
        return ControlRedSwitch;
    if (param.knobType == QLatin1String("k-c1"))
        return ControlToggle;
    if (param.knobType == QLatin1String("k-b2"))
        return ControlEQSlider;
    if (param.knobType.isEmpty())
        return ControlNone;
    return ControlKnob;
}

bool KVPedalInfo::isNarrowPedal(int iEffectType, const QString &strModelAddress)
{
    // Wah models, and the Other family's VOLUME model, count as narrow.
    return iEffectType == EffectWah || (iEffectType == EffectOther && strModelAddress == QLatin1String("VOLUME"));
}

void KVPedalInfo::describeUnknownModel(stAmpPedalData &record)
{
    // The model's address stands in as its name and the thumbnail is cleared. Every parameter gets
    // a range starting at 0 and, except ENABLE and an amplifier's CABINET, a k-01 knob placed by
    // the layout below.
    record.unknownModel = true;
    record.displayName = record.address;
    record.thumb.clear();
    bool bAmp = false;
    int iControls = 0;
    // Any parameter addressed CABINET marks the record as an amplifier; ENABLE is never counted as
    // a control.
    for (const stParamData &param : record.params) {
        bAmp = bAmp || param.address == QLatin1String("CABINET");
        iControls += param.address == QLatin1String("ENABLE") ? 0 : 1;
    }
    if (bAmp) {
        record.effectType = EffectAmp;
        // CABINET was counted as a control but gets no knob, so it is taken back out.
        --iControls;
    }
    // A pedal face is 110 x 182: the name on top, the knobs in two columns (three when
    // there are many), the foot switch at the bottom. An amplifier face is 572 x 194 with
    // its knobs in one row on the lower panel.
    const int iColumns = iControls > 8 ? 3 : 2;
    // Worked example: 5 controls give 2 columns of 55 pixels with 28-pixel knobs, so knob 2 sits
    // at x 13, y 72. 9 controls give 3 columns of 36 pixels with 24-pixel knobs, so knob 4 sits at
    // x 42, y 68.
    const int iKnob = iColumns == 3 ? 24 : 28;
    int i = 0;
    for (stParamData &param : record.params) {
        param.minValue = 0;
        param.maxValue = unknownModelMaximum(param.value, 99);
        param.interval = 1;
        // ENABLE, and CABINET on an amplifier, keep their new range but lose their knob type, so
        // controlKind gives the foot switch or no control.
        if (param.address == QLatin1String("ENABLE") || (bAmp && param.address == QLatin1String("CABINET"))) {
            param.knobType.clear();
            continue;
        }
        param.knobType = QStringLiteral("k-01");
        if (bAmp) {
            // Knobs run left to right 66 pixels apart from x 28, so knob 7 spans x 490 to 534
            // within the 572-wide face.
            param.x = 28 + i * 66;
            param.y = 112;
            param.width = param.height = 44;
        } else {
            const int iColumnWidth = 110 / iColumns;
            param.x = (i % iColumns) * iColumnWidth + (iColumnWidth - iKnob) / 2;
            param.y = 30 + (i / iColumns) * (iKnob + 14);
            param.width = param.height = iKnob;
        }
        // i counts only placed knobs, so skipped ENABLE or CABINET entries leave no gap.
        ++i;
    }
    if (!bAmp) {
        // The 36 x 28 foot switch is centred on the 110-wide face (37 + 36 + 37) and ends at y
        // 174, within the 182 height. Amplifier records keep whatever switch fields they had.
        record.switchX = 37;
        record.switchY = 146;
        record.switchWidth = 36;
        record.switchHeight = 28;
        record.switchType = QStringLiteral("Normal");
    }
}
