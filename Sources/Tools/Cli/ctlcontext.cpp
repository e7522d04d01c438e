/*
 * Holds what every command shares: parsing of global options, a device connection made on first
 * use, blocking request and reply over the serial link, and console output. connectUnit starts the
 * connection and runs the event loop through waitFor until the unit is detected, the hand-shake
 * ends and the loaded preset arrives. request sends one message and waits for onReply, which runs
 * on the serial thread and hands the reply over through a PendingCall under its mutex. Result
 * lines go to stdout; errors, usage lines and the progress bar go to stderr. The escaping and text
 * helpers keep device strings and JSON messages printable on one line.
 */
#include "ctlcontext.h"

#include "ctlcommand.h"
#include "kvcommunicationmanager.h"
#include "kvportaccess.h"
#include "messagechannel.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>

#include <cstdio>
#include <unistd.h>

// One request waiting for its reply. The callback fills it on the serial thread.
struct CtlContext::PendingCall
{
    // The serial thread writes these fields and the main thread polls them, so both sides lock.
    QMutex mutex; ///< guards reply and done
    std::unique_ptr<Json::Value> reply;
    bool done = false;
};

namespace {

// The link's trace lines are for the log, not for the console of a command.
void dropTraceLines(QtMsgType type, const QMessageLogContext &, const QString &strMessage)
{
    // Installed only without --verbose: debug and info lines are dropped, and warnings and worse
    // are written to stderr unchanged.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    fprintf(stderr, "%s\n", strMessage.toLocal8Bit().constData());
}

} // namespace

// The progress bar is drawn only when stderr is a terminal.
CtlContext::CtlContext(QObject *parent) : QObject(parent), m_bProgressShown(isatty(fileno(stderr)) != 0)
{
}

CtlContext::~CtlContext()
{
    shutdown();
}

bool CtlContext::parseGlobalOptions(QStringList &args, QString *pError)
{
    // removeAll removes every "--verbose" in the list, even one after the command word.
    if (!args.removeAll(QStringLiteral("--verbose"))) {
        // Not even formatted: the link writes several per pass of its loop.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        qInstallMessageHandler(dropTraceLines);
    }
    bool bPortGiven = false;
    // i moves on only past an option that stays; erasing one leaves i on the argument that
    // followed it.
    for (int i = 0; i < args.size();) {
        const QString arg = args.at(i);
        // Options after the command word are the command's own.
        if (!arg.startsWith(QLatin1String("--")))
            break;
        if (arg == QLatin1String("--port") || arg.startsWith(QLatin1String("--port="))) {
            const bool bSeparate = arg == QLatin1String("--port");
            if (bPortGiven) {
                *pError = QStringLiteral("--port given twice");
                return false;
            }
            // "--port=PATH" drops the 7 characters of "--port="; a bare "--port" takes the next
            // argument, and args.value gives an empty string when there is none, which is reported
            // as an error. pError must be non-null, since it is written without a check.
            const QString strPath = bSeparate ? args.value(i + 1) : arg.mid(7);
            if (strPath.isEmpty()) {
                *pError = QStringLiteral("--port needs a PATH");
                return false;
            }
            bPortGiven = true;
            m_strPortPath = strPath;
            // Removes one or two entries, so the command word and its arguments are left without
            // the option.
            args.erase(args.begin() + i, args.begin() + i + (bSeparate ? 2 : 1));
            // The serial thread lists the paths in KV740_PORT as units.
            qputenv("KV740_PORT", m_strPortPath.toLocal8Bit());
            continue;
        }
        // Any other "--" option stays in place and is skipped.
        ++i;
    }
    return true;
}

KVDeviceConnection &CtlContext::connection()
{
    // Made on first use: commands without a unit never start the session.
    if (!m_pConnection)
        m_pConnection = std::make_unique<KVDeviceConnection>();
    return *m_pConnection;
}

