#ifndef SIMLINK_H
#define SIMLINK_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

class QSocketNotifier;
class QTimer;

// The unit's end of the wire: a pseudo-terminal whose slave side the host opens as
// its serial port. Paces both directions like an N-baud 8N1 line, acknowledges host
// data frames, sends the unit's payload in data frames one at a time (resending
// when the host's acknowledgement does not come), injects frame faults and counts
// the host's protocol violations.
class SimLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int kResendTimeoutMs = 500;
    static constexpr int kMaxResends = 6;

    explicit SimLink(QObject *parent = nullptr);
    ~SimLink() override;

    void setBaud(int iBaud);                      ///< 0: as fast as the pty goes
    void setLinkPath(const QString &strPath);     ///< symlink kept pointing at the pty; "" for none

    bool open(QString *pError);                   ///< a new pty (and the symlink)
    void close();                                 ///< pty closed, symlink removed, queues dropped
    bool isOpen() const { return m_iMasterFd >= 0; }
    QString slavePath() const { return m_strSlavePath; }

    // Queues payload for the host; it leaves in data frames of at most 249 bytes.
    void sendPayload(const QByteArray &payload);
    bool isIdle() const; ///< nothing queued or waiting for an acknowledgement

    // Frame faults, counted from now: "badsum:N" (the Nth data frame sent has a bad
    // checksum), "noack:N" (the Nth host data frame is lost: neither acknowledged nor
    // delivered), "garbage:N" (N garbage bytes before the next frame), "ackloss:N" (the
    // Nth acknowledgement from the host is lost, so the frame it acknowledges is sent again).
    bool addFault(const QString &strFault, QString *pError);

    QStringList violationReport() const;          ///< "bad checksum: 2", one line per kind
    int violationCount() const;

signals:
    void payloadReceived(const QByteArray &payload);

private:
    struct stOutFrame
    {
        QByteArray bytes;
        bool isData = false;
        bool isAck = false;
    };

    static qint64 nowNs();                        ///< CLOCK_MONOTONIC
    void armTimer(int iTimerFd, qint64 iDueNs);   ///< one shot at an absolute time
    void onRxTimer();
    void onTxTimer();
    void onReadable();
    void deliverReceived();
    void handleFrame(const struct stSimFrame &frame, quint64 uFirstByteRead);
    void queueFrame(stOutFrame frame);
    void startNextDataFrame();
    void pumpTx();
    void onResendTimeout();
    void violation(const QString &strKind);

    int m_iMasterFd = -1;
    int m_iSlaveFd = -1; ///< held open so the host's close and reopen never hang up the master
    QSocketNotifier *m_pReadNotifier = nullptr;
    QString m_strSlavePath;
    QString m_strLinkPath;
    qint64 m_iByteNs = 0; ///< duration of one byte on the line; 0 when unpaced

    // Receive: bytes read from the pty wait until the line would have carried them.
    QByteArray m_rxPending;
    std::deque<qint64> m_rxDue;           ///< per pending byte: when it has fully arrived
    std::deque<quint64> m_rxPendingRead;  ///< per pending byte: the read that brought it
    qint64 m_iRxLineFree = 0;
    quint64 m_uReadCount = 0;
    QByteArray m_rxBuffer;                ///< arrived bytes not yet cut into frames
    std::deque<quint64> m_rxBufferRead;
    // Line pacing needs better than Qt's whole milliseconds (a byte at 57600 baud
    // lasts 174 us), so its wake-ups are timerfds.
    int m_iRxTimerFd = -1;
    int m_iTxTimerFd = -1;

    // Transmit: frames leave at the line's pace; acknowledgements overtake waiting data.
    std::deque<stOutFrame> m_txFrames;
    int m_iTxOffset = 0;                  ///< bytes of the front frame already written
    qint64 m_iTxStart = 0;                ///< when the line started the current burst
    qint64 m_iTxBurstBytes = 0;           ///< bytes written since then

    QByteArray m_outPayload;              ///< payload not yet cut into frames
    QByteArray m_inFlight;                ///< the data frame waiting for the host's acknowledgement
    quint16 m_uInFlightId = 0;
    int m_iResends = 0;
    quint16 m_uNextTransactionId = 0;
    QTimer *m_pResendTimer;

    // The host may send its next data frame only after reading our acknowledgement.
    int m_iAcksOwed = 0;
    quint64 m_uAckWrittenAfterRead = 0;

    int m_iDataFramesSent = 0;
    int m_iHostDataFrames = 0;
    int m_iHostAcks = 0;
    QList<int> m_badsumFaults;            ///< absolute data frame numbers
    QList<int> m_noackFaults;             ///< absolute host data frame numbers
    QList<int> m_acklossFaults;           ///< absolute host acknowledgement numbers
    QList<int> m_garbageFaults;           ///< byte counts, one per coming frame
    QMap<QString, int> m_violations;
};

#endif // SIMLINK_H
