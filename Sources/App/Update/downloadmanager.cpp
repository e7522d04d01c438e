/*
 * Downloads queued URLs one at a time into a folder, writing each reply to its file as data
 * arrives. append empties the folder, queues a URL and schedules startNextDownload on the event
 * loop. startNextDownload opens the output file and sends a GET. downloadFinished saves the rest,
 * sorts the outcome into time-out, error, redirection or success, then calls startNextDownload
 * again. Once the queue is empty, finished() reports the last file path and whether any error was
 * recorded since append.
 */
#include "downloadmanager.h"

#include "kvtrace.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_pManager(new QNetworkAccessManager(this))
{
    // This setting is process-wide: from now on every network manager in the process uses the
    // system proxy configuration.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QString DownloadManager::saveFileName(const QUrl &url)
{
    const QString strName = QFileInfo(url.path()).fileName();
    // The path "/fw/image.bin" gives "image.bin", while a path ending in "/" gives an empty name.
    // A backslash is refused because Windows reads it as a folder separator.
    if (strName.isEmpty() || strName == QLatin1String(".") || strName == QLatin1String("..") ||
        strName.contains(QLatin1Char('\\')))
        return QStringLiteral("index.html");
    return strName;
}

void DownloadManager::emptyFolder(const QString &strFolder)
{
    QDir folder(strFolder);
    if (!folder.exists())
        return;
    // Children before their folders, and never through a link into somewhere else.
    QDirIterator it(folder.absolutePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList files;
    QStringList folders;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // QDirIterator lists a folder before its contents, so prepending puts the deepest folders
        // first. A link to a folder is deleted as a file, and the iterator does not descend
        // through it.
        if (info.isDir() && !info.isSymLink())
            folders.prepend(info.absoluteFilePath());
        else
            files.append(info.absoluteFilePath());
    }
    for (const QString &strFile : qAsConst(files)) {
        KV_LOG("deleting file: %s", qPrintable(strFile));
        QFile::remove(strFile);
    }
    for (const QString &strDir : qAsConst(folders)) {
        KV_LOG("deleting directory: %s", qPrintable(strDir));
        // rmdir removes only empty folders, so a folder whose files could not be deleted stays,
        // and no error is reported.
        QDir().rmdir(strDir);
    }
}

void DownloadManager::append(const QUrl &url, const QString &strFolder, ProgressCallback progressCallback)
{
    KV_LOG("Entering");
    m_strFolder = strFolder;
    m_progressCallback = std::move(progressCallback);
    // Each call starts a new batch. The counters, the redirection count and the last error are
    // reset, so finished() reports on this batch alone.
    m_iDownloadedCount = 0;
    m_iTotalCount = 0;
    m_iRedirectCount = 0;
    m_strLastError.clear();

    emptyFolder(strFolder);
    QDir().mkpath(QFileInfo(strFolder).absoluteFilePath());

    // Only a URL added to an idle queue schedules a start, and later URLs are reached by the chain
    // of startNextDownload calls. Because the start is deferred, append returns before any network
    // work.
    if (m_downloadQueue.isEmpty())
        QTimer::singleShot(0, this, &DownloadManager::startNextDownload);
    m_downloadQueue.enqueue(url);
    ++m_iTotalCount;
    KV_LOG("Exiting");
}

void DownloadManager::startNextDownload()
{
    if (m_downloadQueue.isEmpty()) {
        KV_LOG("%d/%d files downloaded successfully", m_iDownloadedCount, m_iTotalCount);
        // Success means no error was recorded in the whole batch, so an error from an earlier file
        // still makes it fail.
        emit finished(m_strFilePath, m_strLastError.isEmpty(), m_strLastError);
        return;
    }

    const QUrl url = m_downloadQueue.dequeue();
    const QString strSaveFile = QDir(m_strFolder).filePath(saveFileName(url));
    m_strFilePath = QFileInfo(strSaveFile).absoluteFilePath();
    if (QFile::exists(m_strFilePath))
        QFile::remove(m_strFilePath);

    m_output.setFileName(m_strFilePath);
    if (!m_output.open(QIODevice::WriteOnly)) {
        KV_LOG("Problem opening save file '%s' for download '%s': %s", qPrintable(m_strFilePath),
               url.toEncoded().constData(), qPrintable(m_output.errorString()));
        m_strLastError = m_output.errorString();
        // The file that could not be opened is skipped. With a single URL the queue is now empty,
        // so this call emits finished() carrying the open error.
        startNextDownload();
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirections are followed here rather than by the network layer, so their scheme and count
    // can be checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_iTransferTimeoutMs);
    m_pCurrentDownload = m_pManager->get(request);
    connect(m_pCurrentDownload, &QNetworkReply::downloadProgress, this, &DownloadManager::downloadProgress);
    connect(m_pCurrentDownload, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(m_pCurrentDownload, &QNetworkReply::readyRead, this, &DownloadManager::downloadReadyRead);
    KV_LOG("Downloading %s.", url.toEncoded().constData());
    m_downloadTime.start();
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // Qt passes received then total, and total is -1 while unknown; the callback takes them as
    // total, then received.
    if (m_progressCallback)
        m_progressCallback(bytesTotal, bytesReceived);
}

void DownloadManager::downloadReadyRead()
{
    if (m_pCurrentDownload)
        m_output.write(m_pCurrentDownload->readAll());
}

void DownloadManager::downloadFinished()
{
    QNetworkReply *pReply = m_pCurrentDownload;
    // Cleared first, so a readyRead still queued for this reply writes nothing into the closed
    // file.
    m_pCurrentDownload = nullptr;
    if (!pReply)
        return;
    m_output.write(pReply->readAll());
    m_output.close();

    const QUrl target = pReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QUrl resolved = target.isEmpty() ? QUrl() : pReply->url().resolved(target);
    if (pReply->error() == QNetworkReply::OperationCanceledError) {
        // Nothing here aborts a reply: the transfer time-out did.
        m_strLastError = QStringLiteral("no data from %1 for %2 s")
                             .arg(pReply->url().host())
                             .arg(m_iTransferTimeoutMs / 1000.0);
        KV_LOG("Failed: %s:%d\n", qPrintable(m_strLastError), int(pReply->error()));
    } else if (pReply->error() != QNetworkReply::NoError) {
        m_strLastError = pReply->errorString();
        KV_LOG("Failed: %s:%d\n", qPrintable(m_strLastError), int(pReply->error()));
    } else if (!resolved.isEmpty() && resolved != pReply->url()) {
        KV_LOG("redirected URL is %s", resolved.toEncoded().constData());
        // The redirection is no file of its own.
        QFile::remove(m_strFilePath);
        const QString strScheme = resolved.scheme().toLower();
        if (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")) {
            m_strLastError = QStringLiteral("redirection to a %1 address refused").arg(strScheme);
            KV_LOG("Failed: %s:%d\n", qPrintable(m_strLastError), 0);
        } else if (++m_iRedirectCount > MaxRedirects) {
            m_strLastError = QStringLiteral("more than %1 redirections in a row").arg(MaxRedirects);
            KV_LOG("Failed: %s:%d\n", qPrintable(m_strLastError), 0);
        } else {
            m_downloadQueue.enqueue(resolved);
        }
    } else {
        KV_LOG("Succeeded.");
        ++m_iDownloadedCount;
        m_iRedirectCount = 0;
    }

    // Deferred because this runs inside the reply's own finished() signal.
    pReply->deleteLater();
    startNextDownload();
}
