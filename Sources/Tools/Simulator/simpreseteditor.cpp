/*
 * Checks and applies edits to a preset JSON object, using SimCatalogue to decide which models,
 * parameters, values and links exist. Each operation validates its input before writing, so a
 * false answer leaves the preset as it was. Chain edits build a new "fxc" object keyed "0" to n-1
 * together with a table giving each old slot's new number (-1 when the slot is gone), and
 * remapLinks then rewrites the controller links from that table. setValue handles a controller
 * path by passing it on to setControllers. normalizePreset starts from defaults and reuses
 * setValue, normalizeComponent and setControllers, so a whole preset passes the same checks as
 * single edits.
 */
#include "simpreseteditor.h"

#include "simcatalogue.h"

namespace {

// Inclusive upper bounds: "PRS LEVL" 0..99 in setValue, lfo1 SPEED 0..185 and WAVEFORM 0..2 in
// isValidRangeValue.
const int kMaxPresetLevel = 99;
const int kMaxLfoSpeed = 185;
const int kMaxLfoWaveform = 2;

// jsoncpp member names are std::string, and toStdString gives the QString as UTF-8.
std::string key(const QString &strText)
{
    return strText.toStdString();
}

// Chain members are keyed by decimal slot numbers such as "0" and "1", not held in an array.
std::string slotKey(int iSlot)
{
    return std::to_string(iSlot);
}

// Integer JSON values only: the unit keeps no text, real or boolean where it counts.
bool isInteger(const Json::Value &value)
{
    // isInt also rejects numbers outside the int range, so the asInt calls that follow in callers
    // stay within int.
    return value.isIntegral() && !value.isBool() && value.isInt();
}

bool slotOf(const Json::Value &preset, const QString &strSlot, int &iSlot)
{
    // The round trip through QString::number rejects forms toInt accepts: "02" parses to 2 but
    // QString::number(2) is "2". Only slots that exist in the chain pass.
    bool bOk = false;
    iSlot = strSlot.toInt(&bOk);
    return bOk && strSlot == QString::number(iSlot) && iSlot >= 0
           && iSlot < SimPresetEditor::slotCount(preset);
}

Json::Value defaultController(const QString &strController)
{
    // Every controller starts unlinked with each range member at 0, e.g. treadle becomes {"LNK":
    // "", "MIN": 0, "MAX": 0}.
    Json::Value controller(Json::objectValue);
    controller["LNK"] = "";
    for (const QString &strMember : SimPresetEditor::controllerRange(strController))
        controller[key(strMember)] = 0;
    return controller;
}

bool isValidRangeValue(const QString &strMember, const Json::Value &value)
{
    // Every member needs a non-negative integer; only SPEED and WAVEFORM have upper bounds, so MIN
    // and MAX take any non-negative int.
    if (!isInteger(value) || value.asInt() < 0)
        return false;
    if (strMember == QLatin1String("SPEED"))
        return value.asInt() <= kMaxLfoSpeed;
    if (strMember == QLatin1String("WAVEFORM"))
        return value.asInt() <= kMaxLfoWaveform;
    return true;
}

// Checks and applies the members of one controller onto target.
bool mergeController(const Json::Value &preset, const QString &strController,
                     const Json::Value &members, Json::Value &target, QString &strError)
{
    // Members are written into target one at a time, so a failure can leave target partly changed;
    // setControllers therefore passes a copy.
    if (!members.isObject()) {
        strError = QStringLiteral("controller %1 is not an object").arg(strController);
        return false;
    }
    const QStringList range = SimPresetEditor::controllerRange(strController);
    for (const std::string &member : members.getMemberNames()) {
        const QString strMember = QString::fromStdString(member);
        const Json::Value &value = members[member];
        // "" unlinks without further checks; any other link is checked against the preset's chain
        // as it stands.
        if (strMember == QLatin1String("LNK")) {
            if (!value.isString()
                || (!value.asString().empty()
                    && !SimPresetEditor::isValidLink(preset, QString::fromStdString(value.asString())))) {
                strError = QStringLiteral("invalid link for %1").arg(strController);
                return false;
            }
        } else if (!range.contains(strMember) || !isValidRangeValue(strMember, value)) {
            strError = QStringLiteral("invalid %1 of %2").arg(strMember, strController);
            return false;
        }
        target[member] = value;
    }
    return true;
}

} // namespace

