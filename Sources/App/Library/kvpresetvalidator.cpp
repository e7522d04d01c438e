/*
 * Checks that a JSON value has the member types the session reads, and parses text into such a
 * value. check walks the preset from the top: "name", the two optional integers, the "fxc" chain
 * slot by slot through checkSlot, then the optional "ctrls" through checkController. The first
 * failure stops the walk and leaves one reason naming the member path, such as member
 * "fxc/3/fx/name". parse runs jsoncpp's reader, then check, and only then writes the caller's
 * value. Every helper reports through fail(), which writes the reason only when a pointer was
 * given.
 */
#include "kvpresetvalidator.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

// Wraps a slash-separated path for the reason text, e.g. "fxc/3" gives member "fxc/3".
QString quoted(const QString &strPath)
{
    return QStringLiteral("member \"%1\"").arg(strPath);
}

// Builds a child path, e.g. "fxc" and "3" give "fxc/3"; the member name is read as UTF-8.
QString memberPath(const QString &strParent, const std::string &member)
{
    return strParent + QLatin1Char('/') + QString::fromStdString(member);
}

// Always returns false, so callers can write "return fail(...)" or "check || fail(...)"; with a
// null pstrReason the text is dropped.
bool fail(QString *pstrReason, const QString &strReason)
{
    if (pstrReason)
        *pstrReason = strReason;
    return false;
}

// Every member the session turns into an int is read only after isInt(); one that is
// not is refused here so it can never be sent back as if it were a value.
bool checkInteger(const Json::Value &value, const QString &strPath, QString *pstrReason)
{
    // jsoncpp's isInt also accepts a real with no fraction such as 2.0, and refuses 1.5, booleans
    // and integers beyond int's range such as 3000000000.
    return value.isInt() || fail(pstrReason, quoted(strPath) + QStringLiteral(" is not an integer"));
}

bool checkString(const Json::Value &value, const QString &strPath, QString *pstrReason)
{
    return value.isString() || fail(pstrReason, quoted(strPath) + QStringLiteral(" is not text"));
}

bool checkObject(const Json::Value &value, const QString &strPath, QString *pstrReason)
{
    return value.isObject() || fail(pstrReason, quoted(strPath) + QStringLiteral(" is not an object"));
}

// Only canonical slot names pass, so each slot has one spelling: empty names, three or more
// characters and a leading zero such as "07" are refused, while "0" itself passes.
bool isSlotName(const std::string &member)
{
    if (member.empty() || member.size() > 2 || (member.size() > 1 && member[0] == '0'))
        return false;
    // A sign or a space fails here, e.g. "+1" or " 1".
    for (char c : member) {
        if (c < '0' || c > '9')
            return false;
    }
    // At most two ASCII digits reach stoi, so it reads 0 to 99 and cannot throw or overflow.
    return std::stoi(member) <= KVPresetValidator::kMaxSlot;
}

// A slot must be an object with an object "fx", and that "fx" must hold a text "name"; its other
// members must be integers. Slot members other than "fx" must also be integers, except a text
// "name".
bool checkSlot(const Json::Value &slot, const QString &strPath, QString *pstrReason)
{
    if (!checkObject(slot, strPath, pstrReason))
        return false;
    const QString strFxPath = strPath + QStringLiteral("/fx");
    // find with a begin/end pair returns null for an absent key, which tells a missing member
    // apart from one that is present; "fx" + 2 points just past the literal's two characters.
    const Json::Value *pFx = slot.find("fx", "fx" + 2);
    if (!pFx)
        return fail(pstrReason, quoted(strFxPath) + QStringLiteral(" is missing"));
    if (!checkObject(*pFx, strFxPath, pstrReason))
        return false;
    // "name" is required before the loop, so an "fx" with only integer members is refused as
    // missing a model.
    const Json::Value *pModel = pFx->find("name", "name" + 4);
    if (!pModel)
        return fail(pstrReason, quoted(strFxPath + QStringLiteral("/name")) + QStringLiteral(" is missing"));
    for (const std::string &member : pFx->getMemberNames()) {
        const Json::Value &value = (*pFx)[member];
        const QString strMemberPath = memberPath(strFxPath, member);
        // "name" must be text; any other member, e.g. "TIME", must be an integer.
        if (!(member == "name" ? checkString(value, strMemberPath, pstrReason)
                               : checkInteger(value, strMemberPath, pstrReason)))
            return false;
    }
    // Second pass over the slot itself; "fx" was checked above.
    for (const std::string &member : slot.getMemberNames()) {
        if (member == "fx")
            continue;
        const Json::Value &value = slot[member];
        const QString strMemberPath = memberPath(strPath, member);
        if (!(member == "name" ? checkString(value, strMemberPath, pstrReason)
                               : checkInteger(value, strMemberPath, pstrReason)))
            return false;
    }
    return true;
}

