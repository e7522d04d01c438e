/*
 * Implements the unit's built-in message and control behaviour. handleMessage turns long command
 * words into short ones, answers property reads ("rp"), subtree reads ("rc"), writes under
 * "system/" ("sp") and subscription changes ("sbs") through SimUnit, and returns false for
 * anything it cannot serve so that SimUnit sends a nack. handleControl runs the text commands used
 * by tests, each of which writes an "ok …" or "error …" answer line. addProperties seeds the
 * property tree that a fresh unit starts with.
 */
#include "simsystemhandler.h"

#include "simlink.h"
#include "simunit.h"

#include <memory>

namespace {

// Requests may use the long command words as well.
QString shortCommand(const std::string &command)
{
    // Unknown words pass through unchanged, so short forms and unrecognized commands reach
    // handleMessage as sent.
    if (command == "reqProp")
        return QStringLiteral("rp");
    if (command == "reqComp")
        return QStringLiteral("rc");
    if (command == "setProp")
        return QStringLiteral("sp");
    if (command == "subscribe")
        return QStringLiteral("sbs");
    return QString::fromStdString(command);
}

// Builds [command, 0, request id]; SimUnit::reply later overwrites the 0.
Json::Value message(const char *pCommand, const Json::Value &request)
{
    Json::Value reply(Json::arrayValue);
    reply.append(pCommand);
    reply.append(0); // stamped by SimUnit::reply
    reply.append(request[1]);
    return reply;
}

} // namespace

void SimSystemHandler::addProperties(SimUnit &unit)
{
    unit.setProperty(QStringLiteral("STATE"), 0);
    unit.setProperty(QStringLiteral("VERSION"), 0x01020304u);
    // Not the editor's defaults (12 and 50), so a test can tell the unit's levels from them.
    unit.setProperty(QStringLiteral("system/USB REC"), 20);
    unit.setProperty(QStringLiteral("system/USB PBKQ"), 70);
    unit.setProperty(QStringLiteral("system/SYNC"), "");
    unit.setProperty(QStringLiteral("system/LAST PRES"), 0);
    unit.setProperty(QStringLiteral("system/PRESETDIRTY"), 0);
    unit.setProperty(QStringLiteral("system/MODE"), 0);
    unit.setProperty(QStringLiteral("system/FSWMODE"), 0);
}

bool SimSystemHandler::handleMessage(SimUnit &unit, const Json::Value &request)
{
    const QString command = shortCommand(request[0].asString());
    const QString path = request.size() > 2 && request[2].isString() ? QString::fromStdString(request[2].asString())
                                                                      : QString();
    if (command == QLatin1String("rp")) {
        // Returning false, rather than replying, lets SimUnit answer "nack" for an unknown path.
        if (!unit.hasProperty(path))
            return false;
        Json::Value reply = message("rpr", request);
        reply.append(unit.property(path));
        unit.reply(reply);
        return true;
    }
    if (command == QLatin1String("rc")) {
        // A path with no properties below it gives null, which again ends in a nack.
        const Json::Value component = unit.component(path);
        if (component.isNull())
            return false;
        Json::Value named(Json::objectValue);
        // The reply is keyed by the last path segment; for example, "rc" on "system" replies
        // {"system": {"USB REC": 20, …}}.
        named[path.section(QLatin1Char('/'), -1).toStdString()] = component;
        Json::Value reply = message("rcr", request);
        reply.append(named);
        unit.reply(reply);
        return true;
    }
    if (command == QLatin1String("sp")) {
        // "STATE" and "VERSION" belong to the firmware; only system settings are writable.
        if (request.size() < 4 || !path.startsWith(QLatin1String("system/")) || !unit.hasProperty(path))
            return false;
        // The value is stored as sent, whatever its JSON type, so "property" later shows exactly
        // what the host wrote.
        unit.setProperty(path, request[3]);
        unit.ack(request);
        return true;
    }
    if (command == QLatin1String("sbs")) {
        const Json::Value flag = request.size() > 3 ? request[3] : Json::Value();
        // Only the integers 0 and 1 are accepted; any other flag, or a missing one, is nacked.
        if (!flag.isIntegral() || (flag.asInt() != 0 && flag.asInt() != 1))
            return false;
        unit.setSubscribed(flag.asInt() == 1);
        unit.ack(request);
        return true;
    }
    return false;
}

