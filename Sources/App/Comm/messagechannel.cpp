#include "messagechannel.h"

#include "iaplink.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <map>
#include <vector>

namespace {

QMutex g_channelMutex(QMutex::Recursive);

constexpr int ReceiveChunk = 512;
// Far above the largest reply (a preset object); only an unterminated message gets here.
constexpr int MaxMessageBytes = 1 << 20;

const std::map<std::string, MessageKind> &commandKinds()
{
    static const std::map<std::string, MessageKind> kinds = {
        {"mc", Request},        {"moveComp", Request},      {"rc", Request},
        {"reqComp", Request},   {"rp", Request},            {"reqProp", Request},
        {"sp", Request},        {"setProp", Request},       {"sbs", Request},
        {"subscribe", Request}, {"ack", Reply},             {"nack", Reply},
        {"rcr", Reply},         {"reqCompReply", Reply},    {"rpr", Reply},
        {"reqPropReply", Reply}, {"np", Notification},      {"notifyProp", Notification},
        {"cm", Notification},   {"compMoved", Notification}, {"ndc", Notification},
        {"notifyDeleteComp", Notification}, {"nsc", Notification},
        {"notifyShuffleComp", Notification}, {"nac", Notification}, {"rsync", Notification},
    };
    return kinds;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The writer turns the text \uHHLL of a string value into \\uHHLL; that sequence is
// how a string carries raw bytes (firmware blocks), so it becomes the bytes HH LL.
QByteArray expandBinary(const std::string &text)
{
    QByteArray out;
    out.reserve(int(text.size()));
    const char *p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] == '\\' && i + 6 < n && p[i + 1] == '\\' && p[i + 2] == 'u') {
            const int h1 = hexDigit(p[i + 3]), h2 = hexDigit(p[i + 4]);
            const int l1 = hexDigit(p[i + 5]), l2 = hexDigit(p[i + 6]);
            if (h1 >= 0 && h2 >= 0 && l1 >= 0 && l2 >= 0) {
                out.append(char(h1 << 4 | h2));
                out.append(char(l1 << 4 | l2));
                i += 7;
                continue;
            }
        }
        out.append(p[i]);
        ++i;
    }
    return out;
}

// Element 2 of a reply names the request it answers.
bool answeredId(const Json::Value &message, int &id)
{
    if (!message.isArray() || message.size() < 3 || !message[2].isInt())
        return false;
    id = message[2].asInt();
    return true;
}

} // namespace

class MessageChannel::Private
{
public:
    int cutMessage();
    void handleMessage(const QByteArray &text);
    void expireOneRequest();
    void answerDroppedRequests();
    void clearLinkState();
    void raise(ChannelEvent event);
    bool portOpen() const;

    // The channel mutex guards everything below except port, which is set up
    // before the serial loop runs and is used only on the serial thread.
    std::function<void(int)> eventHandler;
    std::map<int, PendingRequest> pending;
    std::vector<PendingRequest> dropped; ///< ended by resetLink() or refused; answered with null
    std::deque<std::unique_ptr<Json::Value>> unsolicited;
    std::deque<std::unique_ptr<Json::Value>> notifications;
    QByteArray text;
    quint16 nextRequestId = 0;
    // Cutter state for the message at the front of text: bytes already scanned,
    // bracket depth outside strings, and where inside a string the scan stands.
    int scanned = 0;
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    PortIo port;
};

MessageChannel::MessageChannel()
    : d(new Private)
{
    commandKinds();
}

MessageChannel *MessageChannel::instance()
{
    // Function-local statics are created once even when several threads ask at once.
    static MessageChannel channel;
    return &channel;
}

QMutex *MessageChannel::channelMutex()
{
    return &g_channelMutex;
}

