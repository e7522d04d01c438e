/*
 * Drives a firmware write as a chain of requests. startUpdate validates and copies the image;
 * after that, each reply or time-out that comes in through replyCallback enters onReply. onReply
 * switches on m_iState, and every send sets the state it leaves behind before the request goes
 * out. A pause goes through the queued setTimer signal to onSetTimer on the updater's own thread.
 * When the single-shot timer fires, onTimerDone calls onReply with no message, so a pause state
 * moves on as if a reply had come. The image is read as one header word, then sections, each an
 * address word and a length word followed by its data. Every failure ends in giveUp, whose
 * m_bGaveUp flag makes later replies do nothing.
 */
#include "vavupdater.h"

#include "kvfirmwareimage.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "messagechannel.h"

#include <QMutexLocker>
#include <QTimer>

std::atomic<bool> VAVUpdater::s_bUpdateFailed{false};
// Set once by instance(), so existingInstance() can read it from any thread without creating the
// updater.
std::atomic<VAVUpdater *> VAVUpdater::s_pInstance{nullptr};

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Filler for the second byte of the last pair when a block of odd length ends the
// image: the value of erased flash.
constexpr char OddBlockFiller = char(0xFF);

// High nibble first: the byte 0xA7 appends the characters 'A' then '7'.
void appendHexByte(QByteArray &text, unsigned char uByte)
{
    text.append(HexDigits[uByte >> 4]).append(HexDigits[uByte & 0x0F]);
}

} // namespace

VAVUpdater *VAVUpdater::instance()
{
    // A function-local static is initialised once, even with concurrent callers. The updater and
    // its timer belong to the thread that first calls this, and that thread runs the pauses.
    static VAVUpdater *s_pCreated = [] {
        auto *pUpdater = new VAVUpdater();
        s_pInstance.store(pUpdater);
        return pUpdater;
    }();
    return s_pCreated;
}

VAVUpdater::VAVUpdater(QObject *parent)
    : QObject(parent)
    , m_pTimer(new QTimer(this))
{
    // Each pause is one time-out; onSetTimer starts the timer again for the next pause.
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &VAVUpdater::onTimerDone);
    // The pause always starts on the updater's own thread, wherever the reply came in.
    connect(this, &VAVUpdater::setTimer, this, &VAVUpdater::onSetTimer, Qt::QueuedConnection);
}

void VAVUpdater::setTraceSink(TraceSink sink)
{
    // The setters take the channel mutex because reply callbacks on the serial thread read these
    // fields while holding it.
    QMutexLocker lock(MessageChannel::channelMutex());
    m_traceSink = std::move(sink);
}

void VAVUpdater::setRequestSender(RequestSender sender)
{
    QMutexLocker lock(MessageChannel::channelMutex());
    m_requestSender = std::move(sender);
}

void VAVUpdater::setFinishTimeout(int iMilliseconds)
{
    QMutexLocker lock(MessageChannel::channelMutex());
    m_iFinishTimeoutMs = iMilliseconds;
}

void VAVUpdater::trace(const QString &strLine)
{
    // Callers hold the channel mutex here, which guards the sink; with no sink set, the line is
    // dropped.
    if (m_traceSink)
        m_traceSink(strLine);
}

QString VAVUpdater::stateName(int iState)
{
    static const char *const names[] = {"State_Init",
                                        "State_Check_Update_Mode",
                                        "State_Enter_Update_Mode",
                                        "State_Wait_After_Entering_Update_Mode",
                                        "State_Check_After_Entering_Update_Mode",
                                        "State_Send_Block",
                                        "State_Complete",
                                        "State_Wait_After_Complete",
                                        "State_Wait_Done",
                                        "State_Done"};
    // Checks the range before indexing, so the names must stay in the order of the State values 0
    // to 9.
    if (iState < State_Init || iState > State_Done)
        return QStringLiteral("State_Unknown");
    return QString::fromLatin1(names[iState]);
}

