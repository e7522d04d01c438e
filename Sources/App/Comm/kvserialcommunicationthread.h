#ifndef KVSERIALCOMMUNICATIONTHREAD_H
#define KVSERIALCOMMUNICATIONTHREAD_H

#include <QString>
#include <QThread>

#include <atomic>

class QSerialPort;
class QSerialPortInfo;

// Owns the unit's serial port: finds it, opens it, writes queued frames, reads and
// routes input, and reports arrival and removal. All port I/O happens on this thread.
class KVSerialCommunicationThread : public QThread
{
    Q_OBJECT
public:
    explicit KVSerialCommunicationThread(QObject *parent = nullptr);
    ~KVSerialCommunicationThread() override;

    static KVSerialCommunicationThread *instance();
    static bool isDeviceConnected();

    void setRunning(bool running);   ///< the owner clears it to stop the thread
    /// Parks the loop: no port I/O, no discovery or presence check, queued frames wait.
    /// Returns once the loop is parked (at most one pass), or at once when called on
    /// the serial thread itself or while the thread does not run. Any thread.
    void pause();
    /// Continues the loop where it stopped; the time paused does not count against
    /// the pending requests' time-outs. Any thread.
    void resume();
    bool isPaused() const;

    // Serial thread only.
    int serialRead();
    void serialWrite(const char *data, int length);
    QSerialPort *discoverPort();

signals:
    void deviceDetected();
    void deviceRemoved();
    void updateText(QString);
    /// The unit's port exists but cannot be opened: iCause is a KVPortAccess::Cause, the
    /// texts say why and what to do. Once per cause and port, until the unit is opened or
    /// gone; when it goes, once more with NoProblem and empty texts.
    void portUnavailable(int iCause, QString strShort, QString strDetail);

protected:
    void run() override;

private:
    // Implementation details are private to the link layer.
    class Private;
    Private *d;
};

#endif // KVSERIALCOMMUNICATIONTHREAD_H
