#ifndef SIMCONTROLSERVER_H
#define SIMCONTROLSERVER_H

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class SimUnit;

// The control socket: a Unix socket taking one command per line ("unplug",
// "state 3", "notify [...]", and the handlers' own) and answering each with one
// line starting "ok" or "error".
class SimControlServer : public QObject
{
    Q_OBJECT
public:
    SimControlServer(SimUnit &unit, QObject *parent = nullptr);
    ~SimControlServer() override;

    bool listen(const QString &strPath, QString *pError);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *pSocket);

    SimUnit &m_unit;
    QLocalServer *m_pServer;
};

#endif // SIMCONTROLSERVER_H
