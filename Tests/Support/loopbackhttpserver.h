#ifndef LOOPBACKHTTPSERVER_H
#define LOOPBACKHTTPSERVER_H

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for the update tests: serves byte arrays by
// path, answers redirect and error routes, and records every request line. It runs
// on the thread that created it; the test's event loop (QTRY_*) drives it.
//
// Every file it serves is signed like a release: PATH.sig answers the base64 Ed25519
// signature of PATH's body under the test key, unless a route of its own is set for
// PATH.sig (an error, an empty or a forged signature). The tests run with
// KV740_UPDATE_KEY set to the test key's public half (cmake/KVTesting.cmake).
//
//   LoopbackHttpServer server;
//   QVERIFY(server.start());
//   server.setFile("/updater/common/config/UpdateTargets.xml", xml);
//   server.setRedirect("/old", server.url("/new").toString());
//   server.setError("/broken", 500);
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackHttpServer(QObject *parent = nullptr);

    bool start();              ///< listens on 127.0.0.1, port chosen by the system
    quint16 port() const;
    QUrl url(const QString &strPath) const; ///< "http://127.0.0.1:PORT" + path

    void setFile(const QString &strPath, const QByteArray &body,
                 const QByteArray &contentType = "application/octet-stream");
    void setRedirect(const QString &strPath, const QString &strLocation, int iStatus = 302);
    void setError(const QString &strPath, int iStatus);
    void clearRoutes();

    QStringList requestedTargets() const { return m_targets; } ///< path and query, in order

    /// Base64 signature of body under the test key (or under the key whose 32-byte
    /// private seed is given in base64).
    static QByteArray sign(const QByteArray &body, const QByteArray &privateSeedBase64 = testPrivateSeed());
    /// Base64 of the public key that belongs to a private seed.
    static QByteArray publicKeyOf(const QByteArray &privateSeedBase64);
    /// The update signing key of the tests: known to everyone, trusted only where
    /// KV740_UPDATE_KEY or the setting "UpdatePublicKey" names it.
    static QByteArray testPrivateSeed();
    static QByteArray testPublicKey() { return publicKeyOf(testPrivateSeed()); }

private:
    struct Route
    {
        int iStatus = 200;
        QByteArray body;
        QByteArray contentType;
        QByteArray location;
    };

    void onNewConnection();
    void answer(class QTcpSocket *pSocket, const QByteArray &target);

    QTcpServer m_server;
    QMap<QString, Route> m_routes;
    QStringList m_targets;
};

#endif // LOOPBACKHTTPSERVER_H
