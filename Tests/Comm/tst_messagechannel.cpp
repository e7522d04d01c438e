/*
 * Tests MessageChannel against a fake serial port. FakeUnit plugs read, write and isOpen callbacks
 * into the channel singleton. It keeps every byte the channel writes, acknowledges frames with
 * command 0x43 if autoAck is set, and passes queued unit frames to IapLink on each read. Each test
 * drives the channel by hand through flushOutgoing and pollReceive, so the order of steps is
 * fixed, then inspects Answer records filled by the answer callback. The process also replaces
 * clock_gettime and gettimeofday so a test can step the wall clock through g_wallClockShiftMs
 * while the monotonic clock keeps running.
 */
#include "iapframes.h"
#include "iaplink.h"
#include "messagechannel.h"

#include <QtTest>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace IapFrames;

namespace {

// Milliseconds added to the realtime clocks only. It is atomic because any thread that reads the
// clock, Qt's included, loads it.
std::atomic<qint64> g_wallClockShiftMs{0};

// Adds the shift to a (seconds, fraction) pair, where iPerSecond is fraction units per second.
// Example for microseconds with a shift of -1500 ms: 10 s + 200000 µs gives a total of 10200000 -
// 1500000 = 8700000, which becomes 8 s and 700000 µs.
void shift(qint64 &iSeconds, qint64 &iFraction, qint64 iPerSecond)
{
    // iPerSecond / 1000 is units per millisecond: 1000000 for nanoseconds and 1000 for
    // microseconds.
    const qint64 iTotal = iSeconds * iPerSecond + iFraction + g_wallClockShiftMs.load() * (iPerSecond / 1000);
    // Splitting the total again carries any overflow or borrow of the fraction into the seconds.
    iSeconds = iTotal / iPerSecond;
    iFraction = iTotal % iPerSecond;
}

} // namespace

// The wall clock of this process, moved by g_wallClockShiftMs as NTP or a suspend moves
// the system's; the monotonic clock is left alone. These definitions come before the C
// library's for every caller in the process, Qt included. They ask the kernel directly:
// looking the C library's up with dlsym allocates, and under the sanitizers the allocator
// itself reads the clock first, which deadlocked on the lookup's own initialisation.
extern "C" Q_DECL_EXPORT int clock_gettime(clockid_t clock, struct timespec *when) noexcept
{
    // Every clock id goes to the kernel, but only a successful realtime read is shifted.
    // CLOCK_MONOTONIC comes back untouched, and that is the clock the deadline tests rely on.
    const int result = int(syscall(SYS_clock_gettime, clock, when));
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        qint64 iSeconds = when->tv_sec, iNanoseconds = when->tv_nsec;
        shift(iSeconds, iNanoseconds, 1000000000);
        when->tv_sec = time_t(iSeconds);
        when->tv_nsec = long(iNanoseconds);
    }
    return result;
}

extern "C" Q_DECL_EXPORT int gettimeofday(struct timeval *when, void *zone) noexcept
{
    // The zone argument is passed through unchanged. A null `when` is allowed by the call, hence
    // the check before shifting.
    const int result = int(syscall(SYS_gettimeofday, when, zone));
    if (result == 0 && when) {
        qint64 iSeconds = when->tv_sec, iMicroseconds = when->tv_usec;
        shift(iSeconds, iMicroseconds, 1000000);
        when->tv_sec = time_t(iSeconds);
        when->tv_usec = suseconds_t(iMicroseconds);
    }
    return result;
}

namespace {

// Swallows every Qt log message so the channel's logging stays out of the test output. init
// installs it and cleanup restores the default.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Stands in for the port: what the channel writes is kept (and acknowledged like the
// unit would), what the unit says is handed to IapLink on the next read.
struct FakeUnit
{
    // Bytes the unit has still to deliver. read() consumes them from the front.
    QByteArray inbound;
    int readChunk = 0; ///< 0: everything in one read
    // Everything the channel has written, acknowledgements included. heard() and hostFrames()
    // parse it again as frames.
    QByteArray written;
    // When true, write() queues an acknowledgement for each frame with command 0x43. Tests that
    // check frame holding or acknowledgement order turn it off and queue ackFrame() themselves.
    bool autoAck = true;
    // Transaction id passed to dataFrames for each say(); no shown code changes it. The expected
    // "ack 256" in expiryDropsOnlyItsOwnFrames is this 0x0100.
    quint16 nextId = 0x0100;

