/*
 * Runs one update job as a small state machine driven by signals. start checks the device, then
 * either flashes a chosen file or starts a DownloadManager. onDownloadFinished resumes the serial
 * link and acceptDownload checks size and digest. flash then validates the image, claims the
 * process-wide flasher and starts it. Flasher signals feed onFlashEnded, and a polling timer feeds
 * progress. Every exit goes through finish, which emits finished() once, and m_bStarted,
 * m_bFlashing and m_bFinished decide what cancel and repeated calls may do.
 */
#include "kvfirmwareupdatejob.h"

#include "cfirmwareupdate.h"
#include "downloadmanager.h"
#include "kvcommunicationmanager.h"
#include "kvfirmwareimage.h"
#include "kvpaths.h"
#include "kvpreferences.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "kvupdatecheck.h"
#include "vavupdater.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>

namespace {

// Flash progress is polled from the flasher ten times a second.
constexpr int ProgressPollMs = 100;

/// The job that holds the flasher, if any: the flasher is one per process.
std::atomic<KVFirmwareUpdateJob *> s_pFlashing{nullptr};

} // namespace

// The constructor is private, so jobs come only from these three factories: a download job carries
// a URL, a file job a path.
KVFirmwareUpdateJob *KVFirmwareUpdateJob::downloadFirmware(const QUrl &url, QObject *parent)
{
    return new KVFirmwareUpdateJob(DownloadFirmware, url, QString(), parent);
}

KVFirmwareUpdateJob *KVFirmwareUpdateJob::flashFile(const QString &strPath, QObject *parent)
{
    return new KVFirmwareUpdateJob(FlashFile, QUrl(), strPath, parent);
}

KVFirmwareUpdateJob *KVFirmwareUpdateJob::downloadInstaller(const QUrl &url, QObject *parent)
{
    return new KVFirmwareUpdateJob(DownloadInstaller, url, QString(), parent);
}

KVFirmwareUpdateJob::KVFirmwareUpdateJob(Kind eKind, const QUrl &source, const QString &strPath, QObject *parent)
    : QObject(parent)
    , m_eKind(eKind)
    , m_source(source)
    , m_strFilePath(strPath)
{
}

KVFirmwareUpdateJob::~KVFirmwareUpdateJob()
{
    // A job destroyed mid-download still resumes the serial link, and a job destroyed mid-flash
    // gives up its flasher claim. The exchange clears the claim only if this job holds it.
    resumeLink();
    KVFirmwareUpdateJob *pThis = this;
    s_pFlashing.compare_exchange_strong(pThis, nullptr);
}

QString KVFirmwareUpdateJob::flashFailedText(const QString &strFlasherReason)
{
    QString strText = QStringLiteral("Firmware Update failed. Please try updating again.");
    // The flasher's reason goes on its own line with a capital and a full stop, e.g. "timeout"
    // becomes "...again.\nTimeout.".
    if (!strFlasherReason.isEmpty())
        strText += QLatin1Char('\n') + strFlasherReason.at(0).toUpper() + strFlasherReason.mid(1) + QLatin1Char('.');
    return strText;
}

QString KVFirmwareUpdateJob::dialogText() const
{
    // m_strFlasherReason is set only when the flasher itself reported failure, and any other end
    // shows the plain reason.
    return m_strFlasherReason.isEmpty() ? m_strReason : flashFailedText(m_strFlasherReason);
}

