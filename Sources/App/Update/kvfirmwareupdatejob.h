#ifndef KVFIRMWAREUPDATEJOB_H
#define KVFIRMWAREUPDATEJOB_H

#include <QObject>
#include <QString>
#include <QUrl>

class DownloadManager;
class QTimer;

// One update after its offer was taken, from its start to its one end: a firmware
// image downloaded, checked against the digest a signed update document gave for it
// (CFirmwareUpdate::expectedDigest) and flashed; a firmware file the user chose,
// flashed; or an application installer downloaded and checked. It ends exactly once
// with finished(), a failure with a one-line reason, and only whoever started it hears
// that end: the editor's progress dialog and kv740ctl wait on the same object.
//
// It lives and runs on the thread that made it (downloads are asynchronous, the
// flasher's replies arrive as queued signals), so a job made on the GUI thread never
// blocks it. While a firmware image downloads the serial link is paused, so the unit
// waits untouched; it resumes before the image is flashed, or when the download fails.
// One flash runs at a time: a second job that would flash while another does fails.
//
//   auto *pJob = KVFirmwareUpdateJob::downloadFirmware(url, this);
//   connect(pJob, &KVFirmwareUpdateJob::finished, this, [pJob](bool bOk, QString strReason) { ... });
//   pJob->start();
class KVFirmwareUpdateJob : public QObject
{
    Q_OBJECT
public:
    enum Kind { DownloadFirmware, FlashFile, DownloadInstaller };

    static KVFirmwareUpdateJob *downloadFirmware(const QUrl &url, QObject *parent = nullptr);
    static KVFirmwareUpdateJob *flashFile(const QString &strPath, QObject *parent = nullptr);
    static KVFirmwareUpdateJob *downloadInstaller(const QUrl &url, QObject *parent = nullptr);
    ~KVFirmwareUpdateJob() override;

    /// Starts the job; a second call is ignored.
    void start();
    /// Stops a download before anything is flashed: the job ends with cancelledText().
    /// A flash under way cannot be stopped (the unit would be left in update mode), so
    /// once flashing has begun this does nothing; canCancel() tells.
    void cancel();
    bool canCancel() const { return m_bStarted && !m_bFinished && !m_bFlashing; }

    bool isFinished() const { return m_bFinished; }
    bool succeeded() const { return m_bFinished && m_strReason.isEmpty(); }
    QString reason() const { return m_strReason; }
    /// The file flashed, or the installer downloaded once the job has succeeded.
    QString filePath() const { return m_strFilePath; }
    /// The reason as the editor's dialog words it: a flash the flasher gave up on is
    /// "Firmware Update failed. Please try updating again." and why, on a line of its own.
    QString dialogText() const;

    static QString flashFailedText(const QString &strFlasherReason);
    static QString fetchFailedText() { return QStringLiteral("Failed to fetch info from update server!"); }
    static QString updatingText() { return QStringLiteral("Updating firmware..."); }
    static QString cancelledText() { return QStringLiteral("The download was cancelled; nothing was flashed or installed."); }

signals:
    void statusChanged(QString strText);
    /// Bytes of a download, then the flash in percent of 100.
    void progress(qint64 iTotal, qint64 iDone);
    /// Once; the reason is empty on success.
    void finished(bool bSucceeded, QString strReason);

private:
    KVFirmwareUpdateJob(Kind eKind, const QUrl &source, const QString &strPath, QObject *parent);

    void onDownloadFinished(const QString &strFilePath, bool bSuccess, const QString &strError);
    bool acceptDownload(const QString &strFilePath);
    void flash();
    void onFlashEnded(bool bSucceeded, const QString &strReason);
    void reportFlashProgress();
    void resumeLink();
    void finish(const QString &strReason);

    Kind m_eKind;
    QUrl m_source;
    QString m_strFilePath;
    QString m_strReason;
    QString m_strFlasherReason; ///< why the flasher gave up, when it did
    bool m_bStarted = false;
    bool m_bFinished = false;
    bool m_bLinkPaused = false; ///< this job paused the serial link for its download
    bool m_bFlashing = false;   ///< this job holds the flasher
    int m_iShownPercent = -1;
    DownloadManager *m_pDownloader = nullptr;
    QTimer *m_pProgressTimer = nullptr;
};

#endif // KVFIRMWAREUPDATEJOB_H
