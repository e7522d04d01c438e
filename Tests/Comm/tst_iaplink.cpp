/*
 * Drives the IapLink singleton through its byte interface and checks every frame it writes against
 * the independent encoder and parser from iapframes.h. Each test starts from resetForTest, feeds
 * unit bytes with feedReceived, queues host payload with appendPayload and buildFrames, and then
 * drains the link with takeNextFrame and takeReceivedPayload. Transaction ids, the outstanding
 * frame, received payload and partial input all live in the shared instance, so init must run
 * before every test. A message handler counts the link's "BAD iAP" warnings, which lets tests
 * about damaged input assert how many bytes or frames were rejected.
 */
#include "iapframes.h"
#include "iaplink.h"

#include <QtTest>

using namespace IapFrames;

namespace {

// Filled by captureBadLines between init and cleanup and emptied in init, so its size is the
// number of rejections seen by the current test row.
QStringList g_badLines;

void captureBadLines(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // Every other message is dropped, not printed, while the handler is installed.
    if (message.startsWith(QLatin1String("BAD iAP")))
        g_badLines.append(message);
}

// Everything one of the link's take operations hands out, in one piece.
QByteArray takeAll(IapLink *link, int (IapLink::*take)(char *, int))
{
    // Calls the given take method until it returns 0 and appends each chunk in order. A frame
    // longer than 512 bytes would make the take return 0, as the too-small-buffer check in
    // sendsOneFrameAtATime shows, so the loop would stop there and leave that frame queued.
    QByteArray out;
    char buffer[512];
    while (int length = (link->*take)(buffer, sizeof buffer))
        out.append(buffer, length);
    return out;
}

QByteArray takeAllFrames(IapLink *link)
{
    return takeAll(link, &IapLink::takeNextFrame);
}

QByteArray takeAllPayload(IapLink *link)
{
    return takeAll(link, &IapLink::takeReceivedPayload);
}

void advanceCounter(IapLink *link, int frames)
{
    // Each pass builds one single-byte frame and so spends one transaction id. For example, 7
    // passes after a reset mean the next frame gets id 7.
    for (int i = 0; i < frames; ++i) {
        link->appendPayload("x", 1);
        link->buildFrames();
    }
    // Drops the frames just built and the outstanding one, so the caller starts with an empty
    // queue and nothing waiting for an acknowledgement.
    link->clearOutgoing();
}

} // namespace

