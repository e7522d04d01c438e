/*
 * Talks to the unit one property at a time. ports lists serial ports without connecting; info, get
 * and set connect as a plain link and exchange single JSON array messages through
 * CtlContext::request. A message is [command, 0, path], and a read expects an "rpr" reply whose
 * element 3 is the value. set runs two local checks before it sends: the flash prefix before
 * connecting, and the catalogue range after connecting, because that check asks the unit which
 * model sits in the slot.
 */
#include "ctllinkcommands.h"

#include "ctlcataloguecommands.h"
#include "ctlcontext.h"
#include "kvcommunicationmanager.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

// info reads STATE with the shorter time-out; every other request waits five seconds.
constexpr float kStateTimeoutSeconds = 2.0f;
constexpr float kRequestTimeoutSeconds = 5.0f;

// A port counts as a unit only when its description equals one of these two strings exactly.
bool isUnitDescription(const QString &strDescription)
{
    return strDescription == QLatin1String("Vantric KV740") || strDescription == QLatin1String("Vantric KV USB Com Device");
}

Json::Value message(const char *pCommand, const QString &strPath)
{
    Json::Value request(Json::arrayValue);
    request.append(pCommand);
    request.append(0);
    request.append(strPath.toStdString());
    return request;
}

// The value of an "rpr" reply to ["rp", x, path], or an error line.
std::optional<Json::Value> readProperty(CtlContext &context, const QString &strPath, float fTimeoutSeconds,
                                        QString &strError)
{
    const Json::Value request = message("rp", strPath);
    const std::optional<Json::Value> reply = context.request(request, fTimeoutSeconds, &strError);
    if (!reply)
        return std::nullopt;
    // A reply that is not "rpr", or has fewer than four elements, is reported together with the
    // request in messageText form.
    if ((*reply)[0].asString() != "rpr" || reply->size() < 4) {
        strError = QStringLiteral("unexpected reply %1 to %2").arg(CtlContext::valueText(*reply), CtlContext::messageText(request));
        return std::nullopt;
    }
    return (*reply)[3];
}

// A value for "preset/fxc/N/fx/PARAM" must lie in the range the catalogue gives that
// parameter of the model now in slot N; other paths are not catalogue parameters.
// Empty when the value may go, else why not.
QString catalogueRefusal(CtlContext &context, const QString &strPath, const QString &strValue)
{
    // Only five-part paths of the form preset/fxc/N/fx/PARAM are checked, except the model's own
    // name field. "preset/fxc/2/fx/GAIN" gives slot "2" and parameter "GAIN".
    const QStringList parts = strPath.split(QLatin1Char('/'));
    if (parts.size() != 5 || parts.at(0) != QLatin1String("preset") || parts.at(1) != QLatin1String("fxc")
        || parts.at(3) != QLatin1String("fx") || parts.at(4) == QLatin1String("name"))
        return QString();
    QString strError;
    // The whole preset is read with an "rc" request. A failed request, a reply under four
    // elements, or a wrapper without exactly one member leaves each step below a null value, so
    // the check gives way to the unit.
    const std::optional<Json::Value> reply = context.request(message("rc", QStringLiteral("preset")), kRequestTimeoutSeconds, &strError);
    const Json::Value wrapper = reply && reply->size() > 3 ? (*reply)[3] : Json::Value();
    const Json::Value preset = wrapper.isObject() && wrapper.size() == 1 ? *wrapper.begin() : Json::Value();
    const Json::Value chain = preset.isObject() ? preset.get("fxc", Json::Value()) : Json::Value();
    const Json::Value slot = chain.isObject() ? chain.get(parts.at(2).toStdString(), Json::Value()) : Json::Value();
    const Json::Value fx = slot.isObject() ? slot.get("fx", Json::Value()) : Json::Value();
    const Json::Value name = fx.isObject() ? fx.get("name", Json::Value()) : Json::Value();
    // Nothing known about the slot: the unit has the last word.
    if (!name.isString() || !CtlCatalogueCommands::loadCatalogue(context))
        return QString();
    stAmpPedalData model;
    bool bIsAmp = false;
    // The slot's name is looked up as a catalogue address; a model the catalogue does not know is
    // left to the unit.
    if (!KVPedalInfo::instance()->findEffectByAddress(QString::fromStdString(name.asString()), model, bIsAmp))
        return QString();
    const auto param = std::find_if(model.params.cbegin(), model.params.cend(),
                                    [&](const stParamData &p) { return p.address == parts.at(4); });
    // A known model without this parameter is refused here, naming the model's address and the
    // slot.
    if (param == model.params.cend())
        return QStringLiteral("%1 in slot %2 has no parameter %3").arg(model.address, parts.at(2), CtlContext::escaped(parts.at(4)));
    // The maximum depends on the model's effect type and address as well as the parameter. The
    // value must parse as an integer from 0 to that maximum inclusive: with a maximum of 10, "10"
    // passes while "11" and "1.5" are refused.
    const int iMaximum = KVParameterDisplay::parameterMaximum(model.effectType, param->address, model.address);
    bool bInteger = false;
    const int iValue = strValue.toInt(&bInteger);
    if (bInteger && iValue >= 0 && iValue <= iMaximum)
        return QString();
    return QStringLiteral("%1 takes 0 to %2, not %3").arg(CtlContext::escaped(strPath)).arg(iMaximum).arg(CtlContext::escaped(strValue));
}

} // namespace