bool VAVUpdater::startUpdate(const char *pData, int iSize)
{
    // A negative size would make QByteArray read up to a terminating zero byte; clamping it to 0
    // gives an empty image instead, which validate then judges. The bytes are copied, so the
    // caller's buffer need not outlive the update.
    const QByteArray image(pData, qMax(iSize, 0));
    QString strError;
    if (!KVFirmwareImage::validate(image, &strError)) {
        {
            // The lock covers only the trace, so imageRejected is emitted without the channel
            // mutex held.
            QMutexLocker lock(MessageChannel::channelMutex());
            trace(QStringLiteral("UPDATER: image refused: %1").arg(strError));
        }
        KV_LOG("UPDATER: image refused: %s", qPrintable(strError));
        emit imageRejected(strError);
        return false;
    }

    QMutexLocker lock(MessageChannel::channelMutex());
    m_iState = State_Init;
    // Position 4 skips the header word read at offset 0. A section length of 0 makes the first
    // sendNextBlock read a section header.
    m_image = image;
    m_iImageSize = image.size();
    m_uImageHeader = KVFirmwareImage::readWord(m_image, 0);
    m_iPosition = 4;
    m_iSectionOffset = 0;
    m_iSectionStart = 4;
    m_uSectionLength = 0;
    m_iRetryCount = 0;
    m_iSetupQueries = 0;
    m_iFinishDeadline = 0;
    m_bGaveUp = false;
    m_bFinishedReported = false;
    // Clearing the shared flag turns the session's progress reporting back on for this update.
    s_bUpdateFailed = false;
    // The state is set before the request leaves, so an early reply finds it.
    m_iState = State_Check_Update_Mode;
    sendIsUpdater();
    return true;
}

float VAVUpdater::progress() const
{
    // The state is atomic and is read without the lock. Only the block position needs the mutex.
    // For example, position 2052 of an 8208-byte image gives 0.25.
    const int iState = m_iState.load();
    if (iState <= State_Check_After_Entering_Update_Mode)
        return 0.0f;
    if (iState == State_Send_Block) {
        QMutexLocker lock(MessageChannel::channelMutex());
        return m_iImageSize > 0 ? float(m_iPosition) / float(m_iImageSize) : 0.0f;
    }
    return 1.0f;
}

int VAVUpdater::framePercentage() const
{
    const int iState = m_iState.load();
    if (iState == State_Complete || iState == State_Done)
        return -1;
    // The progress is printed with three significant digits, then truncated. 0.12345 gives "12.3",
    // which becomes 12. 0.99987 gives "100", which becomes 100.
    const QString strPercent = QString::number(double(progress()) * 100.0, 'g', 3);
    return int(strPercent.toDouble());
}

bool VAVUpdater::claimFinishedReport()
{
    bool bExpected = false;
    // Only the first caller after startUpdate finds false and returns true; every later call
    // returns false.
    return m_bFinishedReported.compare_exchange_strong(bExpected, true);
}

void VAVUpdater::replyCallback(std::unique_ptr<Json::Value> reply, void *pContext)
{
    auto *pUpdater = static_cast<VAVUpdater *>(pContext);
    // A null reply while the unit is still connected is a real time-out and goes to onReply. A
    // null reply with the unit gone goes to onUnitGone.
    if (reply || pUpdater->deviceConnected())
        pUpdater->onReply(reply.get());
    else
        pUpdater->onUnitGone();
}

// A request ended because the unit went away (the link answers every pending request
// when the port is lost, so this comes at once, not after the time-out).
void VAVUpdater::onUnitGone()
{
    QMutexLocker lock(MessageChannel::channelMutex());
    if (m_bGaveUp)
        return;
    switch (m_iState.load()) {
    // Init and Done have no update in flight, so losing the unit changes nothing.
    case State_Init:
    case State_Done:
        break;
    case State_Complete:
    case State_Wait_After_Complete:
    case State_Wait_Done:
        // The image is complete: a unit that restarts its USB device comes back, so
        // keep pausing until it does, but not for ever.
        if (!finishTimedOut())
            emit setTimer(PauseMs, State_Wait_After_Complete);
        break;
    default:
        // Half an image: nothing more can be sent, and a unit that comes back in update
        // mode is offered the update again by the connection's state check.
        giveUp(QStringLiteral("the unit was disconnected before the image was complete"));
        break;
    }
}

void VAVUpdater::giveUp(const QString &strReason, const QString &strTraceLine)
{
    // An empty trace line gets a default line built from the reason; retry passes its own line.
    const QString strLine =
        strTraceLine.isEmpty() ? QStringLiteral("UPDATER: %1. update fail.").arg(strReason) : strTraceLine;
    trace(strLine);
    KV_LOG("%s (%s)", qPrintable(strLine), qPrintable(strReason));
    // Once this flag is set, onReply and onUnitGone return at once, so the state is left as it was
    // and no further request is sent.
    m_bGaveUp = true;
    emit updateAborted(strReason);
}

bool VAVUpdater::finishTimedOut()
{
    // Example: a completion sent at clock 10000 with a 120000 ms limit gives up at the first check
    // after 130000. The reason shows whole seconds, so 1500 ms reads as "1 s".
    if (MessageChannel::clockMs() <= m_iFinishDeadline)
        return false;
    // Not left in a pause state, which would read as an update still under way.
    m_iState = State_Wait_Done;
    giveUp(QStringLiteral("the unit did not leave update mode within %1 s").arg(m_iFinishTimeoutMs / 1000));
    return true;
}