void KVFirmwareUpdateJob::start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    // Without a unit a firmware job could only wait for it; say so at once instead.
    if (m_eKind != DownloadInstaller && !KVSerialCommunicationThread::isDeviceConnected()) {
        finish(KVUpdateCheck::disconnectedText());
        return;
    }
    if (m_eKind == FlashFile) {
        emit statusChanged(updatingText());
        flash();
        return;
    }
    m_pDownloader = new DownloadManager(this);
    connect(m_pDownloader, &DownloadManager::finished, this, &KVFirmwareUpdateJob::onDownloadFinished);
    if (m_eKind == DownloadFirmware) {
        emit statusChanged(QStringLiteral("Downloading firmware..."));
        if (KVSerialCommunicationThread *pSerial = KVSerialCommunicationThread::instance()) {
            KV_LOG("pausing the serial link for the firmware download");
            pSerial->pause();
            // Recorded so that resumeLink resumes exactly once, and only a link this job paused.
            m_bLinkPaused = true;
        }
    } else {
        emit statusChanged(QStringLiteral("Downloading application..."));
    }
    const QString strFolder = m_eKind == DownloadFirmware ? QStringLiteral("FirmwareImage") : QStringLiteral("AppImage");
    m_pDownloader->append(m_source, KVPaths::downloadsFolder() + QLatin1Char('/') + strFolder,
                          [this](qint64 iTotal, qint64 iReceived) { emit progress(iTotal, iReceived); });
}

void KVFirmwareUpdateJob::cancel()
{
    if (!canCancel())
        return;
    if (m_pDownloader) {
        // Its transfer goes with it; what it saved so far is emptied by the next download.
        disconnect(m_pDownloader, nullptr, this, nullptr);
        m_pDownloader->deleteLater();
        m_pDownloader = nullptr;
    }
    resumeLink();
    finish(cancelledText());
}

void KVFirmwareUpdateJob::onDownloadFinished(const QString &strFilePath, bool bSuccess, const QString &strError)
{
    KV_LOG("Download finished: %s", qPrintable(strFilePath));
    // Resumed before anything else, so the link runs again whether the download failed, was
    // refused or goes on to flash.
    resumeLink();
    if (!bSuccess) {
        finish(KVUpdateCheck::noAnswerText(strError));
        return;
    }
    // acceptDownload has already ended the job when it refuses the file.
    if (!acceptDownload(strFilePath))
        return;
    m_strFilePath = strFilePath;
    if (m_eKind == DownloadInstaller) {
        finish(QString());
        return;
    }
    emit statusChanged(QStringLiteral("Download finished."));
    emit statusChanged(updatingText());
    flash();
}

bool KVFirmwareUpdateJob::acceptDownload(const QString &strFilePath)
{
    if (QFileInfo(strFilePath).size() <= 0) {
        finish(fetchFailedText());
        return false;
    }
    // Nothing downloaded is opened or flashed unless the document vouched for it.
    QString strReason;
    // The digest is looked up by the address the job was given, not by any address it was
    // redirected to. An address no document covered yields an empty digest, which verifyDigest
    // refuses.
    if (!CFirmwareUpdate::verifyDigest(strFilePath, CFirmwareUpdate::expectedDigest(m_source), &strReason)) {
        KV_LOG("Download refused: %s: %s", qPrintable(strFilePath), qPrintable(strReason));
        QFile::remove(strFilePath);
        finish(KVUpdateCheck::badChecksumText(QFileInfo(strFilePath).fileName()));
        return false;
    }
    return true;
}

