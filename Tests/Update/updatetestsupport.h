#ifndef UPDATETESTSUPPORT_H
#define UPDATETESTSUPPORT_H

#include "kvserialcommunicationthread.h"
#include "messagechannel.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

// Set-up shared by the update tests.
namespace UpdateTestSupport {

// The per-user folders and settings in home; loopback traffic never handed to a
// proxy; the link's trace lines (thousands per update) silenced.
inline void useTemporaryHome(const QTemporaryDir &home)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    for (const char *pName : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(pName);
}

// The serial thread on a clean channel, stopped and joined on every way out of a test.
class LinkThread
{
public:
    void start()
    {
        MessageChannel::instance()->resetChannel();
        m_thread.start();
    }
    ~LinkThread() { stop(); }
    bool stop()
    {
        m_thread.setRunning(false);
        return m_thread.wait(30000);
    }
    KVSerialCommunicationThread &thread() { return m_thread; }

private:
    KVSerialCommunicationThread m_thread;
};

// An HTTP server on 127.0.0.1 that takes every request and holds the answer: it sends
// the prelude (nothing, or the head and part of a body) and then nothing more until
// release() answers every held request in full. A stalled server for the time-outs,
// and a server whose answer a test can time against the unit.
class HeldHttpServer
{
public:
    bool start()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *pSocket = m_server.nextPendingConnection()) {
                m_sockets.append(pSocket);
                QObject::connect(pSocket, &QTcpSocket::readyRead, [this, pSocket] {
                    m_requests[pSocket] += pSocket->readAll();
                    if (m_requests[pSocket].contains("\r\n\r\n") && !m_answered.contains(pSocket)) {
                        m_answered.append(pSocket);
                        pSocket->write(m_prelude);
                    }
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString &strPath) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(strPath));
    }
    void setPrelude(const QByteArray &prelude) { m_prelude = prelude; }
    int heldRequests() const { return m_answered.size(); }
    void release(const QByteArray &body)
    {
        for (const QPointer<QTcpSocket> &pSocket : qAsConst(m_answered)) {
            if (!pSocket)
                continue;
            pSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\n\r\n" + body);
            pSocket->disconnectFromHost();
        }
        m_answered.clear();
    }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QPointer<QTcpSocket>> m_answered;
    QMap<QTcpSocket *, QByteArray> m_requests;
    QByteArray m_prelude;
};

} // namespace UpdateTestSupport

#endif // UPDATETESTSUPPORT_H
