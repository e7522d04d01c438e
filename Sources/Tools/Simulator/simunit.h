#ifndef SIMUNIT_H
#define SIMUNIT_H

#include <json/json.h>

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "simmessagecutter.h"

class QTimer;
class SimHandler;
class SimLink;

// The simulated unit above the frames: cuts host requests out of the payload stream,
// hands them to the handlers, keeps the property tree, the subscription and the
// message faults, and sends replies and notifications through the link.
// Everything runs on the main thread's event loop.
class SimUnit : public QObject
{
    Q_OBJECT
public:
    explicit SimUnit(SimLink *pLink, QObject *parent = nullptr);
    ~SimUnit() override;

    // Handlers are asked in the order added, the built-in system handler last.
    // The unit takes ownership of the handler.
    void addHandler(SimHandler *pHandler);

    // Queue one message to the host; its element 1 is set to the unit's next message id.
    void reply(const Json::Value &message);
    // ["ack", id, requestId] and ["nack", id, requestId] for the given request.
    void ack(const Json::Value &request);
    void nack(const Json::Value &request);
    // Sent only while the host is subscribed; dropped otherwise. Element 1 is set like reply().
    void notify(const Json::Value &notification);
    bool isSubscribed() const;
    void setSubscribed(bool bSubscribed);

    // The property tree: full paths ("STATE", "system/USB REC") to values.
    bool hasProperty(const QString &strPath) const;
    Json::Value property(const QString &strPath) const; ///< null when absent
    void setProperty(const QString &strPath, const Json::Value &value);
    // The properties below strPath as a nested object ("system" -> {"USB REC": 0, ...});
    // null when there are none.
    Json::Value component(const QString &strPath) const;

    int state() const;                 ///< the "STATE" property
    void setState(int iState);
    quint32 version() const;           ///< the "VERSION" property
    void setVersion(quint32 uVersion);

    // The unit leaves the port (pty closed, --link removed) and comes back on a new pty.
    void unplug();
    void replug();
    bool isPlugged() const;

    // A fault from the command line or the control socket: "silent:PATH", "nack:PATH", "bare:PATH"
    // ("clear" ends them) here, "badsum:N", "noack:N" and "garbage:N" on the link.
    bool addFault(const QString &strFault, QString *pError);
    // Message faults: requests naming strPath (element 2, or the command word) are
    // never answered, or answered with "nack".
    void addSilentFault(const QString &strPath);
    void addNackFault(const QString &strPath);
    bool faultSilent(const QString &strPath) const;
    bool faultNack(const QString &strPath) const;

    // Protocol violations the host committed, one line per kind ("bad checksum: 2"),
    // and their total.
    QStringList violationReport() const;
    int violationCount() const;

    SimLink *link() const { return m_pLink; }

    // Handles one complete host message as if it had arrived on the link.
    void dispatch(const Json::Value &message);
    // The host's requests in the order they arrived since the last call (the wire log).
    Json::Value takeReceived();
    // One control-socket line, asked of the handlers in order; the answer line.
    QString control(const QString &strLine);

private:
    void answer(const char *pWord, const Json::Value &request); ///< [word, id, request id]
    void onPayloadReceived(const QByteArray &payload);
    void onPartialTimeout();
    bool faultNames(const QStringList &faults, const Json::Value &message) const;

    SimLink *m_pLink;
    SimMessageCutter m_cutter;
    std::vector<std::unique_ptr<SimHandler>> m_handlers; ///< added ones, then the system handler
    QMap<QString, Json::Value> m_properties;
    bool m_bSubscribed = false;
    quint16 m_uNextMessageId = 0;
    QStringList m_silentFaults;
    QStringList m_nackFaults;
    Json::Value m_received{Json::arrayValue};
    QStringList m_bareFaults; ///< answered "rpr" without a value
    QTimer *m_pPartialTimer;
};

#endif // SIMUNIT_H
