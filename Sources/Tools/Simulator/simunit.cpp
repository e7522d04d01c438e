/*
 * Models the device behind the link. Incoming payload bytes go to the message cutter; each
 * complete message goes to dispatch, which logs it, applies any message faults and then asks the
 * handlers in turn, ending with a nack when none accepts it. Replies and notifications are stamped
 * with a rolling 16-bit id and written to the link as compact JSON. A single-shot timer drops a
 * partial message after a second of silence. unplug and replug close and reopen the pty, and
 * unplug also resets the cutter and the subscription.
 */
#include "simunit.h"

#include "simhandler.h"
#include "simlink.h"
#include "simsystemhandler.h"

#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// A message broken off by the host (a request that timed out mid-way) is dropped
// after this much silence, so the next request is cut cleanly.
constexpr int kPartialMessageTimeoutMs = 1000;

QByteArray compactJson(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return QByteArray::fromStdString(Json::writeString(builder, value));
}

} // namespace

SimUnit::SimUnit(SimLink *pLink, QObject *parent)
    : QObject(parent), m_pLink(pLink), m_pPartialTimer(new QTimer(this))
{
    // The system handler is added first and addHandler inserts before the last element, so the
    // system handler stays last and the vector is never empty when addHandler runs.
    m_handlers.emplace_back(new SimSystemHandler);
    SimSystemHandler::addProperties(*this);
    m_pPartialTimer->setSingleShot(true);
    m_pPartialTimer->setInterval(kPartialMessageTimeoutMs);
    connect(m_pPartialTimer, &QTimer::timeout, this, &SimUnit::onPartialTimeout);
    connect(m_pLink, &SimLink::payloadReceived, this, &SimUnit::onPayloadReceived);
}

SimUnit::~SimUnit() = default;

void SimUnit::addHandler(SimHandler *pHandler)
{
    m_handlers.emplace(m_handlers.end() - 1, pHandler);
}

void SimUnit::reply(const Json::Value &message)
{
    Json::Value stamped = message;
    if (stamped.isArray() && stamped.size() >= 2)
        stamped[1] = int(m_uNextMessageId++);
    m_pLink->sendPayload(compactJson(stamped));
}

void SimUnit::ack(const Json::Value &request)
{
    answer("ack", request);
}

void SimUnit::nack(const Json::Value &request)
{
    answer("nack", request);
}

void SimUnit::answer(const char *pWord, const Json::Value &request)
{
    Json::Value message(Json::arrayValue);
    message.append(pWord);
    message.append(0);
    message.append(request[1]);
    reply(message);
}

void SimUnit::notify(const Json::Value &notification)
{
    if (m_bSubscribed)
        reply(notification);
}

bool SimUnit::isSubscribed() const
{
    return m_bSubscribed;
}

void SimUnit::setSubscribed(bool bSubscribed)
{
    m_bSubscribed = bSubscribed;
}

bool SimUnit::hasProperty(const QString &strPath) const
{
    return m_properties.contains(strPath);
}

Json::Value SimUnit::property(const QString &strPath) const
{
    return m_properties.value(strPath);
}

void SimUnit::setProperty(const QString &strPath, const Json::Value &value)
{
    m_properties.insert(strPath, value);
}

Json::Value SimUnit::component(const QString &strPath) const
{
    const QString prefix = strPath.isEmpty() ? QString() : strPath + QLatin1Char('/');
    Json::Value result;
    // QMap keeps its keys sorted, so every key starting with the prefix sits in one run from
    // lowerBound. For "system", the prefix is "system/", and "system/USB REC" becomes result["USB
    // REC"]. An empty path walks all keys and nests "system/…" under "system". A key equal to the
    // path itself is not included.
    for (auto it = m_properties.lowerBound(prefix); it != m_properties.cend() && it.key().startsWith(prefix); ++it) {
        Json::Value *pNode = &result;
        const QStringList names = it.key().mid(prefix.size()).split(QLatin1Char('/'));
        for (const QString &name : names)
            pNode = &(*pNode)[name.toStdString()];
        *pNode = it.value();
    }
    return result;
}

int SimUnit::state() const
{
    return property(QStringLiteral("STATE")).asInt();
}

void SimUnit::setState(int iState)
{
    setProperty(QStringLiteral("STATE"), iState);
}

quint32 SimUnit::version() const
{
    return property(QStringLiteral("VERSION")).asUInt();
}

void SimUnit::setVersion(quint32 uVersion)
{
    setProperty(QStringLiteral("VERSION"), uVersion);
}

void SimUnit::unplug()
{
    m_pLink->close();
    // Bytes left over from the old session must not prefix the first request of the next one.
    m_cutter.clear();
    m_pPartialTimer->stop();
    // A unit that comes back has a fresh USB session: the host must subscribe again.
    m_bSubscribed = false;
}

