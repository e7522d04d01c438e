#include "kvserialcommunicationthread.h"

#include "iaplink.h"
#include "kvportaccess.h"
#include "kvtrace.h"
#include "messagechannel.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QWaitCondition>

#include <vector>

namespace {

std::atomic<KVSerialCommunicationThread *> g_instance{nullptr};

constexpr int CheckIntervalConnectedMs = 500;
constexpr int CheckIntervalSearchingMs = 1900;
constexpr int ReadWaitMs = 10;
constexpr int WriteWaitMs = 200;

struct PortCandidate
{
    QString name;        ///< what QSerialPort::setPortName() takes
    QString description;
    bool systemPort = true;
};

// The system's list of serial ports costs some 20 ms of CPU to build (a walk of udev or
// sysfs), far more than the rest of a discovery poll. It can only change when a device
// node comes or goes, so where device nodes live in /dev it is built again only then.
class SystemPortList
{
public:
    const QList<QSerialPortInfo> &ports()
    {
#ifdef Q_OS_UNIX
        QStringList nodes;
        QDirIterator it(QStringLiteral("/dev"), QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            nodes << it.fileName();
        }
        if (m_bValid && nodes == m_nodes)
            return m_ports;
        m_nodes = nodes;
        m_bValid = true;
#endif
        m_ports = QSerialPortInfo::availablePorts();
        return m_ports;
    }

private:
    QStringList m_nodes;
    QList<QSerialPortInfo> m_ports;
    bool m_bValid = false;
};

// The system's list, then the device paths named in KV740_PORT (colon-separated) that
// exist: a unit that is not a USB device, such as a pseudo-terminal, stands in that way.
std::vector<PortCandidate> listPorts(SystemPortList &systemPorts)
{
    std::vector<PortCandidate> ports;
    for (const QSerialPortInfo &info : systemPorts.ports())
        ports.push_back({info.portName(), info.description(), true});
    const QString extra = QString::fromLocal8Bit(qgetenv("KV740_PORT"));
    const QStringList paths = extra.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &path : paths) {
        if (QFileInfo::exists(path))
            ports.push_back({path, KVPortAccess::unitDescriptions().constFirst(), false});
    }
    return ports;
}

} // namespace

class KVSerialCommunicationThread::Private
{
public:
    std::atomic<bool> running{true};
    // The port and its info are written only on the serial thread; other threads
    // only test the port pointer (isDeviceConnected).
    std::atomic<QSerialPort *> port{nullptr};
    QSerialPortInfo *portInfo = nullptr;
    bool systemPort = true;    ///< opened from the system list, so portInfo can tell removal
    QString portPath;          ///< device path as given, for ports outside the system list
    bool portFailed = false;   ///< the open port reported a read or resource error
    bool connected = false;    ///< from deviceDetected() until deviceRemoved(); run() only
    SystemPortList systemPorts; ///< discovery's cache; serial thread only
    // Why the unit's port could not be opened, as last reported; serial thread only.
    KVPortAccess::Cause reportedCause = KVPortAccess::NoProblem;
    QString reportedPort;

    QMutex wakeMutex;      ///< guards the waits on wake and parkedChanged, and paused and parked
    QWaitCondition wake;   ///< rouses an idle or paused loop when running or paused changes
    QWaitCondition parkedChanged; ///< tells pause() that the loop has parked
    std::atomic<bool> paused{false}; ///< set by pause(), cleared by resume()
    bool parked = false;   ///< the loop sits in its pause, doing no I/O

    void closePort();
    bool portGone() const;
};

void KVSerialCommunicationThread::Private::closePort()
{
    QSerialPort *open = port.exchange(nullptr);
    if (open) {
        open->close();
        delete open;
    }
    delete portInfo;
    portInfo = nullptr;
    portFailed = false;
}

bool KVSerialCommunicationThread::Private::portGone() const
{
    QSerialPort *open = port.load();
    // Closed after a failed write, or a read or resource error: Qt's word for a device
    // that was removed while open.
    if (!open || !open->isOpen() || portFailed)
        return true;
    if (systemPort) {
        // The driver's own word on removal: the port info turns invalid.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const bool valid = !portInfo || portInfo->isValid();
        QT_WARNING_POP
        return !valid;
    }
    // A pseudo-terminal has no port info; its device node vanishes with it.
    return !QFileInfo::exists(portPath);
}

