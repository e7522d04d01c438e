#ifndef MESSAGECHANNEL_H
#define MESSAGECHANNEL_H

#include <json/json.h>

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

// A request's callback gets the reply and owns it, or gets null when the request
// timed out. It runs on the serial thread with the channel mutex held, so it may
// send further requests but must not wait for the GUI thread.
using RequestCallback = void (*)(std::unique_ptr<Json::Value> reply, void *context);

enum MessageKind { Request = 0, Reply = 1, Notification = 2, Unknown = 3 };

enum ChannelEvent { NotificationQueued = 0, MessageQueued = 1, FrameSent = 2, BytesReceived = 3 };

struct PendingRequest
{
    RequestCallback callback = nullptr;
    void *context = nullptr;
    int id = -1;
    qint64 deadline = 0; ///< on MessageChannel::clockMs()
};

// JSON arrays to and from the unit: numbers requests, routes replies to their
// callbacks, expires requests and queues what the unit says on its own.
class MessageChannel
{
public:
    static MessageChannel *instance();

    /// How the serialised message becomes bytes on the wire.
    enum class Encoding {
        Literal, ///< exactly as the JSON writer wrote it: text is never more than text
        /// The text \uHHLL in a string value (the writer makes it \\uHHLL) becomes the
        /// two raw bytes HH LL. Only for messages built to carry raw bytes (the flasher's
        /// block writes): any other text, such as a preset name, could smuggle bytes.
        RawBytes
    };

    void sendRequest(Json::Value &message, void *context, RequestCallback callback, float timeoutSeconds,
                     Encoding encoding = Encoding::Literal);
    void setEventHandler(std::function<void(int)> handler);
    std::unique_ptr<Json::Value> takeNotification();
    std::unique_ptr<Json::Value> takeUnsolicited();
    /// Forgets pending requests (their callbacks are not called), empties both queues,
    /// the text buffer and the link's frames and buffers.
    void resetChannel();
    /// After the port is lost: empties the text buffer and the link's frames and buffers,
    /// and ends every pending request as timed out (callback with null) at the next pass.
    void resetLink();

    /// Moves every pending request's deadline iMilliseconds later: the serial link was
    /// paused that long, and a request is not to time out for want of a link.
    void postponeDeadlines(qint64 iMilliseconds);

    // Serial thread only.
    void flushOutgoing();
    void pollReceive();

    static MessageKind messageKind(const Json::Value &message);

    /// Milliseconds on a monotonic clock (since an arbitrary start): what every time-out
    /// of the link counts on. The wall clock jumps with NTP and suspend; this one does not.
    static qint64 clockMs();

    /// Where the channel reads and writes. Unset, it uses the serial thread's port
    /// (KVSerialCommunicationThread); a test installs a stand-in port here.
    struct PortIo
    {
        std::function<bool()> isOpen;
        std::function<int()> read; ///< reads the port into IapLink, returns the byte count
        std::function<void(const char *, int)> write;
    };
    void setPortIo(PortIo io);

    /// Forgets everything, without callbacks, and numbers requests from 0 again.
    void resetForTest();

    /// The channel mutex: pending requests, both queues and the text buffer.
    /// Taken before the link mutex, never after it.
    static QMutex *channelMutex();

private:
    MessageChannel();
    class Private;
    std::unique_ptr<Private> d;
};

#endif // MESSAGECHANNEL_H
