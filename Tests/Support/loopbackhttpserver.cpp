#include "loopbackhttpserver.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <openssl/evp.h>

#include <memory>

namespace {

// Deleters let unique_ptr free the OpenSSL objects on every return path.
struct PkeyFree
{
    void operator()(EVP_PKEY *pKey) const { EVP_PKEY_free(pKey); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *pContext) const { EVP_MD_CTX_free(pContext); }
};

// The result is null when the decoded bytes are not an Ed25519 private key, such as a seed of the
// wrong length; both callers test for that.
std::unique_ptr<EVP_PKEY, PkeyFree> privateKey(const QByteArray &privateSeedBase64)
{
    const QByteArray seed = QByteArray::fromBase64(privateSeedBase64);
    return std::unique_ptr<EVP_PKEY, PkeyFree>(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size())));
}

} // namespace

QByteArray LoopbackHttpServer::testPrivateSeed()
{
    // TEST KEY ONLY. The release key's private half is not in this repository.
    return QByteArrayLiteral("qF2Y1ax1up7Iq5MBOUKYe4wSf7xdA9LZOzvo+iOkz3k=");
}

QByteArray LoopbackHttpServer::publicKeyOf(const QByteArray &privateSeedBase64)
{
    const auto pKey = privateKey(privateSeedBase64);
    // An Ed25519 public key is 32 bytes; an empty array reports any failure.
    unsigned char raw[32];
    size_t iLength = sizeof raw;
    if (!pKey || EVP_PKEY_get_raw_public_key(pKey.get(), raw, &iLength) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(raw), int(iLength)).toBase64();
}

QByteArray LoopbackHttpServer::sign(const QByteArray &body, const QByteArray &privateSeedBase64)
{
    const auto pKey = privateKey(privateSeedBase64);
    // Ed25519 signs in one pass: the digest arguments stay null and EVP_DigestSign takes the whole
    // body, giving a 64-byte signature.
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> pContext(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t iLength = sizeof signature;
    if (!pKey || !pContext || EVP_DigestSignInit(pContext.get(), nullptr, nullptr, nullptr, pKey.get()) != 1 ||
        EVP_DigestSign(pContext.get(), signature, &iLength, reinterpret_cast<const unsigned char *>(body.constData()),
                       size_t(body.size())) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(signature), int(iLength)).toBase64();
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

bool LoopbackHttpServer::start()
{
    // Port 0 lets the system choose a free port, which port() reads back after listen succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl LoopbackHttpServer::url(const QString &strPath) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(strPath));
}

void LoopbackHttpServer::setFile(const QString &strPath, const QByteArray &body, const QByteArray &contentType)
{
    Route route;
    route.body = body;
    route.contentType = contentType;
    // A later route for the same path replaces the earlier one, whatever kind it was.
    m_routes.insert(strPath, route);
}

void LoopbackHttpServer::setRedirect(const QString &strPath, const QString &strLocation, int iStatus)
{
    Route route;
    route.iStatus = iStatus;
    route.location = strLocation.toUtf8();
    m_routes.insert(strPath, route);
}

void LoopbackHttpServer::setError(const QString &strPath, int iStatus)
{
    Route route;
    route.iStatus = iStatus;
    route.body = "error";
    route.contentType = "text/plain";
    m_routes.insert(strPath, route);
}

void LoopbackHttpServer::clearRoutes()
{
    m_routes.clear();
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket *pSocket = m_server.nextPendingConnection()) {
        // The socket deletes itself once the connection closes, whether the client or
        // disconnectFromHost closes it.
        connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
        connect(pSocket, &QTcpSocket::readyRead, this, [this, pSocket] {
            // The bytes are buffered on a dynamic property because a request can arrive over
            // several readyRead signals. The "answered" flag stops bytes after the header from
            // causing a second response, and any request body is ignored.
            QByteArray request = pSocket->property("request").toByteArray() + pSocket->readAll();
            pSocket->setProperty("request", request);
            const int iEnd = request.indexOf("\r\n\r\n");
            if (iEnd < 0 || pSocket->property("answered").toBool())
                return;
            pSocket->setProperty("answered", true);
            // "GET /a?x=1 HTTP/1.1" splits on spaces into the target "/a?x=1"; a line with fewer
            // than two parts is answered as "/".
            const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
            answer(pSocket, requestLine.size() >= 2 ? requestLine.at(1) : QByteArray("/"));
        });
    }
}

void LoopbackHttpServer::answer(QTcpSocket *pSocket, const QByteArray &target)
{
    m_targets.append(QString::fromUtf8(target));
    // The query is dropped for the route lookup but kept in m_targets.
    const QString strPath = QUrl::fromEncoded(target).path();
    const auto it = m_routes.constFind(strPath);

    // "/f.bin.sig" gives "/f.bin"; any other path gives an empty string, which is looked up but
    // used only when non-empty.
    const QString strSigned = strPath.endsWith(QLatin1String(".sig")) ? strPath.chopped(4) : QString();
    const auto itSigned = m_routes.constFind(strSigned);

    Route route;
    // An explicit route for the .sig path wins, so a test can serve an error or a forged
    // signature; redirect and error routes are never signed.
    if (it == m_routes.constEnd() && !strSigned.isEmpty() && itSigned != m_routes.constEnd() &&
        itSigned->iStatus == 200) {
        route.body = sign(itSigned->body) + '\n';
        route.contentType = "text/plain";
    } else if (it == m_routes.constEnd()) {
        route.iStatus = 404;
        route.body = "not found";
        route.contentType = "text/plain";
    } else {
        route = it.value();
    }

    // Reason phrases are coarse: 500 reads "Error" and 301 reads "Found".
    QByteArray reason = "OK";
    if (route.iStatus >= 300 && route.iStatus < 400)
        reason = "Found";
    else if (route.iStatus == 404)
        reason = "Not Found";
    else if (route.iStatus >= 400)
        reason = "Error";

    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.iStatus) + ' ' + reason + "\r\n";
    if (!route.location.isEmpty())
        response += "Location: " + route.location + "\r\n";
    if (!route.contentType.isEmpty())
        response += "Content-Type: " + route.contentType + "\r\n";
    // Content-Length and Connection: close together tell the client where the body ends.
    response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += route.body;
    pSocket->write(response);
    pSocket->disconnectFromHost();
}