QList<CtlCommand> CtlLinkCommands::commands()
{
    return {
        {QStringLiteral("ports"), QString(), QStringLiteral("list serial ports and whether each is a KV740"), QString(),
         &ports},
        {QStringLiteral("info"), QString(), QStringLiteral("show the unit's state and firmware version"),
         QStringLiteral("State 0 is a unit ready to play; any other state means it waits for firmware."), &info},
        {QStringLiteral("get"), QStringLiteral("PATH"), QStringLiteral("read a property (\"system/USB REC\")"),
         QStringLiteral("Property names hold blanks: quote the path, or give it as several words."), &get},
        {QStringLiteral("set"), QStringLiteral("PATH VALUE [--force]"),
         QStringLiteral("write a property (an integer when VALUE is one)"),
         QStringLiteral("Paths below \"flash/\" drive the firmware update and are refused, and so is a value that\n"
                        "a parameter of the loaded preset's catalogue cannot take; --force sends them anyway."),
         &set},
    };
}

int CtlLinkCommands::ports(CtlContext &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.usageError();
    int iCount = 0;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        context.print(QStringLiteral("%1\t%2\t%3")
                          .arg(info.systemLocation(), CtlContext::escaped(info.description()),
                               isUnitDescription(info.description()) ? QStringLiteral("KV740") : QStringLiteral("-")));
        ++iCount;
    }
    // Paths given through KV740_PORT (or --port) are taken as units when they exist.
    const QStringList extra = QString::fromLocal8Bit(qgetenv("KV740_PORT")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &path : extra) {
        const bool bExists = QFileInfo::exists(path);
        context.print(QStringLiteral("%1\t%2\t%3")
                          .arg(CtlContext::escaped(path), QStringLiteral("Vantric KV740 (KV740_PORT)"),
                               bExists ? QStringLiteral("KV740") : QStringLiteral("missing")));
        ++iCount;
    }
    // Printed only when neither the system nor the variable gave a port.
    if (iCount == 0)
        context.print(QStringLiteral("no serial ports"));
    return 0;
}

int CtlLinkCommands::info(CtlContext &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.usageError();
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    QString error;
    const std::optional<Json::Value> state = readProperty(context, QStringLiteral("STATE"), kStateTimeoutSeconds, error);
    if (!state)
        return context.fail(error);
    const std::optional<Json::Value> version = readProperty(context, QStringLiteral("VERSION"), kRequestTimeoutSeconds, error);
    if (!version)
        return context.fail(error);
    // Both values must be integers: the state is printed as it is, and the version goes through
    // the firmware formatter.
    if (!state->isIntegral() || !version->isIntegral())
        return context.fail(QStringLiteral("the unit sent a state or version that is not an integer"));
    context.print(QStringLiteral("state: %1").arg(state->asInt64()));
    context.print(QStringLiteral("firmware: %1").arg(KVCommunicationManager::formatFirmwareVersion(version->asInt64())));
    return 0;
}

int CtlLinkCommands::get(CtlContext &context, const QStringList &args)
{
    // Property names hold blanks; an unquoted path arrives as several words.
    if (args.isEmpty())
        return context.usageError();
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    QString error;
    // The words are joined with single blanks, so an unquoted system/USB REC becomes one path
    // again.
    const std::optional<Json::Value> value = readProperty(context, args.join(QLatin1Char(' ')), kRequestTimeoutSeconds, error);
    if (!value)
        return context.fail(error);
    context.print(CtlContext::escaped(CtlContext::valueText(*value)));
    return 0;
}

int CtlLinkCommands::set(CtlContext &context, const QStringList &arguments)
{
    QStringList args = arguments;
    const bool bForce = args.removeAll(QStringLiteral("--force")) > 0;
    if (args.size() < 2)
        return context.usageError();
    // All words but the last form the path, and the last word is the value: "set system/USB REC 1"
    // gives path "system/USB REC" and text "1".
    const QString path = args.mid(0, args.size() - 1).join(QLatin1Char(' '));
    const QString text = args.last();
    bool bInteger = false;
    const int iValue = text.toInt(&bInteger);
    // The flash check runs before connectUnit, so a refusal never waits for a unit.
    if (!bForce && path.startsWith(QLatin1String("flash/")))
        return context.fail(QStringLiteral("%1 drives the firmware update; use \"kv740ctl flash\", or add --force")
                                .arg(CtlContext::escaped(path)));
    if (!context.connectUnit())
        return CtlContext::ExitFailure;
    // --force skips the catalogue check as well as the flash check.
    const QString strRefusal = bForce ? QString() : catalogueRefusal(context, path, text);
    if (!strRefusal.isEmpty())
        return context.fail(strRefusal + QStringLiteral("; add --force to send it anyway"));
    Json::Value request = message("sp", path);
    // The value goes out as an integer when toInt parses it, and as a string otherwise.
    request.append(bInteger ? Json::Value(iValue) : Json::Value(text.toStdString()));
    QString error;
    const std::optional<Json::Value> reply = context.request(request, kRequestTimeoutSeconds, &error);
    if (!reply)
        return context.fail(error);
    // Any reply other than "ack" is printed together with the request that drew it.
    if ((*reply)[0].asString() != "ack")
        return context.fail(QStringLiteral("unexpected reply %1 to %2").arg(CtlContext::valueText(*reply), CtlContext::messageText(request)));
    context.print(QStringLiteral("ok"));
    return 0;
}
