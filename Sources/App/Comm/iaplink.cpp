/*
 * Frames outgoing payload into host data frames and parses the unit's frames out of raw serial
 * input. On the way out, appendPayload gathers bytes and buildFrames cuts them into frames; the
 * frames are queued with index-aligned length, id and owner deques, and takeNextFrame records each
 * data frame it hands out as unacknowledged. On the way in, feedReceived appends bytes and parses
 * every complete frame, queuing an acknowledgement for each unit data frame and collecting its
 * payload for takeReceivedPayload. Every method that touches state takes the one recursive link
 * mutex.
 */
#include "iaplink.h"

#include "kvtrace.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {

// Recursive, so a method holding the lock can call another locking method, as resetLink does with
// clearOutgoing.
QMutex g_linkMutex(QMutex::Recursive);

// Offset of the length field's first byte, its size, and the frame length L it holds.
struct LengthField
{
    int size = 1;
    int value = 0;
};

// A first byte other than 0 is the whole length, so 0x20 gives {1, 32}; a 0 starts the long form
// with a big-endian length after it, so 0x00 0x01 0x10 gives {3, 272}.
LengthField readLength(const quint8 *bytes)
{
    if (bytes[0] != 0x00)
        return {1, bytes[0]};
    return {3, (bytes[1] << 8) | bytes[2]};
}

} // namespace

// A queue read to its end is emptied; otherwise bytes are moved down only when more than 4096 and
// more than half of them are consumed: head 5000 of 8000 compacts, head 5000 of 12000 does not.
void IapLink::ByteQueue::consume(int count)
{
    head += count;
    if (head >= bytes.size()) {
        clear();
    } else if (head > 4096 && head > bytes.size() / 2) {
        bytes.remove(0, head);
        head = 0;
    }
}

IapLink *IapLink::instance()
{
    static IapLink link;
    return &link;
}

QMutex *IapLink::linkMutex()
{
    return &g_linkMutex;
}

// Two's complement of the byte sum, so the checked bytes plus the checksum add to 0 modulo 256: a
// sum of 0x1F3 wraps to 0xF3 and gives 0x100 - 0xF3 = 0x0D.
quint8 IapLink::checksum(const char *data, int length)
{
    quint8 sum = 0;
    for (int i = 0; i < length; ++i)
        sum = quint8(sum + quint8(data[i]));
    return quint8(0x100 - sum);
}

int IapLink::appendPayload(const char *data, int length)
{
    if (length <= 0)
        return 0;
    QMutexLocker locker(&g_linkMutex);
    m_pendingPayload.append(data, length);
    return length;
}

// 600 pending bytes become frames carrying 249, 249 and 102 data bytes under three consecutive
// transaction ids, all owned by iOwner; each frame is 9 bytes longer than its data.
void IapLink::buildFrames(int iOwner)
{
    QMutexLocker locker(&g_linkMutex);
    char frame[MaxFramePayload + 9];
    while (m_pendingPayload.size() > 0) {
        const int n = std::min(m_pendingPayload.size(), MaxFramePayload);
        const quint16 id = m_transactionCounter++;
        frame[0] = char(SyncByte);
        // The length counts lingo, command, id and session (6) plus the data; with at most 249
        // data bytes it stays between 7 and 255, so the one-byte length form always applies.
        frame[1] = char(n + 6);
        frame[2] = char(GeneralLingo);
        frame[3] = char(HostDataTransfer);
        frame[4] = char(id >> 8);
        frame[5] = char(id & 0xFF);
        frame[6] = char(m_sessionId >> 8);
        frame[7] = char(m_sessionId & 0xFF);
        std::memcpy(frame + 8, m_pendingPayload.data(), size_t(n));
        frame[8 + n] = char(checksum(frame + 1, n + 7));
        m_pendingPayload.consume(n);

        m_frameIds.push_back(id);
        m_frameOwners.push_back(iOwner);
        m_frameLengths.push_back(n + 9);
        m_outgoingFrames.append(frame, n + 9);
    }
}