class TestIapLink : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Brings the singleton back to transaction id 0 with empty queues. Without this, ids and
        // leftover bytes from the previous test would leak into this one.
        IapLink::instance()->resetForTest();
        g_badLines.clear();
        qInstallMessageHandler(captureBadLines);
    }
    // Passing null puts back Qt's default handler.
    void cleanup() { qInstallMessageHandler(nullptr); }

    void dataFrameMatchesWorkedExample()
    {
        IapLink *link = IapLink::instance();
        // Spends ids 0 to 6, so the frame below carries 00 07.
        advanceCounter(link, 7);
        const QByteArray payload("[\"rp\",7,\"STATE\"]");
        QCOMPARE(link->appendPayload(payload.constData(), payload.size()), 16);
        link->buildFrames();
        // Layout: 55, then length 0x16 (22 = 16 payload + 6), lingo 00, host data command 43, id
        // 00 07, session 00 00, the payload, and finally checksum 6e, which makes the
        // length-through-payload bytes sum to 0 mod 256.
        QCOMPARE(takeAllFrames(link).toHex(' '),
                 QByteArray("55 16 00 43 00 07 00 00 5b 22 72 70 22 2c 37 2c 22 53 54 41 54 45 22 5d 6e"));
        QVERIFY(link->hasUnackedFrame());
    }

    void acknowledgesUnitDataFrame_data()
    {
        QTest::addColumn<int>("transactionId");
        QTest::addColumn<QByteArray>("expectedAck");
        // The acknowledgement carries length 6, lingo 00, command 02, the unit's id and 00 42, the
        // command being acknowledged. For id 0x0001 the bytes sum to 0x4b, and 256 - 0x4b gives
        // the checksum b5.
        QTest::newRow("0x0001") << 0x0001 << QByteArray("55 06 00 02 00 01 00 42 b5");
        QTest::newRow("0x1234") << 0x1234 << QByteArray("55 06 00 02 12 34 00 42 70");
        QTest::newRow("0xffff") << 0xFFFF << QByteArray("55 06 00 02 ff ff 00 42 b8");
    }
    void acknowledgesUnitDataFrame()
    {
        QFETCH(int, transactionId);
        QFETCH(QByteArray, expectedAck);
        IapLink *link = IapLink::instance();
        const QByteArray frame = dataFrame(quint16(transactionId), "[\"np\",1]");
        link->feedReceived(frame.constData(), frame.size());
        QCOMPARE(takeAllPayload(link), QByteArray("[\"np\",1]"));
        QCOMPARE(takeAllFrames(link).toHex(' '), expectedAck);
        // Our acknowledgements expect none back, so nothing holds further sending.
        QVERIFY(!link->hasUnackedFrame());
    }

    void cutsPayloadIntoFrames_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<QList<int>>("framePayloads");
        QTest::newRow("1") << 1 << QList<int>{1};
        QTest::newRow("249 fills one frame") << 249 << QList<int>{249};
        QTest::newRow("250 needs two") << 250 << QList<int>{249, 1};
        // 600 bytes split into 249 + 249 + 102. 249 is the most that fits, because 249 + 6 = 255
        // is the largest one-byte length.
        QTest::newRow("600") << 600 << QList<int>{249, 249, 102};
    }
    void cutsPayloadIntoFrames()
    {
        QFETCH(int, payloadSize);
        QFETCH(QList<int>, framePayloads);
        IapLink *link = IapLink::instance();
        QByteArray payload(payloadSize, '\0');
        for (int i = 0; i < payloadSize; ++i)
            payload[i] = char(i * 7);
        link->appendPayload(payload.constData(), payload.size());
        link->buildFrames();

        bool wellFormed = false;
        const QByteArray wire = takeAllFrames(link);
        const QList<HostFrame> frames = hostFrames(wire, &wellFormed);
        QVERIFY(wellFormed);
        QCOMPARE(frames.size(), framePayloads.size());
        QByteArray joined;
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].command, quint8(0x43));
            // After the reset in init the ids count up from 0.
            QCOMPARE(int(frames[i].transactionId), i);
            QCOMPARE(frames[i].payload.size(), framePayloads[i]);
            joined += frames[i].payload;
        }
        QCOMPARE(joined, payload);
        QCOMPARE(quint8(wire[1]), quint8(framePayloads[0] + 6)); // 249 gives 0xFF
    }

    void sendsOneFrameAtATime()
    {
        IapLink *link = IapLink::instance();
        QByteArray payload(300, 'p');
        link->appendPayload(payload.constData(), payload.size());
        link->buildFrames();
        char small[100];
        // 258 bytes are 249 payload + 6 header bytes inside the length + start byte, length byte
        // and checksum. A 100-byte buffer is refused whole and the frame stays queued.
        QCOMPARE(link->takeNextFrame(small, sizeof small), 0); // too small: the frame stays
        QCOMPARE(link->nextFrameLength(), 258);
        char buffer[512];
        QCOMPARE(link->takeNextFrame(buffer, sizeof buffer), 258);
        QVERIFY(link->hasUnackedFrame());

        const QByteArray otherAck = ackFrame(5);
        link->feedReceived(otherAck.constData(), otherAck.size());
        // Only the id of the outstanding frame clears it. Id 0 is the first frame after the reset.
        QVERIFY(link->hasUnackedFrame()); // an id that is not outstanding changes nothing
        const QByteArray ack = ackFrame(0);
        link->feedReceived(ack.constData(), ack.size());
        QVERIFY(!link->hasUnackedFrame());
        // The remaining 51 bytes of the 300 give 51 + 9 = 60.
        QCOMPARE(link->takeNextFrame(buffer, sizeof buffer), 60);
    }

    void parsesUnitInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<int>>("ackedIds");
        QTest::addColumn<int>("badLines");

        const QByteArray a = dataFrame(0x0102, "[\"ack\",1,0]");
        const QByteArray b = dataFrame(0x0103, "[\"np\",2]");
        QByteArray badSum = a;
        badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) + 1);
        QByteArray wrongLingo = a;
        // Byte 0 is 0x55, byte 1 the length, byte 2 the lingo and byte 3 the command. Without the
        // prefix these indexes point at those fields directly.
        wrongLingo[2] = 0x01;
        QByteArray wrongCommand = a;
        wrongCommand[3] = 0x43;

        QTest::newRow("plain") << a << QByteArray("[\"ack\",1,0]") << QList<int>{0x0102} << 0;
        QTest::newRow("two in one read") << a + b << QByteArray("[\"ack\",1,0][\"np\",2]")
                                         << QList<int>{0x0102, 0x0103} << 0;
        QTest::newRow("0xFF prefix") << dataFrame(0x0102, "[\"ack\",1,0]", false, true)
                                     << QByteArray("[\"ack\",1,0]") << QList<int>{0x0102} << 0;
        QTest::newRow("0xFF 0xFF prefix") << QByteArray("\xFF") + dataFrame(0x0102, "[1]", false, true)
                                          << QByteArray("[1]") << QList<int>{0x0102} << 1;
        QTest::newRow("long length form") << dataFrame(7, "[\"rpr\",1,0,1]", true)
                                          << QByteArray("[\"rpr\",1,0,1]") << QList<int>{7} << 0;
        QTest::newRow("garbage first") << QByteArray("abc") + b << QByteArray("[\"np\",2]")
                                       << QList<int>{0x0103} << 3;
        QTest::newRow("bad checksum, then a good frame") << badSum + b << QByteArray("[\"np\",2]")
                                                         << QList<int>{0x0103} << 1;
        QTest::newRow("wrong lingo") << wrongLingo + b << QByteArray("[\"np\",2]")
                                     << QList<int>{0x0103} << 1 + (a.size() - 3);
        // -1 means only that some warning must appear, with no exact count.
        QTest::newRow("host command from the unit") << wrongCommand + b << QByteArray("[\"np\",2]")
                                                    << QList<int>{0x0103} << -1;
        QTest::newRow("length too short")
            << QByteArray("\x55\x02\x00\x42\x00\x01\x00\x00\x00", 9) + b << QByteArray("[\"np\",2]")
            << QList<int>{0x0103} << -1;
        // A unit acknowledgement (0x41) adds no payload and is not acknowledged back, so only id
        // 0x0103 shows up.
        QTest::newRow("unit acknowledgement carries no payload") << ackFrame(3) + b << QByteArray("[\"np\",2]")
                                                                 << QList<int>{0x0103} << 0;
    }
    void parsesUnitInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, payload);
        QFETCH(QList<int>, ackedIds);
        QFETCH(int, badLines);
        IapLink *link = IapLink::instance();
        // feedReceived reports all input as consumed, including bytes it rejects.
        QCOMPARE(link->feedReceived(input.constData(), input.size()), input.size());
        QCOMPARE(takeAllPayload(link), payload);
        QVERIFY(!link->hasReceivedPayload());

        bool wellFormed = false;
        // The link's acknowledgements always use the short length form, so the short-form parser
        // in hostFrames can check them.
        const QList<HostFrame> acks = hostFrames(takeAllFrames(link), &wellFormed);
        QVERIFY(wellFormed);
        QList<int> ids;
        for (const HostFrame &ack : acks) {
            QCOMPARE(ack.command, quint8(0x02));
            ids.append(ack.transactionId);
        }
        QCOMPARE(ids, ackedIds);
        if (badLines >= 0)
            QCOMPARE(g_badLines.size(), badLines);
        else
            QVERIFY(!g_badLines.isEmpty());
    }

    void assemblesFrameSplitOverReads_data()
    {
        QTest::addColumn<int>("chunk");
        for (int chunk : {1, 2, 5, 8, 9, 64})
            QTest::newRow(qPrintable(QString::number(chunk))) << chunk;
    }
    void assemblesFrameSplitOverReads()
    {
        QFETCH(int, chunk);
        IapLink *link = IapLink::instance();
        const QByteArray message(400, 'm');
        quint16 id = 0x00FE;
        // Two junk bytes, then 400 bytes as frames 0x00FE (249) and 0x00FF (151), then a prefixed
        // long-form frame 0x0200. One acknowledgement is expected for each of the three frames.
        const QByteArray input = QByteArray("\x01\x02", 2) + dataFrames(message, id)
                                 + dataFrame(0x0200, "[]", true, true);
        for (int at = 0; at < input.size(); at += chunk) {
            const QByteArray piece = input.mid(at, chunk);
            link->feedReceived(piece.constData(), piece.size());
            // The first frame ends at byte 2 + 258 = 260. While fewer bytes than that have been
            // fed, no payload may appear, whatever the chunk size.
            if (at + chunk < 2 + 258)
                QVERIFY(!link->hasReceivedPayload()); // nothing before the first frame is whole
        }
        QCOMPARE(takeAllPayload(link), message + "[]");
        QCOMPARE(hostFrames(takeAllFrames(link)).size(), 3);
    }

    void transactionIdWraps()
    {
        IapLink *link = IapLink::instance();
        // Ids 0 to 65534 are spent, so the next frame gets 65535 and the one after it wraps to 0.
        advanceCounter(link, 65535);
        link->appendPayload("ab", 2);
        link->buildFrames();
        const QList<HostFrame> frames = hostFrames(takeAllFrames(link));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(int(frames[0].transactionId), 65535);
        link->clearOutgoing();
        link->appendPayload("cd", 2);
        link->buildFrames();
        QCOMPARE(int(hostFrames(takeAllFrames(link)).value(0).transactionId), 0);
    }

    // The unit sends a data frame again when our acknowledgement of it was lost: it is
    // acknowledged again, and its payload is taken once.
    void repeatedFrameIsAcknowledgedAndTakenOnce()
    {
        IapLink *link = IapLink::instance();
        const QByteArray first = dataFrame(7, "[\"rpr\",1,");
        const QByteArray second = dataFrame(8, "0,5]");
        // The repeated id 7 must still leave payload pending and must be acknowledged again.
        for (const QByteArray &frame : {first, first, second}) {
            link->feedReceived(frame.constData(), frame.size());
            QVERIFY(link->hasReceivedPayload());
        }
        QCOMPARE(takeAllPayload(link), QByteArray("[\"rpr\",1,0,5]"));
        QList<int> acknowledged;
        for (const HostFrame &frame : hostFrames(takeAllFrames(link)))
            acknowledged.append(frame.command == IapLink::HostAck ? int(frame.transactionId) : -1);
        QCOMPARE(acknowledged, (QList<int>{7, 7, 8}));
        // After a reset the unit may start its numbers again.
        link->resetLink();
        // Id 8 was last seen before the reset. It is accepted here only because resetLink forgot
        // the ids already taken.
        link->feedReceived(second.constData(), second.size());
        QCOMPARE(takeAllPayload(link), QByteArray("0,5]"));
    }

    void clearOutgoingKeepsInput_resetLinkDropsAll()
    {
        IapLink *link = IapLink::instance();
        link->appendPayload("abc", 3);
        link->buildFrames();
        char buffer[512];
        QVERIFY(link->takeNextFrame(buffer, sizeof buffer) > 0);
        const QByteArray whole = dataFrame(8, "[2]");
        link->feedReceived(whole.constData(), whole.size());
        // Six bytes cover the header up to the id, so this data sits in the link as a partial
        // frame.
        const QByteArray part = dataFrame(9, "[1]").left(6);
        link->feedReceived(part.constData(), part.size());

        // clearOutgoing empties the send side only. The whole frame's payload fed above is still
        // waiting to be taken.
        link->clearOutgoing();
        QVERIFY(!link->hasUnackedFrame());
        QCOMPARE(link->nextFrameLength(), 0);
        QVERIFY(link->hasReceivedPayload());

        link->resetLink();
        QVERIFY(!link->hasReceivedPayload());
        // The half frame from before the reset is gone: a fresh frame parses on its own.
        const QByteArray fresh = dataFrame(10, "[3]");
        link->feedReceived(fresh.constData(), fresh.size());
        QCOMPARE(takeAllPayload(link), QByteArray("[3]"));
        // No warning shows that the six stale bytes were not mixed into the fresh frame.
        QVERIFY(g_badLines.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIapLink)
#include "tst_iaplink.moc"