bool SimSystemHandler::handleControl(SimUnit &unit, const QStringList &words, const QString &line,
                                     QString &answer)
{
    const QString command = words.value(0);
    bool bOk = false;
    if (command == QLatin1String("unplug")) {
        unit.unplug();
        answer = QStringLiteral("ok");
    } else if (command == QLatin1String("replug")) {
        unit.replug();
        // Replug is a no-op when the unit is already plugged, so this reports the current pty
        // path.
        answer = unit.isPlugged() ? QStringLiteral("ok %1").arg(unit.link()->slavePath())
                                  : QStringLiteral("error cannot open a pty");
    } else if (command == QLatin1String("state")) {
        // A missing or non-numeric argument makes bOk false and leaves the state unchanged.
        const int iState = words.value(1).toInt(&bOk);
        if (bOk)
            unit.setState(iState);
        answer = bOk ? QStringLiteral("ok") : QStringLiteral("error usage: state N");
    } else if (command == QLatin1String("version")) {
        const QString text = words.value(1);
        // A "0x" prefix is parsed as hex: "0x01020304" and "16909060" set the same version.
        const quint32 uVersion = text.startsWith(QLatin1String("0x")) ? text.mid(2).toUInt(&bOk, 16) : text.toUInt(&bOk);
        if (bOk)
            unit.setVersion(uVersion);
        answer = bOk ? QStringLiteral("ok") : QStringLiteral("error usage: version N");
    } else if (command == QLatin1String("notify")) {
        // Everything after the first blank is parsed as JSON, so the value may contain spaces.
        const std::string text = line.section(QLatin1Char(' '), 1).toStdString();
        Json::Value notification;
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // Requires an array of at least two elements, because notify stamps element 1 with the
        // message id.
        if (!reader->parse(text.data(), text.data() + text.size(), &notification, nullptr) || !notification.isArray()
            || notification.size() < 2) {
            answer = QStringLiteral("error usage: notify [\"np\", 0, PATH, VALUE]");
        } else if (!unit.isSubscribed()) {
            answer = QStringLiteral("error host not subscribed");
        } else {
            unit.notify(notification);
            answer = QStringLiteral("ok");
        }
    } else if (command == QLatin1String("fault")) {
        QString error;
        // Paths may hold blanks: the fault is the rest of the line.
        answer = unit.addFault(line.section(QLatin1Char(' '), 1), &error) ? QStringLiteral("ok")
                                                                          : QStringLiteral("error %1").arg(error);
    } else if (command == QLatin1String("property")) {
        // The stored value as compact JSON, so a test can tell 12 from "12".
        const QString path = line.section(QLatin1Char(' '), 1);
        if (!unit.hasProperty(path)) {
            answer = QStringLiteral("error no property %1").arg(path);
        } else {
            Json::StreamWriterBuilder builder;
            builder["indentation"] = "";
            answer = QStringLiteral("ok %1").arg(QString::fromStdString(Json::writeString(builder, unit.property(path))));
        }
    } else if (command == QLatin1String("received")) {
        // The wire log: the host's requests since the last "received", as one JSON array.
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        answer = QStringLiteral("ok %1").arg(QString::fromStdString(Json::writeString(builder, unit.takeReceived())));
    } else if (command == QLatin1String("violations")) {
        answer = QStringLiteral("ok %1").arg(unit.violationCount());
    } else {
        // Unknown words fall through so that SimUnit::control can report "error unknown command".
        return false;
    }
    return true;
}
