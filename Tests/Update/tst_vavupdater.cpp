// The flasher's state machine, driven reply by reply: what it sends, when it
// pauses, how it retries and what progress() says at each stage. Requests are
// recorded instead of sent; the end-to-end tests run the same code over the link.

#include "kvfirmwareimage.h"
#include "vavupdater.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// One recorded request: the message handed to the request sender and the time-out passed with it.
struct stSent
{
    Json::Value message;
    float fTimeout = 0;
};

// Builds a reply as the updater receives it: [word, 1, 0], plus a flag at index 3 when iFlag is
// not negative; e.g. reply("rpr", 1) is ["rpr", 1, 0, 1]. In the tests, a state reply's flag of 0
// means not in update mode, and 1 or 2 means in it.
Json::Value reply(const char *pWord, int iFlag = -1)
{
    Json::Value message(Json::arrayValue);
    message.append(pWord);
    message.append(1);
    message.append(0);
    if (iFlag >= 0)
        message.append(iFlag);
    return message;
}

// "\uHHLL" pairs back into bytes.
QByteArray decodeBlock(const std::string &text)
{
    QByteArray bytes;
    // Reads whole six-character escapes only, each giving two bytes, so 4096 bytes arrive as 12288
    // characters; a trailing partial escape is ignored.
    for (size_t i = 0; i + 6 <= text.size(); i += 6) {
        if (text.compare(i, 2, "\\u") != 0)
            return QByteArray("bad escape");
        bytes.append(QByteArray::fromHex(QByteArray(text.data() + i + 2, 4)));
    }
    return bytes;
}

QByteArray pattern(int iSize, int iSeed)
{
    // Deterministic bytes (i * 31 + seed) & 0xFF, so seed 1 gives 1, 32, 63, ...; different seeds
    // let a block taken from the wrong section show up.
    QByteArray data(iSize, Qt::Uninitialized);
    for (int i = 0; i < iSize; ++i)
        data[i] = char((i * 31 + iSeed) & 0xFF);
    return data;
}

// Flash address of the first section in most images below.
constexpr quint32 A = 0x00100000;

} // namespace

class TestVAVUpdater : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oneSectionGoesOutInThreeBlocks();
    void secondSectionStartsAtItsOwnAddress();
    void unitAlreadyInUpdateModeSkipsTheSwitch();
    void blockRetries_data();
    void blockRetries();
    void stateQueriesRepeatUpToTheLimit();
    void unitThatNeverLeavesUpdateModeEndsTheUpdate();
    void malformedImageIsRefusedBeforeAnythingIsSent_data();
    void malformedImageIsRefusedBeforeAnythingIsSent();
    void oddBlockCarriesNextByteOrFiller();
    void framePercentage();

private:
    void start(const QByteArray &image);
    // A null reply stands for a time-out.
    void answer(const Json::Value &message) { m_pUpdater->onReply(&message); }
    void answerTimeout() { m_pUpdater->onReply(nullptr); }
    void enterUpdateMode(); ///< from the first query to the first block
    const Json::Value &last() const { return m_sent.back().message; }
    bool lastIs(const char *pWord, const char *pPath = nullptr) const;
    int countBlocksAt(quint32 uAddress) const;

    // A single instance shared by every test, so its state carries over from one test to the next.
    VAVUpdater *m_pUpdater = nullptr;
    std::vector<stSent> m_sent;
    QStringList m_trace;
};

void TestVAVUpdater::init()
{
    m_pUpdater = VAVUpdater::instance();
    m_sent.clear();
    m_trace.clear();
    // Requests are recorded instead of sent, and trace lines are collected so tests can check what
    // the updater logged.
    m_pUpdater->setRequestSender([this](Json::Value &message, float fTimeout) { m_sent.push_back({message, fTimeout}); });
    m_pUpdater->setTraceSink([this](const QString &strLine) { m_trace.append(strLine); });
    // A pause left over from the previous test must not reach this one.
    QTRY_VERIFY_WITH_TIMEOUT(m_pUpdater->state() != VAVUpdater::State_Wait_After_Entering_Update_Mode &&
                                 m_pUpdater->state() != VAVUpdater::State_Wait_After_Complete,
                             10000);
}

void TestVAVUpdater::start(const QByteArray &image)
{
    // A failed QVERIFY here returns only from start; the calling test carries on.
    QVERIFY(m_pUpdater->startUpdate(image.constData(), image.size()));
}

