/*
 * Plays the unit's end of the serial line on a pseudo-terminal whose slave side the host opens.
 * Bytes read from the master are stamped with the time they would reach the unit at the set baud
 * rate and are parsed only once due. Frames to the host queue in m_txFrames and are written no
 * faster than the line carries them; each direction is woken by its own timerfd. Outgoing payloads
 * are cut into data frames, sent one at a time and resent until acknowledged. Host data frames are
 * acknowledged, checked for protocol violations and emitted as payloads.
 */
#include "simlink.h"

#include "simframecodec.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr qint64 kNsPerSecond = 1000000000;
constexpr qint64 kWriteRetryNs = 5000000;  ///< pty full: look again after 5 ms
constexpr qint64 kTxChunkNs = 2000000;     ///< write a long frame in pieces of about 2 ms

} // namespace

SimLink::SimLink(QObject *parent)
    : QObject(parent), m_pResendTimer(new QTimer(this))
{
    // Timer descriptors take absolute nanosecond deadlines on the monotonic clock, which armTimer
    // sets per byte. The notifiers bring their expiry into the event loop.
    m_iRxTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_iTxTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    auto *pRxNotifier = new QSocketNotifier(m_iRxTimerFd, QSocketNotifier::Read, this);
    auto *pTxNotifier = new QSocketNotifier(m_iTxTimerFd, QSocketNotifier::Read, this);
    connect(pRxNotifier, &QSocketNotifier::activated, this, &SimLink::onRxTimer);
    connect(pTxNotifier, &QSocketNotifier::activated, this, &SimLink::onTxTimer);
    m_pResendTimer->setSingleShot(true);
    m_pResendTimer->setInterval(kResendTimeoutMs);
    connect(m_pResendTimer, &QTimer::timeout, this, &SimLink::onResendTimeout);
}

SimLink::~SimLink()
{
    close();
    ::close(m_iRxTimerFd);
    ::close(m_iTxTimerFd);
}

qint64 SimLink::nowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// iDueNs is an absolute CLOCK_MONOTONIC time in nanoseconds, as nowNs gives it; a value of 0 or
// less disarms the timer.
void SimLink::armTimer(int iTimerFd, qint64 iDueNs)
{
    itimerspec due = {};
    if (iDueNs > 0) {
        // An all-zero value would disarm; a due time in the past fires at once.
        due.it_value.tv_sec = time_t(iDueNs / kNsPerSecond);
        due.it_value.tv_nsec = long(iDueNs % kNsPerSecond);
        if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0)
            due.it_value.tv_nsec = 1;
    }
    timerfd_settime(iTimerFd, TFD_TIMER_ABSTIME, &due, nullptr);
}

void SimLink::onRxTimer()
{
    quint64 uExpirations = 0;
    // Reading resets the expiration count; otherwise the descriptor stays readable and the
    // notifier fires again. The count itself is not needed.
    [[maybe_unused]] const ssize_t iIgnored = ::read(m_iRxTimerFd, &uExpirations, sizeof uExpirations);
    deliverReceived();
}

void SimLink::onTxTimer()
{
    quint64 uExpirations = 0;
    [[maybe_unused]] const ssize_t iIgnored = ::read(m_iTxTimerFd, &uExpirations, sizeof uExpirations);
    pumpTx();
}

// At 57600 baud one byte takes 10 * 1000000000 / 57600 = 173611 ns. A baud of 0 or less gives 0,
// which turns pacing off in both directions.
void SimLink::setBaud(int iBaud)
{
    // 8N1: a start bit, eight data bits and a stop bit per byte.
    m_iByteNs = iBaud > 0 ? qint64(10) * 1000000000 / iBaud : 0;
}

void SimLink::setLinkPath(const QString &strPath)
{
    m_strLinkPath = strPath;
}

