/*
 * Keeps one running instance per home folder. isRunning tries a lock file and, once it holds the
 * lock, listens on a local server; when the lock is held elsewhere, the caller reaches the first
 * instance with sendMessage. Both names come from a hash of the home path, set in the constructor.
 * Each incoming connection is buffered until the sender disconnects. An "open " message then emits
 * openRequested, and any data that arrives brings the set window to the front.
 */
#include "kvsingleinstance.h"

#include "kvtrace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <memory>

KVSingleInstance::KVSingleInstance(QObject *parent)
    : QObject(parent)
{
    const QByteArray home = QDir::homePath().toUtf8();
    // The first 16 hex digits of the SHA-1 of the UTF-8 home path give a short key that stays
    // fixed per home folder; the same key names both the server and the lock file.
    const QString strKey = QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha1).toHex().left(16));
    m_strServerName = QStringLiteral("OrrelLibrarian-") + strKey;
    m_strLockPath = QDir::tempPath() + QStringLiteral("/OrrelLibrarian-") + strKey + QStringLiteral(".lock");
}

KVSingleInstance::~KVSingleInstance()
{
    // Both pointers stay null when isRunning never took the lock, so a second start skips both
    // steps.
    if (m_pServer)
        m_pServer->close();
    if (m_pLock)
        m_pLock->unlock();
}

bool KVSingleInstance::isRunning()
{
    // A repeat call after this instance took the lock reports no other instance and creates no
    // second server.
    if (m_pLock && m_pLock->isLocked())
        return false;
    m_pLock = std::make_unique<QLockFile>(m_strLockPath);
    // A lock is stale only when its holder's process is gone, never by age.
    m_pLock->setStaleLockTime(0);
    // tryLock(0) does not wait: a lock held by a live process means another instance runs.
    if (!m_pLock->tryLock(0))
        return true;
    // Drops a socket name left by a crashed holder, which would otherwise make listen fail.
    QLocalServer::removeServer(m_strServerName);
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen is only logged, and isRunning still returns false with the lock held.
    if (!m_pServer->listen(m_strServerName))
        KV_LOG("single instance server: %s", qPrintable(m_pServer->errorString()));
    connect(m_pServer, &QLocalServer::newConnection, this, &KVSingleInstance::onNewConnection);
    return false;
}

void KVSingleInstance::bringToFront(QWidget *pWindow)
{
    if (pWindow->isMinimized() || !pWindow->isVisible())
        pWindow->showNormal();
    pWindow->raise();
    pWindow->activateWindow();
}

// Blocks the caller; the connect and the write each wait up to iTimeoutMs, so the call can take
// about twice that.
bool KVSingleInstance::sendMessage(const QString &strMessage, int iTimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_strServerName);
    if (!socket.waitForConnected(iTimeoutMs))
        return false;
    socket.write(strMessage.toUtf8());
    const bool bSent = socket.waitForBytesWritten(iTimeoutMs);
    socket.disconnectFromServer();
    return bSent;
}

void KVSingleInstance::onNewConnection()
{
    while (QLocalSocket *pSocket = m_pServer->nextPendingConnection()) {
        // The whole message is there once the sender has gone.
        auto pBuffer = std::make_shared<QByteArray>();
        // On disconnect, whatever readyRead left unread is appended, so the buffer holds the whole
        // message.
        connect(pSocket, &QLocalSocket::disconnected, this, [this, pSocket, pBuffer] {
            pBuffer->append(pSocket->readAll());
            const QString strMessage = QString::fromUtf8(*pBuffer);
            // openMessage with an empty path yields just the prefix "open ". A message that is
            // exactly the prefix carries no path and emits nothing.
            const QString strOpen = openMessage(QString());
            if (strMessage.startsWith(strOpen) && strMessage.size() > strOpen.size())
                emit openRequested(strMessage.mid(strOpen.size()));
            pSocket->deleteLater();
        });
        // Runs on every chunk that arrives, so one message may raise the window more than once.
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket, pBuffer] {
            // A second start means the user looks for the editor: it comes to the front.
            pBuffer->append(pSocket->readAll());
            KV_LOG("message from a second start: %s", pBuffer->constData());
            if (m_pWindow) {
                bringToFront(m_pWindow);
                KV_LOG("window brought to the front");
            }
        });
    }
}
