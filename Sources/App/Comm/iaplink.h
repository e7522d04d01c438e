#ifndef IAPLINK_H
#define IAPLINK_H

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>

#include <deque>
#include <map>

// The host side of the iAP-style framing: cuts outgoing payload into data frames,
// parses the unit's frames out of the raw input, acknowledges its data frames and
// tracks which of our own data frames still wait for the unit's acknowledgement.
class IapLink
{
public:
    static IapLink *instance();

    /// The link mutex (recursive). Taken after the channel mutex, never before it.
    static QMutex *linkMutex();

    enum : quint8 {
        SyncByte = 0x55,
        PrefixByte = 0xFF,
        GeneralLingo = 0x00,
        HostAck = 0x02,
        AccessoryAck = 0x41,
        AccessoryDataTransfer = 0x42,
        HostDataTransfer = 0x43
    };
    static constexpr int MaxFramePayload = 249;
    static constexpr int AckFrameLength = 9;

    // Outgoing side; appendPayload and buildFrames run on any thread.
    int appendPayload(const char *data, int length);
    /// Cuts the pending payload into data frames that belong to iOwner (a request id;
    /// -1 for none), so that dropFramesOf can take them back.
    void buildFrames(int iOwner = -1);
    int nextFrameLength() const; ///< length of the first queued frame, 0 when none
    int takeNextFrame(char *buffer, int capacity);
    bool hasUnackedFrame() const;
    void queueAck(quint16 transactionId);
    void clearOutgoing();
    /// Forgets the data frames of iOwner, queued or waiting for their acknowledgement;
    /// other owners' frames and our acknowledgements stay queued in their order.
    void dropFramesOf(int iOwner);

    // Incoming side, serial thread.
    int feedReceived(const char *data, int length);
    bool hasReceivedPayload() const;
    int takeReceivedPayload(char *buffer, int capacity);

    /// clearOutgoing() plus every input and pending buffer: a fresh connection must not
    /// wait for acknowledgements owed by a unit that has gone. The counter keeps running.
    void resetLink();
    /// resetLink() and the transaction counter back to 0.
    void resetForTest();

    static quint8 checksum(const char *data, int length);

private:
    IapLink() = default;
    void parseRawInput();

    // Bytes consumed from the front of a buffer are skipped by an offset and only
    // compacted now and then, so that long inputs are not moved once per frame.
    struct ByteQueue
    {
        QByteArray bytes;
        int head = 0;
        int size() const { return bytes.size() - head; }
        const char *data() const { return bytes.constData() + head; }
        void append(const char *data, int length) { bytes.append(data, length); }
        void consume(int count);
        void clear() { bytes.clear(); head = 0; }
    };

    // The link mutex guards every member below: sends come from any thread, and
    // resetLink() may clear the input while the serial thread would parse it.
    quint16 m_transactionCounter = 0;
    quint16 m_sessionId = 0;
    ByteQueue m_pendingPayload;
    ByteQueue m_outgoingFrames;
    std::deque<int> m_frameLengths;
    std::deque<int> m_frameIds; ///< -1 for our acknowledgements, which expect none
    std::deque<int> m_frameOwners; ///< the request each queued frame belongs to, -1 none
    std::map<quint16, int> m_unacked; ///< our data frames written and not acknowledged -> owner
    /// Transaction number of the unit's last data frame taken, -1 none: the unit sends a
    /// frame again when our acknowledgement was lost, and its payload must not count twice.
    int m_iLastReceivedId = -1;
    ByteQueue m_rawInput;
    ByteQueue m_receivedPayload;
};

#endif // IAPLINK_H