// Queued behind frames already waiting, with id and owner -1, so takeNextFrame expects no answer
// to it and dropFramesOf never removes it.
void IapLink::queueAck(quint16 transactionId)
{
    char frame[AckFrameLength] = {char(SyncByte), 0x06, char(GeneralLingo), char(HostAck),
                                  char(transactionId >> 8), char(transactionId & 0xFF),
                                  0x00, char(AccessoryDataTransfer), 0};
    frame[8] = char(checksum(frame + 1, 7));
    QMutexLocker locker(&g_linkMutex);
    m_outgoingFrames.append(frame, AckFrameLength);
    m_frameLengths.push_back(AckFrameLength);
    m_frameIds.push_back(-1);
    m_frameOwners.push_back(-1);
}

int IapLink::nextFrameLength() const
{
    QMutexLocker locker(&g_linkMutex);
    return m_frameLengths.empty() ? 0 : m_frameLengths.front();
}

int IapLink::takeNextFrame(char *buffer, int capacity)
{
    QMutexLocker locker(&g_linkMutex);
    // A frame longer than the buffer stays queued and 0 is returned; nextFrameLength tells the
    // size needed.
    if (m_frameLengths.empty() || m_frameLengths.front() == 0 || m_frameLengths.front() > capacity)
        return 0;
    const int length = m_frameLengths.front();
    const int id = m_frameIds.front();
    const int owner = m_frameOwners.front();
    m_frameLengths.pop_front();
    m_frameIds.pop_front();
    m_frameOwners.pop_front();
    if (id != -1)
        m_unacked[quint16(id)] = owner;
    const int count = std::min(length, m_outgoingFrames.size());
    std::memcpy(buffer, m_outgoingFrames.data(), size_t(count));
    m_outgoingFrames.consume(count);
    return count;
}

bool IapLink::hasUnackedFrame() const
{
    QMutexLocker locker(&g_linkMutex);
    return !m_unacked.empty();
}

void IapLink::clearOutgoing()
{
    QMutexLocker locker(&g_linkMutex);
    m_unacked.clear();
    m_outgoingFrames.clear();
    m_frameLengths.clear();
    m_frameIds.clear();
    m_frameOwners.clear();
}

void IapLink::dropFramesOf(int iOwner)
{
    if (iOwner < 0)
        return; // frames of nobody, and our acknowledgements, are never taken back
    QMutexLocker locker(&g_linkMutex);
    for (auto it = m_unacked.begin(); it != m_unacked.end();)
        it = it->second == iOwner ? m_unacked.erase(it) : std::next(it);
    // A request's frames are queued together under the lock, so they are one run; requests
    // mostly expire in the order sent, so the run is mostly at the front and nothing moves.
    size_t first = 0;
    int offset = 0;
    // Sums the lengths of the frames before iOwner's first frame to find that frame's byte offset
    // in m_outgoingFrames.
    while (first < m_frameOwners.size() && m_frameOwners[first] != iOwner)
        offset += m_frameLengths[first++];
    if (first == m_frameOwners.size())
        return;
    size_t last = first;
    int length = 0;
    while (last < m_frameOwners.size() && m_frameOwners[last] == iOwner)
        length += m_frameLengths[last++];
    // A run at the front is just consumed; further back its bytes are cut out at head plus offset,
    // which moves the frames behind it.
    if (first == 0)
        m_outgoingFrames.consume(length);
    else
        m_outgoingFrames.bytes.remove(m_outgoingFrames.head + offset, length);
    const auto from = std::ptrdiff_t(first), to = std::ptrdiff_t(last);
    m_frameLengths.erase(m_frameLengths.begin() + from, m_frameLengths.begin() + to);
    m_frameIds.erase(m_frameIds.begin() + from, m_frameIds.begin() + to);
    m_frameOwners.erase(m_frameOwners.begin() + from, m_frameOwners.begin() + to);
}

void IapLink::resetLink()
{
    QMutexLocker locker(&g_linkMutex);
    clearOutgoing();
    m_pendingPayload.clear();
    m_rawInput.clear();
    m_receivedPayload.clear();
    m_iLastReceivedId = -1;
}