qint64 MessageChannel::clockMs()
{
    // Started once, before any request; QElapsedTimer reads the monotonic clock.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

MessageKind MessageChannel::messageKind(const Json::Value &message)
{
    if (!message.isArray() || message.empty() || !message[0].isString())
        return Unknown;
    const auto &kinds = commandKinds();
    const auto found = kinds.find(message[0].asString());
    return found == kinds.end() ? Unknown : found->second;
}

void MessageChannel::setEventHandler(std::function<void(int)> handler)
{
    QMutexLocker locker(&g_channelMutex);
    d->eventHandler = std::move(handler);
}

void MessageChannel::setPortIo(PortIo io)
{
    QMutexLocker locker(&g_channelMutex);
    d->port = std::move(io);
}

void MessageChannel::sendRequest(Json::Value &message, void *context, RequestCallback callback,
                                 float timeoutSeconds, Encoding encoding)
{
    const qint64 now = clockMs();
    PendingRequest request;
    request.callback = callback;
    request.context = context;
    request.deadline = now + qint64(double(timeoutSeconds) * 1000.0);
    KV_DEBUG("Calculating timeout! %g seconds", double(timeoutSeconds));
    KV_DEBUG("current Time: %lld", now);
    KV_DEBUG("timeout Time: %lld", request.deadline);
    KV_DEBUG("msec to: %lld", request.deadline - now);

    QMutexLocker locker(&g_channelMutex);
    // Skipping ids that are still pending keeps every request answerable, even one
    // sent while a request from 65536 sends ago still waits.
    bool haveId = false;
    for (int tries = 0; tries <= 0xFFFF && !haveId; ++tries) {
        request.id = d->nextRequestId++;
        haveId = d->pending.count(request.id) == 0;
    }
    if (!message.isArray() || !haveId) {
        // Nothing to send: the request ends the way a time-out does, at the next pass.
        KV_DEBUG("MessageChannel::sendRequest(): request refused, %s",
                 haveId ? "message is not an array" : "no free request id");
        d->dropped.push_back(request);
        return;
    }
    message[1] = request.id;
    d->pending.emplace(request.id, request);

    Json::FastWriter writer;
    std::string text = writer.write(message);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const QByteArray payload =
        encoding == Encoding::RawBytes ? expandBinary(text) : QByteArray(text.data(), int(text.size()));
    IapLink *link = IapLink::instance();
    link->appendPayload(payload.constData(), payload.size());
    link->buildFrames(request.id);
}

namespace {

std::unique_ptr<Json::Value> takeOldest(std::deque<std::unique_ptr<Json::Value>> &queue)
{
    QMutexLocker locker(&g_channelMutex);
    if (queue.empty())
        return nullptr;
    std::unique_ptr<Json::Value> message = std::move(queue.front());
    queue.pop_front();
    return message;
}

} // namespace

std::unique_ptr<Json::Value> MessageChannel::takeNotification()
{
    return takeOldest(d->notifications);
}

std::unique_ptr<Json::Value> MessageChannel::takeUnsolicited()
{
    return takeOldest(d->unsolicited);
}

void MessageChannel::resetChannel()
{
    QMutexLocker locker(&g_channelMutex);
    d->pending.clear();
    d->dropped.clear();
    d->unsolicited.clear();
    d->notifications.clear();
    d->clearLinkState();
}

void MessageChannel::resetLink()
{
    QMutexLocker locker(&g_channelMutex);
    for (const auto &entry : d->pending)
        d->dropped.push_back(entry.second);
    d->pending.clear();
    d->clearLinkState();
}

void MessageChannel::resetForTest()
{
    QMutexLocker locker(&g_channelMutex);
    resetChannel();
    d->eventHandler = nullptr;
    d->port = PortIo();
    d->nextRequestId = 0;
    IapLink::instance()->resetForTest();
}

// A fresh connection must not wait for acknowledgements owed by a unit that has gone,
// nor join the rest of an old message to a new one.
void MessageChannel::Private::clearLinkState()
{
    text.clear();
    scanned = 0;
    depth = 0;
    IapLink::instance()->resetLink();
}

bool MessageChannel::Private::portOpen() const
{
    if (port.isOpen)
        return port.isOpen();
    return KVSerialCommunicationThread::isDeviceConnected();
}

void MessageChannel::Private::raise(ChannelEvent event)
{
    std::function<void(int)> handler;
    {
        QMutexLocker locker(&g_channelMutex);
        handler = eventHandler;
    }
    if (handler)
        handler(event);
}

void MessageChannel::flushOutgoing()
{
    IapLink *link = IapLink::instance();
    if (!d->portOpen() || link->hasUnackedFrame())
        return;
    std::vector<char> frame;
    for (;;) {
        int count = 0;
        {
            QMutexLocker locker(&g_channelMutex);
            const int length = link->nextFrameLength();
            if (length <= 0)
                return;
            frame.resize(size_t(length));
            count = link->takeNextFrame(frame.data(), length);
        }
        if (count <= 0)
            return;
        // Written outside the channel mutex, so a sender on the GUI thread never
        // waits for the port.
        if (d->port.write) {
            d->port.write(frame.data(), count);
        } else if (KVSerialCommunicationThread *thread = KVSerialCommunicationThread::instance()) {
            thread->serialWrite(frame.data(), count);
        }
        d->raise(FrameSent);
        if (link->hasUnackedFrame())
            return;
    }
}

void MessageChannel::postponeDeadlines(qint64 iMilliseconds)
{
    QMutexLocker locker(&g_channelMutex);
    for (auto &entry : d->pending)
        entry.second.deadline += iMilliseconds;
}

void MessageChannel::pollReceive()
{
    d->answerDroppedRequests();

    int count = 0;
    if (d->port.read) {
        count = d->port.read();
    } else if (KVSerialCommunicationThread *thread = KVSerialCommunicationThread::instance()) {
        count = thread->serialRead();
    }
    if (count != 0)
        d->raise(BytesReceived);

    IapLink *link = IapLink::instance();
    QByteArray message;
    {
        QMutexLocker locker(&g_channelMutex);
        char chunk[ReceiveChunk];
        while (link->hasReceivedPayload()) {
            const int taken = link->takeReceivedPayload(chunk, ReceiveChunk);
            d->text.append(chunk, taken);
        }
        const int length = d->cutMessage();
        if (length > 0) {
            message = d->text.left(length);
            d->text.remove(0, length);
        }
    }
    if (!message.isEmpty())
        d->handleMessage(message);
    else
        d->expireOneRequest();
}

// Length of the complete message at the front of text, or 0 while none is complete.
// Brackets count only outside string values, so a preset named "Lead [2]" cannot end
// a message early; bytes before a message's first "[" cannot belong to it and go.
int MessageChannel::Private::cutMessage()
{
    if (depth == 0) {
        const int first = text.indexOf('[');
        const int stray = first < 0 ? text.size() : first;
        if (stray > 0) {
            KV_DEBUG("MessageChannel: %d stray bytes before a message dropped", stray);
            text.remove(0, stray);
        }
        scanned = 0;
        inString = false;
        escaped = false;
    }
    const char *p = text.constData();
    const int n = text.size();
    for (int i = scanned; i < n; ++i) {
        const char c = p[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            scanned = 0;
            return i + 1;
        }
    }
    scanned = n;
    if (n > MaxMessageBytes) {
        KV_DEBUG("MessageChannel: unterminated message of %d bytes dropped", n);
        text.clear();
        scanned = 0;
        depth = 0;
    }
    return 0;
}

void MessageChannel::Private::handleMessage(const QByteArray &text)
{
    auto message = std::make_unique<Json::Value>();
    bool parsed = false;
    try {
        Json::Reader reader;
        parsed = reader.parse(text.constData(), text.constData() + text.size(), *message, false);
    } catch (const std::exception &error) {
        // jsoncpp throws on input nested deeper than it is willing to follow.
        KV_DEBUG("MessageChannel: %s", error.what());
    }
    if (!parsed) {
        KV_DEBUG("MessageChannel: unreadable message dropped: %.*s", qMin(text.size(), 120),
                 text.constData());
        return;
    }

    const MessageKind kind = messageKind(*message);
    if (kind == Notification) {
        {
            QMutexLocker locker(&g_channelMutex);
            notifications.push_back(std::move(message));
        }
        raise(NotificationQueued);
        return;
    }

    {
        QMutexLocker locker(&g_channelMutex);
        int id = -1;
        const auto found = answeredId(*message, id) ? pending.find(id) : pending.end();
        if (found != pending.end()) {
            const PendingRequest request = found->second;
            pending.erase(found);
            if (request.callback)
                request.callback(std::move(message), request.context);
            return;
        }
        unsolicited.push_back(std::move(message));
    }
    raise(MessageQueued);
}

void MessageChannel::Private::expireOneRequest()
{
    QMutexLocker locker(&g_channelMutex);
    if (pending.empty())
        return;
    const qint64 now = MessageChannel::clockMs();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        const PendingRequest &request = it->second;
        KV_DEBUG("Testing timeout!");
        KV_DEBUG("current Time: %lld", now);
        KV_DEBUG("timeout Time: %lld", request.deadline);
        KV_DEBUG("msec to: %lld", request.deadline - now);
        if (now > request.deadline) {
            KV_DEBUG("Timeout occurred... current Time: %lld, timeout Time: %lld", now, request.deadline);
            const PendingRequest expired = request;
            pending.erase(it);
            // Only its own frames go: the acknowledgements we owe the unit and the frames
            // of other requests are still sent, in their order.
            IapLink::instance()->dropFramesOf(expired.id);
            if (expired.callback)
                expired.callback(nullptr, expired.context);
            return;
        }
    }
}

void MessageChannel::Private::answerDroppedRequests()
{
    QMutexLocker locker(&g_channelMutex);
    // A callback may send a request that is refused at once, which drops more.
    while (!dropped.empty()) {
        std::vector<PendingRequest> batch;
        batch.swap(dropped);
        for (const PendingRequest &request : batch) {
            if (request.callback)
                request.callback(nullptr, request.context);
        }
    }
}
