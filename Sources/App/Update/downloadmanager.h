#ifndef DOWNLOADMANAGER_H
#define DOWNLOADMANAGER_H

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches files one after another into a download folder, following redirections
// to http and https addresses only, at most MaxRedirects in a row. A transfer that
// moves no data for the transfer time-out (connecting included) fails, so every
// download ends in finished() even when the server stalls.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(qint64 iTotal, qint64 iReceived)>;

    static constexpr int MaxRedirects = 5;
    static constexpr int TransferTimeoutMs = 30000;

    explicit DownloadManager(QObject *parent = nullptr);

    // Empties the folder, then queues the URL.
    void append(const QUrl &url, const QString &strFolder, ProgressCallback progressCallback = {});

    // The name a download is saved under: the last segment of the URL path, or
    // "index.html" when that is empty or would leave the folder.
    static QString saveFileName(const QUrl &url);

    QNetworkAccessManager *networkAccessManager() const { return m_pManager; }
    void setTransferTimeout(int iMilliseconds) { m_iTransferTimeoutMs = iMilliseconds; }

signals:
    void finished(QString filePath, bool success, QString errorString);

public slots:
    void startNextDownload();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    static void emptyFolder(const QString &strFolder);

    QNetworkAccessManager *m_pManager = nullptr;
    QQueue<QUrl> m_downloadQueue;
    QNetworkReply *m_pCurrentDownload = nullptr;
    QFile m_output;
    QElapsedTimer m_downloadTime;
    int m_iDownloadedCount = 0;
    int m_iTotalCount = 0;
    int m_iRedirectCount = 0;
    int m_iTransferTimeoutMs = TransferTimeoutMs;
    QString m_strFolder;
    QString m_strFilePath;
    QString m_strLastError;
    ProgressCallback m_progressCallback;
};

#endif // DOWNLOADMANAGER_H