void IapLink::resetForTest()
{
    QMutexLocker locker(&g_linkMutex);
    resetLink();
    m_transactionCounter = 0;
}

int IapLink::feedReceived(const char *data, int length)
{
    if (length <= 0)
        return 0;
    QMutexLocker locker(&g_linkMutex);
    m_rawInput.append(data, length);
    parseRawInput();
    return length;
}

// An incomplete frame stays in m_rawInput for the next feedReceived; bytes that cannot start a
// valid header are dropped and scanning goes on, so junk never hides the frames after it.
void IapLink::parseRawInput()
{
    // Nine bytes cover the longest header: prefix, sync, long length, lingo, command, id.
    while (m_rawInput.size() >= 9) {
        const quint8 *raw = reinterpret_cast<const quint8 *>(m_rawInput.data());
        const int start = raw[0] == PrefixByte ? 1 : 0;
        if (raw[start] != SyncByte) {
            KV_DEBUG("BAD iAP header: wrong start bytes\n");
            m_rawInput.consume(start + 1);
            continue;
        }
        const LengthField length = readLength(raw + start + 1);
        const int lingoAt = start + 1 + length.size;
        if (raw[lingoAt] != GeneralLingo) {
            KV_DEBUG("BAD iAP header: expected GeneralLingo(0x00)\n");
            m_rawInput.consume(lingoAt + 1);
            continue;
        }
        const quint8 command = raw[lingoAt + 1];
        if (command != AccessoryAck && command != AccessoryDataTransfer) {
            KV_DEBUG("BAD iAP header: AccessoryDataTransfer(0x42) -OR- AccessoryAck(0x41)\n");
            m_rawInput.consume(lingoAt + 2);
            continue;
        }
        // A length too short for the fields after it cannot be a frame; resynchronise
        // byte-wise rather than read past the frame's end.
        const int minimumLength = command == AccessoryDataTransfer ? 6 : 4;
        if (length.value < minimumLength) {
            KV_DEBUG("BAD iAP header: length too short\n");
            m_rawInput.consume(start + 1);
            continue;
        }
        const quint16 transactionId = quint16((raw[lingoAt + 2] << 8) | raw[lingoAt + 3]);
        // Prefix, sync byte, length field, the length.value bytes it counts, and the checksum: no
        // prefix and a short length of 10 give 1 + 1 + 1 + 10 + 1 = 13 bytes.
        const int total = start + 1 + length.size + length.value + 1;
        if (m_rawInput.size() < total)
            return;

        const char *checked = m_rawInput.data() + start + 1;
        const int checkedLength = length.size + length.value;
        // A frame that fails the check is consumed whole with no acknowledgement.
        if (checksum(checked, checkedLength) != quint8(checked[checkedLength])) {
            KV_DEBUG("BAD iAP checksum\n");
        } else if (command == AccessoryDataTransfer) {
            // Acknowledged again when the unit repeats it (our acknowledgement was lost),
            // but its payload is taken once.
            if (int(transactionId) != m_iLastReceivedId)
                m_receivedPayload.append(m_rawInput.data() + lingoAt + 6, length.value - 6);
            else
                KV_DEBUG("iAP data frame %u repeated: acknowledged, not taken again\n", unsigned(transactionId));
            // Only the last id is kept, so only an immediate repeat is recognised; the
            // acknowledgement is queued either way.
            m_iLastReceivedId = transactionId;
            queueAck(transactionId);
        } else {
            // Releases our data frame with this id; an id not waiting changes nothing.
            m_unacked.erase(transactionId);
        }
        m_rawInput.consume(total);
    }
}

bool IapLink::hasReceivedPayload() const
{
    QMutexLocker locker(&g_linkMutex);
    return m_receivedPayload.size() > 0;
}

int IapLink::takeReceivedPayload(char *buffer, int capacity)
{
    QMutexLocker locker(&g_linkMutex);
    // Takes as much as fits and leaves the rest for the next call.
    const int count = std::min(capacity, m_receivedPayload.size());
    if (count <= 0)
        return 0;
    std::memcpy(buffer, m_receivedPayload.data(), size_t(count));
    m_receivedPayload.consume(count);
    return count;
}
