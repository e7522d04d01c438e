#include "ctlcontext.h"

#include "iaplink.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QTimer>

#include <cstdio>

// One request waiting for its reply. The callback fills it on the serial thread.
struct CtlContext::PendingCall
{
    QMutex mutex; ///< guards reply and done
    std::unique_ptr<Json::Value> reply;
    bool done = false;
};

namespace {

constexpr int kDrainTimeoutMs = 500;

// The link's trace lines are for the log, not for the console of a command.
void dropTraceLines(QtMsgType type, const QMessageLogContext &, const QString &strMessage)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    fprintf(stderr, "%s\n", strMessage.toLocal8Bit().constData());
}

} // namespace

CtlContext::CtlContext(QObject *parent) : QObject(parent)
{
}

CtlContext::~CtlContext()
{
    shutdown();
}

bool CtlContext::parseGlobalOptions(QStringList &args, QString *pError)
{
    if (!args.removeAll(QStringLiteral("--verbose")))
        qInstallMessageHandler(dropTraceLines);
    for (int i = 0; i < args.size();) {
        const QString arg = args.at(i);
        if (arg == QLatin1String("--port") || arg.startsWith(QLatin1String("--port="))) {
            const bool bSeparate = arg == QLatin1String("--port");
            if (bSeparate && i + 1 >= args.size()) {
                if (pError)
                    *pError = QStringLiteral("--port needs a PATH");
                return false;
            }
            m_strPortPath = bSeparate ? args.at(i + 1) : arg.mid(7);
            args.erase(args.begin() + i, args.begin() + i + (bSeparate ? 2 : 1));
            // The serial thread lists the paths in KV740_PORT as units.
            qputenv("KV740_PORT", m_strPortPath.toLocal8Bit());
            continue;
        }
        ++i;
    }
    return true;
}

bool CtlContext::connectUnit(int iTimeoutMs)
{
    if (m_pThread)
        return m_bConnected;
    m_pThread = new KVSerialCommunicationThread;
    connect(m_pThread, &KVSerialCommunicationThread::deviceDetected, this, [this] { m_bConnected = true; });
    connect(m_pThread, &KVSerialCommunicationThread::deviceRemoved, this, [this] { m_bConnected = false; });
    m_pThread->start();
    if (!waitFor([this] { return m_bConnected; }, iTimeoutMs)) {
        fail(QStringLiteral("no KV740 unit found"));
        return false;
    }
    return true;
}

void CtlContext::shutdown()
{
    if (!m_pThread)
        return;
    // Let the serial thread write the acknowledgements it still owes the unit, or the
    // unit sends its last frame again to whoever opens the port next.
    waitFor([] { return IapLink::instance()->nextFrameLength() == 0 || !KVSerialCommunicationThread::isDeviceConnected(); },
            kDrainTimeoutMs);
    m_pThread->setRunning(false);
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    m_bConnected = false;
    // With the thread gone no callback can run any more: forget the requests still
    // pending, then the calls they pointed at.
    MessageChannel::instance()->resetChannel();
    m_abandoned.clear();
}

void CtlContext::onReply(std::unique_ptr<Json::Value> reply, void *pContext)
{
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
    if (!m_bConnected || !KVSerialCommunicationThread::isDeviceConnected()) {
        setError(QStringLiteral("no KV740 unit connected"));
        return std::nullopt;
    }
    auto call = std::make_shared<PendingCall>();
    MessageChannel::instance()->sendRequest(message, call.get(), &CtlContext::onReply, fTimeoutSeconds);
    // The channel always calls back, with null on its time-out; the margin only guards
    // against a serial thread that stopped.
    const bool bDone = waitFor(
        [&call] {
            QMutexLocker locker(&call->mutex);
            return call->done;
        },
        int(fTimeoutSeconds * 1000) + 5000);
    if (!bDone) {
        m_abandoned.push_back(call);
        setError(QStringLiteral("no answer from the unit to %1").arg(messageText(message)));
        return std::nullopt;
    }
    QMutexLocker locker(&call->mutex);
    if (!call->reply) {
        setError(QStringLiteral("no answer from the unit to %1 (time-out)").arg(messageText(message)));
        return std::nullopt;
    }
    if ((*call->reply)[0].isString() && (*call->reply)[0].asString() == "nack") {
        setError(QStringLiteral("the unit refused %1").arg(messageText(message)));
        return std::nullopt;
    }
    return *call->reply;
}

bool CtlContext::waitFor(const std::function<bool()> &predicate, int iTimeoutMs)
{
    QDeadlineTimer deadline(iTimeoutMs);
    // A heartbeat, so that the loop looks at the predicate and the deadline even when
    // nothing else happens.
    QTimer heartbeat;
    heartbeat.start(20);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void CtlContext::print(const QString &strLine)
{
    fprintf(stdout, "%s\n", strLine.toLocal8Bit().constData());
    fflush(stdout);
}

void CtlContext::progress(int iPercent)
{
    iPercent = qBound(0, iPercent, 100);
    if (iPercent == m_iLastProgress)
        return;
    m_iLastProgress = iPercent;
    const int iFilled = iPercent / 10;
    fprintf(stderr, "\r[%s%s] %d%%", QByteArray(iFilled, '#').constData(), QByteArray(10 - iFilled, ' ').constData(),
            iPercent);
    if (iPercent == 100) {
        fputc('\n', stderr);
        m_iLastProgress = -1;
    }
    fflush(stderr);
}

int CtlContext::fail(const QString &strMessage)
{
    if (m_iLastProgress >= 0) {
        fputc('\n', stderr); // end the progress bar's line first
        m_iLastProgress = -1;
    }
    fprintf(stderr, "error: %s\n", strMessage.toLocal8Bit().constData());
    fflush(stderr);
    return 1;
}

QString CtlContext::valueText(const Json::Value &value)
{
    if (value.isString())
        return QString::fromStdString(value.asString());
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return QString::fromStdString(Json::writeString(builder, value));
}

QString CtlContext::messageText(const Json::Value &message)
{
    QStringList parts;
    for (Json::ArrayIndex i = 0; message.isArray() && i < message.size(); ++i)
        parts << (i == 1 ? QStringLiteral("x") : valueText(message[i]));
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}