    // The lambdas capture this, so the fake must stay at one address. init assigns a fresh
    // FakeUnit into the same member and installs it again.
    void install()
    {
        MessageChannel::PortIo io;
        io.isOpen = [] { return true; };
        io.read = [this] { return read(); };
        io.write = [this](const char *data, int length) { write(data, length); };
        MessageChannel::instance()->setPortIo(io);
    }
    // Delivers at most readChunk bytes per call, or all of them when readChunk is 0. Example: with
    // readChunk 7 and 20 bytes queued, three reads hand over 7, 7 and 6 bytes, then 0.
    int read()
    {
        const QByteArray bytes = readChunk > 0 ? inbound.left(readChunk) : inbound;
        inbound.remove(0, bytes.size());
        IapLink::instance()->feedReceived(bytes.constData(), bytes.size());
        return bytes.size();
    }
    // Each write is parsed as whole frames on its own. An acknowledgement carries the transaction
    // id of the frame it answers and reaches the channel on its next pollReceive.
    void write(const char *data, int length)
    {
        const QByteArray bytes(data, length);
        written += bytes;
        for (const HostFrame &frame : hostFrames(bytes)) {
            if (autoAck && frame.command == 0x43)
                inbound += ackFrame(frame.transactionId);
        }
    }
    // Frames the message and queues it. The channel sees it only on a later pollReceive.
    void say(const QByteArray &message) { inbound += dataFrames(message, nextId); }
    // Concatenates the payloads of all written frames in order, so the expected strings in the
    // tests are the JSON messages back to back.
    QByteArray heard() const
    {
        QByteArray payload;
        for (const HostFrame &frame : hostFrames(written))
            payload += frame.payload;
        return payload;
    }
};

// One callback record per request; the context of each request points at its own.
struct Answer
{
    // Atomic because the load test counts calls on one thread while another thread sends requests.
    std::atomic<int> calls{0};
    // The tests expect this to stay null when a request expires or its link is lost.
    std::unique_ptr<Json::Value> reply;
};

// Matches the channel's callback signature, with the Answer passed as the context. The reply is
// stored before the count is raised.
void answer(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *record = static_cast<Answer *>(context);
    record->reply = std::move(reply);
    ++record->calls;
}

// Any parse error is ignored. The tests use the result to compare messages as JSON values, not as
// text.
Json::Value parse(const QByteArray &text)
{
    Json::Value value;
    Json::Reader().parse(text.toStdString(), value, false);
    return value;
}

// Builds [command, 0, argument]. sendRequest overwrites slot 1 with the assigned id through the
// reference, and the tests read it back from there.
Json::Value request(const char *command, const Json::Value &argument)
{
    Json::Value message(Json::arrayValue);
    message.append(command);
    message.append(0);
    message.append(argument);
    return message;
}

} // namespace

class TestMessageChannel : public QObject
{
    Q_OBJECT

    MessageChannel *channel = MessageChannel::instance();
    FakeUnit unit;

    // Each pass flushes pending output and then polls once, so an acknowledgement queued by the
    // fake during the flush is read in the same pass.
    void pump(int passes = 20)
    {
        for (int i = 0; i < passes; ++i) {
            channel->flushOutgoing();
            channel->pollReceive();
        }
    }

private slots:
    // The quiet handler goes in before the reset so nothing the reset logs reaches the output. The
    // fake is rebuilt before install so the callbacks point at clean buffers.
    void init()
    {
        qInstallMessageHandler(quiet);
        channel->resetForTest();
        unit = FakeUnit();
        unit.install();
    }
    void cleanup()
    {
        channel->resetForTest();
        qInstallMessageHandler(nullptr);
    }

