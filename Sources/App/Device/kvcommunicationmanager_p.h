/*
 * Inline helpers shared by the session's source files: user-facing texts, conversion between
 * jsoncpp values and Qt types, building the request arrays the session sends, reading replies, and
 * look-ups into the KVDeviceData model. Requests are arrays laid out as [word, 0, path] with an
 * optional payload as element 3, and message(), word() and componentOfReply() all assume that
 * layout. A null reply pointer stands for a request that got no answer, which failureReason()
 * reports as a time-out.
 */
#ifndef KVCOMMUNICATIONMANAGER_P_H
#define KVCOMMUNICATIONMANAGER_P_H

// What the session's source files share: the JSON helpers, the message texts and the
// model look-ups. Not part of the session's interface.

#include "kvcommunicationmanager.h"

#include <QVariant>

#include <climits>

namespace KVSession {

// User-facing texts; callers pass them to failLocked, storeFinished or showMessageBox, or build
// longer texts from them, as kLoadTextFailed plus a reason.
inline const QString kSubscribeFailed = QStringLiteral("Failed to load presets. Please reconnect the device.");
inline const QString kStoreDisconnected =
    QStringLiteral("Please make sure that the device is connected for storing the preset on the device.");
inline const QString kStoreNewFailed =
    QStringLiteral("Failed to store preset. Please connect the device to your computer and try again.");
inline const QString kStoreFactory =
    QStringLiteral("A factory preset is not stored in its own slot; store it as a new user preset.");
inline const QString kNoUnit = QStringLiteral("No unit is connected.");
inline const QString kStoreOffline =
    QStringLiteral("The preset is open offline: send it to the unit before storing it there.");
inline const QString kTransferRunning = QStringLiteral("A backup or restore is already running.");
inline const QString kNamesLoading = QStringLiteral("The user preset names are still being read.");
inline const QString kUnitPresetRefused = QStringLiteral("The unit sent a preset that cannot be read: ");
inline const QString kUnitGone = QStringLiteral("The unit was disconnected before it confirmed the request.");
inline const QString kLoadTextFailed = QStringLiteral(
    "Failed to load preset. Please connect the device or if the device is connected please select a valid preset.");

// Controllers in the order renumbering visits them.
inline const char *const kControllers[] = {"altTreadle", "treadle", "ctrlA", "ctrlB", "ctrlC", "ctrlVSw", "lfo1"};

// Converts to UTF-8 bytes for jsoncpp; QString::fromStdString is the reverse step used throughout.
inline std::string utf8(const QString &strText)
{
    return strText.toStdString();
}

// Gives a null QString for any non-string value, a missing member included, so callers need not
// check the type first.
inline QString text(const Json::Value &value)
{
    return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

// JSON to QVariant as every handler sees values: containers and null become invalid.
inline QVariant toVariant(const Json::Value &value)
{
    switch (value.type()) {
    case Json::stringValue:
        return QString::fromStdString(value.asString());
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        // An integer outside int's range becomes a double rather than being truncated; a double
        // holds integers exactly only up to 2^53.
        return value.isInt() ? QVariant(value.asInt()) : QVariant(static_cast<double>(value.asInt64()));
    case Json::uintValue:
        return value.isUInt() ? QVariant(value.asUInt()) : QVariant(static_cast<double>(value.asUInt64()));
    case Json::realValue:
        return value.asDouble();
    default:
        // Arrays, objects and null all land here and give an invalid QVariant.
        return {};
    }
}

// Accepts only a QVariant that already holds Int, or UInt no larger than INT_MAX; doubles, strings
// and bools are refused even when they hold a whole number, and iValue is left untouched on
// refusal.
inline bool intOf(const QVariant &value, int &iValue)
{
    if (value.type() == QVariant::Int) {
        iValue = value.toInt();
        return true;
    }
    if (value.type() == QVariant::UInt && value.toUInt() <= uint(INT_MAX)) {
        iValue = int(value.toUInt());
        return true;
    }
    return false;
}

// Checks the stored type only; a number that would convert to a string still gives false.
inline bool isString(const QVariant &value)
{
    return value.type() == QVariant::String;
}

// One line of JSON, as the message travels on the wire.
inline std::string compactJson(const Json::Value &value)
{
    // FastWriter ends its output with a newline; it is stripped so the text has no terminator.
    std::string strText = Json::FastWriter().write(value);
    if (!strText.empty() && strText.back() == '\n')
        strText.pop_back();
    return strText;
}

// The first element of a reply array, such as ack, nack, rpr or rcr; empty for a null pointer, a
// non-array, an empty array or a non-string first element.
inline QString word(const Json::Value *pReply)
{
    if (!pReply || !pReply->isArray() || pReply->empty())
        return {};
    return text((*pReply)[0]);
}

inline Json::Value message(const char *pWord, const QString &strPath)
{
    Json::Value m(Json::arrayValue);
    m.append(pWord);
    m.append(0);
    m.append(utf8(strPath));
    return m;
}

// The payload becomes element 3, which is where componentOfReply and onSendPresetReply look for
// it.
template <typename T>
inline Json::Value message(const char *pWord, const QString &strPath, const T &value)
{
    Json::Value m = message(pWord, strPath);
    m.append(value);
    return m;
}

// The single member's value of an "rcr" reply's element 3.
inline const Json::Value *componentOfReply(const Json::Value *pReply)
{
    // Needs at least four elements with a non-empty object at index 3; anything else gives null,
    // which callers treat as an unreadable reply.
    if (!pReply || pReply->size() <= 3 || !(*pReply)[3].isObject() || (*pReply)[3].empty())
        return nullptr;
    const Json::Value &object = (*pReply)[3];
    // Only the first of the member names is used. The pointer refers into *pReply and is valid
    // only while that reply lives.
    return &object[object.getMemberNames().front()];
}

// Why a request failed, for the user: the unit said no, or no answer came.
inline QString failureReason(const Json::Value *pReply)
{
    // Reply handlers get no value when a request timed out, so null means a time-out.
    if (!pReply)
        return QStringLiteral("The unit did not answer in time.");
    if (word(pReply) == QLatin1String("nack"))
        return QStringLiteral("The unit refused the request.");
    return QStringLiteral("The unit sent an unexpected answer.");
}

// The three parameter names that sit directly under a slot rather than under its fx object.
inline bool isSlotLevel(const QString &strName)
{
    return strName == QLatin1String("ENABLE") || strName == QLatin1String("eq.EQ")
        || strName == QLatin1String("vol.VOLUME");
}

// Example: slot path P with ENABLE gives P/ENABLE, while any other name such as GAIN gives
// P/fx/GAIN; buildPresetObject reads the /fx/ suffix back to sort parameters.
inline QString parameterPath(const QString &strSlotPath, const QString &strName)
{
    return isSlotLevel(strName) ? strSlotPath + QLatin1Char('/') + strName
                                : strSlotPath + QStringLiteral("/fx/") + strName;
}

// Call after slotPath or a parameter address changes, so each path matches them.
inline void setParameterPaths(stAmpPedalData &component)
{
    for (auto &param : component.params)
        param.path = parameterPath(component.slotPath, param.address);
}

// Progress of iCount items against the user bank, truncated toward zero; it reaches 100 only when
// iCount equals kUserBankSize.
inline int percentOf(int iCount)
{
    return int(double(iCount) / double(KVCommunicationManager::kUserBankSize) * 100.0);
}

// Pointers into a KVDeviceData for one controller's link and slot; both stay null for an unknown
// name.
struct ControllerRef
{
    QString *pLink = nullptr;
    int *pSlot = nullptr;
};

// Maps each name in kControllers to its fields, lfo1 to the lfo fields; the pointers live as long
// as data, and callers must check them for null.
inline ControllerRef controllerRef(KVDeviceData &data, const QString &strName)
{
    if (strName == QLatin1String("ctrlA"))
        return {&data.ctrlALink, &data.ctrlASlot};
    if (strName == QLatin1String("ctrlB"))
        return {&data.ctrlBLink, &data.ctrlBSlot};
    if (strName == QLatin1String("ctrlC"))
        return {&data.ctrlCLink, &data.ctrlCSlot};
    if (strName == QLatin1String("treadle"))
        return {&data.treadleLink, &data.treadleSlot};
    if (strName == QLatin1String("altTreadle"))
        return {&data.altTreadleLink, &data.altTreadleSlot};
    if (strName == QLatin1String("ctrlVSw"))
        return {&data.ctrlVSwLink, &data.ctrlVSwSlot};
    if (strName == QLatin1String("lfo1"))
        return {&data.lfoLink, &data.lfoSlot};
    return {};
}

// Recomputes every component's footswitch fields from the three switch links.
inline void refreshFootswitchFlags(KVDeviceData &data)
{
    // Example: a component whose slot equals both ctrlASlot and ctrlCSlot gets mask 1 | 4 = 5 and
    // footswitchAssigned 1; one matching none gets 0 and 0.
    for (auto &pComponent : data.components) {
        pComponent->footswitchMask = 0;
        if (pComponent->slot == data.ctrlASlot)
            pComponent->footswitchMask |= 1;
        if (pComponent->slot == data.ctrlBSlot)
            pComponent->footswitchMask |= 2;
        if (pComponent->slot == data.ctrlCSlot)
            pComponent->footswitchMask |= 4;
        pComponent->footswitchAssigned = pComponent->footswitchMask ? 1 : 0;
    }
}

// Returns iDefault when object is not an object, the member is missing, or its value fails isInt.
inline int intMember(const Json::Value &object, const char *pName, int iDefault)
{
    if (!object.isObject())
        return iDefault;
    const Json::Value &value = object[pName];
    return value.isInt() ? value.asInt() : iDefault;
}

// Linear search by address; -1 when no parameter has that name, which is also what a stored value
// of -1 returns.
inline int parameterValue(const stAmpPedalData &component, const QString &strName)
{
    for (const auto &param : component.params) {
        if (param.address == strName)
            return param.value;
    }
    return -1;
}

} // namespace KVSession

#endif // KVCOMMUNICATIONMANAGER_P_H
