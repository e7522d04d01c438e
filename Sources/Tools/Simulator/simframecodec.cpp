/*
 * Builds the frames the unit sends and reads the frames the host sends. dataFrame and ackFrame
 * fill in the body after the length field and leave sync, length and checksum to
 * withLengthAndChecksum. parse looks at the start of a receive buffer and reports whether to wait,
 * drop bytes or take a whole frame.
 */
#include "simframecodec.h"

// The result is the negated byte sum modulo 256, so the covered bytes plus the checksum add up to
// 0. For example, bytes 0x02 and 0x03 sum to 0x05, giving 0xFB.
quint8 SimFrameCodec::checksum(const char *pData, int iLength)
{
    quint8 sum = 0;
    for (int i = 0; i < iLength; ++i)
        sum = quint8(sum + quint8(pData[i]));
    return quint8(-sum);
}

static QByteArray withLengthAndChecksum(const QByteArray &body)
{
    QByteArray frame;
    frame.append(char(SimFrameCodec::kSync));
    // A body of up to 255 bytes fits one length byte. A longer body gets 0x00 followed by a
    // big-endian 16-bit length, so 300 bytes become 00 01 2C. The checksum covers everything after
    // the sync byte, including a long length field.
    if (body.size() <= 255) {
        frame.append(char(body.size()));
    } else {
        frame.append('\0');
        frame.append(char(body.size() >> 8));
        frame.append(char(body.size() & 0xFF));
    }
    frame.append(body);
    frame.append(char(SimFrameCodec::checksum(frame.constData() + 1, frame.size() - 1)));
    return frame;
}

QByteArray SimFrameCodec::dataFrame(quint8 command, quint16 transactionId, const QByteArray &payload)
{
    QByteArray body;
    body.reserve(payload.size() + 6);
    body.append('\0'); // General lingo
    body.append(char(command));
    body.append(char(transactionId >> 8));
    body.append(char(transactionId & 0xFF));
    body.append('\0'); // session id
    body.append('\0');
    body.append(payload);
    return withLengthAndChecksum(body);
}

QByteArray SimFrameCodec::ackFrame(quint8 command, quint16 transactionId, quint8 ackedCommand)
{
    QByteArray body;
    body.append('\0');
    body.append(char(command));
    body.append(char(transactionId >> 8));
    body.append(char(transactionId & 0xFF));
    body.append('\0'); // status: success
    body.append(char(ackedCommand));
    return withLengthAndChecksum(body);
}

SimFrameCodec::Parse SimFrameCodec::parse(const QByteArray &buffer, stSimFrame &frame, int &iConsumed,
                                          quint8 acceptedA, quint8 acceptedB)
{
    const auto byteAt = [&buffer](int i) { return quint8(buffer.at(i)); };
    const int iSize = buffer.size();
    iConsumed = 0;
    if (iSize == 0)
        return Parse::NeedMore;

    int iPos = 0;
    // A leading 0xFF is accepted only before a sync byte. If nothing follows it yet, the answer is
    // to wait.
    if (byteAt(0) == 0xFF) {
        if (iSize < 2)
            return Parse::NeedMore;
        iPos = 1;
    }
    if (byteAt(iPos) != kSync) {
        iConsumed = iPos + 1;
        return Parse::Skip;
    }
    // Header: sync, length field (1 or 3 bytes), lingo, command, transaction id.
    if (iSize < iPos + 2)
        return Parse::NeedMore;
    int iLength = byteAt(iPos + 1);
    int iLengthField = 1;
    if (iLength == 0) {
        if (iSize < iPos + 4)
            return Parse::NeedMore;
        iLength = (byteAt(iPos + 2) << 8) | byteAt(iPos + 3);
        iLengthField = 3;
    }
    const int iBody = iPos + 1 + iLengthField; // lingo
    if (iSize < iBody + 2)
        return Parse::NeedMore;
    const quint8 command = byteAt(iBody + 1);
    // A frame needs lingo, command and transaction id; data frames also a session id.
    const int iMinLength = command == kHostData || command == kAccessoryData ? 6 : 4;
    if (byteAt(iBody) != 0x00 || (command != acceptedA && command != acceptedB) || iLength < iMinLength) {
        // Not a header after all: drop the sync byte and look again from the next byte.
        iConsumed = iPos + 1;
        return Parse::Skip;
    }
    // iLength counts body bytes only. With no 0xFF and a length of 6, iBody is 2 and the frame is
    // 9 bytes: sync, length, six body bytes and the checksum.
    const int iTotal = iBody + iLength + 1;
    if (iSize < iTotal) {
        // Giving the full size while waiting lets the caller sleep until that many bytes can be
        // present.
        iConsumed = iTotal;
        return Parse::NeedMore;
    }

    frame = stSimFrame();
    frame.command = command;
    frame.transactionId = quint16((byteAt(iBody + 2) << 8) | byteAt(iBody + 3));
    if (iMinLength == 6) {
        frame.sessionId = quint16((byteAt(iBody + 4) << 8) | byteAt(iBody + 5));
        frame.payload = buffer.mid(iBody + 6, iLength - 6);
    }
    // A bad sum still returns Frame and consumes the bytes; the caller decides what to do with
    // frame.checksumOk.
    frame.checksumOk = checksum(buffer.constData() + iPos + 1, iTotal - iPos - 2) == byteAt(iTotal - 1);
    iConsumed = iTotal;
    return Parse::Frame;
}