bool CtlContext::connectUnit(KVDeviceConnection::Mode eMode)
{
    KVDeviceConnection &unit = connection();
    // A second call returns the earlier outcome without trying again.
    if (unit.isStarted())
        return m_bConnected;
    unit.setMode(eMode);
    QString strFailure;
    bool bReady = false;
    bool bLoaded = false;
    QObject guard; // ends the connections to the locals below
    // These two use this as context, so they keep m_bConnected up to date after the call returns;
    // the other connections end with guard.
    connect(&unit, &KVDeviceConnection::deviceDetected, this, [this] { m_bConnected = true; });
    connect(&unit, &KVDeviceConnection::deviceRemoved, this, [this] { m_bConnected = false; });
    connect(&unit, &KVDeviceConnection::ready, &guard, [&bReady] { bReady = true; });
    connect(&unit, &KVDeviceConnection::firmwareUpdateRequired, &guard, [&strFailure] {
        // This overwrites any reason already set, while failed fills only an empty one, so the
        // firmware message wins whatever order the signals come in.
        strFailure = QStringLiteral("the unit needs new firmware; install it with \"kv740ctl update-firmware\" "
                                    "or \"kv740ctl flash FILE\"");
    });
    connect(&unit, &KVDeviceConnection::failed, &guard, [&strFailure](QString strReason) {
        if (strFailure.isEmpty())
            strFailure = plainReason(strReason);
    });
    connect(KVCommunicationManager::instance(), qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI),
            &guard, [&bLoaded] { bLoaded = true; });
    // Why the unit's port could not be opened, when it exists; a busy port may still
    // come free while we wait, a forbidden one will not.
    int iPortCause = KVPortAccess::NoProblem;
    QString strPortProblem;
    connect(&unit, &KVDeviceConnection::portUnavailable, &guard,
            [&iPortCause, &strPortProblem](int iCause, QString, QString strDetail) {
                iPortCause = iCause;
                strPortProblem = strDetail;
            });
    unit.start();
    // The first wait ends on detection, or on a refused permission, which will not change. A busy
    // port keeps the wait going until kNoUnitTimeoutMs. The failure shows the port problem when
    // one was reported.
    if (!waitFor([&] { return m_bConnected || iPortCause == KVPortAccess::PermissionDenied; }, kNoUnitTimeoutMs)
        || !m_bConnected) {
        fail(strPortProblem.isEmpty() ? QStringLiteral("no KV740 unit found") : strPortProblem);
        return false;
    }
    // LinkOnly needs only the link, not the hand-shake or the preset.
    if (eMode == KVDeviceConnection::LinkOnly)
        return true;
    // Library mode gets the longer transfer time-out for its hand-shake.
    const int iTimeoutMs = eMode == KVDeviceConnection::Library ? kTransferTimeoutMs : kHandshakeTimeoutMs;
    if (!waitFor([&] { return bReady || !strFailure.isEmpty() || !m_bConnected; }, iTimeoutMs)) {
        fail(QStringLiteral("the unit did not finish the hand-shake"));
        return false;
    }
    // A failure reason or a lost unit ends the attempt even though the wait itself ended in time.
    if (!strFailure.isEmpty() || !m_bConnected) {
        fail(strFailure.isEmpty() ? QStringLiteral("the unit left the port") : strFailure);
        return false;
    }
    // The refreshUI signal is taken as the arrival of the unit's loaded preset.
    if (!waitFor([&] { return bLoaded || !m_bConnected; }, kHandshakeTimeoutMs) || !m_bConnected) {
        fail(QStringLiteral("the unit did not send its loaded preset"));
        return false;
    }
    return true;
}

void CtlContext::shutdown()
{
    if (!m_pConnection)
        return;
    m_pConnection->shutdown();
    m_bConnected = false;
    // With the serial thread gone no callback can run any more.
    m_abandoned.clear();
}

