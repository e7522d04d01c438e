#ifndef KVSINGLEINSTANCE_H
#define KVSINGLEINSTANCE_H

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one editor per user. The first start holds a lock file and listens on a local
// server; a later start finds the lock taken and hands the first one a message.
// QLockFile takes over the lock of a crashed holder (its process is gone), and the
// server's stale socket is removed before listening, so a crash never blocks a start.
// Both names come from the home folder, so each user (and each test's HOME) has its own.
class KVSingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMessageTimeoutMs = 5000;

    explicit KVSingleInstance(QObject *parent = nullptr);
    ~KVSingleInstance() override;

    /// True when another instance holds the lock; otherwise this one takes it and listens.
    bool isRunning();
    /// Hands the running instance one message; false when it could not be reached in time.
    bool sendMessage(const QString &strMessage, int iTimeoutMs = kMessageTimeoutMs);

    /// The window a later start brings to the front (shown again if minimised or hidden,
    /// raised and activated). Unset, the message is only noted.
    void setWindow(QWidget *pWindow) { m_pWindow = pWindow; }
    static void bringToFront(QWidget *pWindow);

    QString serverName() const { return m_strServerName; }
    /// The message a later start sends to have a preset file opened here.
    static QString openMessage(const QString &strPath) { return QStringLiteral("open ") + strPath; }

    QString lockPath() const { return m_strLockPath; }

signals:
    /// A later start was given a preset file: this instance opens it.
    void openRequested(QString strPath);

private:
    void onNewConnection();

    QString m_strServerName;
    QString m_strLockPath;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer *m_pServer = nullptr;
    QPointer<QWidget> m_pWindow;
};

#endif // KVSINGLEINSTANCE_H
