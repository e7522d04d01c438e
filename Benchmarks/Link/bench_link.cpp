// Host-side throughput of the link on a realistic message mix, in MB/s of wire bytes,
// with memcpy of the same bytes as the ceiling. Run: bench_link [megabytes] [rounds]
//   frame out   IapLink: payload -> data frames -> taken for the port
//   send        MessageChannel::sendRequest (JSON writer, \uHHLL expansion of block writes) + taking frames
//   frame in    IapLink: unit frames in 61-byte reads -> payload
//   receive     MessageChannel::pollReceive: reads -> frames -> cut, parsed, routed messages
#include "iapframes.h"
#include "iaplink.h"
#include "messagechannel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Drops every Qt log message, so logging in the link code does not count in the timings.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The chunk size both for feeding received frames and for the memcpy ceiling of "frame in".
constexpr int ReadSize = 61; // about what a 10 ms wait collects at 57600 baud

// An "rcr" reply carrying a preset of 10 effect slots; slot n has TIME n * 37, so the numbers vary
// in length.
QByteArray presetReply(int id)
{
    QByteArray preset = "{\"name\":\"Lead [2]\",\"PRS LEVL\":80,\"FACTMODIFY\":0,\"fxc\":{";
    for (int slot = 0; slot < 10; ++slot) {
        preset += "\"" + QByteArray::number(slot) + "\":{\"fx\":{\"name\":\"DM DELAY\",\"TIME\":"
                  + QByteArray::number(slot * 37) + ",\"MIX\":50,\"FDBK\":20,\"LEVL\":64},\"ENABLE\":1},";
    }
    // Removes the comma after the last slot.
    preset.chop(1);
    preset += "},\"ctrls\":{\"EXP\":{\"MIN\":0,\"MAX\":127},\"LFO\":{\"RATE\":12}}}";
    return "[\"rcr\",1," + QByteArray::number(id) + ",{\"preset\":" + preset + "}]";
}

// What the unit sends: mostly notifications and short replies, now and then a preset.
QByteArray incomingMix(int targetBytes)
{
    QByteArray text;
    // The loop stops once the target is reached, so it overshoots by at most one message, at worst
    // one preset reply.
    for (int i = 0; text.size() < targetBytes; ++i) {
        // Of every ten messages: one preset reply, three "ack", one "rpr" and five "np".
        switch (i % 10) {
        case 0:
            text += presetReply(i);
            break;
        case 1:
        case 2:
        case 3:
            text += "[\"ack\",1," + QByteArray::number(i) + "]";
            break;
        case 4:
            text += "[\"rpr\",1," + QByteArray::number(i) + ",\"Clean Chorus\"]";
            break;
        default:
            text += "[\"np\",1,\"preset/fxc/2/fx/TIME\"," + QByteArray::number(i % 1000) + "]";
        }
    }
    return text;
}

// What the host sends: parameter changes and reads, and firmware blocks of 4096 bytes.
std::vector<Json::Value> outgoingMix(int targetBytes)
{
    std::vector<Json::Value> messages;
    QByteArray blockText;
    // 2048 escapes of two bytes each make the 4096-byte block. The modulo binds before the
    // addition, so each value lies in 0x1000..0xFFFD and always has four hex digits.
    for (int i = 0; i < 2048; ++i)
        blockText += QByteArray("\\u") + QByteArray::number(0x1000 + i * 7 % 0xEFFF, 16).toUpper();
    int bytes = 0;
    // bytes is an estimate (4136 per block, 36 per short message) used only to stop the loop.
    for (int i = 0; bytes < targetBytes; ++i) {
        Json::Value message(Json::arrayValue);
        // One message in 20 is a block write. Of the rest, i % 3 != 0 gives an "sp" with a value
        // and i % 3 == 0 gives an "rc" read with none.
        if (i % 20 == 0) {
            message.append("wf");
            message.append(0);
            message.append(65536 + i * 4096);
            message.append(4096);
            message.append(blockText.toStdString());
            bytes += 4096 + 40;
        } else {
            message.append(i % 3 ? "sp" : "rc");
            message.append(0);
            message.append("preset/fxc/2/fx/TIME");
            if (i % 3)
                message.append(i % 1000);
            bytes += 36;
        }
        messages.push_back(message);
    }
    return messages;
}

