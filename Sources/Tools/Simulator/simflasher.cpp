/*
 * Simulates the unit's firmware update mode as a SimHandler. handleMessage takes "sp"/"setProp"
 * messages that set flash/ENTER BANK or flash/COMPLETE, and passes every "wf" block to writeBlock,
 * which checks the block and merges it into m_regions by address. complete writes receivedImage to
 * the optional output file. It then restarts the unit through timers: STATE goes to 0, the version
 * is raised, and the unit either replugs or sends a SUBSCRIBE notice. The fault options are
 * compared with m_iBlockCount, which returns to 0 at each restart.
 */
#include "simflasher.h"

#include "simunit.h"

#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// True only for a message whose element 2 is pPath and whose element 3 is the string "1" or the
// integer 1. A message of fewer than four elements is false.
bool isFlashSet(const Json::Value &message, const char *pPath)
{
    if (message.size() < 4 || !message[2].isString() || message[2].asString() != pPath)
        return false;
    const Json::Value &value = message[3];
    return (value.isString() && value.asString() == "1") || (value.isIntegral() && value.asInt() == 1);
}

// Big-endian: appendWord(data, 0x12345678) appends 0x12, 0x34, 0x56, 0x78.
void appendWord(QByteArray &data, quint32 uWord)
{
    data.append(char(uWord >> 24)).append(char(uWord >> 16)).append(char(uWord >> 8)).append(char(uWord));
}

} // namespace

SimFlasher::SimFlasher(const Options &options)
    : m_options(options)
{
}

// True whenever the prefix matches, even when the number is bad. In that case pError is filled and
// the target becomes -1, a value no block count reaches. For example, "wfstuck:4" sets iStuckBlock
// to 4, and "wfnack:0" gives -1.
bool SimFlasher::parseFault(const QString &strFault, Options &options, QString *pError)
{
    int *pTarget = nullptr;
    QString strNumber;
    if (strFault.startsWith(QLatin1String("wfnack:"))) {
        pTarget = &options.iNackBlock;
        strNumber = strFault.mid(7);
    } else if (strFault.startsWith(QLatin1String("wfsilent:"))) {
        pTarget = &options.iSilentBlock;
        strNumber = strFault.mid(9);
    } else if (strFault.startsWith(QLatin1String("wfstuck:"))) {
        pTarget = &options.iStuckBlock;
        strNumber = strFault.mid(8);
    } else {
        return false;
    }
    bool bOk = false;
    const int iBlock = strNumber.toInt(&bOk);
    if (!bOk || iBlock <= 0) {
        if (pError)
            *pError = QStringLiteral("bad --fault %1").arg(strFault);
        *pTarget = -1;
        return true;
    }
    *pTarget = iBlock;
    return true;
}

bool SimFlasher::handleMessage(SimUnit &unit, const Json::Value &message)
{
    const std::string command = message[0].asString();
    if (command == "wf")
        return writeBlock(unit, message);
    if (command != "sp" && command != "setProp")
        return false;

    if (isFlashSet(message, "flash/ENTER BANK")) {
        // Entering from STATE 0 discards the regions of an earlier session. Entering again while
        // already in update mode keeps them.
        if (unit.state() == 0)
            m_regions.clear();
        unit.setState(1);
        unit.ack(message);
        return true;
    }
    if (isFlashSet(message, "flash/COMPLETE")) {
        // COMPLETE outside update mode is refused, and the unit does not restart.
        if (unit.state() == 0) {
            unit.nack(message);
            return true;
        }
        unit.ack(message);
        complete(unit);
        return true;
    }
    return false;
}