KVSerialCommunicationThread::KVSerialCommunicationThread(QObject *parent)
    : QThread(parent)
    , d(new Private)
{
    g_instance = this;
}

KVSerialCommunicationThread::~KVSerialCommunicationThread()
{
    // Unpublished first, so isDeviceConnected() never looks into a deleted thread.
    KVSerialCommunicationThread *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    d->closePort();
    delete d;
}

KVSerialCommunicationThread *KVSerialCommunicationThread::instance()
{
    return g_instance.load();
}

bool KVSerialCommunicationThread::isDeviceConnected()
{
    KVSerialCommunicationThread *thread = g_instance.load();
    return thread && thread->d->port.load() != nullptr;
}

void KVSerialCommunicationThread::setRunning(bool running)
{
    QMutexLocker locker(&d->wakeMutex);
    d->running = running;
    d->wake.wakeAll();
}

void KVSerialCommunicationThread::pause()
{
    QMutexLocker locker(&d->wakeMutex);
    d->paused = true;
    if (QThread::currentThread() == this)
        return;
    // Bounded waits: the loop may end (running cleared) instead of parking.
    while (d->paused && !d->parked && d->running && isRunning())
        d->parkedChanged.wait(&d->wakeMutex, 50);
}

void KVSerialCommunicationThread::resume()
{
    QMutexLocker locker(&d->wakeMutex);
    d->paused = false;
    d->wake.wakeAll();
}

bool KVSerialCommunicationThread::isPaused() const
{
    return d->paused;
}

void KVSerialCommunicationThread::run()
{
    KV_ENTER();
    MessageChannel *channel = MessageChannel::instance();
    QElapsedTimer clock;
    clock.start();
    qint64 nextCheck = 10;

    while (d->running) {
        if (d->paused) {
            QElapsedTimer pausedFor;
            pausedFor.start();
            {
                QMutexLocker locker(&d->wakeMutex);
                d->parked = true;
                d->parkedChanged.wakeAll();
                while (d->running && d->paused)
                    d->wake.wait(&d->wakeMutex);
                d->parked = false;
            }
            // Outside the wake mutex: a channel callback may call pause() holding the
            // channel mutex, so the channel's is never taken under ours.
            channel->postponeDeadlines(pausedFor.elapsed());
            KV_DEBUG("KVSerialCommunicationThread::run(), resumed after %lld ms", pausedFor.elapsed());
            // The unit may have gone meanwhile: check at once.
            nextCheck = clock.elapsed();
            continue;
        }
        channel->flushOutgoing();
        channel->pollReceive();
        if (!d->port.load()) {
            // No unit: nothing can be written or read before the next discovery poll,
            // so sleep until then instead of turning the loop. A stop wakes it at once.
            QMutexLocker locker(&d->wakeMutex);
            const qint64 idleMs = nextCheck - clock.elapsed();
            if (d->running && idleMs > 0)
                d->wake.wait(&d->wakeMutex, quint64(idleMs));
        }
        if (clock.elapsed() < nextCheck)
            continue;

        nextCheck = clock.elapsed() + CheckIntervalConnectedMs;
        if (!d->connected) {
            discoverPort();
        } else if (d->portGone()) {
            KV_DEBUG("KVSerialCommunicationThread::run(), port gone");
            d->closePort();
        }

        if (d->port.load()) {
            if (!d->connected) {
                d->connected = true;
                emit deviceDetected();
            }
        } else if (d->connected) {
            d->connected = false;
            emit deviceRemoved();
            // A re-plugged unit starts clean: no frames or acknowledgements owed by the
            // old one; the requests still pending end with their callbacks.
            channel->resetLink();
        } else {
            nextCheck = clock.elapsed() + CheckIntervalSearchingMs;
        }
    }

    d->closePort();
    KV_EXIT();
}