void VAVUpdater::send(Json::Value &message, float fTimeout, MessageChannel::Encoding encoding)
{
    // An installed sender gets neither the encoding nor the context; its reply must still reach
    // replyCallback.
    if (m_requestSender)
        m_requestSender(message, fTimeout);
    else
        MessageChannel::instance()->sendRequest(message, this, &VAVUpdater::replyCallback, fTimeout, encoding);
}

bool VAVUpdater::deviceConnected() const
{
    // An installed sender stands for a unit that is always there.
    return m_requestSender || KVSerialCommunicationThread::isDeviceConnected();
}

void VAVUpdater::sendIsUpdater()
{
    // Every way round the set-up (refusals, time-outs, a unit that will not switch)
    // passes here, so this one count bounds it.
    if (++m_iSetupQueries > MaxSetupQueries) {
        giveUp(QStringLiteral("the unit did not enter update mode"));
        return;
    }
    trace(QStringLiteral("UPDATER: sendIsUpdater()"));
    Json::Value message(Json::arrayValue);
    message.append("rp");
    message.append(0);
    message.append("STATE");
    trace(QStringLiteral("UPDATER: Sending [rp, x, STATE]"));
    send(message, RequestTimeout);
}

void VAVUpdater::sendSwitchUpdater()
{
    trace(QStringLiteral("UPDATER: sendSwitchUpdater()"));
    Json::Value message(Json::arrayValue);
    message.append("sp");
    message.append(0);
    message.append("flash/ENTER BANK");
    message.append("1");
    trace(QStringLiteral("UPDATER: Sending [sp, x, flash/ENTER BANK, 1]"));
    // The state is set before sending, as in startUpdate, so a quick reply finds it.
    m_iState = State_Enter_Update_Mode;
    send(message, RequestTimeout);
}

bool VAVUpdater::sendNextBlock()
{
    trace(QStringLiteral("UPDATER: sendNextBlock()"));
    if (m_iPosition >= m_iImageSize)
        return false;

    // A new section header is read before the first block, or once the offset has reached the
    // section's length. A section of length 0 is passed over to the next header. Reading a header
    // needs 8 bytes: an address word, then a length word.
    if (m_iPosition == 4 || quint32(m_iSectionOffset) >= m_uSectionLength) {
        if (m_iImageSize - m_iPosition < 8) {
            trace(QStringLiteral("UPDATER: sendNextBlock() failed!"));
            return false;
        }
        m_uSectionAddress = KVFirmwareImage::readWord(m_image, m_iPosition);
        m_uSectionLength = KVFirmwareImage::readWord(m_image, m_iPosition + 4);
        m_iPosition += 8;
        m_iSectionOffset = 0;
        m_iSectionStart = m_iPosition;
        // Attempts are counted per section: a retry sends the section again from its
        // start, so the acks of its earlier blocks must not reset the count.
        m_iRetryCount = 0;
    }

    // Computed in 64 bits so that a large 32-bit length cannot overflow. Example: section data
    // starting at 12 with length 10000, position 8204, gives end 10012 and a block of 1808 bytes.
    const qint64 iSectionEnd = qint64(m_iSectionStart) + m_uSectionLength;
    const int iCount = int(qMin<qint64>(BlockSize, iSectionEnd - m_iPosition));
    if (qint64(m_iPosition) + iCount > m_iImageSize) {
        trace(QStringLiteral("UPDATER: sendNextBlock() failed!"));
        return false;
    }

    // Each pair of bytes travels as \uHHLL; the channel turns the sequence back into
    // the two raw bytes on the wire.
    const auto *pBytes = reinterpret_cast<const unsigned char *>(m_image.constData());
    QByteArray text;
    // Each pair becomes six characters, a backslash, "u" and four hex digits. 4096 bytes make 2048
    // pairs, or 12288 characters.
    text.reserve((iCount + 1) / 2 * 6 + 1);
    for (int i = 0; i < iCount; i += 2) {
        const int iAt = m_iPosition + i;
        // Example: a 3-byte block ending the image sends the pairs (b0, b1) and (b2, 0xFF), while
        // the size field still says 3.
        const unsigned char uLow = iAt + 1 < m_iImageSize ? pBytes[iAt + 1] : static_cast<unsigned char>(OddBlockFiller);
        text.append("\\u");
        appendHexByte(text, pBytes[iAt]);
        appendHexByte(text, uLow);
    }

    Json::Value message(Json::arrayValue);
    message.append("wf");
    message.append(0);
    // The target address is the section address plus the offset within it: 0x08004000 with offset
    // 8192 gives 0x08006000.
    message.append(Json::UInt(m_uSectionAddress + quint32(m_iSectionOffset)));
    message.append(iCount);
    // Built from a begin and end pointer, so the string has an explicit length.
    message.append(Json::Value(text.constData(), text.constData() + text.size()));
    trace(QStringLiteral("UPDATER: Sending [wf, x, addr, size, data]"));

    // The block's address is kept for the failure reason. Position and offset advance before the
    // send, so the reply's handler picks up from the next block.
    m_uBlockAddress = m_uSectionAddress + quint32(m_iSectionOffset);
    m_iSectionOffset += iCount;
    m_iPosition += iCount;
    m_iState = State_Send_Block;
    send(message, BlockTimeout, MessageChannel::Encoding::RawBytes);
    return m_iPosition != m_iImageSize;
}