bool TestVAVUpdater::lastIs(const char *pWord, const char *pPath) const
{
    if (m_sent.empty())
        return false;
    const Json::Value &message = last();
    // Index 0 holds the request word and index 2 the path or address.
    return message[0].asString() == pWord && (!pPath || message[2].asString() == pPath);
}

int TestVAVUpdater::countBlocksAt(quint32 uAddress) const
{
    return int(std::count_if(m_sent.begin(), m_sent.end(), [uAddress](const stSent &sent) {
        return sent.message[0].asString() == "wf" && sent.message[2].asUInt() == uAddress;
    }));
}

void TestVAVUpdater::enterUpdateMode()
{
    QVERIFY(lastIs("rp", "STATE"));
    QCOMPARE(m_sent.back().fTimeout, 5.0f);
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Check_Update_Mode));
    // A flag of 0 means not in update mode, so the updater asks for the switch with value "1".
    answer(reply("rpr", 0));
    QVERIFY(lastIs("sp", "flash/ENTER BANK"));
    QCOMPARE(last()[3], Json::Value("1"));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Enter_Update_Mode));
    answer(reply("ack"));
    // The pause runs on the updater's thread; afterwards the state is asked again.
    QTRY_COMPARE_WITH_TIMEOUT(m_pUpdater->state(), int(VAVUpdater::State_Check_After_Entering_Update_Mode), 10000);
    QVERIFY(lastIs("rp", "STATE"));
    QCOMPARE(m_pUpdater->progress(), 0.0f);
    // In update mode now, so the first block goes out at once.
    answer(reply("rpr", 1));
    QVERIFY(lastIs("wf"));
}

void TestVAVUpdater::oneSectionGoesOutInThreeBlocks()
{
    // 10000 bytes split into blocks of 4096: 4096, 4096 and 1808 (10000 - 8192).
    const QByteArray data = pattern(10000, 1);
    const QByteArray image = KVFirmwareImage::build(0x12345678, {{A, data}});
    QSignalSpy complete(m_pUpdater, &VAVUpdater::firmwareUpdateComplete);
    QCOMPARE(m_pUpdater->progress(), 1.0f); // State_Done before the start
    start(image);
    QCOMPARE(m_pUpdater->progress(), 0.0f);
    enterUpdateMode();

    // The first block has already been sent, so it sits at index iBlocks - 1.
    const int iBlocks = int(m_sent.size());
    const quint32 addresses[] = {A, A + 4096, A + 8192};
    const int counts[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        const Json::Value &block = m_sent.at(size_t(iBlocks - 1 + i)).message;
        QCOMPARE(block[0].asString(), std::string("wf"));
        QCOMPARE(block[2].asUInt(), addresses[i]);
        QCOMPARE(block[3].asInt(), counts[i]);
        // Three characters per data byte, since each pair of bytes is one six-character escape.
        QCOMPARE(block[4].asString().size(), size_t(counts[i] * 3));
        QCOMPARE(decodeBlock(block[4].asString()), data.mid(i * 4096, counts[i]));
        // Every block carries a 10.0 time-out.
        QCOMPARE(m_sent.at(size_t(iBlocks - 1 + i)).fTimeout, 10.0f);
        if (i < 2) {
            QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Send_Block));
            // Progress counts the 12 header bytes plus the blocks sent so far against the
            // 10012-byte image: after the first block, (12 + 4096) / 10012 ≈ 0.41.
            QCOMPARE(m_pUpdater->progress(), float(12 + (i + 1) * 4096) / float(image.size()));
            answer(reply("ack"));
        }
    }
    // The completion follows the third block at once, before its acknowledgement.
    QCOMPARE(int(m_sent.size()), iBlocks + 3);
    QVERIFY(lastIs("sp", "flash/COMPLETE"));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Complete));
    QCOMPARE(m_pUpdater->progress(), 1.0f);

    answer(reply("ack")); // the third block's acknowledgement starts the pause
    QTRY_COMPARE(m_pUpdater->state(), int(VAVUpdater::State_Wait_After_Complete));
    const size_t uBeforePause = m_sent.size();
    answer(reply("ack")); // the completion's acknowledgement arrives during the pause
    // The completion's acknowledgement during the pause sends nothing.
    QCOMPARE(m_sent.size(), uBeforePause);
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Wait_After_Complete));

    QTRY_COMPARE_WITH_TIMEOUT(m_pUpdater->state(), int(VAVUpdater::State_Wait_Done), 10000);
    QVERIFY(lastIs("rp", "STATE"));
    // The unit is still in update mode, so the updater keeps waiting.
    answer(reply("rpr", 1));
    QVERIFY(m_trace.contains("UPDATER: still in update state"));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Wait_Done));
    // The unit has left update mode, so the update is done and the completion signal fires once.
    answer(reply("rpr", 0));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Done));
    QCOMPARE(m_pUpdater->progress(), 1.0f);
    QCOMPARE(complete.count(), 1);
    QCOMPARE(m_trace.constLast(), QStringLiteral("UPDATER: Update successfully completed!"));
    QVERIFY(m_trace.contains("UPDATER: Sending [wf, x, addr, size, data]"));
}