const QStringList &SimPresetEditor::controllerNames()
{
    // The seven controllers that normalizePreset creates in every preset; changeComponent and
    // remapLinks visit them in this order.
    static const QStringList names = {QStringLiteral("ctrlA"),   QStringLiteral("ctrlB"),
                                      QStringLiteral("ctrlC"),   QStringLiteral("treadle"),
                                      QStringLiteral("altTreadle"), QStringLiteral("ctrlVSw"),
                                      QStringLiteral("lfo1")};
    return names;
}

QStringList SimPresetEditor::controllerRange(const QString &strController)
{
    // Any other name, known or not, gets an empty list and so carries only "LNK".
    if (strController == QLatin1String("treadle") || strController == QLatin1String("altTreadle"))
        return {QStringLiteral("MIN"), QStringLiteral("MAX")};
    if (strController == QLatin1String("lfo1"))
        return {QStringLiteral("MIN"), QStringLiteral("MAX"), QStringLiteral("SPEED"),
                QStringLiteral("WAVEFORM")};
    return {};
}

int SimPresetEditor::linkSlot(const QString &strLink)
{
    // "../../fxc/3/fx/TIME" splits into six parts and gives 3. "" splits into one part and gives
    // -1. Only the slot part is checked here; isValidLink checks what follows it.
    const QStringList parts = strLink.split(QLatin1Char('/'));
    if (parts.size() < 5 || parts.at(0) != QLatin1String("..") || parts.at(1) != QLatin1String("..")
        || parts.at(2) != QLatin1String("fxc"))
        return -1;
    bool bOk = false;
    const int iSlot = parts.at(3).toInt(&bOk);
    return bOk && iSlot >= 0 ? iSlot : -1;
}

QString SimPresetEditor::relink(const QString &strLink, int iSlot)
{
    // Only the fourth part changes: relink("../../fxc/3/ENABLE", 1) gives "../../fxc/1/ENABLE".
    // Strings with fewer than five parts come back unchanged.
    QStringList parts = strLink.split(QLatin1Char('/'));
    if (parts.size() < 5)
        return strLink;
    parts[3] = QString::number(iSlot);
    return parts.join(QLatin1Char('/'));
}

bool SimPresetEditor::isValidLink(const Json::Value &preset, const QString &strLink)
{
    // Two shapes pass: five parts ending in "ENABLE", or six parts "fx/P" where P is not "name",
    // the slot's component has P, and the catalogue calls P linkable for the model's effect type.
    const int iSlot = linkSlot(strLink);
    if (iSlot < 0 || iSlot >= slotCount(preset))
        return false;
    const QStringList parts = strLink.split(QLatin1Char('/'));
    const Json::Value &component = preset["fxc"][slotKey(iSlot)];
    if (parts.size() == 5)
        return parts.at(4) == QLatin1String("ENABLE");
    if (parts.size() != 6 || parts.at(4) != QLatin1String("fx") || parts.at(5) == QLatin1String("name"))
        return false;
    stAmpPedalData model;
    return component["fx"].isMember(key(parts.at(5)))
           && SimCatalogue::findModel(QString::fromStdString(component["fx"]["name"].asString()), model)
           && SimCatalogue::isLinkable(model.effectType, parts.at(5));
}

int SimPresetEditor::slotCount(const Json::Value &preset)
{
    // The member count matches the slot numbers only because every writer here builds fxc with the
    // keys 0 to n-1. A missing or non-object "fxc" counts as 0.
    const Json::Value &fxc = preset["fxc"];
    return fxc.isObject() ? int(fxc.size()) : 0;
}