// "LNK" and the four numeric members are each optional; members not named here are accepted with
// any type.
bool checkController(const Json::Value &controller, const QString &strPath, QString *pstrReason)
{
    if (!checkObject(controller, strPath, pstrReason))
        return false;
    if (const Json::Value *pLink = controller.find("LNK", "LNK" + 3)) {
        if (!checkString(*pLink, strPath + QStringLiteral("/LNK"), pstrReason))
            return false;
    }
    // strlen gives each literal's end for find; an absent member is skipped, and a present one
    // must be an integer.
    for (const char *pName : {"MIN", "MAX", "SPEED", "WAVEFORM"}) {
        const Json::Value *pValue = controller.find(pName, pName + strlen(pName));
        if (pValue && !checkInteger(*pValue, strPath + QLatin1Char('/') + QLatin1String(pName), pstrReason))
            return false;
    }
    return true;
}

} // namespace

// The order of the checks decides which fault is reported when there are several. For example, a
// preset with "name": 5 and no "fxc" reports member "name" is not text.
bool KVPresetValidator::check(const Json::Value &preset, QString *pstrReason)
{
    if (!preset.isObject())
        return fail(pstrReason, QStringLiteral("the preset is not an object"));

    const Json::Value *pName = preset.find("name", "name" + 4);
    if (!pName)
        return fail(pstrReason, quoted(QStringLiteral("name")) + QStringLiteral(" is missing"));
    if (!checkString(*pName, QStringLiteral("name"), pstrReason))
        return false;
    for (const char *pMember : {"PRS LEVL", "FACTMODIFY"}) {
        const Json::Value *pValue = preset.find(pMember, pMember + strlen(pMember));
        if (pValue && !checkInteger(*pValue, QLatin1String(pMember), pstrReason))
            return false;
    }

    // "fxc" is required but may be empty: an object with no slots passes.
    const Json::Value *pChain = preset.find("fxc", "fxc" + 3);
    if (!pChain)
        return fail(pstrReason, quoted(QStringLiteral("fxc")) + QStringLiteral(" is missing"));
    if (!checkObject(*pChain, QStringLiteral("fxc"), pstrReason))
        return false;
    // jsoncpp keeps object members in sorted key order, so "10" is checked before "2", and the
    // first bad slot in that order is the one reported.
    for (const std::string &member : pChain->getMemberNames()) {
        const QString strPath = memberPath(QStringLiteral("fxc"), member);
        // e.g. "100" or "07" gives: member "fxc/07" is not a slot number from 0 to 99.
        if (!isSlotName(member))
            return fail(pstrReason, quoted(strPath) + QStringLiteral(" is not a slot number from 0 to %1")
                                                          .arg(kMaxSlot));
        if (!checkSlot((*pChain)[member], strPath, pstrReason))
            return false;
    }

    // When present, it must be an object of controller objects; the controller names themselves
    // are not checked.
    if (const Json::Value *pControllers = preset.find("ctrls", "ctrls" + 5)) {
        if (!checkObject(*pControllers, QStringLiteral("ctrls"), pstrReason))
            return false;
        for (const std::string &member : pControllers->getMemberNames()) {
            if (!checkController((*pControllers)[member], memberPath(QStringLiteral("ctrls"), member), pstrReason))
                return false;
        }
    }
    return true;
}

bool KVPresetValidator::parse(const std::string &strText, Json::Value &preset, QString *pstrReason)
{
    // Comments in the text are allowed but not kept. failIfExtra makes anything after the first
    // value a failure, e.g. "{} {}".
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    bool bParsed = false;
    // The reader can throw, for example when nesting passes its stack limit; the exception text
    // then becomes the reason and parse itself does not throw.
    try {
        bParsed = reader->parse(strText.data(), strText.data() + strText.size(), &value, &errors);
    } catch (const std::exception &error) {
        errors = error.what();
    }
    if (!bParsed) {
        // The reader's own text ("* Line 3, Column 7\n  Syntax error: ...") on one line.
        return fail(pstrReason, QStringLiteral("the text is not JSON (%1)")
                                    .arg(QString::fromStdString(errors).simplified().remove(QStringLiteral("* "))));
    }
    // Parsing goes into a local value, so the caller's preset is replaced only after both parsing
    // and check succeed.
    if (!check(value, pstrReason))
        return false;
    preset = value;
    return true;
}
