// kv740-sim as a process, driven over its pty by a minimal host written here, frame by
// frame, so that the unit's side of the protocol is checked without the real host.

#include "simframecodec.h"
#include "simulatorprocess.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The host end of the pty, byte-exact and without any protocol logic of its own.
class RawHost
{
public:
    // Closing in the destructor releases each test's host end when RawHost leaves scope.
    ~RawHost() { close(); }
    bool open(const QString &strPath)
    {
        // O_NOCTTY keeps the pty from becoming this process's controlling terminal. O_NONBLOCK
        // makes read() return at once, since readFrame waits with poll() itself. Returns false
        // when the path cannot be opened.
        m_iFd = ::open(QFile::encodeName(strPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_iFd < 0)
            return false;
        termios tio;
        tcgetattr(m_iFd, &tio);
        // cfmakeraw turns off echo, line buffering and character translation, so every byte passes
        // unchanged. TCSANOW applies this before any frame is sent.
        cfmakeraw(&tio);
        tcsetattr(m_iFd, TCSANOW, &tio);
        return true;
    }
    void close()
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
        // Resetting to -1 turns a second close(), such as the destructor's after an explicit
        // close, into a no-op.
        m_iFd = -1;
    }
    // A short or failed write fails the current test, with both byte counts in the message.
    void write(const QByteArray &bytes) { QCOMPARE(::write(m_iFd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    void sendData(quint16 id, const QByteArray &payload) { write(SimFrameCodec::dataFrame(SimFrameCodec::kHostData, id, payload)); }
    // Builds the host's acknowledgement for a unit data frame with this transaction id. readReply
    // sends one for every data frame it receives.
    void sendAck(quint16 id) { write(SimFrameCodec::ackFrame(SimFrameCodec::kHostAck, id, SimFrameCodec::kAccessoryData)); }

    // The next frame from the unit, or a frame with command 0 after iTimeoutMs.
    stSimFrame readFrame(int iTimeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            stSimFrame frame;
            int iConsumed = 0;
            // parse is told that only the unit's acknowledgement and data commands count as frames
            // here. Anything else in the stream comes back as Skip rather than as a frame.
            const auto result = SimFrameCodec::parse(m_buffer, frame, iConsumed, SimFrameCodec::kAccessoryAck,
                                                     SimFrameCodec::kAccessoryData);
            // Frame and Skip both drop the consumed bytes. After a Skip the loop parses again
            // without reading, since the buffer may already hold the next frame. A frame with a
            // bad checksum is still returned, with checksumOk telling the caller.
            if (result != SimFrameCodec::Parse::NeedMore) {
                m_buffer.remove(0, iConsumed);
                if (result == SimFrameCodec::Parse::Frame)
                    return frame;
                continue;
            }
            // The remaining time is recomputed on each pass, so the whole call waits at most about
            // iTimeoutMs over any number of partial reads. A poll timeout or error returns the
            // empty frame.
            const int iLeft = int(iTimeoutMs - clock.elapsed());
            pollfd fd{m_iFd, POLLIN, 0};
            if (iLeft <= 0 || ::poll(&fd, 1, iLeft) <= 0)
                return stSimFrame();
            char chunk[4096];
            const ssize_t iRead = ::read(m_iFd, chunk, sizeof chunk);
            // A read of 0 or -1 adds nothing, and the loop polls again.
            if (iRead > 0)
                m_buffer.append(chunk, int(iRead));
        }
    }
    // Sends a one-frame request, checks its acknowledgement, acknowledges the reply
    // frames and returns the reply text ("" when none came).
    QByteArray request(quint16 id, const QByteArray &payload, int iTimeoutMs = 10000)
    {
        sendData(id, payload);
        const stSimFrame ack = readFrame(iTimeoutMs);
        // The error text is returned as the reply, so QCOMPARE prints it next to the expected
        // reply.
        if (ack.command != SimFrameCodec::kAccessoryAck || ack.transactionId != id)
            return "no AccessoryAck";
        return readReply(iTimeoutMs);
    }
    QByteArray readReply(int iTimeoutMs = 10000)
    {
        QByteArray text;
        // A reply may span several data frames. The loop stops once it holds text whose '[' and
        // ']' counts match; "[\"rpr\",0,7,3]" has one of each, so one frame ends it. Each frame is
        // acknowledged before the next is awaited. A timeout or any other command returns what has
        // arrived so far, possibly nothing.
        while (text.isEmpty() || text.count('[') != text.count(']')) {
            const stSimFrame frame = readFrame(iTimeoutMs);
            if (frame.command != SimFrameCodec::kAccessoryData)
                return text;
            sendAck(frame.transactionId);
            text += frame.payload;
        }
        return text;
    }

private:
    int m_iFd = -1;
    QByteArray m_buffer;
};

} // namespace

class TestKv740Sim : public QObject
{
    Q_OBJECT
private slots:
    void answersRequests_data();
    void answersRequests();
    void countsHostViolations_data();
    void countsHostViolations();
    void resendsUntilAcknowledged();
    void pacesBothDirections();
    void notifiesOnlyWhileSubscribed();
    void unplugAndReplugMoveTheLink();
};

void TestKv740Sim::answersRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    const QStringList none;
    // Each row starts the simulator with its own arguments and expects the exact reply text, with
    // the request's id repeated in the reply.
    QTest::newRow("state") << QStringList{"--state", "3"} << QByteArray("[\"rp\",7,\"STATE\"]") << QByteArray("[\"rpr\",0,7,3]");
    // The hex option value 0x1020304 is 16909060, which the reply gives in decimal.
    QTest::newRow("version in hex") << QStringList{"--version", "0x1020304"} << QByteArray("[\"rp\",1,\"VERSION\"]")
                                    << QByteArray("[\"rpr\",0,1,16909060]");
    QTest::newRow("system property") << none << QByteArray("[\"rp\",2,\"system/USB REC\"]") << QByteArray("[\"rpr\",0,2,20]");
    QTest::newRow("set, long command word") << none << QByteArray("[\"setProp\",3,\"system/SYNC\",\"AB\"]")
                                            << QByteArray("[\"ack\",0,3]");
    QTest::newRow("firmware values are read-only") << none << QByteArray("[\"sp\",4,\"STATE\",1]") << QByteArray("[\"nack\",0,4]");
    QTest::newRow("unknown path") << none << QByteArray("[\"rp\",5,\"system/NOPE\"]") << QByteArray("[\"nack\",0,5]");
    QTest::newRow("unknown command") << none << QByteArray("[\"zz\",6,\"STATE\"]") << QByteArray("[\"nack\",0,6]");
    QTest::newRow("subscribe") << none << QByteArray("[\"sbs\",8,\"\",1]") << QByteArray("[\"ack\",0,8]");
    QTest::newRow("subscribe with a bad flag") << none << QByteArray("[\"sbs\",9,\"\",2]") << QByteArray("[\"nack\",0,9]");
    QTest::newRow("nack fault") << QStringList{"--fault", "nack:system/USB REC"}
                                << QByteArray("[\"rp\",10,\"system/USB REC\"]") << QByteArray("[\"nack\",0,10]");
    // The empty expected reply means the unit must stay silent.
    QTest::newRow("silent fault") << QStringList{"--fault", "silent:STATE"} << QByteArray("[\"rp\",11,\"STATE\"]")
                                  << QByteArray();
}