    // Ids start at 0 after resetForTest and rise by one per request. No callback runs because the
    // unit only acknowledges frames and never replies.
    void numbersRequestsAndWritesThem()
    {
        Answer a, b;
        Json::Value first = request("rp", "STATE");
        Json::Value second = request("sp", "preset/PRS LEVL");
        second.append(80);
        channel->sendRequest(first, &a, answer, 5.0f);
        channel->sendRequest(second, &b, answer, 5.0f);
        QCOMPARE(first[1].asInt(), 0);
        QCOMPARE(second[1].asInt(), 1);
        pump(4);
        QCOMPARE(unit.heard(), QByteArray("[\"rp\",0,\"STATE\"][\"sp\",1,\"preset/PRS LEVL\",80]"));
        QCOMPARE(a.calls.load() + b.calls.load(), 0);
    }

    // With acknowledgements withheld, the second request's frame must wait for ackFrame(0). The
    // counts 1 then 2 show that only one frame at a time goes out unacknowledged.
    void holdsFramesUntilAcknowledged()
    {
        unit.autoAck = false;
        Answer a, b;
        Json::Value first = request("rp", QByteArray(300, 'a').constData());
        Json::Value second = request("rp", "VERSION");
        channel->sendRequest(first, &a, answer, 5.0f);
        channel->sendRequest(second, &b, answer, 5.0f);
        pump(3);
        QCOMPARE(hostFrames(unit.written).size(), 1);
        unit.inbound += ackFrame(0);
        pump(3);
        QCOMPARE(hostFrames(unit.written).size(), 2);
    }

    // Ids are 16-bit. Request 0 stays pending for 60 s while 65535 zero-timeout requests take ids
    // 1 to 65535 and expire. The counter then wraps to 0, which is still taken, so the next
    // request gets 1.
    void skipsIdsStillPendingAndWraps()
    {
        Answer longLived;
        Json::Value first = request("rp", "STATE");
        channel->sendRequest(first, &longLived, answer, 60.0f);
        QCOMPARE(first[1].asInt(), 0);
        std::vector<Answer> quick(65535);
        for (Answer &record : quick) {
            Json::Value message = request("sp", "x");
            channel->sendRequest(message, &record, answer, 0.0f);
        }
        // Lets the zero-timeout deadlines pass before polling.
        QThread::msleep(5);
        for (size_t i = 0; i < quick.size(); ++i)
            channel->pollReceive(); // one expiry per pass
        for (const Answer &record : quick)
            QCOMPARE(record.calls.load(), 1);

        // 65537th request: id 0 would be next, but request 0 still waits.
        Answer next;
        Json::Value message = request("rp", "VERSION");
        channel->sendRequest(message, &next, answer, 5.0f);
        QCOMPARE(message[1].asInt(), 1);
        QCOMPARE(longLived.calls.load(), 0);
    }

    void expiresAtDeadline_data()
    {
        QTest::addColumn<float>("timeoutSeconds");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("expired");
        // A timeout below a millisecond must already count as expired after 5 ms.
        QTest::newRow("0.0004 s: deadline is the send time") << 0.0004f << 5 << true;
        QTest::newRow("0.2 s, polled after 0.4 s") << 0.2f << 400 << true;
        QTest::newRow("5 s, polled at once") << 5.0f << 0 << false;
    }
    // In every row record.reply stays null: an expired request is called back without a reply, and
    // a live one is not called back at all.
    void expiresAtDeadline()
    {
        QFETCH(float, timeoutSeconds);
        QFETCH(int, waitMs);
        QFETCH(bool, expired);
        Answer record;
        Json::Value message = request("rp", "STATE");
        channel->sendRequest(message, &record, answer, timeoutSeconds);
        QThread::msleep(ulong(waitMs));
        channel->pollReceive();
        QCOMPARE(record.calls.load(), expired ? 1 : 0);
        QVERIFY(!record.reply);
    }

    // Each pollReceive expires at most one request. The earlier-sent a goes before b, and c, with
    // 30 s left, is never touched.
    void expiryTakesOnePerPass()
    {
        unit.autoAck = false;
        Answer a, b, c;
        Json::Value ma = request("rp", "A"), mb = request("rp", "B"), mc = request("rp", "C");
        channel->sendRequest(ma, &a, answer, 0.0f);
        channel->sendRequest(mb, &b, answer, 0.0f);
        channel->sendRequest(mc, &c, answer, 30.0f);
        QThread::msleep(5);
        channel->pollReceive();
        QCOMPARE(a.calls.load(), 1);
        QCOMPARE(b.calls.load(), 0);
        channel->pollReceive();
        QCOMPARE(b.calls.load(), 1);
        channel->pollReceive();
        QCOMPARE(c.calls.load(), 0);
    }

