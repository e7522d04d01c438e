/*
 * Checks that SimMessageCutter turns a byte stream, fed in chunks of any size, back into whole
 * JSON messages. Each test feeds one chunk with feed() and then calls next() until it returns
 * false, because one chunk can finish several messages. The first test covers text messages:
 * splits across chunks, brackets and escaped quotes inside strings, nesting, bytes before the
 * first bracket, malformed text and unfinished input. The second sends a "wf" block write whose
 * payload is raw bytes sized by element 3, then an ordinary request. It expects both messages
 * back, the payload unchanged and nothing left buffered.
 */
#include "simmessagecutter.h"

#include <QtTest>

namespace {

// Writes with no indentation, so a message comes out on one line, such as ["rp",7,"STATE"], and
// can be compared with the expected strings as text.
QString compact(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return QString::fromStdString(Json::writeString(builder, value));
}

// A 4096-byte block that holds every byte value, and the bytes that would end or
// nest a message if the cutter counted brackets or looked for the closing quote.
QByteArray hostileBlock()
{
    QByteArray block;
    // Each round adds one byte plus six quote, bracket and backslash bytes. Reaching 4096 takes
    // 586 rounds, so i & 0xFF wraps and every value from 0 to 255 appears.
    for (int i = 0; block.size() < 4096; ++i) {
        block.append(char(i & 0xFF));
        block.append("\"]\\[\"]");
    }
    // The last round overshoots to 4102 bytes. Truncating keeps the block at exactly 4096, the
    // count the rows give for it.
    block.truncate(4096);
    return block;
}

QByteArray blockWrite(int iId, int iAddress, int iCount, const QByteArray &bytes)
{
    // The payload goes between the quotes unescaped, so only the count in element 3 says where it
    // ends. A payload byte that is a quote followed by a bracket would otherwise end the message
    // early.
    return QStringLiteral("[\"wf\",%1,%2,%3,\"").arg(iId).arg(iAddress).arg(iCount).toLatin1() + bytes + "\"]";
}

} // namespace

class TestSimMessageCutter : public QObject
{
    Q_OBJECT
private slots:
    void cutsMessages_data();
    void cutsMessages();
    void cutsBlockWritesByCount_data();
    void cutsBlockWritesByCount();
};

void TestSimMessageCutter::cutsMessages_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("one request") << QList<QByteArray>{"[\"rp\",7,\"STATE\"]"} << QStringList{"[\"rp\",7,\"STATE\"]"};
    QTest::newRow("two in one chunk") << QList<QByteArray>{"[\"rp\",1,\"STATE\"][\"rp\",2,\"VERSION\"]"}
                                      << QStringList{"[\"rp\",1,\"STATE\"]", "[\"rp\",2,\"VERSION\"]"};
    QTest::newRow("split over chunks") << QList<QByteArray>{"[\"sp\",3,\"sys", "tem/USB REC\",", "12]"}
                                       << QStringList{"[\"sp\",3,\"system/USB REC\",12]"};
    QTest::newRow("brackets inside a string") << QList<QByteArray>{"[\"sp\",4,\"system/SYNC\",\"a]b[c]]\"]"}
                                              << QStringList{"[\"sp\",4,\"system/SYNC\",\"a]b[c]]\"]"};
    QTest::newRow("escaped quote inside a string")
        << QList<QByteArray>{"[\"sp\",5,\"system/SYNC\",\"say \\\"]\\\" \\\\\"]"}
        << QStringList{"[\"sp\",5,\"system/SYNC\",\"say \\\"]\\\" \\\\\"]"};
    QTest::newRow("nested arrays and objects") << QList<QByteArray>{"[\"rpr\",3,2,[\"a\",{\"b\":[1]}]]"}
                                               << QStringList{"[\"rpr\",3,2,[\"a\",{\"b\":[1]}]]"};
    // Whitespace and text before the first '[' are expected to be discarded, even when they arrive
    // in a separate chunk.
    QTest::newRow("bytes before the first bracket dropped") << QList<QByteArray>{"xx\n", "  [\"rp\",6,\"STATE\"]"}
                                                            << QStringList{"[\"rp\",6,\"STATE\"]"};
    // "[rp,x,STATE]" is bracketed but not valid JSON. It must produce nothing, and the well-formed
    // message right after it must still come out.
    QTest::newRow("malformed text dropped, next one cut") << QList<QByteArray>{"[rp,x,STATE][\"rp\",8,\"STATE\"]"}
                                                          << QStringList{"[\"rp\",8,\"STATE\"]"};
    QTest::newRow("unfinished message waits") << QList<QByteArray>{"[\"rp\",9,\"STA"} << QStringList{};
    // "[\"w" could be the start of a block write, so the cutter must wait for more input rather
    // than give up.
    QTest::newRow("block write prefix waits") << QList<QByteArray>{"[\"w"} << QStringList{};
}