void KVFirmwareUpdateJob::flash()
{
    // The unit may have gone while its image downloaded.
    if (!KVSerialCommunicationThread::isDeviceConnected()) {
        finish(KVUpdateCheck::disconnectedText());
        return;
    }
    QFile file(m_strFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        finish(QStringLiteral("cannot read %1: %2").arg(m_strFilePath, file.errorString()));
        return;
    }
    const QByteArray image = file.readAll();
    file.close();
    QString strReason;
    if (!KVFirmwareImage::validate(image, &strReason)) {
        finish(QStringLiteral("%1 is not a firmware image: %2").arg(m_strFilePath, strReason));
        return;
    }
    KVFirmwareUpdateJob *pNobody = nullptr;
    // The claim succeeds only while no job holds the flasher. Because the checks above come first,
    // an unreadable or invalid file never takes it.
    if (!s_pFlashing.compare_exchange_strong(pNobody, this)) {
        finish(QStringLiteral("another firmware update is running"));
        return;
    }
    m_bFlashing = true;

    // The flasher's end reaches this job alone: it is the flasher's only user now.
    VAVUpdater *pUpdater = VAVUpdater::instance();
    // Queued connections deliver the flasher's end through the event loop of the thread that made
    // this job.
    connect(pUpdater, &VAVUpdater::firmwareUpdateComplete, this, [this] { onFlashEnded(true, QString()); },
            Qt::QueuedConnection);
    connect(pUpdater, &VAVUpdater::updateAborted, this, [this](QString strWhy) { onFlashEnded(false, strWhy); },
            Qt::QueuedConnection);
    // The unit restarts with the new firmware and asks a subscribed editor, with its
    // "SUBSCRIBE" notice, to subscribe again: from now on that notice is heard.
    KVCommunicationManager::setIgnoreSubscribeNotice(false);
    if (!pUpdater->startUpdate(image.constData(), image.size())) {
        // onFlashEnded releases the claim and the connections made above, so a refused image
        // leaves the flasher free.
        onFlashEnded(false, QStringLiteral("the flasher refused the image"));
        return;
    }
    // A refused image flashed nothing, so only a started one counts as this month's update.
    KVPreferences *pPreferences = KVPreferences::instance();
    pPreferences->setLastCheckedDate(QDateTime::currentDateTime());
    pPreferences->save();
    // Parented to the job and stopped by onFlashEnded, it starts only after the flasher has
    // accepted the image.
    m_pProgressTimer = new QTimer(this);
    connect(m_pProgressTimer, &QTimer::timeout, this, &KVFirmwareUpdateJob::reportFlashProgress);
    m_pProgressTimer->start(ProgressPollMs);
}

void KVFirmwareUpdateJob::reportFlashProgress()
{
    const int iPercent = VAVUpdater::instance()->framePercentage();
    // Only rises are reported. m_iShownPercent starts at -1, so a first reading of 0 is shown,
    // while a repeated or lower reading is not.
    if (iPercent > m_iShownPercent) {
        m_iShownPercent = iPercent;
        emit progress(100, iPercent);
    }
}

void KVFirmwareUpdateJob::onFlashEnded(bool bSucceeded, const QString &strReason)
{
    // Ignores a second end, e.g. both flasher signals arriving, or either one arriving after the
    // job has finished.
    if (!m_bFlashing || m_bFinished)
        return;
    VAVUpdater *pUpdater = VAVUpdater::instance();
    disconnect(pUpdater, nullptr, this, nullptr);
    if (m_pProgressTimer)
        m_pProgressTimer->stop();
    m_bFlashing = false;
    KVFirmwareUpdateJob *pThis = this;
    s_pFlashing.compare_exchange_strong(pThis, nullptr);
    if (bSucceeded) {
        // Guarantees a final 100 % even when polling last showed, say, 97.
        if (m_iShownPercent < 100)
            emit progress(100, 100);
        finish(QString());
        return;
    }
    // The session stops reporting flash progress once an update has failed.
    VAVUpdater::setUpdateFailed(true);
    m_strFlasherReason = strReason;
    finish(QStringLiteral("the firmware update failed: %1").arg(strReason));
}

void KVFirmwareUpdateJob::resumeLink()
{
    if (!m_bLinkPaused)
        return;
    m_bLinkPaused = false;
    if (KVSerialCommunicationThread *pSerial = KVSerialCommunicationThread::instance()) {
        KV_LOG("resuming the serial link");
        pSerial->resume();
    }
}

void KVFirmwareUpdateJob::finish(const QString &strReason)
{
    if (m_bFinished)
        return;
    // Set before emitting, so a slot that calls cancel sees the job finished and changes nothing.
    m_bFinished = true;
    m_strReason = strReason;
    if (!strReason.isEmpty())
        KV_LOG("update job failed: %s", qPrintable(strReason));
    // An empty reason is the only mark of success, both for this signal and for succeeded().
    emit finished(strReason.isEmpty(), strReason);
}