void TestKv740Sim::answersRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimulatorProcess sim(arguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    RawHost host;
    QVERIFY(host.open(sim.linkPath()));
    // Rows expecting silence wait only 1500 ms, since their empty result arrives only at the
    // timeout.
    QCOMPARE(host.request(1, request, reply.isEmpty() ? 1500 : 10000), reply);
    QVERIFY(sim.stop());
    // Every row must leave the simulator's count of host violations at zero.
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Sim::countsHostViolations_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    const QByteArray request = "[\"sbs\",1,\"\",0]";
    // Two data frames go out back to back, the second before the unit has acknowledged the first,
    // with the request split across them.
    QTest::newRow("second data frame before the acknowledgement")
        << SimFrameCodec::dataFrame(SimFrameCodec::kHostData, 1, "[\"sbs\",1,") +
               SimFrameCodec::dataFrame(SimFrameCodec::kHostData, 2, "\"\",0]")
        << "data frame before acknowledgement";
    QByteArray badSum = SimFrameCodec::dataFrame(SimFrameCodec::kHostData, 1, request);
    // Flips the lowest bit of the last byte, the checksum, and leaves the rest of the frame
    // intact.
    badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) ^ 0x01);
    QTest::newRow("bad checksum") << badSum << "bad checksum";
    // Hand-built bytes. The appended checksum covers every byte after the first, so the row's
    // named fault is the only thing wrong.
    QByteArray session = QByteArray::fromHex("55 0A 00 43 00 01 00 01 5B 31 32 5D");
    session.append(char(SimFrameCodec::checksum(session.constData() + 1, session.size() - 1)));
    QTest::newRow("session id not 0") << session << "session id not 0";
}

void TestKv740Sim::countsHostViolations()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    RawHost host;
    QVERIFY(host.open(sim.linkPath()));
    host.write(bytes);
    // The simulator counts on its own schedule, so the control query is polled until it reports
    // one violation or 10 s pass.
    QTRY_COMPARE_WITH_TIMEOUT(sim.control("violations"), QStringLiteral("ok 1"), 10000);
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 1);
    // After stop, the stderr summary must show the named kind with count 1, directly followed by
    // the total.
    QVERIFY2(sim.stderrText().contains(kind + QStringLiteral(": 1\nviolations: 1\n")), qPrintable(sim.stderrText()));
}