void TestVAVUpdater::secondSectionStartsAtItsOwnAddress()
{
    const quint32 B = 0x00800000;
    // 5000 bytes at A need 4096 + 904; B's 600 bytes fit in one block.
    const QByteArray image = KVFirmwareImage::build(0, {{A, pattern(5000, 2)}, {B, pattern(600, 3)}});
    start(image);
    enterUpdateMode();
    answer(reply("ack"));
    QCOMPARE(last()[2].asUInt(), A + 4096);
    QCOMPARE(last()[3].asInt(), 904);
    answer(reply("ack"));
    QVERIFY(lastIs("sp", "flash/COMPLETE"));
    // The completion goes out right after B's block, which is therefore second to last.
    const Json::Value &block = m_sent.at(m_sent.size() - 2).message;
    QCOMPARE(block[2].asUInt(), B);
    QCOMPARE(block[3].asInt(), 600);
    QCOMPARE(decodeBlock(block[4].asString()), pattern(600, 3));
}

void TestVAVUpdater::unitAlreadyInUpdateModeSkipsTheSwitch()
{
    start(KVFirmwareImage::build(0, {{A, pattern(100, 4)}}));
    // A non-zero flag at the very first query skips the switch and goes straight to the pause,
    // with only the one request sent.
    answer(reply("reqPropReply", 2));
    QCOMPARE(m_trace.constLast(), QStringLiteral("UPDATER: already in update state"));
    QCOMPARE(m_sent.size(), size_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_pUpdater->state(), int(VAVUpdater::State_Check_After_Entering_Update_Mode), 10000);
    QVERIFY(lastIs("rp", "STATE"));
    answer(reply("rpr", 1));
    // Index 0 is the first query, 1 the query after the pause, and 2 the first block.
    QCOMPARE(m_sent.at(2).message[0].asString(), std::string("wf"));
    for (const stSent &sent : m_sent)
        QVERIFY(sent.message[2].asString() != "flash/ENTER BANK");
}

void TestVAVUpdater::blockRetries_data()
{
    QTest::addColumn<QString>("answers"); // to successive blocks: A ack, N nack, T time-out
    QTest::addColumn<int>("firstBlockSends");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("timeouts");

    // A acknowledges section A's only block and sends B's first; each N resends B's first block,
    // giving four sends at B; the last A moves on to B + 4096.
    QTest::newRow("three refusals, then acknowledged") << "ANNNA" << 4 << false << 0;
    // The fourth refusal aborts without another send, so the count at B stays at 4.
    QTest::newRow("fourth refusal stops") << "ANNNN" << 4 << true << 0;
    // Each T emits updaterTimeout as well as counting as a refusal: three signals.
    QTest::newRow("time-outs count as refusals") << "ATNTT" << 4 << true << 3;
    // The second block of the section keeps failing: each retry rewinds to the first,
    // whose ack must not start the count again.
    QTest::newRow("acks of the section's first block do not reset the count") << "AANANANAN" << 4 << true << 0;
    // Refusals add up per section: two on the first block and two on the second make four, and the
    // fourth aborts.
    QTest::newRow("attempts spread over the section's blocks add up") << "ANNANN" << 4 << true << 0;
}

