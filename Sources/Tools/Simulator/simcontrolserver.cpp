/*
 * Serves the simulator's control socket: each complete line a client sends goes to
 * SimUnit::control, and its answer goes back followed by a newline. Accepted sockets are wired so
 * that readyRead reaches onReadyRead and disconnected deletes the socket later.
 */
#include "simcontrolserver.h"

#include "simunit.h"

#include <QLocalServer>
#include <QLocalSocket>

SimControlServer::SimControlServer(SimUnit &unit, QObject *parent)
    : QObject(parent), m_unit(unit), m_pServer(new QLocalServer(this))
{
    connect(m_pServer, &QLocalServer::newConnection, this, &SimControlServer::onNewConnection);
}

SimControlServer::~SimControlServer()
{
    m_pServer->close(); // removes the socket file
}

bool SimControlServer::listen(const QString &strPath, QString *pError)
{
    QLocalServer::removeServer(strPath); // a socket file left by a killed run
    // UserAccessOption restricts the socket to the user running the simulator.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(strPath)) {
        if (pError)
            *pError = m_pServer->errorString();
        return false;
    }
    return true;
}

void SimControlServer::onNewConnection()
{
    while (QLocalSocket *pSocket = m_pServer->nextPendingConnection()) {
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { onReadyRead(pSocket); });
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
    }
}

void SimControlServer::onReadyRead(QLocalSocket *pSocket)
{
    // A partial line stays buffered in the socket until its newline arrives. Lines that arrive
    // together are answered one by one, in order.
    while (pSocket->canReadLine()) {
        const QString line = QString::fromUtf8(pSocket->readLine());
        pSocket->write(m_unit.control(line).toUtf8() + '\n');
    }
    pSocket->flush();
}
