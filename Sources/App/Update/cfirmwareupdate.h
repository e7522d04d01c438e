#ifndef CFIRMWAREUPDATE_H
#define CFIRMWAREUPDATE_H

#include "downloadmanager.h"

#include <QMap>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <atomic>

class KVUpdateCheck;

// The update worker: a thread with its own event loop that downloads the
// update-targets document and its signature, reads the document once the signature
// holds (KVUpdateSignature), verifies the images against the digests it lists and
// hands firmware to the flasher. While a firmware image downloads, the serial link
// is paused; it resumes before the image is flashed or when the download fails. Other parts post it the custom
// events below; results leave as signals.
//
// The object lives on its own thread (it moves itself there), so its events, the
// downloads and the reading never run on the GUI thread.
class CFirmwareUpdate : public QThread
{
    Q_OBJECT
public:
    enum EventType {
        CheckApplication = 1001,
        CheckFirmware = 1002,
        FlashFirmwareFile = 1003,
        DownloadFirmware = 1005,
        DownloadInstaller = 1006
    };

    static CFirmwareUpdate *instance();
    static void postUpdateEvent(int iType);

    // Env KV740_UPDATE_URL, else the stored setting "UpdateUrl", else our server.
    static QUrl configuredUpdateUrl();
    static QString defaultUpdateUrl();
    // The document's address with "?unused=" and four random letters or digits, so
    // that no cache on the way answers for the server.
    static QString queryUrl(const QUrl &updateUrl);

    // The application's own version: the last five characters of the first line
    // of ":/config/about.txt" unless set.
    static QString applicationVersion();
    static void setApplicationVersion(const QString &strVersion);
    // Set by the tool bar while it starts its preset synchronisation.
    static bool presetSyncActive();
    static void setPresetSyncActive(bool bActive);

    // Whether a downloaded file has the SHA-256 its Revision promised; the reason
    // in *pStrReason when not.
    static bool verifyDigest(const QString &strFilePath, const QString &strExpectedHex, QString *pStrReason);

    /// The ".VtxBin" file that event 1003 flashes; a download sets it before flashing.
    void setFirmwareFile(const QString &strPath);
    QString firmwareFile() const;
    /// Reads the firmware file and starts the flasher (VAVUpdater) on the calling
    /// thread. False, with the reason and one failure report, when no unit is
    /// connected, the file cannot be read or the image is refused.
    bool flashFirmwareFile(QString *pstrReason = nullptr);

    QUrl updateUrl() const { return m_updateUrl; }
    void setUpdateUrl(const QUrl &url) { m_updateUrl = url; }
    void setAbort(bool bAbort) { m_bAbort = bAbort; }
    /// The digest a signed document gave for an image address; empty when none.
    static QString expectedDigest(const QUrl &url);
    /// Kept from every signed document a check read (KVUpdateCheck), for the images.
    static void rememberDigests(const QMap<QString, QString> &digests);

    DownloadManager *downloader() { return &m_downloader; }
    /// The transfer time-out of the checks this worker runs (events 1001, 1002).
    void setCheckTransferTimeout(int iMilliseconds) { m_iCheckTransferTimeoutMs = iMilliseconds; }

signals:
    void firmwareUpdateCheckComplete();
    void applicationUpdateCheckComplete();
    void dataSent(qint64 totalBytes, qint64 receivedBytes);
    void newVersions(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl);
    void updateCheckFailed(QString errorString, bool);
    void operationFinished(int, bool bClose);
    void updateText(QString);
    void appDownLoadFinished(QString installerPath);

public slots:
    void onDownloadFinished(QString filePath, bool success, QString errorString);
    void onDeviceDetected();
    void onUpdaterTimeout();
    void onUpdaterAborted(QString strReason);

protected:
    void run() override;
    void customEvent(QEvent *pEvent) override;

private:
    explicit CFirmwareUpdate(QObject *parent = nullptr);

    void download(const QUrl &url, const QString &strFolderName);
    void report(const QString &strText);
    bool acceptDownload(const QString &strFilePath, const QUrl &source);
    void onCheckFinished(KVUpdateCheck *pCheck);
    void resumeLink();
    void finishEarly(bool bApplication);
    void reportDisconnected();

    DownloadManager m_downloader;         ///< the images (1005, 1006); each check has its own
    QUrl m_updateUrl;
    std::atomic<bool> m_bAbort{false};
    bool m_bInstallerDownload = false;
    std::atomic<int> m_iCheckTransferTimeoutMs{DownloadManager::TransferTimeoutMs};
    QUrl m_downloadSource;                ///< the image address asked for by 1005 or 1006
    bool m_bLinkPaused = false;           ///< this worker paused the serial link for a firmware download
    mutable QMutex m_mutex;               ///< guards m_strFirmwareFile
    QString m_strFirmwareFile;
};

#endif // CFIRMWAREUPDATE_H