Json::Value SimPresetEditor::value(const Json::Value &preset, const QString &strPath)
{
    const Json::Value *pValue = &preset;
    // An empty path returns the whole preset. Meeting a non-object or a missing member yields
    // null, e.g. "fxc/9/ENABLE" on a four-slot chain.
    for (const QString &strPart : strPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!pValue->isObject())
            return Json::Value();
        const QByteArray name = strPart.toUtf8();
        pValue = pValue->find(name.constData(), name.constData() + name.size());
        if (!pValue)
            return Json::Value();
    }
    return *pValue;
}

bool SimPresetEditor::setValue(Json::Value &preset, const QString &strPath, const Json::Value &newValue,
                               QString &strError)
{
    const QStringList parts = strPath.split(QLatin1Char('/'));
    // Set first so that every fall-through false below reports the path.
    strError = QStringLiteral("no such property: %1").arg(strPath);
    if (parts.size() == 1 && parts.at(0) == QLatin1String("name")) {
        // Length is counted in QString (UTF-16) units, at most kMaxNameLength.
        if (!newValue.isString() || QString::fromStdString(newValue.asString()).size() > kMaxNameLength) {
            strError = QStringLiteral("a name is text of at most %1 characters").arg(kMaxNameLength);
            return false;
        }
        preset["name"] = newValue;
        return true;
    }
    if (parts.size() == 1 && parts.at(0) == QLatin1String("PRS LEVL")) {
        if (!isInteger(newValue) || newValue.asInt() < 0 || newValue.asInt() > kMaxPresetLevel) {
            strError = QStringLiteral("invalid preset level");
            return false;
        }
        preset["PRS LEVL"] = newValue;
        return true;
    }
    int iSlot = -1;
    // Handles "fxc/N/ENABLE" (three parts) and "fxc/N/fx/P" (four parts) for an existing,
    // canonically written slot N.
    if (parts.size() >= 3 && parts.at(0) == QLatin1String("fxc") && slotOf(preset, parts.at(1), iSlot)) {
        Json::Value &component = preset["fxc"][slotKey(iSlot)];
        // The property must be one the catalogue knows and the component already has. ENABLE takes
        // 0 or 1; other slot properties take any non-negative int.
        if (parts.size() == 3 && SimCatalogue::isSlotProperty(parts.at(2))
            && component.isMember(key(parts.at(2)))) {
            const int iMaximum = parts.at(2) == QLatin1String("ENABLE") ? 1 : 0x7fffffff;
            if (!isInteger(newValue) || newValue.asInt() < 0 || newValue.asInt() > iMaximum) {
                strError = QStringLiteral("invalid value for %1").arg(strPath);
                return false;
            }
            component[key(parts.at(2))] = newValue;
            return true;
        }
        // "name" is excluded, so the model cannot change through setValue; the parameter must
        // already exist and the catalogue must accept the value for this model.
        if (parts.size() == 4 && parts.at(2) == QLatin1String("fx") && parts.at(3) != QLatin1String("name")
            && component["fx"].isMember(key(parts.at(3)))) {
            stAmpPedalData model;
            if (!isInteger(newValue)
                || !SimCatalogue::findModel(QString::fromStdString(component["fx"]["name"].asString()), model)
                || !SimCatalogue::isValidValue(model, parts.at(3), newValue.asInt())) {
                strError = QStringLiteral("invalid value for %1").arg(strPath);
                return false;
            }
            component["fx"][key(parts.at(3))] = newValue;
            return true;
        }
        return false;
    }
    // Reuses setControllers with a one-member object: "ctrls/treadle/MAX" = 40 becomes {"treadle":
    // {"MAX": 40}}, so the same checks apply.
    if (parts.size() == 3 && parts.at(0) == QLatin1String("ctrls")
        && controllerNames().contains(parts.at(1))) {
        Json::Value members(Json::objectValue);
        members[key(parts.at(2))] = newValue;
        Json::Value controllers(Json::objectValue);
        controllers[key(parts.at(1))] = members;
        return setControllers(preset, controllers, strError);
    }
    return false;
}

