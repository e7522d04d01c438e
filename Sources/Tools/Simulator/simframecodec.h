#ifndef SIMFRAMECODEC_H
#define SIMFRAMECODEC_H

#include <QByteArray>
#include <QtGlobal>

// One frame read from the host.
struct stSimFrame
{
    quint8 command = 0;          ///< 0x43 host data, 0x02 host acknowledgement
    quint16 transactionId = 0;
    quint16 sessionId = 0;       ///< data frames only
    QByteArray payload;          ///< data frames only
    bool checksumOk = false;
};

// The unit's side of the iAP-style framing: 0x55, length, lingo 0x00, command,
// transaction id, body, checksum (negated byte sum from the length field on).
class SimFrameCodec
{
public:
    static constexpr quint8 kSync = 0x55;
    static constexpr quint8 kHostAck = 0x02;
    static constexpr quint8 kAccessoryAck = 0x41;
    static constexpr quint8 kAccessoryData = 0x42;
    static constexpr quint8 kHostData = 0x43;
    static constexpr int kMaxPayload = 249;

    static quint8 checksum(const char *pData, int iLength);

    // A data frame with session id 0; a payload above 249 bytes uses the long length form.
    static QByteArray dataFrame(quint8 command, quint16 transactionId, const QByteArray &payload);
    // An acknowledgement: status 0 (success) and the acknowledged command.
    static QByteArray ackFrame(quint8 command, quint16 transactionId, quint8 ackedCommand);

    enum class Parse {
        NeedMore, ///< may become a frame; iConsumed is its total size once known, else 0
        Skip,     ///< the first iConsumed bytes are no frame header: drop them
        Frame     ///< a whole frame of iConsumed bytes (check frame.checksumOk)
    };
    // Looks at the start of buffer. Accepts an optional 0xFF before the sync byte and the
    // long length form (0x00 and a 16-bit length); acceptedCommands are the frame
    // commands expected from the peer (for the unit: host data and host acknowledgement).
    static Parse parse(const QByteArray &buffer, stSimFrame &frame, int &iConsumed,
                       quint8 acceptedA = kHostData, quint8 acceptedB = kHostAck);
};

#endif // SIMFRAMECODEC_H