void TestVAVUpdater::blockRetries()
{
    QFETCH(QString, answers);
    QFETCH(int, firstBlockSends);
    QFETCH(bool, aborted);
    QFETCH(int, timeouts);

    // One section of three blocks after a small first one, so that retries rewind
    // to the start of the second section.
    const quint32 B = 0x00200000;
    // B's 12000 bytes make blocks of 4096, 4096 and 3808.
    start(KVFirmwareImage::build(0, {{A, pattern(10, 5)}, {B, pattern(12000, 6)}}));
    QSignalSpy abortedSpy(m_pUpdater, &VAVUpdater::updateAborted);
    QSignalSpy timeoutSpy(m_pUpdater, &VAVUpdater::updaterTimeout);
    enterUpdateMode();
    for (const QChar answerCode : answers) {
        if (answerCode == QLatin1Char('A'))
            answer(reply("ack"));
        else if (answerCode == QLatin1Char('N'))
            answer(reply("nack"));
        else
            answerTimeout();
    }
    QCOMPARE(countBlocksAt(B), firstBlockSends);
    QCOMPARE(abortedSpy.count(), aborted ? 1 : 0);
    QCOMPARE(timeoutSpy.count(), timeouts);
    if (aborted) {
        QVERIFY(lastIs("wf"));
        // After giving up, nothing more is sent and the state stays at Send_Block.
        QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Send_Block));
        QCOMPARE(m_trace.constLast(), QStringLiteral("UPDATER: too many retries. update fail."));
        // A late acknowledgement does not bring the given-up update back to life.
        const size_t uSent = m_sent.size();
        answer(reply("ack"));
        answerTimeout();
        QCOMPARE(m_sent.size(), uSent);
    }
}

void TestVAVUpdater::stateQueriesRepeatUpToTheLimit()
{
    start(KVFirmwareImage::build(0, {{A, pattern(8, 7)}}));
    // Each time-out and the nack repeat the state query: 1 + 5 + 1 = 7 requests.
    for (int i = 0; i < 5; ++i)
        answerTimeout();
    answer(reply("nack"));
    QCOMPARE(m_sent.size(), size_t(7));
    QVERIFY(lastIs("rp", "STATE"));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Check_Update_Mode));
    QVERIFY(m_trace.contains("UPDATER: TIMEOUT"));
    QVERIFY(m_trace.contains("UPDATER: NACK"));

    // Not in update mode, so the switch is requested.
    answer(reply("rpr", 0));
    answer(reply("nack")); // the unit refuses the switch: back to the first query
    QCOMPARE(m_trace.constLast(), QStringLiteral("UPDATER: Sending [rp, x, STATE]"));
    QVERIFY(m_trace.contains("UPDATER: failed to enter updater. update fail."));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Check_Update_Mode));

    // A unit that never takes the switch does not keep the update going for ever.
    QSignalSpy aborted(m_pUpdater, &VAVUpdater::updateAborted);
    // Bounded at 20 so that a missing abort fails the test instead of looping.
    for (int i = 0; i < 20 && aborted.isEmpty(); ++i)
        answerTimeout();
    QCOMPARE(aborted.count(), 1);
    QVERIFY(aborted.first().at(0).toString().contains(QStringLiteral("did not enter update mode")));
    const auto queries = std::count_if(m_sent.begin(), m_sent.end(), [](const stSent &sent) {
        return sent.message[0].asString() == "rp";
    });
    // The limit counts every state query since the start, including those before the refused
    // switch.
    QCOMPARE(int(queries), VAVUpdater::MaxSetupQueries);
    const size_t uSent = m_sent.size();
    // Late replies after the abort send nothing and cause no second abort.
    answer(reply("rpr", 1));
    answerTimeout();
    QCOMPARE(m_sent.size(), uSent);
    QCOMPARE(aborted.count(), 1);
}