void VAVUpdater::sendComplete()
{
    trace(QStringLiteral("UPDATER: sendComplete()"));
    Json::Value message(Json::arrayValue);
    message.append("sp");
    message.append(0);
    message.append("flash/COMPLETE");
    message.append("1");
    trace(QStringLiteral("UPDATER: Sending [sp, x, flash/COMPLETE, 1]"));
    m_iState = State_Complete;
    // The finish deadline counts from the completion request, so the unit's restart and every
    // later poll fall within it.
    m_iFinishDeadline = MessageChannel::clockMs() + m_iFinishTimeoutMs;
    send(message, RequestTimeout);
}

void VAVUpdater::sendIsDone()
{
    // Every poll checks the finish deadline first, so polling cannot go on past it.
    if (finishTimedOut())
        return;
    trace(QStringLiteral("UPDATER: sendIsDone()"));
    Json::Value message(Json::arrayValue);
    message.append("rp");
    message.append(0);
    message.append("STATE");
    trace(QStringLiteral("UPDATER: Sending [rp, x, STATE]"));
    m_iState = State_Wait_Done;
    send(message, RequestTimeout);
}

bool VAVUpdater::isStateReply(const Json::Value &message)
{
    // Either word counts as a state reply; anything else, including an ack, is treated like a
    // refusal by the callers.
    if (!message.isArray() || message.size() < 1 || !message[0].isString())
        return false;
    const std::string strWord = message[0].asString();
    return strWord == "rpr" || strWord == "reqPropReply";
}

int VAVUpdater::updateModeFlag(const Json::Value &message)
{
    // Called only after isStateReply, so the message is an array. A reply with fewer than four
    // elements reads as 0, meaning not in update mode.
    if (message.size() < 4)
        return 0;
    const Json::Value &value = message[3];
    if (value.isIntegral())
        return value.asInt();
    if (value.isDouble())
        return int(value.asDouble());
    // A string that is not a number gives 0 from toInt.
    if (value.isString())
        return QString::fromStdString(value.asString()).toInt();
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    return 0;
}

bool VAVUpdater::isAck(const Json::Value &message)
{
    return message.isArray() && message.size() >= 1 && message[0].isString() && message[0].asString() == "ack";
}

void VAVUpdater::retry()
{
    // The count holds retries after the first attempt, so the update gives up after one attempt
    // plus three retries, four in all.
    if (m_iRetryCount >= 3) {
        giveUp(QStringLiteral("the unit did not take the block at 0x%1 in four attempts at its section")
                   .arg(m_uBlockAddress, 8, 16, QLatin1Char('0')),
               QStringLiteral("UPDATER: too many retries. update fail."));
        return;
    }
    trace(QStringLiteral("UPDATER: retry to send block"));
    // Rewinds to the first data byte of the current section, after its header, so the whole
    // section is sent again from its first block.
    m_iPosition = m_iSectionStart;
    m_iSectionOffset = 0;
    ++m_iRetryCount;
    if (!sendNextBlock())
        sendComplete();
}