// Returns true without doing anything when the link is already open. On any failure, fail records
// the step and the errno text, and close() releases whatever was opened so far.
bool SimLink::open(QString *pError)
{
    const auto fail = [this, pError](const char *pWhat) {
        if (pError)
            *pError = QStringLiteral("%1: %2").arg(QLatin1String(pWhat), QString::fromLocal8Bit(strerror(errno)));
        close();
        return false;
    };
    if (isOpen())
        return true;
    m_iMasterFd = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_iMasterFd < 0)
        return fail("posix_openpt");
    if (grantpt(m_iMasterFd) != 0 || unlockpt(m_iMasterFd) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(m_iMasterFd, name, sizeof name) != 0)
        return fail("ptsname");
    m_strSlavePath = QString::fromLocal8Bit(name);
    m_iSlaveFd = ::open(name, O_RDWR | O_NOCTTY);
    if (m_iSlaveFd < 0)
        return fail("open slave");
    // Raw on the slave side: no echo, no line editing, no CR/LF translation of frame bytes.
    termios tio;
    if (tcgetattr(m_iSlaveFd, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio);
    // The pacing the host sees comes from m_iByteNs in this class, not from these pty speeds.
    cfsetispeed(&tio, B57600);
    cfsetospeed(&tio, B57600);
    if (tcsetattr(m_iSlaveFd, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    // Non-blocking, so onReadable's loop ends at EAGAIN and pumpTx's write fails instead of
    // waiting when the host leaves the pty full.
    if (fcntl(m_iMasterFd, F_SETFL, fcntl(m_iMasterFd, F_GETFL) | O_NONBLOCK) != 0)
        return fail("fcntl");

    if (!m_strLinkPath.isEmpty()) {
        // Replace the link in one step, so the host never sees a link to the old pty.
        const QByteArray link = QFile::encodeName(m_strLinkPath);
        const QByteArray temporary = link + ".new";
        ::unlink(temporary.constData());
        if (::symlink(name, temporary.constData()) != 0 || ::rename(temporary.constData(), link.constData()) != 0)
            return fail("symlink");
    }

    m_pReadNotifier = new QSocketNotifier(m_iMasterFd, QSocketNotifier::Read, this);
    connect(m_pReadNotifier, &QSocketNotifier::activated, this, &SimLink::onReadable);
    // Reads made before this open count as already acknowledged, so the first host data frame
    // after a reopen is not taken as sent too early.
    m_uAckWrittenAfterRead = m_uReadCount;
    m_iAcksOwed = 0;
    return true;
}

void SimLink::close()
{
    delete m_pReadNotifier;
    m_pReadNotifier = nullptr;
    // The link is removed only while this object holds a pty, so closing a link that was never
    // opened leaves the path alone.
    if (!m_strLinkPath.isEmpty() && m_iMasterFd >= 0)
        ::unlink(QFile::encodeName(m_strLinkPath).constData());
    if (m_iMasterFd >= 0)
        ::close(m_iMasterFd);
    if (m_iSlaveFd >= 0)
        ::close(m_iSlaveFd);
    m_iMasterFd = m_iSlaveFd = -1;
    m_strSlavePath.clear();
    // A unit that leaves the bus forgets what it was sending and receiving.
    armTimer(m_iRxTimerFd, 0);
    armTimer(m_iTxTimerFd, 0);
    m_pResendTimer->stop();
    m_rxPending.clear();
    m_rxDue.clear();
    m_rxPendingRead.clear();
    m_rxBuffer.clear();
    m_rxBufferRead.clear();
    m_txFrames.clear();
    m_iTxOffset = 0;
    m_outPayload.clear();
    m_inFlight.clear();
    m_iAcksOwed = 0;
}

void SimLink::sendPayload(const QByteArray &payload)
{
    if (!isOpen())
        return;
    // Payloads join one byte stream that startNextDataFrame cuts into frames of up to kMaxPayload
    // bytes, so payload boundaries are not kept on the wire.
    m_outPayload.append(payload);
    startNextDataFrame();
}

bool SimLink::isIdle() const
{
    return m_outPayload.isEmpty() && m_inFlight.isEmpty() && m_txFrames.empty();
}

// badsum, noack and ackloss count from the frames seen so far: "noack:2" drops the second host
// data frame after this call. "garbage:N" instead puts N junk bytes before the next frame queued,
// in the order the faults were added. A missing colon, a non-number or a value below 1 is refused.
bool SimLink::addFault(const QString &strFault, QString *pError)
{
    const int iColon = strFault.indexOf(QLatin1Char(':'));
    const QString kind = strFault.left(iColon);
    bool bOk = false;
    const int iValue = strFault.mid(iColon + 1).toInt(&bOk);
    if (iColon < 0 || !bOk || iValue < 1) {
        if (pError)
            *pError = QStringLiteral("bad fault %1").arg(strFault);
        return false;
    }
    if (kind == QLatin1String("badsum"))
        m_badsumFaults.append(m_iDataFramesSent + iValue);
    else if (kind == QLatin1String("noack"))
        m_noackFaults.append(m_iHostDataFrames + iValue);
    else if (kind == QLatin1String("garbage"))
        m_garbageFaults.append(iValue);
    else if (kind == QLatin1String("ackloss"))
        m_acklossFaults.append(m_iHostAcks + iValue);
    else {
        if (pError)
            *pError = QStringLiteral("unknown frame fault %1").arg(kind);
        return false;
    }
    return true;
}

QStringList SimLink::violationReport() const
{
    QStringList lines;
    for (auto it = m_violations.cbegin(); it != m_violations.cend(); ++it)
        lines << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    return lines;
}

int SimLink::violationCount() const
{
    int iTotal = 0;
    for (int iCount : m_violations)
        iTotal += iCount;
    return iTotal;
}

void SimLink::violation(const QString &strKind)
{
    ++m_violations[strKind];
    fprintf(stderr, "kv740-sim: violation: %s\n", qPrintable(strKind));
}

void SimLink::onReadable()
{
    char buffer[4096];
    while (isOpen()) {
        const ssize_t iRead = ::read(m_iMasterFd, buffer, sizeof buffer);
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead <= 0) {
            // EAGAIN: drained. EIO cannot happen while we hold the slave open; stop
            // listening rather than spin if it does.
            if (iRead == 0 || errno != EAGAIN)
                m_pReadNotifier->setEnabled(false);
            break;
        }
        ++m_uReadCount;
        const qint64 iNow = nowNs();
        for (ssize_t i = 0; i < iRead; ++i) {
            // Each byte arrives one byte time after the later of now and the previous byte's
            // arrival. At 57600 baud, three bytes read at time t are due at about t+174, t+347 and
            // t+521 microseconds. With pacing off, all of them are due at once.
            m_iRxLineFree = qMax(iNow, m_iRxLineFree) + m_iByteNs;
            m_rxPending.append(buffer[i]);
            m_rxDue.push_back(m_iRxLineFree);
            // Each byte keeps the number of the read that brought it. This lets handleFrame
            // compare a frame's first byte with the read count at which our last acknowledgement
            // was fully written.
            m_rxPendingRead.push_back(m_uReadCount);
        }
    }
    deliverReceived();
}

void SimLink::deliverReceived()
{
    const qint64 iNow = nowNs();
    int iArrived = 0;
    // Due times rise with position, so the count stops at the first byte that is not yet due.
    while (iArrived < m_rxPending.size() && m_rxDue[size_t(iArrived)] <= iNow)
        ++iArrived;
    if (iArrived > 0) {
        m_rxBuffer.append(m_rxPending.constData(), iArrived);
        m_rxBufferRead.insert(m_rxBufferRead.end(), m_rxPendingRead.begin(), m_rxPendingRead.begin() + iArrived);
        m_rxPending.remove(0, iArrived);
        m_rxDue.erase(m_rxDue.begin(), m_rxDue.begin() + iArrived);
        m_rxPendingRead.erase(m_rxPendingRead.begin(), m_rxPendingRead.begin() + iArrived);
    }

    int iFrameSize = 0;
    while (isOpen()) {
        stSimFrame frame;
        int iConsumed = 0;
        const SimFrameCodec::Parse result = SimFrameCodec::parse(m_rxBuffer, frame, iConsumed);
        if (result == SimFrameCodec::Parse::NeedMore) {
            iFrameSize = iConsumed;
            break;
        }
        // Skip and Frame always consume at least one byte, so the loop advances. The front read
        // number is taken before those bytes are removed.
        const quint64 uFirstRead = m_rxBufferRead.front();
        m_rxBuffer.remove(0, iConsumed);
        m_rxBufferRead.erase(m_rxBufferRead.begin(), m_rxBufferRead.begin() + iConsumed);
        if (result == SimFrameCodec::Parse::Skip)
            violation(QStringLiteral("bad frame header"));
        else
            handleFrame(frame, uFirstRead);
    }

    if (isOpen() && !m_rxPending.isEmpty()) {
        // Wake when the frame in progress can be complete, not for every byte.
        const int iMissing = qMax(1, iFrameSize - m_rxBuffer.size());
        const size_t uIndex = size_t(qMin(iMissing, m_rxPending.size()) - 1);
        armTimer(m_iRxTimerFd, m_rxDue[uIndex]);
    }
}

void SimLink::handleFrame(const stSimFrame &frame, quint64 uFirstByteRead)
{
    if (!frame.checksumOk) {
        // Not acknowledged, as the host does with ours; the host never sends such a frame.
        violation(QStringLiteral("bad checksum"));
        return;
    }
    if (frame.command == SimFrameCodec::kHostAck) {
        // Every host acknowledgement counts toward ackloss, late ones included.
        if (m_acklossFaults.removeOne(++m_iHostAcks)) {
            // The frame it acknowledges goes again after the resend time-out.
            fprintf(stderr, "kv740-sim: fault: host acknowledgement %d lost\n", m_iHostAcks);
            return;
        }
        if (m_inFlight.isEmpty() || frame.transactionId != m_uInFlightId)
            return; // late acknowledgement of a resent frame
        // A resend that has not started yet is no longer needed.
        for (auto it = m_txFrames.begin(); it != m_txFrames.end(); ++it) {
            // Queued data frames can only be resends of m_inFlight, because a new frame starts
            // only when none is in flight. The front frame is kept if it is partly written, since
            // the host must receive the rest of it to stay in step.
            if (it->isData && !(it == m_txFrames.begin() && m_iTxOffset > 0)) {
                m_txFrames.erase(it);
                break;
            }
        }
        m_inFlight.clear();
        m_pResendTimer->stop();
        startNextDataFrame();
        return;
    }

    ++m_iHostDataFrames;
    if (m_noackFaults.removeOne(m_iHostDataFrames)) {
        fprintf(stderr, "kv740-sim: fault: host data frame %d lost\n", m_iHostDataFrames);
        return;
    }
    // Sent before the host could have read the acknowledgement of its previous frame.
    if (m_iAcksOwed > 0 || uFirstByteRead <= m_uAckWrittenAfterRead)
        violation(QStringLiteral("data frame before acknowledgement"));
    if (frame.sessionId != 0)
        violation(QStringLiteral("session id not 0"));
    ++m_iAcksOwed;
    stOutFrame ack;
    ack.bytes = SimFrameCodec::ackFrame(SimFrameCodec::kAccessoryAck, frame.transactionId, SimFrameCodec::kHostData);
    ack.isAck = true;
    queueFrame(ack);
    emit payloadReceived(frame.payload);
}

void SimLink::startNextDataFrame()
{
    if (!isOpen() || !m_inFlight.isEmpty() || m_outPayload.isEmpty())
        return;
    // For example, 600 queued bytes go out as 249, 249 and 102, each sent after the one before is
    // acknowledged or dropped.
    const int iCount = qMin(m_outPayload.size(), SimFrameCodec::kMaxPayload);
    m_uInFlightId = m_uNextTransactionId++;
    m_inFlight = SimFrameCodec::dataFrame(SimFrameCodec::kAccessoryData, m_uInFlightId, m_outPayload.left(iCount));
    m_outPayload.remove(0, iCount);
    m_iResends = 0;
    stOutFrame frame;
    frame.bytes = m_inFlight;
    frame.isData = true;
    queueFrame(frame);
}

void SimLink::onResendTimeout()
{
    if (m_inFlight.isEmpty())
        return;
    // After kMaxResends resends, the frame is given up and the next chunk of the stream goes,
    // leaving a gap in what the host receives.
    if (++m_iResends > kMaxResends) {
        fprintf(stderr, "kv740-sim: data frame %u not acknowledged, dropped\n", unsigned(m_uInFlightId));
        m_inFlight.clear();
        startNextDataFrame();
        return;
    }
    stOutFrame frame;
    frame.bytes = m_inFlight;
    frame.isData = true;
    queueFrame(frame);
}

void SimLink::queueFrame(stOutFrame frame)
{
    if (!isOpen())
        return;
    // Resends count as data frames too. Raising the last byte, which is the checksum, by 1 makes
    // the host's sum check fail.
    if (frame.isData && m_badsumFaults.removeOne(++m_iDataFramesSent)) {
        frame.bytes[frame.bytes.size() - 1] = char(frame.bytes.at(frame.bytes.size() - 1) + 1);
        fprintf(stderr, "kv740-sim: fault: data frame %d with a bad checksum\n", m_iDataFramesSent);
    }
    if (!m_garbageFaults.isEmpty()) {
        // Anything but the sync byte, so the host drops it byte by byte.
        const int iCount = m_garbageFaults.takeFirst();
        QByteArray garbage(iCount, '\0');
        for (int i = 0; i < iCount; ++i)
            garbage[i] = char(quint8(i * 37 + 11) == SimFrameCodec::kSync ? 0xAA : quint8(i * 37 + 11));
        frame.bytes.prepend(garbage);
    }

    const bool bIdle = m_txFrames.empty();
    if (frame.isAck) {
        // Ahead of a data frame that has not started, behind earlier acknowledgements.
        auto it = m_txFrames.begin();
        // A frame at the front with m_iTxOffset above 0 is partly written and must finish first.
        if (it != m_txFrames.end() && m_iTxOffset > 0)
            ++it;
        while (it != m_txFrames.end() && it->isAck)
            ++it;
        m_txFrames.insert(it, frame);
    } else {
        m_txFrames.push_back(frame);
    }
    // A new burst starts only once the line has carried all of the previous one. Otherwise timing
    // continues from that burst, so frames queued back to back are paced end to end rather than
    // each from now.
    if (bIdle && m_iByteNs > 0) {
        const qint64 iNow = nowNs();
        if (m_iTxStart + m_iTxBurstBytes * m_iByteNs < iNow) {
            m_iTxStart = iNow;
            m_iTxBurstBytes = 0;
        }
    }
    pumpTx();
}

void SimLink::pumpTx()
{
    while (isOpen() && !m_txFrames.empty()) {
        stOutFrame &front = m_txFrames.front();
        int iCount = front.bytes.size() - m_iTxOffset;
        const qint64 iNow = nowNs();
        if (m_iByteNs > 0) {
            // Write only what the line has finished carrying by now.
            const qint64 iDue = (iNow - m_iTxStart) / m_iByteNs - m_iTxBurstBytes;
            if (iDue <= 0) {
                // Wake when the frame is done, or after a chunk of it for long frames.
                const qint64 iBytes = qBound<qint64>(1, kTxChunkNs / m_iByteNs, iCount);
                armTimer(m_iTxTimerFd, m_iTxStart + (m_iTxBurstBytes + iBytes) * m_iByteNs);
                return;
            }
            iCount = int(qMin<qint64>(iCount, iDue));
        }
        const ssize_t iWritten = ::write(m_iMasterFd, front.bytes.constData() + m_iTxOffset, size_t(iCount));
        if (iWritten < 0) {
            if (errno == EINTR)
                continue;
            // The host is not reading and the pty is full: try again shortly.
            armTimer(m_iTxTimerFd, iNow + kWriteRetryNs);
            return;
        }
        m_iTxOffset += int(iWritten);
        m_iTxBurstBytes += iWritten;
        if (m_iTxOffset < front.bytes.size())
            continue;
        const bool bData = front.isData;
        const bool bAck = front.isAck;
        m_txFrames.pop_front();
        m_iTxOffset = 0;
        // The resend time-out runs from the moment the frame's last byte is written, and restarts
        // with each resend.
        if (bData)
            m_pResendTimer->start();
        // m_iAcksOwed counts acknowledgements queued by handleFrame that are not yet fully
        // written. Recording the read count here lets handleFrame tell later host frames from
        // early ones.
        if (bAck && m_iAcksOwed > 0) {
            --m_iAcksOwed;
            m_uAckWrittenAfterRead = m_uReadCount;
        }
    }
}