void TestVAVUpdater::unitThatNeverLeavesUpdateModeEndsTheUpdate()
{
    // With a finish time-out of 0, the update is aborted after the pause before any state query,
    // so the completion stays the last request.
    m_pUpdater->setFinishTimeout(0);
    start(KVFirmwareImage::build(0, {{A, pattern(8, 7)}}));
    QSignalSpy aborted(m_pUpdater, &VAVUpdater::updateAborted);
    answer(reply("rpr", 1)); // already in update mode: pause, ask again, send
    QTRY_COMPARE_WITH_TIMEOUT(m_pUpdater->state(), int(VAVUpdater::State_Check_After_Entering_Update_Mode), 10000);
    answer(reply("rpr", 1));
    // One block, so the completion request follows it at once.
    QVERIFY(lastIs("sp", "flash/COMPLETE"));
    answer(reply("ack")); // the block's acknowledgement starts the pause
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, 10000);
    QVERIFY(aborted.first().at(0).toString().contains(QStringLiteral("did not leave update mode")));
    QVERIFY(lastIs("sp", "flash/COMPLETE"));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Wait_Done));
    // Restores the default because the instance is shared with later tests.
    m_pUpdater->setFinishTimeout(VAVUpdater::FinishTimeoutMs);
}

void TestVAVUpdater::malformedImageIsRefusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QByteArray>("image");
    const QByteArray good = KVFirmwareImage::build(0, {{A, pattern(5000, 8)}, {A + 0x10000, pattern(100, 9)}});
    QTest::newRow("truncated") << good.left(good.size() - 10);
    // Three zero bytes after the last section's data make the length wrong.
    QTest::newRow("padded") << good + QByteArray(3, '\0');
    QTest::newRow("header only") << good.left(4);
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("no payload") << KVFirmwareImage::build(0, {{A, QByteArray()}});
    QTest::newRow("empty section") << KVFirmwareImage::build(0, {{A, pattern(100, 9)}, {A + 0x10000, QByteArray()}});
}

void TestVAVUpdater::malformedImageIsRefusedBeforeAnythingIsSent()
{
    QFETCH(QByteArray, image);
    QSignalSpy rejected(m_pUpdater, &VAVUpdater::imageRejected);
    const int iStateBefore = m_pUpdater->state();
    // A refused image sends nothing, emits imageRejected once and leaves the state as it was.
    QVERIFY(!m_pUpdater->startUpdate(image.constData(), image.size()));
    QVERIFY(m_sent.empty());
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(m_pUpdater->state(), iStateBefore);
}

void TestVAVUpdater::oddBlockCarriesNextByteOrFiller()
{
    // Sections of 3 and 5 bytes have odd lengths, so each last pair is one byte short.
    const QByteArray first = pattern(3, 10);
    const QByteArray second = pattern(5, 11);
    const QByteArray image = KVFirmwareImage::build(0, {{A, first}, {A + 0x100, second}});
    start(image);
    enterUpdateMode();
    // Inside the image the last pair borrows the next image byte (the next header's first).
    QCOMPARE(decodeBlock(last()[4].asString()), first + image.mid(4 + 8 + 3, 1));
    answer(reply("ack"));
    const Json::Value &lastBlock = m_sent.at(m_sent.size() - 2).message;
    // The count field keeps the real 5 bytes; the padding shows only in the data text.
    QCOMPARE(lastBlock[3].asInt(), 5);
    // At the end of the image there is no next byte, so 0xFF fills the pair.
    QCOMPARE(decodeBlock(lastBlock[4].asString()), second + QByteArray(1, char(0xFF)));
    QVERIFY(lastIs("sp", "flash/COMPLETE"));
}

void TestVAVUpdater::framePercentage()
{
    // 12 + 4096 of 12 + 4096 * 3 bytes: 33.39 % shown as 33.
    start(KVFirmwareImage::build(0, {{A, pattern(3 * 4096, 12)}}));
    QCOMPARE(m_pUpdater->framePercentage(), 0);
    enterUpdateMode();
    // Only the first of three blocks has been sent at this point.
    QCOMPARE(m_pUpdater->framePercentage(), 33);
    answer(reply("ack"));
    answer(reply("ack"));
    QCOMPARE(m_pUpdater->state(), int(VAVUpdater::State_Complete));
    // While the completion is pending the percentage is -1, and it is 100 once the pause starts.
    QCOMPARE(m_pUpdater->framePercentage(), -1);
    answer(reply("ack"));
    QTRY_COMPARE(m_pUpdater->state(), int(VAVUpdater::State_Wait_After_Complete));
    QCOMPARE(m_pUpdater->framePercentage(), 100);
    // The finished report can be claimed only once.
    QVERIFY(m_pUpdater->claimFinishedReport());
    QVERIFY(!m_pUpdater->claimFinishedReport());
}

QTEST_GUILESS_MAIN(TestVAVUpdater)
#include "tst_vavupdater.moc"