QSerialPort *KVSerialCommunicationThread::discoverPort()
{
    const std::vector<PortCandidate> ports = listPorts(d->systemPorts);
    const PortCandidate *match = nullptr;
    for (const PortCandidate &candidate : ports) {
        if (KVPortAccess::isUnitDescription(candidate.description)) {
            KV_DEBUG("Found KV740");
            match = &candidate;
        } else {
            KV_DEBUG("Not KV740: %s", qUtf8Printable(candidate.description));
        }
    }

    if (!d->port.load() && match) {
        auto *port = new QSerialPort;
        port->setPortName(match->name);
        bool ready = port->open(QIODevice::ReadWrite);
        KVPortAccess::Cause eCause = KVPortAccess::NoProblem;
        QString strError;
        if (ready) {
            ready = port->setBaudRate(57600, QSerialPort::AllDirections)
                    && port->setDataBits(QSerialPort::Data8)
                    && port->setParity(QSerialPort::NoParity)
                    && port->setStopBits(QSerialPort::OneStop)
                    && port->setFlowControl(QSerialPort::NoFlowControl);
            if (!ready) {
                KV_DEBUG("KVSerialCommunicationThread::discoverPort(), settings refused: %s",
                         qUtf8Printable(port->errorString()));
                eCause = KVPortAccess::causeOf(match->name, port->error());
                strError = port->errorString();
                port->close();
            }
        } else {
            eCause = KVPortAccess::causeOf(match->name, port->error());
            strError = port->errorString();
        }
        if (ready) {
            d->systemPort = match->systemPort;
            d->portPath = match->name;
            d->portFailed = false;
            d->portInfo = new QSerialPortInfo(*port);
            QObject::connect(port, &QSerialPort::errorOccurred, port, [this](QSerialPort::SerialPortError error) {
                if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
                    d->portFailed = true;
            });
            d->port = port;
            d->reportedCause = KVPortAccess::NoProblem;
        } else {
            delete port;
            // Once per cause and port, not on every poll: the tool bar and kv740ctl keep it.
            if (eCause != d->reportedCause || match->name != d->reportedPort) {
                d->reportedCause = eCause;
                d->reportedPort = match->name;
                const KVPortAccess::stPortProblem problem = KVPortAccess::describe(eCause, match->name, strError);
                KV_LOG("KVSerialCommunicationThread::discoverPort(), %s", qUtf8Printable(problem.strDetail));
                emit portUnavailable(int(eCause), problem.strShort, problem.strDetail);
            }
        }
    } else if (!match) {
        if (d->port.load())
            d->closePort();
        // The unit is gone, and with it the reason: the same cause is news again when it
        // comes back.
        if (d->reportedCause != KVPortAccess::NoProblem) {
            d->reportedCause = KVPortAccess::NoProblem;
            emit portUnavailable(int(KVPortAccess::NoProblem), QString(), QString());
        }
    }
    return d->port.load();
}

int KVSerialCommunicationThread::serialRead()
{
    QSerialPort *port = d->port.load();
    if (!port)
        return 0; // the loop sleeps until the next discovery poll
    // A failed port answers at once; sleeping keeps the loop from spinning until the
    // next check closes it.
    if (!port->isOpen() || d->portFailed) {
        QThread::msleep(1);
        return 0;
    }
    // Bytes may already sit in the port's buffer (read while a write was waited for);
    // waiting for more first would hold them back until the unit sends again.
    if (port->bytesAvailable() == 0 && !port->waitForReadyRead(ReadWaitMs)) {
        const QSerialPort::SerialPortError error = port->error();
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
            d->portFailed = true;
        return 0;
    }
    const QByteArray bytes = port->readAll();
    if (bytes.size() > 0) {
        KV_DEBUG("KVSerialCommunicationThread::serialRead(), bytes read: %d", bytes.size());
        IapLink::instance()->feedReceived(bytes.constData(), bytes.size());
    }
    return bytes.size();
}

void KVSerialCommunicationThread::serialWrite(const char *data, int length)
{
    QSerialPort *port = d->port.load();
    if (!port || !port->isOpen())
        return;
    int written = 0;
    while (written < length) {
        const qint64 count = port->write(data + written, length - written);
        if (count <= 0) {
            KV_DEBUG("KVSerialCommunicationThread::serialWrite() - error");
            // The next presence check then reports the unit as removed.
            port->close();
            return;
        }
        if (!port->waitForBytesWritten(WriteWaitMs))
            KV_DEBUG("KVSerialCommunicationThread::serialWrite() - data not all written!");
        written += int(count);
    }
}
