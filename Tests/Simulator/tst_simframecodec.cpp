/*
 * Checks the simulator's frame codec on its own, without a process or pty. dataFrame and ackFrame
 * must produce fixed byte sequences. parse must classify input as a frame, as bytes to skip or as
 * an incomplete frame, and report how many bytes the caller should drop. Both the one-byte and the
 * long length form must round-trip through parse. Expected bytes are written as hex and compared
 * as spaced hex text, so a mismatch shows which byte differs.
 */
#include "simframecodec.h"

#include <QtTest>

// Registers the Parse enum with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(SimFrameCodec::Parse)

class TestSimFrameCodec : public QObject
{
    Q_OBJECT
private slots:
    void encodesWorkedFrames_data();
    void encodesWorkedFrames();
    void parsesHostFrames_data();
    void parsesHostFrames();
    void payloadSizeChoosesLengthForm_data();
    void payloadSizeChoosesLengthForm();
};

void TestSimFrameCodec::encodesWorkedFrames_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("data frame [rp,7,STATE]")
        << SimFrameCodec::dataFrame(SimFrameCodec::kHostData, 7, QByteArrayLiteral("[\"rp\",7,\"STATE\"]"))
        << QByteArray::fromHex("55 16 00 43 00 07 00 00 5B 22 72 70 22 2C 37 2C 22 53 54 41 54 45 22 5D 6E");
    QTest::newRow("host ack of 0x0001")
        << SimFrameCodec::ackFrame(SimFrameCodec::kHostAck, 1, SimFrameCodec::kAccessoryData)
        << QByteArray::fromHex("55 06 00 02 00 01 00 42 B5");
    QTest::newRow("host ack of 0x1234")
        << SimFrameCodec::ackFrame(SimFrameCodec::kHostAck, 0x1234, SimFrameCodec::kAccessoryData)
        << QByteArray::fromHex("55 06 00 02 12 34 00 42 70");
}

void TestSimFrameCodec::encodesWorkedFrames()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
}

void TestSimFrameCodec::parsesHostFrames_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<SimFrameCodec::Parse>("result");
    // Bytes the caller should drop. For Frame this is the whole frame plus any skipped prefix, and
    // for Skip the bytes to discard. For NeedMore it is the full frame size once the header is
    // known, else 0.
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("transactionId");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("checksumOk");

    const QByteArray request = QByteArrayLiteral("[\"rp\",7,\"STATE\"]");
    const QByteArray data = SimFrameCodec::dataFrame(SimFrameCodec::kHostData, 7, request);
    const QByteArray ack = QByteArray::fromHex("55 06 00 02 00 01 00 42 B5");
    using P = SimFrameCodec::Parse;

    QTest::newRow("host data frame") << data << P::Frame << data.size() << 0x43 << 7 << request << true;
    QTest::newRow("host ack") << ack << P::Frame << 9 << 0x02 << 1 << QByteArray() << true;
    // A single 0xFF before the frame is consumed with it: 10 = 1 + 9.
    QTest::newRow("0xFF prefix skipped") << QByteArray("\xFF", 1) + ack << P::Frame << 10 << 0x02 << 1 << QByteArray() << true;
    QByteArray badSum = data;
    badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) + 1);
    // A wrong checksum still yields Frame with checksumOk false, so the whole frame is consumed
    // instead of being rescanned.
    QTest::newRow("bad checksum is a whole frame") << badSum << P::Frame << data.size() << 0x43 << 7 << request << false;
    // Long form: 0x00, then 0x00 0x0A; the checksum includes the three length bytes.
    QByteArray longForm = QByteArray::fromHex("55 00 00 0A 00 43 00 03 00 00 5B 31 32 5D");
    longForm.append(char(SimFrameCodec::checksum(longForm.constData() + 1, longForm.size() - 1)));
    QTest::newRow("long length form") << longForm << P::Frame << longForm.size() << 0x43 << 3 << QByteArray("[12]") << true;
    QTest::newRow("garbage byte skipped") << QByteArray("\x13", 1) + ack << P::Skip << 1 << 0 << 0 << QByteArray() << false;
    // Two 0xFF bytes are skipped together, and the ack behind them is left for the next call.
    QTest::newRow("0xFF 0xFF loses both") << QByteArray("\xFF\xFF", 2) + ack << P::Skip << 2 << 0 << 0 << QByteArray() << false;
    QTest::newRow("sync with a wrong lingo") << QByteArray::fromHex("55 06 01 02 00 01 00 42 B4") << P::Skip << 1 << 0 << 0 << QByteArray() << false;
    QTest::newRow("unit command from the host is no frame")
        << SimFrameCodec::dataFrame(SimFrameCodec::kAccessoryData, 1, "[]") << P::Skip << 1 << 0 << 0 << QByteArray() << false;
    // Ten bytes of a longer frame give NeedMore, with consumed already set to the full frame
    // length.
    QTest::newRow("split frame waits, size known") << data.left(10) << P::NeedMore << data.size() << 0 << 0 << QByteArray() << false;
    // Three bytes are too few to know the length, so consumed stays 0.
    QTest::newRow("split header waits") << data.left(3) << P::NeedMore << 0 << 0 << 0 << QByteArray() << false;
}

