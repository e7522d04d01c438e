#ifndef IAPFRAMES_H
#define IAPFRAMES_H

// The unit's side of the framing, written independently of IapLink so that tests,
// fuzzers and benchmarks can speak to it without trusting its own encoder.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace IapFrames {

inline char sum(const QByteArray &bytes)
{
    int total = 0;
    for (char c : bytes)
        total += quint8(c);
    return char((256 - total % 256) % 256);
}

// A unit frame (0x42 data or 0x41 acknowledgement), optionally with the 0xFF prefix and
// the long length form.
inline QByteArray unitFrame(quint8 command, quint16 transactionId, const QByteArray &body,
                            bool longLength = false, bool prefix = false)
{
    QByteArray checked;
    const int length = body.size() + 4;
    if (longLength) {
        checked.append(char(0x00));
        checked.append(char(length >> 8));
        checked.append(char(length & 0xFF));
    } else {
        checked.append(char(length));
    }
    checked.append(char(0x00));
    checked.append(char(command));
    checked.append(char(transactionId >> 8));
    checked.append(char(transactionId & 0xFF));
    checked.append(body);
    QByteArray frame;
    if (prefix)
        frame.append(char(0xFF));
    frame.append(char(0x55));
    frame.append(checked);
    frame.append(sum(checked));
    return frame;
}

inline QByteArray dataFrame(quint16 transactionId, const QByteArray &payload, bool longLength = false,
                            bool prefix = false)
{
    return unitFrame(0x42, transactionId, QByteArray(2, '\0') + payload, longLength, prefix);
}

inline QByteArray ackFrame(quint16 transactionId)
{
    return unitFrame(0x41, transactionId, QByteArray("\x00\x43", 2));
}

// The payload cut into data frames of at most 249 bytes, numbered from nextId on.
inline QByteArray dataFrames(const QByteArray &payload, quint16 &nextId)
{
    QByteArray frames;
    for (int at = 0; at < payload.size(); at += 249)
        frames += dataFrame(nextId++, payload.mid(at, 249));
    return frames;
}

struct HostFrame
{
    quint8 command = 0;
    quint16 transactionId = 0;
    QByteArray payload; ///< after the session id, for data frames
};

// Splits bytes written by the host into frames; stops at anything malformed.
inline QList<HostFrame> hostFrames(const QByteArray &bytes, bool *wellFormed = nullptr)
{
    QList<HostFrame> frames;
    int at = 0;
    bool ok = true;
    while (at < bytes.size()) {
        if (bytes.size() - at < 9 || quint8(bytes[at]) != 0x55) {
            ok = false;
            break;
        }
        const int length = quint8(bytes[at + 1]);
        const int total = length + 3;
        if (at + total > bytes.size() || sum(bytes.mid(at + 1, length + 1)) != bytes[at + total - 1]) {
            ok = false;
            break;
        }
        HostFrame frame;
        frame.command = quint8(bytes[at + 3]);
        frame.transactionId = quint16(quint8(bytes[at + 4]) << 8 | quint8(bytes[at + 5]));
        if (frame.command == 0x43)
            frame.payload = bytes.mid(at + 8, length - 6);
        frames.append(frame);
        at += total;
    }
    if (wellFormed)
        *wellFormed = ok;
    return frames;
}

} // namespace IapFrames

#endif // IAPFRAMES_H