bool SimPresetEditor::insertComponent(Json::Value &preset, int iPosition, const Json::Value &component,
                                      QString &strError)
{
    const int iCount = slotCount(preset);
    Json::Value normalized;
    if (!normalizeComponent(component, normalized, strError))
        return false;
    // iPosition equal to the count appends the component at the end.
    if (iPosition < 0 || iPosition > iCount) {
        strError = QStringLiteral("no chain position %1").arg(iPosition);
        return false;
    }
    // A full chain and an effect family the chain already holds are both refused with the same
    // message.
    if (iCount >= kMaxSlots || hasFamilyElsewhere(preset, componentFamily(normalized), -1)) {
        strError = QStringLiteral("the chain already holds this family");
        return false;
    }
    Json::Value fxc(Json::objectValue);
    // Count 3, position 1: old slots 0, 1 and 2 map to 0, 2 and 3, and the new component takes
    // slot 1.
    QVector<int> newSlotOfOld(iCount);
    for (int iSlot = 0; iSlot < iCount; ++iSlot) {
        newSlotOfOld[iSlot] = iSlot < iPosition ? iSlot : iSlot + 1;
        fxc[slotKey(newSlotOfOld[iSlot])] = preset["fxc"][slotKey(iSlot)];
    }
    fxc[slotKey(iPosition)] = normalized;
    preset["fxc"] = fxc;
    remapLinks(preset, newSlotOfOld);
    return true;
}

bool SimPresetEditor::reorder(Json::Value &preset, const Json::Value &order, QString &strError)
{
    const int iCount = slotCount(preset);
    // Set first so that every false below reports this message.
    strError = QStringLiteral("the order is not a permutation of the chain's slots");
    if (!order.isArray() || int(order.size()) != iCount)
        return false;
    QVector<int> newSlotOfOld(iCount, -1);
    for (int iNew = 0; iNew < iCount; ++iNew) {
        const Json::Value &old = order[Json::ArrayIndex(iNew)];
        // The same size as the chain and no repeated old slot make order a permutation. [2,0,1]
        // sends old 2 to 0, old 0 to 1 and old 1 to 2, so a link to fxc/0 becomes fxc/1.
        if (!isInteger(old) || old.asInt() < 0 || old.asInt() >= iCount || newSlotOfOld[old.asInt()] >= 0)
            return false;
        newSlotOfOld[old.asInt()] = iNew;
    }
    Json::Value fxc(Json::objectValue);
    for (int iOld = 0; iOld < iCount; ++iOld)
        fxc[slotKey(newSlotOfOld[iOld])] = preset["fxc"][slotKey(iOld)];
    preset["fxc"] = fxc;
    remapLinks(preset, newSlotOfOld);
    return true;
}

bool SimPresetEditor::removeComponent(Json::Value &preset, int iSlot, QString &strError)
{
    const int iCount = slotCount(preset);
    if (iSlot < 0 || iSlot >= iCount) {
        strError = QStringLiteral("no slot %1").arg(iSlot);
        return false;
    }
    Json::Value fxc(Json::objectValue);
    QVector<int> newSlotOfOld(iCount);
    for (int iOld = 0; iOld < iCount; ++iOld) {
        // Removing slot 1 of 4 maps 0, 1, 2 and 3 to 0, -1, 1 and 2; the -1 makes remapLinks
        // unlink controllers that pointed at the removed slot.
        newSlotOfOld[iOld] = iOld < iSlot ? iOld : (iOld == iSlot ? -1 : iOld - 1);
        if (newSlotOfOld[iOld] >= 0)
            fxc[slotKey(newSlotOfOld[iOld])] = preset["fxc"][slotKey(iOld)];
    }
    preset["fxc"] = fxc;
    remapLinks(preset, newSlotOfOld);
    return true;
}