void TestSimMessageCutter::cutsMessages()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, messages);
    SimMessageCutter cutter;
    QStringList cut;
    for (const QByteArray &chunk : chunks) {
        cutter.feed(chunk);
        Json::Value message;
        // Drained after every chunk, so a message that completes mid-stream is seen at once and
        // not only at the end.
        while (cutter.next(message))
            cut << compact(message);
    }
    QCOMPARE(cut, messages);
}

void TestSimMessageCutter::cutsBlockWritesByCount_data()
{
    QTest::addColumn<QByteArray>("block"); ///< the bytes between the quotes
    QTest::addColumn<int>("count");        ///< element 3
    QTest::addColumn<int>("chunkSize");
    // 249-byte chunks end at arbitrary points inside the 4096-byte payload, including between a
    // quote and its bracket.
    QTest::newRow("every byte value, quotes and brackets, frame-sized chunks") << hostileBlock() << 4096 << 249;
    QTest::newRow("same block in one piece") << hostileBlock() << 4096 << (1 << 20);
    // 2048 quotes become 1024 pairs of "]", still 2048 bytes. Every pair looks like the end of a
    // block write.
    QTest::newRow("only closing quote-bracket pairs") << QByteArray(2048, '"').replace("\"\"", "\"]") << 2048 << 7;
    QTest::newRow("empty block") << QByteArray() << 0 << 249;
    // With an odd count of 3 the block carries a fourth byte. The check below compares the string
    // with the whole block, so that extra byte must be taken too.
    QTest::newRow("odd count with a filler byte") << QByteArray("\x01\x02\x03\xFF", 4) << 3 << 1;
    QTest::newRow("odd count, filler is a quote") << QByteArray("ab]\"") << 3 << 1;
    // Three bytes for a count of 3, with no extra byte. The message must still end right after
    // them.
    QTest::newRow("odd count without filler") << QByteArray("\"]\"") << 3 << 1;
}

void TestSimMessageCutter::cutsBlockWritesByCount()
{
    QFETCH(QByteArray, block);
    QFETCH(int, count);
    QFETCH(int, chunkSize);
    // The "rp" request after the block write shows the cutter resumes ordinary parsing right where
    // the payload ends.
    const QByteArray stream = blockWrite(9, 65536, count, block) + "[\"rp\",10,\"STATE\"]";
    SimMessageCutter cutter;
    QList<Json::Value> cut;
    // QByteArray::mid clamps at the end, so a chunk size larger than the stream (1 << 20) feeds it
    // all in one call.
    for (int i = 0; i < stream.size(); i += chunkSize) {
        cutter.feed(stream.mid(i, chunkSize));
        Json::Value message;
        while (cutter.next(message))
            cut << message;
    }
    QCOMPARE(cut.size(), 2);
    const Json::Value &write = cut.at(0);
    QCOMPARE(write.size(), 5u);
    QCOMPARE(QString::fromStdString(write[0].asString()), QStringLiteral("wf"));
    QCOMPARE(write[1].asInt(), 9);
    QCOMPARE(write[2].asInt(), 65536);
    QCOMPARE(write[3].asInt(), count);
    const std::string bytes = write[4].asString();
    // Built from data() and size(), so NUL and other control bytes in the payload are compared as
    // well.
    QCOMPARE(QByteArray(bytes.data(), int(bytes.size())), block);
    QCOMPARE(compact(cut.at(1)), QStringLiteral("[\"rp\",10,\"STATE\"]"));
    // After both messages nothing may remain buffered, for example a stray filler byte.
    QVERIFY(!cutter.hasPartial());
}

// No QCoreApplication is needed: the cutter is used synchronously and nothing waits on events.
QTEST_APPLESS_MAIN(TestSimMessageCutter)
#include "tst_simmessagecutter.moc"