void TestKv740Sim::resendsUntilAcknowledged()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    RawHost host;
    QVERIFY(host.open(sim.linkPath()));
    host.sendData(1, "[\"rp\",1,\"STATE\"]");
    QCOMPARE(int(host.readFrame().command), int(SimFrameCodec::kAccessoryAck));
    const stSimFrame first = host.readFrame();
    QCOMPARE(int(first.command), int(SimFrameCodec::kAccessoryData));
    QElapsedTimer clock;
    clock.start();
    const stSimFrame again = host.readFrame(5000); // not acknowledged: the unit sends it again
    QCOMPARE(int(again.command), int(SimFrameCodec::kAccessoryData));
    // At least 400 ms must pass before the resend, so an immediate duplicate does not satisfy the
    // test.
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(again.transactionId, first.transactionId);
    QCOMPARE(again.payload, first.payload);
    host.sendAck(again.transactionId);
    // Once the frame is acknowledged, nothing more may arrive for 1500 ms. The empty frame's
    // command 0 marks that timeout.
    QCOMPARE(int(host.readFrame(1500).command), 0);
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Sim::pacesBothDirections()
{
    // 9600 baud: 960 bytes per second.
    SimulatorProcess sim({"--baud", "9600"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    RawHost host;
    QVERIFY(host.open(sim.linkPath()));
    const QByteArray request = "[\"rc\",1,\"system\"]";
    QElapsedTimer clock;
    clock.start();
    host.sendData(1, request);
    const stSimFrame ack = host.readFrame();
    const qint64 iAckMs = clock.elapsed();
    const stSimFrame reply = host.readFrame();
    const qint64 iReplyMs = clock.elapsed();
    QCOMPARE(int(ack.command), int(SimFrameCodec::kAccessoryAck));
    QCOMPARE(int(reply.command), int(SimFrameCodec::kAccessoryData));
    // Request in, acknowledgement out; then the reply frame (the line carries them in turn).
    const int iRequestBytes = request.size() + 9;
    const int iReplyBytes = reply.payload.size() + 9;
    QVERIFY2(iAckMs >= (iRequestBytes + 9) * 1000 / 960, qPrintable(QString::number(iAckMs)));
    // The reply can only start after both earlier frames, so its bound adds its own length to
    // theirs.
    QVERIFY2(iReplyMs >= (iRequestBytes + 9 + iReplyBytes) * 1000 / 960, qPrintable(QString::number(iReplyMs)));
    // Acknowledged so the unit does not resend the reply before stop().
    host.sendAck(reply.transactionId);
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Sim::notifiesOnlyWhileSubscribed()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    RawHost host;
    QVERIFY(host.open(sim.linkPath()));
    const QString notify = QStringLiteral("notify [\"np\",0,\"system/USB REC\",7]");
    // Before any subscription, the simulator refuses the notify control command.
    QCOMPARE(sim.control(notify), QStringLiteral("error host not subscribed"));
    QCOMPARE(host.request(1, "[\"sbs\",1,\"\",1]"), QByteArray("[\"ack\",0,1]"));
    QCOMPARE(sim.control(notify), QStringLiteral("ok"));
    // The notification arrives without a request, so readReply is called directly. The expected
    // text has 1 in its second field, where the control text had 0.
    QCOMPARE(host.readReply(), QByteArray("[\"np\",1,\"system/USB REC\",7]"));
    // Flag 0 ends the subscription, after which notify is refused again.
    QCOMPARE(host.request(2, "[\"sbs\",2,\"\",0]"), QByteArray("[\"ack\",2,2]"));
    QCOMPARE(sim.control(notify), QStringLiteral("error host not subscribed"));
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKv740Sim::unplugAndReplugMoveTheLink()
{
    SimulatorProcess sim({"--state", "5"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The link path is a symlink whose target must be the pty the simulator reports.
    const QString firstPty = QFileInfo(sim.linkPath()).symLinkTarget();
    QCOMPARE(firstPty, sim.ptyPath());
    RawHost host;
    QVERIFY(host.open(sim.linkPath()));

    QCOMPARE(sim.control("unplug"), QStringLiteral("ok"));
    QVERIFY(!QFileInfo::exists(sim.linkPath()));
    // With the link gone, no frame may reach the old descriptor; 300 ms of silence is taken as
    // proof.
    QCOMPARE(int(host.readFrame(300).command), 0);
    host.close();

    // replug answers "ok " followed by the new pty path, and mid(3) strips that prefix for the
    // comparison with the link's target.
    const QString answer = sim.control("replug");
    QVERIFY2(answer.startsWith(QLatin1String("ok /dev/")), qPrintable(answer));
    QCOMPARE(QFileInfo(sim.linkPath()).symLinkTarget(), answer.mid(3));
    QVERIFY(host.open(sim.linkPath()));
    // The state given with --state 5 at start still holds after the replug.
    QCOMPARE(host.request(1, "[\"rp\",1,\"STATE\"]"), QByteArray("[\"rpr\",0,1,5]"));
    QVERIFY(sim.stop());
    // stop() removes the link.
    QVERIFY(!QFileInfo::exists(sim.linkPath()));
    QCOMPARE(sim.violations(), 0);
}

QTEST_GUILESS_MAIN(TestKv740Sim)
#include "tst_kv740sim.moc"