bool SimPresetEditor::changeComponent(Json::Value &preset, int iSlot, const Json::Value &component,
                                      QString &strError)
{
    if (iSlot < 0 || iSlot >= slotCount(preset)) {
        strError = QStringLiteral("no slot %1").arg(iSlot);
        return false;
    }
    Json::Value normalized;
    // With bDropInvalid, parameter values the new model cannot hold stay at its defaults instead
    // of failing the change.
    if (!normalizeComponent(component, normalized, strError, true))
        return false;
    // The slot itself is skipped, so another model of the same family may replace it.
    if (hasFamilyElsewhere(preset, componentFamily(normalized), iSlot)) {
        strError = QStringLiteral("the chain already holds this family");
        return false;
    }
    // Written before the link pass because isValidLink reads the new component.
    preset["fxc"][slotKey(iSlot)] = normalized;
    // Links into the slot survive only where the new model has the same parameter.
    Json::Value &controllers = preset["ctrls"];
    // Only links naming iSlot are checked again, against the new model; links into other slots
    // stay as they are.
    for (const QString &strController : controllerNames()) {
        Json::Value &link = controllers[key(strController)]["LNK"];
        const QString strLink = QString::fromStdString(link.asString());
        if (linkSlot(strLink) == iSlot && !isValidLink(preset, strLink))
            link = "";
    }
    return true;
}

bool SimPresetEditor::setControllers(Json::Value &preset, const Json::Value &controllers, QString &strError)
{
    // An empty object is refused as well.
    if (!controllers.isObject() || controllers.empty()) {
        strError = QStringLiteral("expected an object of controllers");
        return false;
    }
    // Merging into a copy means a failure partway leaves preset["ctrls"] unchanged.
    Json::Value merged = preset["ctrls"];
    for (const std::string &name : controllers.getMemberNames()) {
        const QString strController = QString::fromStdString(name);
        if (!controllerNames().contains(strController)) {
            strError = QStringLiteral("no controller %1").arg(strController);
            return false;
        }
        if (!mergeController(preset, strController, controllers[name], merged[name], strError))
            return false;
    }
    preset["ctrls"] = merged;
    return true;
}

bool SimPresetEditor::normalizeComponent(const Json::Value &component, Json::Value &normalized,
                                         QString &strError, bool bDropInvalid)
{
    // A non-object component yields a null fx and is reported as an unknown model.
    const Json::Value &fx = component.isObject() ? component["fx"] : Json::Value::nullSingleton();
    stAmpPedalData model;
    if (!fx.isObject() || !fx["name"].isString()
        || !SimCatalogue::findModel(QString::fromStdString(fx["name"].asString()), model)) {
        strError = QStringLiteral("unknown model");
        return false;
    }
    // Starting from the catalogue defaults drops any parameter the model lacks: such fx members
    // are skipped without error, even without bDropInvalid.
    normalized = SimCatalogue::defaultComponent(model);
    for (const std::string &member : fx.getMemberNames()) {
        if (member == "name" || !normalized["fx"].isMember(member))
            continue;
        const Json::Value &value = fx[member];
        if (isInteger(value) && SimCatalogue::isValidValue(model, QString::fromStdString(member), value.asInt())) {
            normalized["fx"][member] = value;
        } else if (!bDropInvalid) {
            strError = QStringLiteral("invalid value for %1").arg(QString::fromStdString(member));
            return false;
        }
    }
    // Slot-level members other than fx: ENABLE must be 0 or 1, "name" may be text, and any other
    // member must be an integer. They are not checked against the catalogue.
    for (const std::string &member : component.getMemberNames()) {
        if (member == "fx")
            continue;
        const Json::Value &value = component[member];
        const bool bEnable = member == "ENABLE";
        if (bEnable ? (isInteger(value) && (value.asInt() == 0 || value.asInt() == 1))
                    : (isInteger(value) || (member == "name" && value.isString()))) {
            normalized[member] = value;
        } else if (!bDropInvalid) {
            strError = QStringLiteral("invalid slot property %1").arg(QString::fromStdString(member));
            return false;
        }
    }
    return true;
}