void CtlContext::onReply(std::unique_ptr<Json::Value> reply, void *pContext)
{
    // pContext is a PendingCall that request keeps alive, either until its wait ends or afterwards
    // in m_abandoned.
    auto *pCall = static_cast<PendingCall *>(pContext);
    {
        QMutexLocker locker(&pCall->mutex);
        pCall->reply = std::move(reply);
        pCall->done = true;
    }
    // Wake the main thread's event loop at once instead of at its next heartbeat.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

std::optional<Json::Value> CtlContext::request(Json::Value message, float fTimeoutSeconds, QString *pError)
{
    const auto setError = [pError](const QString &strError) {
        if (pError)
            *pError = strError;
    };
    // Both this context's own flag and the connection's device check must hold.
    if (!m_bConnected || !KVDeviceConnection::isDeviceConnected()) {
        setError(QStringLiteral("no KV740 unit connected"));
        return std::nullopt;
    }
    auto call = std::make_shared<PendingCall>();
    if (connection().mode() == KVDeviceConnection::LinkOnly) {
        // No session runs: the channel is ours alone.
        MessageChannel::instance()->sendRequest(message, call.get(), &CtlContext::onReply, fTimeoutSeconds);
    } else {
        // In line with what the session sends, one request in flight.
        KVCommunicationManager::instance()->request(message, fTimeoutSeconds, [call](std::unique_ptr<Json::Value> reply) {
            CtlContext::onReply(std::move(reply), call.get());
        });
    }
    // The channel always calls back, with null on its time-out; the margin only guards
    // against a serial thread that stopped.
    const bool bDone = waitFor(
        [&call] {
            QMutexLocker locker(&call->mutex);
            return call->done;
        },
        int(fTimeoutSeconds * 1000) + 5000);
    if (!bDone) {
        // The callback may still come later, so the call is kept alive instead of being freed
        // under it.
        m_abandoned.push_back(call);
        setError(QStringLiteral("no answer from the unit to %1").arg(messageText(message)));
        return std::nullopt;
    }
    QMutexLocker locker(&call->mutex);
    // A null reply is the channel's own time-out.
    if (!call->reply) {
        setError(QStringLiteral("no answer from the unit to %1 (time-out)").arg(messageText(message)));
        return std::nullopt;
    }
    // A reply whose element 0 is the string "nack" is a refusal; its text goes into the error.
    if ((*call->reply)[0].isString() && (*call->reply)[0].asString() == "nack") {
        setError(QStringLiteral("the unit refused %1: it answered %2").arg(messageText(message), answerText(*call->reply)));
        return std::nullopt;
    }
    return *call->reply;
}

bool CtlContext::waitFor(const std::function<bool()> &predicate, int iTimeoutMs)
{
    return KVDeviceConnection::runEventsUntil(predicate, iTimeoutMs);
}

void CtlContext::print(const QString &strLine)
{
    fprintf(stdout, "%s\n", strLine.toLocal8Bit().constData());
    fflush(stdout);
}

void CtlContext::progress(int iPercent)
{
    // A log file or a pipe gets the result lines only.
    if (!m_bProgressShown)
        return;
    // Values are clamped to 0..100, and a repeated percentage draws nothing. The \r rewrites the
    // same line: 37 gives "[###       ] 37%".
    iPercent = qBound(0, iPercent, 100);
    if (iPercent == m_iLastProgress)
        return;
    m_iLastProgress = iPercent;
    const int iFilled = iPercent / 10;
    fprintf(stderr, "\r[%s%s] %d%%", QByteArray(iFilled, '#').constData(), QByteArray(10 - iFilled, ' ').constData(),
            iPercent);
    // At 100 the line is ended and the state reset, so the next bar starts fresh and fail() adds
    // no blank line.
    if (iPercent == 100) {
        fputc('\n', stderr);
        m_iLastProgress = -1;
    }
    fflush(stderr);
}

int CtlContext::fail(const QString &strMessage)
{
    // A bar is still open on its line, so the error would otherwise be printed after it.
    if (m_iLastProgress >= 0) {
        fputc('\n', stderr); // end the progress bar's line first
        m_iLastProgress = -1;
    }
    fprintf(stderr, "error: %s\n", strMessage.toLocal8Bit().constData());
    fflush(stderr);
    return ExitFailure;
}

int CtlContext::usageError(const QString &strReason)
{
    if (!strReason.isEmpty())
        fprintf(stderr, "error: %s\n", strReason.toLocal8Bit().constData());
    // The usage line is printed only when a command has been set in m_pCommand.
    if (m_pCommand)
        fprintf(stderr, "usage: kv740ctl %s\n", qPrintable(m_pCommand->usageLine()));
    fflush(stderr);
    return ExitUsage;
}

bool CtlContext::confirm(const QString &strQuestion)
{
    // When stdin is not a terminal the answer is no, without a prompt, so a script never blocks
    // here.
    if (!isatty(fileno(stdin)))
        return false;
    fprintf(stderr, "%s [y/N] ", strQuestion.toLocal8Bit().constData());
    fflush(stderr);
    char line[64] = {};
    // End of input counts as no; at most 63 characters of the answer are read.
    if (!fgets(line, sizeof line, stdin))
        return false;
    const QString strAnswer = QString::fromLocal8Bit(line).trimmed().toLower();
    // After trimming and lowering case, only "y" and "yes" confirm, so "Y" and " yes " are
    // accepted and an empty line is a no.
    return strAnswer == QLatin1String("y") || strAnswer == QLatin1String("yes");
}

// Backslash and the common control characters get C escapes, and other C0 and C1 controls and DEL
// become \xNN: a tab becomes "\t", the character 0x01 becomes "\x01" and 0x85 becomes "\x85".
QString CtlContext::escaped(const QString &strText)
{
    QString strOut;
    strOut.reserve(strText.size());
    for (const QChar c : strText) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('\\'))
            strOut += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            strOut += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            strOut += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            strOut += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            strOut += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            strOut += c;
    }
    return strOut;
}