double mbPerSecond(qint64 bytes, qint64 nanoseconds)
{
    // Zero time gives 0 rather than a division by zero. For example, 4e6 bytes in 2e8 ns is 20
    // MB/s.
    return nanoseconds > 0 ? double(bytes) / 1e6 / (double(nanoseconds) / 1e9) : 0.0;
}

// One printed row; name is also the key that record matches on.
struct Figure
{
    const char *name;
    qint64 bytes;
    qint64 ns;
};

// The machine is shared, so each stage keeps its best round.
void record(std::vector<Figure> &figures, Figure figure)
{
    for (Figure &known : figures) {
        if (std::strcmp(known.name, figure.name) == 0) {
            known.ns = qMin(known.ns, figure.ns);
            return;
        }
    }
    figures.push_back(figure);
}

qint64 memcpyTime(const QByteArray &source, int chunk)
{
    // Allocated before the timer starts, so only the copies are timed.
    std::vector<char> target(size_t(source.size()));
    QElapsedTimer timer;
    timer.start();
    for (int at = 0; at < source.size(); at += chunk)
        std::memcpy(target.data() + at, source.constData() + at, size_t(qMin(chunk, source.size() - at)));
    const qint64 ns = timer.nsecsElapsed();
    // Reads a copied byte after the timer stops, so the copies have a use.
    if (target[0] != source[0])
        std::puts("");
    return ns;
}

// Takes every queued frame, and acknowledges each data frame as the unit would.
qint64 drainFrames(IapLink *link, QByteArray *wire = nullptr)
{
    qint64 bytes = 0;
    char buffer[512];
    // takeNextFrame returns 0 once nothing is queued, which ends the loop.
    while (int taken = link->takeNextFrame(buffer, sizeof buffer)) {
        bytes += taken;
        if (wire)
            wire->append(buffer, taken);
        // Copies bytes 4 and 5 of the taken frame into the acknowledgement. The last byte is the
        // checksum over the seven bytes after 0x55.
        char ack[9] = {0x55, 0x06, 0x00, 0x41, buffer[4], buffer[5], 0x00, 0x43, 0};
        ack[8] = char(IapLink::checksum(ack + 1, 7));
        link->feedReceived(ack, sizeof ack);
    }
    return bytes;
}

// Frame out: the serialised outgoing mix as payload.
void measureOutgoing(int target, std::vector<Figure> &figures)
{
    IapLink *link = IapLink::instance();
    MessageChannel *channel = MessageChannel::instance();
    // The messages are serialised before the timer starts, so "frame out" times only the framing.
    const std::vector<Json::Value> messages = outgoingMix(target);
    std::vector<QByteArray> payloads;
    Json::FastWriter writer;
    for (const Json::Value &message : messages)
        payloads.push_back(QByteArray::fromStdString(writer.write(message)));
    // Clears link state left by the previous stage or round.
    link->resetForTest();
    QByteArray wire;
    // Target plus 5 % leaves room for frame bytes, so the appends do not reallocate while timed.
    wire.reserve(target + target / 20);
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &payload : payloads) {
        link->appendPayload(payload.constData(), payload.size());
        link->buildFrames();
        drainFrames(link, &wire);
    }
    record(figures, {"frame out", wire.size(), timer.nsecsElapsed()});
    // The same wire bytes, copied in 258-byte chunks, give the ceiling for "frame out".
    record(figures, {"  memcpy, frame-sized", wire.size(), memcpyTime(wire, 258)});

    channel->resetForTest();
    MessageChannel::PortIo io;
    // The port is always open, reads nothing and discards writes, so only host-side work is timed.
    io.isOpen = [] { return true; };
    io.read = [] { return 0; };
    io.write = [](const char *, int) {};
    channel->setPortIo(io);
    // The loop works on copies, so messages stays as built.
    std::vector<Json::Value> copies = messages;
    qint64 sent = 0;
    timer.restart();
    for (Json::Value &message : copies) {
        // Block writes carry raw bytes; everything else goes out as written.
        const auto encoding = message[0].asString() == "wf" ? MessageChannel::Encoding::RawBytes
                                                             : MessageChannel::Encoding::Literal;
        channel->sendRequest(message, nullptr, nullptr, 60.0f, encoding);
        // sent counts wire bytes taken, so this row's rate is in wire bytes as well.
        sent += drainFrames(link);
    }
    record(figures, {"send (JSON writer + framing)", sent, timer.nsecsElapsed()});
    channel->resetForTest();
}