    // A request that expires takes back only its own frames: the acknowledgement owed to
    // the unit and the frames of the requests behind it still go, in their order.
    void expiryDropsOnlyItsOwnFrames()
    {
        unit.autoAck = false;
        Answer a, b, c;
        Json::Value ma = request("rp", "A"), mb = request("rp", "B"), mc = request("rp", "C");
        channel->sendRequest(ma, &a, answer, 0.0f);
        channel->sendRequest(mb, &b, answer, 30.0f);
        channel->sendRequest(mc, &c, answer, 30.0f);
        channel->flushOutgoing(); // A's frame, never acknowledged
        unit.say("[\"np\",1,\"preset/PRS LEVL\",3]");
        channel->pollReceive(); // the notice: its acknowledgement waits behind A's frame
        QThread::msleep(5);
        channel->pollReceive(); // A expires
        QCOMPARE(a.calls.load(), 1);
        channel->flushOutgoing();
        unit.inbound += ackFrame(1);
        pump(2);
        unit.inbound += ackFrame(2);
        pump(2);
        QStringList written;
        for (const HostFrame &frame : hostFrames(unit.written))
            written.append(frame.command == IapLink::HostAck ? QStringLiteral("ack %1").arg(frame.transactionId)
                                                             : QString::fromUtf8(frame.payload));
        QCOMPARE(written, (QStringList{"[\"rp\",0,\"A\"]", "[\"rp\",1,\"B\"]", "[\"rp\",2,\"C\"]", "ack 256"}));
        QCOMPARE(b.calls.load() + c.calls.load(), 0);
    }

    // Forward one hour with a 5 s timeout must not expire. Back one hour with a 0.2 s timeout,
    // polled after 400 ms, must expire, neither early nor an hour late.
    void wallClockJumpsMoveNoDeadline_data()
    {
        QTest::addColumn<qint64>("shiftMs");
        QTest::addColumn<float>("timeoutSeconds");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("expired");
        QTest::newRow("clock set an hour ahead, 5 s request") << qint64(3600000) << 5.0f << 0 << false;
        QTest::newRow("clock set an hour back, 0.2 s request") << qint64(-3600000) << 0.2f << 400 << true;
    }

    // The wall clock steps (NTP, suspend, the user); a time-out counts on the monotonic
    // clock and neither ends early nor waits an hour.
    void wallClockJumpsMoveNoDeadline()
    {
        QFETCH(qint64, shiftMs);
        QFETCH(float, timeoutSeconds);
        QFETCH(int, waitMs);
        QFETCH(bool, expired);
        Answer record;
        Json::Value message = request("rp", "STATE");
        channel->sendRequest(message, &record, answer, timeoutSeconds);
        // Wall time is read before and after the shift to confirm that Qt's clock reads go through
        // the replaced functions.
        const qint64 wallBefore = QDateTime::currentMSecsSinceEpoch();
        g_wallClockShiftMs = shiftMs;
        const qint64 wallAfter = QDateTime::currentMSecsSinceEpoch();
        QThread::msleep(ulong(waitMs));
        channel->pollReceive();
        // The shift is cleared before any check, because a failing QCOMPARE returns at once and
        // would leave later tests with a shifted clock.
        g_wallClockShiftMs = 0;
        QVERIFY2(qAbs(wallAfter - wallBefore - shiftMs) < 1000, "the wall clock did not move");
        QCOMPARE(record.calls.load(), expired ? 1 : 0);
    }

    // Two notices arrive in one read, yet each pass handles one message and raises
    // NotificationQueued once. takeNotification returns them in arrival order and null when the
    // queue is empty.
    void handlesOneMessagePerPass()
    {
        int events = 0;
        channel->setEventHandler([&events](int event) { events += event == NotificationQueued; });
        unit.say("[\"np\",1,\"preset/PRS LEVL\",3][\"np\",2,\"preset/PRS LEVL\",4]");
        channel->pollReceive();
        QCOMPARE(events, 1);
        channel->pollReceive();
        QCOMPARE(events, 2);
        QCOMPARE((*channel->takeNotification())[3].asInt(), 3);
        QCOMPARE((*channel->takeNotification())[3].asInt(), 4);
        QVERIFY(!channel->takeNotification());
    }