void SimUnit::replug()
{
    if (m_pLink->isOpen())
        return;
    QString error;
    if (!m_pLink->open(&error)) {
        fprintf(stderr, "kv740-sim: cannot open a pty: %s\n", qPrintable(error));
        return;
    }
    // Every pty path on its own line, the first one at start.
    printf("%s\n", qPrintable(m_pLink->slavePath()));
    fflush(stdout);
}

bool SimUnit::isPlugged() const
{
    return m_pLink->isOpen();
}

bool SimUnit::addFault(const QString &strFault, QString *pError)
{
    // "clear" empties only the three message-fault lists here; it is not passed to the link.
    if (strFault == QLatin1String("clear")) {
        m_silentFaults.clear();
        m_nackFaults.clear();
        m_bareFaults.clear();
        return true;
    }
    // mid(7) and mid(5) skip the "silent:" and the "nack:" or "bare:" prefixes. Anything else goes
    // to the link, which fills pError when it rejects the fault.
    if (strFault.startsWith(QLatin1String("silent:")))
        addSilentFault(strFault.mid(7));
    else if (strFault.startsWith(QLatin1String("nack:")))
        addNackFault(strFault.mid(5));
    else if (strFault.startsWith(QLatin1String("bare:")))
        m_bareFaults.append(strFault.mid(5));
    else
        return m_pLink->addFault(strFault, pError);
    return true;
}

void SimUnit::addSilentFault(const QString &strPath)
{
    m_silentFaults.append(strPath);
}

void SimUnit::addNackFault(const QString &strPath)
{
    m_nackFaults.append(strPath);
}

bool SimUnit::faultSilent(const QString &strPath) const
{
    return m_silentFaults.contains(strPath);
}

bool SimUnit::faultNack(const QString &strPath) const
{
    return m_nackFaults.contains(strPath);
}

QStringList SimUnit::violationReport() const
{
    return m_pLink->violationReport();
}

int SimUnit::violationCount() const
{
    return m_pLink->violationCount();
}

bool SimUnit::faultNames(const QStringList &faults, const Json::Value &message) const
{
    // Matches either the command word as sent (element 0) or the path (element 2), so a fault can
    // name a whole command or a single path.
    for (Json::ArrayIndex i : {0u, 2u}) {
        if (message.size() > i && message[i].isString()
            && faults.contains(QString::fromStdString(message[i].asString())))
            return true;
    }
    return false;
}

void SimUnit::dispatch(const Json::Value &message)
{
    if (!message.isArray() || message.size() < 2 || !message[0].isString()) {
        fprintf(stderr, "kv740-sim: not a request, ignored\n");
        return;
    }
    // Logged before any fault check, so silenced and nacked requests still appear in the wire log.
    m_received.append(message);
    // Silent comes before nack and nack before bare, so a request named in more than one list gets
    // the first matching fault.
    if (faultNames(m_silentFaults, message))
        return;
    if (faultNames(m_nackFaults, message)) {
        nack(message);
        return;
    }
    if (faultNames(m_bareFaults, message)) {
        // A reply word without the value it promises: a malformed answer.
        answer("rpr", message);
        return;
    }
    for (const std::unique_ptr<SimHandler> &handler : m_handlers) {
        if (handler->handleMessage(*this, message))
            return;
    }
    nack(message);
}

Json::Value SimUnit::takeReceived()
{
    Json::Value received(Json::arrayValue);
    // The swap leaves m_received as an empty array, ready for the next requests.
    received.swap(m_received);
    return received;
}

QString SimUnit::control(const QString &strLine)
{
    const QString line = strLine.trimmed();
    // Runs of blanks are skipped, but handlers also get the whole trimmed line for arguments that
    // contain spaces.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error empty command");
    QString answer;
    for (const std::unique_ptr<SimHandler> &handler : m_handlers) {
        if (handler->handleControl(*this, words, line, answer))
            return answer;
    }
    return QStringLiteral("error unknown command %1").arg(words.first());
}

void SimUnit::onPayloadReceived(const QByteArray &payload)
{
    m_cutter.feed(payload);
    Json::Value message;
    const int iMalformedBefore = m_cutter.malformedCount();
    while (m_cutter.next(message)) {
        dispatch(message);
        // Stops at once if a handler closed the link; unplug has already cleared the cutter.
        if (!m_pLink->isOpen())
            return; // a handler unplugged the unit
    }
    if (m_cutter.malformedCount() != iMalformedBefore)
        fprintf(stderr, "kv740-sim: malformed message dropped\n");
    // Each payload that leaves a partial message restarts the one-second timer, so only a full
    // second of silence drops it.
    if (m_cutter.hasPartial())
        m_pPartialTimer->start();
    else
        m_pPartialTimer->stop();
}

void SimUnit::onPartialTimeout()
{
    fprintf(stderr, "kv740-sim: unfinished message dropped\n");
    m_cutter.clear();
}