void VAVUpdater::onReply(const Json::Value *pMessage)
{
    QMutexLocker lock(MessageChannel::channelMutex());
    const int iState = m_iState.load();
    trace(QStringLiteral("UPDATER: ") + stateName(iState));
    // The state is traced even after giving up, but a late reply or timer tick then does nothing.
    if (m_bGaveUp)
        return;
    // A null message is either a request time-out or the end of a pause.
    const auto traceTimeout = [this, pMessage] {
        if (!pMessage)
            trace(QStringLiteral("UPDATER: TIMEOUT"));
    };

    switch (iState) {
    case State_Init:
        traceTimeout();
        break;
    case State_Check_Update_Mode:
    case State_Check_After_Entering_Update_Mode:
        // A time-out or a message that is not a state reply asks again. Each new query counts
        // towards MaxSetupQueries.
        if (!pMessage || !isStateReply(*pMessage)) {
            if (pMessage)
                trace(QStringLiteral("UPDATER: NACK"));
            traceTimeout();
            sendIsUpdater();
        } else if (updateModeFlag(*pMessage) == 0) {
            trace(QStringLiteral("UPDATER: not in update state"));
            sendSwitchUpdater();
        } else {
            trace(QStringLiteral("UPDATER: already in update state"));
            // Finding update mode at the first check still pauses before the second check; only
            // the check after the pause starts sending blocks.
            if (iState == State_Check_Update_Mode) {
                emit setTimer(PauseMs, State_Wait_After_Entering_Update_Mode);
            } else if (!sendNextBlock()) {
                sendComplete();
            }
        }
        break;
    case State_Enter_Update_Mode:
        if (!pMessage) {
            traceTimeout();
            // A switch that times out or is refused sends the flow back to the first check,
            // bounded by the setup count.
            m_iState = State_Check_Update_Mode;
            sendIsUpdater();
        } else if (isAck(*pMessage)) {
            trace(QStringLiteral("UPDATER: ACK"));
            emit setTimer(PauseMs, State_Wait_After_Entering_Update_Mode);
        } else {
            trace(QStringLiteral("UPDATER: failed to enter updater. update fail."));
            m_iState = State_Check_Update_Mode;
            sendIsUpdater();
        }
        break;
    case State_Wait_After_Entering_Update_Mode:
        // While the pause runs, a reply is ignored; only the timer's own tick, with the flag
        // cleared, moves on.
        if (!m_bTimerActive && !deviceConnected()) {
            giveUp(QStringLiteral("the unit was disconnected before the image was complete"));
        } else if (!m_bTimerActive) {
            m_iState = State_Check_After_Entering_Update_Mode;
            sendIsUpdater();
        }
        break;
    case State_Send_Block:
        if (!pMessage) {
            KV_DEBUG("UPDATER: TIMEOUT");
            // A block time-out also emits updaterTimeout, then retries the section the same way as
            // a refusal.
            emit updaterTimeout();
            traceTimeout();
            retry();
        } else if (isAck(*pMessage)) {
            trace(QStringLiteral("UPDATER: ACK"));
            if (!sendNextBlock())
                sendComplete();
        } else {
            trace(QStringLiteral("UPDATER: NACK"));
            retry();
        }
        break;
    case State_Complete:
        // Whatever answers the completion, or its time-out, leads to a pause before polling, since
        // the unit may be restarting.
        traceTimeout();
        emit setTimer(PauseMs, State_Wait_After_Complete);
        break;
    case State_Wait_After_Complete:
        // A reply that comes during the pause is ignored. After the pause, a connected unit is
        // polled; otherwise the pause repeats until the finish deadline.
        if (m_bTimerActive)
            break;
        if (deviceConnected())
            sendIsDone();
        else if (!finishTimedOut())
            emit setTimer(PauseMs, State_Wait_After_Complete);
        break;
    case State_Wait_Done:
        if (!pMessage || !isStateReply(*pMessage)) {
            if (pMessage)
                trace(QStringLiteral("UPDATER: NACK"));
            traceTimeout();
            sendIsDone();
        } else if (updateModeFlag(*pMessage) == 0) {
            trace(QStringLiteral("UPDATER: Update successfully completed!"));
            m_iState = State_Done;
            lock.unlock();
            emit firmwareUpdateComplete();
        } else {
            trace(QStringLiteral("UPDATER: still in update state"));
            // Still in update mode: it polls again straight away, without a pause; sendIsDone's
            // deadline check bounds this loop.
            sendIsDone();
        }
        break;
    default:
        break;
    }
}

void VAVUpdater::onSetTimer(int iMilliseconds, int iNextState)
{
    QMutexLocker lock(MessageChannel::channelMutex());
    // The flag is set together with the new pause state, under the lock that onReply reads them
    // under, so a reply in that state is ignored until the time-out.
    m_bTimerActive = true;
    m_pTimer->start(iMilliseconds);
    m_iState = iNextState;
}

void VAVUpdater::onTimerDone()
{
    // Cleared before onReply, so the pause state acts on this tick; onReply takes the channel
    // mutex itself.
    m_bTimerActive = false;
    onReply(nullptr);
}