bool SimFlasher::writeBlock(SimUnit &unit, const Json::Value &message)
{
    // Every "wf" counts, including refused and unanswered ones, so fault K means the Kth block
    // since the last restart. A resend of a refused block K is block K+1.
    ++m_iBlockCount;
    // Returns true without an ack or a nack, so the host gets no answer to this block.
    if (m_iBlockCount == m_options.iSilentBlock)
        return true;
    // A flash cell that never takes a write: every block at that address is refused.
    if (m_iBlockCount == m_options.iStuckBlock && message.size() > 2 && message[2].isIntegral())
        m_iStuckAddress = qint64(message[2].asUInt());
    const bool bStuck = m_iStuckAddress >= 0 && message.size() > 2 && message[2].isIntegral() &&
                        qint64(message[2].asUInt()) == m_iStuckAddress;
    if (bStuck || m_iBlockCount == m_options.iNackBlock || unit.state() == 0 || m_bRestarting || message.size() != 5 ||
        !message[2].isIntegral() || !message[3].isIntegral() || !message[4].isString()) {
        unit.nack(message);
        return true;
    }

    const quint32 uAddress = message[2].asUInt();
    const int iCount = message[3].asInt();
    const std::string raw = message[4].asString();
    // Bytes travel in pairs; an odd block carries one filler byte after its data.
    const bool bSizeOk = int(raw.size()) == iCount || (iCount % 2 == 1 && int(raw.size()) == iCount + 1);
    if (iCount <= 0 || iCount > 4096 || !bSizeOk) {
        fprintf(stderr, "kv740-sim: block at 0x%08x: count %d, %d bytes\n", uAddress, iCount, int(raw.size()));
        unit.nack(message);
        return true;
    }
    // Only iCount bytes are kept, which drops the filler: a count of 5 with 6 raw bytes stores 5.
    const QByteArray data(raw.data(), iCount);

    // A block continues the region it lies in or borders (a section sent again from
    // its start rewrites it), or starts a new one.
    auto it = m_regions.upperBound(uAddress);
    // Example: a region at 0x1000 holding 0x100 bytes ends at 0x1100. A block at 0x1100 is
    // appended to it. A block at 0x1080 cuts the region to 0x80 bytes, dropping everything after
    // that point, and then appends. A block at 0x1200 starts a new region.
    if (it != m_regions.begin()) {
        --it;
        // The end is computed in 64 bits so that an end at the top of the 32-bit address space
        // does not wrap to 0.
        const quint64 uEnd = quint64(it.key()) + quint64(it.value().size());
        if (uAddress <= uEnd) {
            QByteArray &region = it.value();
            region.truncate(int(uAddress - it.key()));
            region.append(data);
            unit.ack(message);
            return true;
        }
    }
    m_regions.insert(uAddress, data);
    unit.ack(message);
    return true;
}

QByteArray SimFlasher::receivedImage() const
{
    QByteArray image;
    appendWord(image, 0);
    for (auto it = m_regions.cbegin(); it != m_regions.cend(); ++it) {
        appendWord(image, it.key());
        appendWord(image, quint32(it.value().size()));
        image.append(it.value());
    }
    return image;
}

void SimFlasher::complete(SimUnit &unit)
{
    if (!m_options.strFlashOut.isEmpty()) {
        QFile out(m_options.strFlashOut);
        if (!out.open(QIODevice::WriteOnly) || out.write(receivedImage()) < 0)
            fprintf(stderr, "kv740-sim: cannot write %s\n", qPrintable(m_options.strFlashOut));
    }
    // Until the restart timer fires, writeBlock refuses every block.
    m_bRestarting = true;
    SimUnit *pUnit = &unit;
    if (m_options.bReenumerate) {
        // Leave time for the acknowledgement to reach the host before the port goes.
        QTimer::singleShot(200, &unit, [pUnit] { pUnit->unplug(); });
    }
    // Both timers use the unit as their context, so neither runs once the unit is destroyed.
    // Resetting m_iBlockCount makes fault numbers count from the next session. m_regions is kept
    // until the next ENTER BANK from STATE 0.
    QTimer::singleShot(m_options.iRestartMs, &unit, [this, pUnit] {
        m_bRestarting = false;
        m_iBlockCount = 0;
        pUnit->setState(0);
        pUnit->setVersion(pUnit->version() + 1);
        if (m_options.bReenumerate) {
            pUnit->replug();
            return;
        }
        // Restarted on the same port: the unit asks a subscribed host to subscribe again.
        Json::Value notice(Json::arrayValue);
        notice.append("np");
        notice.append(0);
        notice.append("SUBSCRIBE");
        notice.append(1);
        pUnit->notify(notice);
    });
}

bool SimFlasher::handleControl(SimUnit &unit, const QStringList &words, const QString &line, QString &answer)
{
    if (words.value(0) != QLatin1String("flash-status"))
        return false;
    int iBytes = 0;
    // Counts the bytes held in m_regions, not the bytes received, so a rewritten section counts
    // once.
    for (const QByteArray &region : m_regions)
        iBytes += region.size();
    answer = QStringLiteral("ok state %1 regions %2 bytes %3 blocks %4")
                 .arg(unit.state())
                 .arg(m_regions.size())
                 .arg(iBytes)
                 .arg(m_iBlockCount);
    return true;
}