bool SimPresetEditor::normalizePreset(const Json::Value &preset, Json::Value &normalized, QString &strError)
{
    if (!preset.isObject()) {
        strError = QStringLiteral("a preset is an object");
        return false;
    }
    // Defaults for whatever the input leaves out: empty name, level 50, FACTMODIFY 0 and an empty
    // chain.
    Json::Value result(Json::objectValue);
    result["name"] = "";
    result["PRS LEVL"] = 50;
    result["FACTMODIFY"] = 0;
    result["fxc"] = Json::Value(Json::objectValue);
    // Goes through setValue so these members get the same checks as a single write.
    for (const char *member : {"name", "PRS LEVL"}) {
        if (preset.isMember(member) && !setValue(result, QString::fromLatin1(member), preset[member], strError))
            return false;
    }
    if (preset.isMember("FACTMODIFY")) {
        if (!isInteger(preset["FACTMODIFY"])) {
            strError = QStringLiteral("invalid FACTMODIFY");
            return false;
        }
        result["FACTMODIFY"] = preset["FACTMODIFY"];
    }

    const Json::Value &fxc = preset["fxc"];
    if (!fxc.isNull()) {
        // An "fxc" that is present but not an object gets -1 and is refused as an invalid chain.
        const int iCount = fxc.isObject() ? int(fxc.size()) : -1;
        if (iCount < 0 || iCount > kMaxSlots) {
            strError = QStringLiteral("invalid chain");
            return false;
        }
        for (int iSlot = 0; iSlot < iCount; ++iSlot) {
            Json::Value component;
            // Each of 0 to count-1 must exist, so {"0", "2"} fails because "1" is missing.
            if (!fxc.isMember(slotKey(iSlot))) {
                strError = QStringLiteral("the chain's slots are not numbered 0 to %1").arg(iCount - 1);
                return false;
            }
            if (!normalizeComponent(fxc[slotKey(iSlot)], component, strError))
                return false;
            // Checked against the components already placed in result, so the second occurrence of
            // a family is the one reported.
            if (hasFamilyElsewhere(result, componentFamily(component), -1)) {
                strError = QStringLiteral("a family occurs twice in the chain");
                return false;
            }
            result["fxc"][slotKey(iSlot)] = component;
        }
    }

    // All seven controllers are reset before the given ones merge in, so given links are validated
    // against the normalised chain already in result.
    Json::Value &controllers = result["ctrls"];
    for (const QString &strController : controllerNames())
        controllers[key(strController)] = defaultController(strController);
    const Json::Value &given = preset["ctrls"];
    if (!given.isNull() && !setControllers(result, given, strError))
        return false;
    normalized = result;
    return true;
}

int SimPresetEditor::componentFamily(const Json::Value &component)
{
    stAmpPedalData model;
    // -1 when the model name is not in the catalogue.
    return SimCatalogue::findModel(QString::fromStdString(component["fx"]["name"].asString()), model)
               ? model.effectType
               : -1;
}

bool SimPresetEditor::hasFamilyElsewhere(const Json::Value &preset, int iEffectType, int iExceptSlot)
{
    const int iCount = slotCount(preset);
    for (int iSlot = 0; iSlot < iCount; ++iSlot) {
        // iExceptSlot -1 checks every slot.
        if (iSlot != iExceptSlot && componentFamily(preset["fxc"][slotKey(iSlot)]) == iEffectType)
            return true;
    }
    return false;
}

void SimPresetEditor::remapLinks(Json::Value &preset, const QVector<int> &newSlotOfOld)
{
    Json::Value &controllers = preset["ctrls"];
    for (const QString &strController : controllerNames()) {
        // Skips absent controllers so the operator[] below does not create them.
        if (!controllers.isMember(key(strController)))
            continue;
        Json::Value &link = controllers[key(strController)]["LNK"];
        const QString strLink = QString::fromStdString(link.asString());
        const int iOld = linkSlot(strLink);
        if (iOld < 0)
            continue;
        // A slot beyond the table or mapped to -1 leaves the controller unlinked ("").
        const int iNew = iOld < newSlotOfOld.size() ? newSlotOfOld.at(iOld) : -1;
        link = iNew < 0 ? std::string() : key(relink(strLink, iNew));
    }
}
