#include "ctllinkcommands.h"

#include "ctlcontext.h"
#include "kvcommunicationmanager.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

constexpr float kStateTimeoutSeconds = 2.0f;
constexpr float kRequestTimeoutSeconds = 5.0f;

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
    if ((*reply)[0].asString() != "rpr" || reply->size() < 4) {
        strError = QStringLiteral("unexpected reply %1 to %2").arg(CtlContext::valueText(*reply), CtlContext::messageText(request));
        return std::nullopt;
    }
    return (*reply)[3];
}

} // namespace

QList<CtlCommand> CtlLinkCommands::commands()
{
    return {
        {QStringLiteral("ports"), QString(), QStringLiteral("list serial ports and whether each is a KV740"), false, &ports},
        {QStringLiteral("info"), QString(), QStringLiteral("show the unit's state and firmware version"), true, &info},
        {QStringLiteral("get"), QStringLiteral("PATH"), QStringLiteral("read a property (\"system/USB REC\")"), true, &get},
        {QStringLiteral("set"), QStringLiteral("PATH VALUE"), QStringLiteral("write a property (an integer when VALUE is one)"), true, &set},
    };
}

int CtlLinkCommands::ports(CtlContext &context, const QStringList &args)
{
    Q_UNUSED(args);
    int iCount = 0;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        context.print(QStringLiteral("%1\t%2\t%3")
                          .arg(info.systemLocation(), info.description(),
                               isUnitDescription(info.description()) ? QStringLiteral("KV740") : QStringLiteral("-")));
        ++iCount;
    }
    // Paths given through KV740_PORT (or --port) are taken as units when they exist.
    const QStringList extra = QString::fromLocal8Bit(qgetenv("KV740_PORT")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &path : extra) {
        const bool bExists = QFileInfo::exists(path);
        context.print(QStringLiteral("%1\t%2\t%3")
                          .arg(path, QStringLiteral("Vantric KV740 (KV740_PORT)"),
                               bExists ? QStringLiteral("KV740") : QStringLiteral("missing")));
        ++iCount;
    }
    if (iCount == 0)
        context.print(QStringLiteral("no serial ports"));
    return 0;
}

int CtlLinkCommands::info(CtlContext &context, const QStringList &args)
{
    Q_UNUSED(args);
    QString error;
    const std::optional<Json::Value> state = readProperty(context, QStringLiteral("STATE"), kStateTimeoutSeconds, error);
    if (!state)
        return context.fail(error);
    const std::optional<Json::Value> version = readProperty(context, QStringLiteral("VERSION"), kRequestTimeoutSeconds, error);
    if (!version)
        return context.fail(error);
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
        return context.fail(QStringLiteral("usage: get PATH"));
    QString error;
    const std::optional<Json::Value> value = readProperty(context, args.join(QLatin1Char(' ')), kRequestTimeoutSeconds, error);
    if (!value)
        return context.fail(error);
    context.print(CtlContext::valueText(*value));
    return 0;
}

int CtlLinkCommands::set(CtlContext &context, const QStringList &args)
{
    if (args.size() < 2)
        return context.fail(QStringLiteral("usage: set PATH VALUE"));
    const QString path = args.mid(0, args.size() - 1).join(QLatin1Char(' '));
    const QString text = args.last();
    bool bInteger = false;
    const int iValue = text.toInt(&bInteger);
    Json::Value request = message("sp", path);
    request.append(bInteger ? Json::Value(iValue) : Json::Value(text.toStdString()));
    QString error;
    const std::optional<Json::Value> reply = context.request(request, kRequestTimeoutSeconds, &error);
    if (!reply)
        return context.fail(error);
    if ((*reply)[0].asString() != "ack")
        return context.fail(QStringLiteral("unexpected reply %1 to %2").arg(CtlContext::valueText(*reply), CtlContext::messageText(request)));
    context.print(QStringLiteral("ok"));
    return 0;
}
