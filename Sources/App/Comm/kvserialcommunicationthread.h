#ifndef KVSERIALCOMMUNICATIONTHREAD_H
#define KVSERIALCOMMUNICATIONTHREAD_H

#include <QString>
#include <QThread>
#include <QUrl>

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
    void setFirmwareUrl(const QString &text);
    QUrl firmwareUrl() const;

    // Serial thread only.
    int serialRead();
    void serialWrite(const char *data, int length);
    QSerialPort *discoverPort();

signals:
    void deviceDetected();
    void deviceRemoved();
    void updateText(QString);

protected:
    void run() override;

private:
    // Implementation details are private to the link layer.
    class Private;
    Private *d;
};

#endif // KVSERIALCOMMUNICATIONTHREAD_H