// Frame in and receive: the incoming mix as the unit frames it, in serial-sized reads.
void measureIncoming(int target, std::vector<Figure> &figures, bool report)
{
    IapLink *link = IapLink::instance();
    MessageChannel *channel = MessageChannel::instance();
    const QByteArray text = incomingMix(target);
    quint16 frameId = 0;
    // Frames the text as the unit would, with frame ids starting at 0.
    const QByteArray wire = IapFrames::dataFrames(text, frameId);

    link->resetForTest();
    QElapsedTimer timer;
    timer.start();
    char buffer[512];
    qint64 payload = 0;
    // The wire is fed in 61-byte slices, and after each slice every complete payload is taken.
    for (int at = 0; at < wire.size(); at += ReadSize) {
        link->feedReceived(wire.constData() + at, qMin(ReadSize, wire.size() - at));
        while (int taken = link->takeReceivedPayload(buffer, sizeof buffer))
            payload += taken;
        link->clearOutgoing(); // our acknowledgements, as if written
    }
    record(figures, {"frame in", wire.size(), timer.nsecsElapsed()});
    record(figures, {"  memcpy, read-sized", wire.size(), memcpyTime(wire, ReadSize)});
    // Every payload byte must come out, or the shortfall is printed.
    if (payload != text.size())
        std::printf("frame in lost bytes: %lld of %d\n", payload, text.size());

    channel->resetForTest();
    int at = 0;
    MessageChannel::PortIo io;
    io.isOpen = [] { return true; };
    // Each read feeds the next slice into the link and returns its size; after the end it returns
    // 0.
    io.read = [&at, &wire, link] {
        const int count = qMin(ReadSize, wire.size() - at);
        if (count > 0)
            link->feedReceived(wire.constData() + at, count);
        at += count;
        link->clearOutgoing();
        return count;
    };
    io.write = [](const char *, int) {};
    channel->setPortIo(io);
    qint64 messages = 0;
    // Takes each queued notification or unsolicited message, counting one for each non-empty
    // result.
    channel->setEventHandler([channel, &messages](int event) {
        if (event == NotificationQueued)
            messages += bool(channel->takeNotification());
        else if (event == MessageQueued)
            messages += bool(channel->takeUnsolicited());
    });
    timer.restart();
    qint64 idle = 0;
    // Stops after three polls in a row that bring no new message once the whole wire has been
    // read, so messages still queued are dispatched before the clock stops.
    while (idle < 3) {
        const qint64 before = messages;
        channel->pollReceive();
        idle = (messages == before && at >= wire.size()) ? idle + 1 : 0;
    }
    record(figures, {"receive (cut + parse + route)", wire.size(), timer.nsecsElapsed()});
    // Printed only in the first round, because the count repeats.
    if (report)
        std::printf("receive: %lld messages\n", messages);
    channel->resetForTest();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    // A bad or zero argument becomes 1 through atoi and qMax. Megabytes are decimal: the default
    // of 4 gives a target of 4,000,000 bytes.
    const int megabytes = argc > 1 ? qMax(1, atoi(argv[1])) : 4;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 5;
    const int target = megabytes * 1000 * 1000;
    std::vector<Figure> figures;

    // Every round runs both stages, and record keeps each stage's fastest round.
    for (int round = 0; round < rounds; ++round) {
        measureOutgoing(target, figures);
        measureIncoming(target, figures, round == 0);
    }

    std::printf("%-34s %10s %10s\n", "stage", "MB", "MB/s");
    for (const Figure &figure : figures)
        std::printf("%-34s %10.2f %10.1f\n", figure.name, double(figure.bytes) / 1e6,
                    mbPerSecond(figure.bytes, figure.ns));
    return 0;
}