    // The pending request made in routesMessages gets id 0, so a reply matches only when slot 2
    // holds the number 0. A text "0", an out-of-range number or an id nobody waits for goes to the
    // unsolicited queue. "dropped" means no callback and no queue.
    void routesMessages_data()
    {
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<QString>("route"); // "reply", "notification", "unsolicited", "dropped"
        QTest::addColumn<QByteArray>("expected"); // the message as parsed, for the route taken

        QTest::newRow("reply to the pending request") << QByteArray("[\"ack\",4,0]") << "reply" << QByteArray("[\"ack\",4,0]");
        QTest::newRow("reply nobody waits for") << QByteArray("[\"ack\",4,9]") << "unsolicited" << QByteArray("[\"ack\",4,9]");
        QTest::newRow("notification is never matched")
            << QByteArray("[\"np\",5,0,12]") << "notification" << QByteArray("[\"np\",5,0,12]");
        QTest::newRow("id that is text") << QByteArray("[\"ack\",4,\"0\"]") << "unsolicited" << QByteArray("[\"ack\",4,\"0\"]");
        QTest::newRow("id out of range") << QByteArray("[\"ack\",4,1e300]") << "unsolicited" << QByteArray("[\"ack\",4,1e300]");
        QTest::newRow("nested, cut after the outer bracket")
            << QByteArray("[\"rpr\",3,0,[\"a\",\"b\"]]") << "reply" << QByteArray("[\"rpr\",3,0,[\"a\",\"b\"]]");
        QTest::newRow("brackets inside a preset name")
            << QByteArray("[\"rcr\",9,0,{\"preset\":{\"name\":\"Lead [2]\"}}]") << "reply"
            << QByteArray("[\"rcr\",9,0,{\"preset\":{\"name\":\"Lead [2]\"}}]");
        QTest::newRow("escaped quote before a bracket")
            << QByteArray("[\"rpr\",9,0,\"a\\\"]\\\\\"]") << "reply" << QByteArray("[\"rpr\",9,0,\"a\\\"]\\\\\"]");
        QTest::newRow("stray bytes first") << QByteArray("]]\"x\" [\"ack\",4,0]") << "reply" << QByteArray("[\"ack\",4,0]");
        QTest::newRow("unknown word with an id") << QByteArray("[\"wf\",4,0]") << "reply" << QByteArray("[\"wf\",4,0]");
        QTest::newRow("unreadable") << QByteArray("[\"ack\",,]") << "dropped" << QByteArray();
        QTest::newRow("nested too deep for the reader")
            << QByteArray(5000, '[') + QByteArray(5000, ']') << "dropped" << QByteArray();
    }
    // Events raised while the request is flushed and acknowledged are cleared, so only events from
    // the incoming bytes are compared.
    void routesMessages()
    {
        QFETCH(QByteArray, incoming);
        QFETCH(QString, route);
        QFETCH(QByteArray, expected);
        QList<int> events;
        channel->setEventHandler([&events](int event) {
            if (event == NotificationQueued || event == MessageQueued)
                events.append(event);
        });
        Answer pending;
        Json::Value message = request("rp", "STATE");
        channel->sendRequest(message, &pending, answer, 30.0f);
        pump(2);
        events.clear();

        // A well-formed message after it shows the stream stays in step.
        unit.say(incoming + "[\"np\",7,\"after\",1]");
        // Three passes give the tested message and the trailing notice each a pass of its own.
        pump(3);

        QCOMPARE(pending.calls.load(), route == "reply" ? 1 : 0);
        if (route == "reply")
            QCOMPARE(*pending.reply, parse(expected));
        std::unique_ptr<Json::Value> unsolicited = channel->takeUnsolicited();
        QCOMPARE(bool(unsolicited), route == "unsolicited");
        if (unsolicited)
            QCOMPARE(*unsolicited, parse(expected));
        if (route == "notification")
            QCOMPARE(*channel->takeNotification(), parse(expected));
        const std::unique_ptr<Json::Value> after = channel->takeNotification();
        QVERIFY(after);
        QCOMPARE((*after)[2].asString(), std::string("after"));
        QVERIFY(!channel->takeUnsolicited());

        // The trailing notice always adds one final NotificationQueued. A matched reply raises
        // neither event, and a dropped message raises none.
        QList<int> expectedEvents;
        if (route == "notification")
            expectedEvents << NotificationQueued;
        if (route == "unsolicited")
            expectedEvents << MessageQueued;
        expectedEvents << NotificationQueued;
        QCOMPARE(events, expectedEvents);
    }