// Rewrites the advice sentences meant for the editor into advice for the command line; the last
// one is removed entirely. Text without these sentences comes back unchanged.
QString CtlContext::plainReason(const QString &strReason)
{
    static const struct
    {
        const char *pFrom;
        const char *pTo;
    } kPlain[] = {
        {" Please relaunch the application or reconnect the device.", " Run the command again or reconnect the unit."},
        {" Please relaunch the application.", " Run the command again."},
        {" Please reconnect the device.", " Reconnect the unit and run the command again."},
        {" Please select a valid preset.", ""},
    };
    QString strText = strReason;
    for (const auto &plain : kPlain)
        strText.replace(QLatin1String(plain.pFrom), QLatin1String(plain.pTo));
    return strText;
}

QString CtlContext::valueText(const Json::Value &value)
{
    // Strings come back without quotes; any other value is written as JSON on one line with UTF-8
    // kept, so 3 gives "3" and [1,2] gives "[1,2]".
    if (value.isString())
        return QString::fromStdString(value.asString());
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return QString::fromStdString(Json::writeString(builder, value));
}

namespace {

// "[word, x, ...]": elements 1 to uLastNumber are message numbers, which differ
// from run to run and say nothing to the user.
QString listText(const Json::Value &message, Json::ArrayIndex uLastNumber)
{
    QStringList parts;
    // Element 0 and any element after uLastNumber are shown as values. With uLastNumber 1, ["rc",
    // 17, "preset"] prints as "[rc, x, preset]"; anything that is not an array prints as "[]".
    for (Json::ArrayIndex i = 0; message.isArray() && i < message.size(); ++i)
        parts << (i >= 1 && i <= uLastNumber ? QStringLiteral("x") : CtlContext::valueText(message[i]));
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

} // namespace

QString CtlContext::messageText(const Json::Value &message)
{
    return listText(message, 1);
}

QString CtlContext::answerText(const Json::Value &answer)
{
    return listText(answer, 2);
}

QString CtlContext::answerText(const QString &strAnswer)
{
    Json::Value answer;
    // Text that does not parse, or is not an array, is returned as it was.
    if (!Json::Reader().parse(strAnswer.toStdString(), answer, false) || !answer.isArray())
        return strAnswer;
    return answerText(answer);
}