void TestSimFrameCodec::parsesHostFrames()
{
    QFETCH(QByteArray, input);
    QFETCH(SimFrameCodec::Parse, result);
    QFETCH(int, consumed);
    stSimFrame frame;
    // Starts at -1 so a parse that never sets iConsumed fails the comparison.
    int iConsumed = -1;
    QCOMPARE(SimFrameCodec::parse(input, frame, iConsumed), result);
    QCOMPARE(iConsumed, consumed);
    // The remaining columns are checked only for Frame rows.
    if (result != SimFrameCodec::Parse::Frame)
        return;
    QFETCH(int, command);
    QFETCH(int, transactionId);
    QFETCH(QByteArray, payload);
    QFETCH(bool, checksumOk);
    QCOMPARE(int(frame.command), command);
    QCOMPARE(int(frame.transactionId), transactionId);
    QCOMPARE(frame.payload, payload);
    QCOMPARE(frame.checksumOk, checksumOk);
}

void TestSimFrameCodec::payloadSizeChoosesLengthForm_data()
{
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<int>("lengthByte");
    QTest::newRow("1 byte") << 1 << 7;
    // The short length byte is the payload size plus 6 (1 → 7, 249 → 0xFF). At 250 it would not
    // fit in one byte, so 0x00 announces the long form.
    QTest::newRow("249 bytes, length 0xFF") << 249 << 0xFF;
    QTest::newRow("250 bytes, long form") << 250 << 0x00;
}

void TestSimFrameCodec::payloadSizeChoosesLengthForm()
{
    QFETCH(int, payloadSize);
    QFETCH(int, lengthByte);
    const QByteArray payload(payloadSize, 'x');
    // Transaction id 0xFFFF checks that all 16 bits survive encoding and parsing.
    const QByteArray frame = SimFrameCodec::dataFrame(SimFrameCodec::kHostData, 0xFFFF, payload);
    QCOMPARE(int(quint8(frame.at(1))), lengthByte);
    stSimFrame parsed;
    int iConsumed = 0;
    QCOMPARE(SimFrameCodec::parse(frame, parsed, iConsumed), SimFrameCodec::Parse::Frame);
    QCOMPARE(iConsumed, frame.size());
    QVERIFY(parsed.checksumOk);
    QCOMPARE(int(parsed.transactionId), 0xFFFF);
    QCOMPARE(parsed.payload, payload);
}

// QTEST_APPLESS_MAIN creates no application object; the codec is only called directly.
QTEST_APPLESS_MAIN(TestSimFrameCodec)
#include "tst_simframecodec.moc"