    void classifiesCommandWords_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("kind");
        QTest::newRow("rp") << QByteArray("[\"rp\",1]") << int(Request);
        QTest::newRow("reqComp") << QByteArray("[\"reqComp\",1]") << int(Request);
        QTest::newRow("rcr") << QByteArray("[\"rcr\",1,2]") << int(Reply);
        QTest::newRow("nack") << QByteArray("[\"nack\",1,2]") << int(Reply);
        QTest::newRow("rsync") << QByteArray("[\"rsync\"]") << int(Notification);
        QTest::newRow("notifyShuffleComp") << QByteArray("[\"notifyShuffleComp\"]") << int(Notification);
        QTest::newRow("wf") << QByteArray("[\"wf\",1]") << int(Unknown);
        QTest::newRow("case matters") << QByteArray("[\"ACK\",1]") << int(Unknown);
        QTest::newRow("word not a string") << QByteArray("[1,2]") << int(Unknown);
        QTest::newRow("empty") << QByteArray("[]") << int(Unknown);
        QTest::newRow("object") << QByteArray("{\"rp\":1}") << int(Unknown);
    }
    // messageKind is static and works on the parsed value. Text that fails to parse reaches it as
    // whatever parse() left.
    void classifiesCommandWords()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, kind);
        QCOMPARE(int(MessageChannel::messageKind(parse(message))), kind);
    }

    void expandsEmbeddedBinary_data()
    {
        QTest::addColumn<QString>("text"); // the string value as the sender builds it
        QTest::addColumn<QByteArray>("onWire"); // what reaches the unit between the quotes
        QTest::newRow("one pair") << "\\u0102" << QByteArray("\x01\x02", 2);
        QTest::newRow("either case") << "\\uABcd\\u5b5D" << QByteArray("\xAB\xCD\x5B\x5D", 4);
        QTest::newRow("quote and backslash bytes") << "\\u225C" << QByteArray("\x22\x5C", 2);
        QTest::newRow("too few digits") << "\\u01" << QByteArray("\\\\u01");
        QTest::newRow("writer's own escape stays") << QString(QChar(1)) << QByteArray("\\u0001");
        QTest::newRow("plain text") << "Lead [2]" << QByteArray("Lead [2]");
    }
    // The request is the first after the reset, so id 0 appears on the wire.
    void expandsEmbeddedBinary()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, onWire);
        Answer record;
        Json::Value message = request("wf", text.toStdString());
        channel->sendRequest(message, &record, answer, 5.0f, MessageChannel::Encoding::RawBytes);
        pump(4);
        QCOMPARE(unit.heard(), QByteArray("[\"wf\",0,\"") + onWire + "\"]");
    }

    // Text is text: a name holding \uHHLL once became raw bytes that closed the string
    // and the message, so the rest of the name reached the unit as further commands.
    void sendsTextExactlyAsWritten_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("onWire");
        QTest::newRow("name that closes the message")
            << QByteArray("sp") << "Nice\\u227d}][\"sp\",0,\"banks/user/3/name\",\"x\"]"
            << QByteArray("Nice\\\\u227d}][\\\"sp\\\",0,\\\"banks/user/3/name\\\",\\\"x\\\"]");
        QTest::newRow("block word without raw bytes") << QByteArray("wf") << "\\u0102" << QByteArray("\\\\u0102");
        QTest::newRow("control character") << QByteArray("sp") << QString(QChar(1)) << QByteArray("\\u0001");
    }
    void sendsTextExactlyAsWritten()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, text);
        QFETCH(QByteArray, onWire);
        Answer record;
        Json::Value message = request(command.constData(), text.toStdString());
        channel->sendRequest(message, &record, answer, 5.0f);
        pump(4);
        const QByteArray heard = unit.heard();
        QCOMPARE(heard, QByteArray("[\"") + command + "\",0,\"" + onWire + "\"]");
        QCOMPARE(parse(heard)[2].asString(), text.toStdString());
    }

    // Seven-byte reads combined with a reply spread over several frames test reassembly across
    // both boundaries. Slot 2 holds id 0, the id of the only pending request.
    void assemblesMessageSplitOverFramesAndReads()
    {
        unit.readChunk = 7;
        Answer record;
        Json::Value message = request("rc", "preset");
        channel->sendRequest(message, &record, answer, 30.0f);
        QByteArray preset = "{\"name\":\"Lead [2]\",\"PRS LEVL\":80,\"fxc\":{";
        for (int slot = 0; slot < 12; ++slot)
            preset += QByteArray("\"") + QByteArray::number(slot) + "\":{\"fx\":{\"name\":\"DM DELAY\",\"TIME\":" + QByteArray::number(slot * 40) + ",\"MIX\":50},\"ENABLE\":1},";
        preset.chop(1);
        preset += "}}";
        const QByteArray reply = "[\"rcr\",77,0,{\"preset\":" + preset + "}]";
        // Guards the premise in the test's name if the preset text above is ever shortened.
        QVERIFY(reply.size() > 3 * 249);
        unit.say(reply);
        // Up to 1000 single passes, stopping as soon as the callback has run.
        for (int i = 0; i < 1000 && record.calls.load() == 0; ++i)
            pump(1);
        QCOMPARE(record.calls.load(), 1);
        QCOMPARE(*record.reply, parse(reply));
    }

    void resetsStartTheLinkClean_data()
    {
        QTest::addColumn<bool>("portLost"); // resetLink() after a lost port, else resetChannel()
        QTest::newRow("channel reset forgets pending requests") << false;
        QTest::newRow("lost port ends them as timed out") << true;
    }
    // Before the reset there is an unacknowledged frame, a queued notice and half of a message.
    // Both kinds of reset must clear the frame and the partial length. Only resetChannel empties
    // the notification queue, and neither reset calls back on the calling thread.
    void resetsStartTheLinkClean()
    {
        QFETCH(bool, portLost);
        unit.autoAck = false;
        Answer a, b;
        Json::Value ma = request("rp", "STATE"), mb = request("rp", "VERSION");
        channel->sendRequest(ma, &a, answer, 30.0f);
        channel->sendRequest(mb, &b, answer, 30.0f);
        channel->flushOutgoing();
        unit.say("[\"np\",1,\"x\",1]");
        unit.inbound += dataFrame(0x0F00, "[\"ac"); // half a message
        channel->pollReceive();
        QVERIFY(IapLink::instance()->hasUnackedFrame());

        if (portLost)
            channel->resetLink();
        else
            channel->resetChannel();
        QVERIFY(!IapLink::instance()->hasUnackedFrame());
        QCOMPARE(IapLink::instance()->nextFrameLength(), 0);
        QCOMPARE(bool(channel->takeNotification()), portLost); // only a channel reset empties the queues
        QCOMPARE(a.calls.load() + b.calls.load(), 0); // never on the resetting thread

        unit.written.clear();
        unit.inbound.clear();
        // The tail of the cut message must be discarded rather than completed. The late ack for id
        // 1 must be reported as unsolicited after either reset.
        unit.say("k\",5,0]"); // the rest of the old message must not join a new one
        unit.say("[\"ack\",6,1]"); // a late answer to a request from before
        Answer c;
        Json::Value mc = request("rp", "STATE");
        // Ids carry on across these resets, so this request gets 2. No acknowledgement is owed, so
        // its frame goes out at once.
        channel->sendRequest(mc, &c, answer, 30.0f);
        pump(5);
        // After a lost port, a and b are called back as timed out during the pumps, with null
        // replies. After a channel reset they are never called back.
        QCOMPARE(a.calls.load(), portLost ? 1 : 0);
        QCOMPARE(b.calls.load(), portLost ? 1 : 0);
        QVERIFY(!a.reply && !b.reply);
        QVERIFY(channel->takeUnsolicited()); // the late answer
        QVERIFY(!channel->takeUnsolicited());
        QCOMPARE(unit.heard(), QByteArray("[\"rp\",2,\"STATE\"]")); // sent at once, no ack owed
        QCOMPARE(c.calls.load(), 0);
    }

    // The callback sends the next request from inside delivery. The first request's id 0 is
    // answered by slot 2 = 0 and the chained one's id 1 by slot 2 = 1.
    void callbackMaySendRequest()
    {
        struct Chain
        {
            Answer first, second;
        } chain;
        auto onFirst = [](std::unique_ptr<Json::Value> reply, void *context) {
            auto *c = static_cast<Chain *>(context);
            ++c->first.calls;
            Json::Value next = request("rp", "VERSION");
            MessageChannel::instance()->sendRequest(next, &c->second, answer, 30.0f);
        };
        Json::Value message = request("rp", "STATE");
        channel->sendRequest(message, &chain, onFirst, 30.0f);
        pump(2);
        unit.say("[\"rpr\",1,0,0]");
        pump(3);
        QCOMPARE(chain.first.calls.load(), 1);
        unit.say("[\"rpr\",2,1,3]");
        pump(3);
        QCOMPARE(chain.second.calls.load(), 1);
        QCOMPARE((*chain.second.reply)[3].asInt(), 3);
    }

    // The lock attempt runs on another thread, and .get() keeps the handler blocked until it
    // finishes. If the channel held its mutex around the handler, tryLock would give up after 2000
    // ms and the flag would stay false.
    void eventHandlerRunsOutsideTheChannelMutex()
    {
        bool freeInHandler = false;
        channel->setEventHandler([&freeInHandler](int event) {
            if (event != NotificationQueued)
                return;
            // Another thread must be able to take the mutex while the handler runs.
            freeInHandler = std::async(std::launch::async, [] {
                                QMutex *mutex = MessageChannel::channelMutex();
                                const bool got = mutex->tryLock(2000);
                                if (got)
                                    mutex->unlock();
                                return got;
                            }).get();
        });
        unit.say("[\"np\",1,\"x\",1]");
        pump(1);
        QVERIFY(freeInHandler);
    }

    // Senders on another thread, the serial side answering, and lost ports in between:
    // every request still ends in exactly one callback.
    void everyRequestAnsweredOnceUnderLoad()
    {
        const int count = 400;
        std::vector<Answer> records(count);
        unit.autoAck = true;
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            for (int i = 0; i < count; ++i) {
                Json::Value message = request("sp", "preset/PRS LEVL");
                message.append(i);
                MessageChannel::instance()->sendRequest(message, &records[size_t(i)], answer, 0.3f);
                if (i % 100 == 50)
                    MessageChannel::instance()->resetLink();
            }
            sent = true;
        });
        QElapsedTimer clock;
        clock.start();
        int answered = 0;
        while (clock.elapsed() < 30000) {
            // Flushing first makes the requests just written part of what is answered in this
            // round.
            channel->flushOutgoing();
            // Answer what the unit heard so far: ["ack", n, id] for every request.
            const QByteArray heard = unit.heard();
            // Clearing what was heard means each request is answered once, not again on every
            // round.
            unit.written.clear();
            // at + 6 skips the six characters of ["sp", so the id runs up to the next comma.
            // Example: ["sp",17,"preset/PRS LEVL",3] gives 17.
            for (int at = heard.indexOf("[\"sp\","); at >= 0; at = heard.indexOf("[\"sp\",", at + 1)) {
                const int id = heard.mid(at + 6, heard.indexOf(',', at + 6) - at - 6).toInt();
                unit.say("[\"ack\",1," + QByteArray::number(id) + "]");
            }
            channel->pollReceive();
            answered = 0;
            for (const Answer &record : records)
                answered += record.calls.load() > 0;
            if (sent && answered == count)
                break;
        }
        // The extra passes after the join would let a late second callback show up before the
        // exactly-once check.
        sender.join();
        for (int pass = 0; pass < 50; ++pass)
            pump(1);
        for (const Answer &record : records)
            QCOMPARE(record.calls.load(), 1);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMessageChannel)
#include "tst_messagechannel.moc"
