#include "cfirmwareupdate.h"

#include "kvcommunicationmanager.h"
#include "kvfirmwareimage.h"
#include "kvpaths.h"
#include "kvpreferences.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "kvupdatecheck.h"
#include "kvupdatetargets.h"
#include "vavupdater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTextStream>

#include <utility>

namespace {

const char FetchFailedText[] = "Failed to fetch info from update server!";
const char FlashFailedText[] = "Firmware Update failed. Please try updating again.";

std::atomic<bool> s_bPresetSyncActive{false};
QMutex s_versionMutex; ///< guards s_strApplicationVersion
QString s_strApplicationVersion;
QMutex s_digestMutex;             ///< guards s_digests
QMap<QString, QString> s_digests; ///< image address -> SHA-256 from the signed documents read so far

QString digestKey(const QString &strUrl)
{
    return QUrl::fromUserInput(strUrl).toString();
}

} // namespace

CFirmwareUpdate *CFirmwareUpdate::instance()
{
    static CFirmwareUpdate *s_pInstance = new CFirmwareUpdate();
    return s_pInstance;
}

CFirmwareUpdate::CFirmwareUpdate(QObject *parent)
    : QThread(parent)
    , m_downloader(this)
    , m_updateUrl(configuredUpdateUrl())
{
    moveToThread(this);
    connect(&m_downloader, &DownloadManager::finished, this, &CFirmwareUpdate::onDownloadFinished);
    VAVUpdater *pUpdater = VAVUpdater::instance();
    connect(pUpdater, &VAVUpdater::updaterTimeout, this, &CFirmwareUpdate::onUpdaterTimeout);
    connect(pUpdater, &VAVUpdater::updateAborted, this, &CFirmwareUpdate::onUpdaterAborted);
    connect(pUpdater, &VAVUpdater::imageRejected, this, &CFirmwareUpdate::onUpdaterAborted);
}

void CFirmwareUpdate::postUpdateEvent(int iType)
{
    QCoreApplication::postEvent(instance(), new QEvent(QEvent::Type(iType)));
}

QString CFirmwareUpdate::defaultUpdateUrl()
{
    return QStringLiteral("http://update.vantric.com/updater/common/config/UpdateTargets.xml");
}

QUrl CFirmwareUpdate::configuredUpdateUrl()
{
    return QUrl::fromUserInput(
        KVPreferences::configuredValue("KV740_UPDATE_URL", QStringLiteral("UpdateUrl"), defaultUpdateUrl()));
}

QString CFirmwareUpdate::queryUrl(const QUrl &updateUrl)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString strUrl = updateUrl.toDisplayString() + QStringLiteral("?unused=");
    for (int i = 0; i < 4; ++i)
        strUrl.append(QLatin1Char(Alphabet[QRandomGenerator::global()->bounded(62)]));
    return strUrl;
}

QString CFirmwareUpdate::applicationVersion()
{
    QMutexLocker lock(&s_versionMutex);
    if (s_strApplicationVersion.isEmpty()) {
        QFile about(QStringLiteral(":/config/about.txt"));
        if (about.open(QIODevice::ReadOnly | QIODevice::Text))
            s_strApplicationVersion = QTextStream(&about).readLine().trimmed().right(5);
    }
    return s_strApplicationVersion;
}

void CFirmwareUpdate::setApplicationVersion(const QString &strVersion)
{
    QMutexLocker lock(&s_versionMutex);
    s_strApplicationVersion = strVersion;
}

bool CFirmwareUpdate::presetSyncActive()
{
    return s_bPresetSyncActive.load();
}

void CFirmwareUpdate::setPresetSyncActive(bool bActive)
{
    s_bPresetSyncActive.store(bActive);
}

bool CFirmwareUpdate::verifyDigest(const QString &strFilePath, const QString &strExpectedHex, QString *pStrReason)
{
    if (strExpectedHex.isEmpty()) {
        *pStrReason = QStringLiteral("the update server gave no Sha256 for this file");
        return false;
    }
    QFile file(strFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *pStrReason = QStringLiteral("cannot read %1: %2").arg(strFilePath, file.errorString());
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const QString strActual = QString::fromLatin1(hash.result().toHex());
    if (strActual != strExpectedHex.trimmed().toLower()) {
        *pStrReason = QStringLiteral("SHA-256 %1 does not match %2").arg(strActual, strExpectedHex);
        return false;
    }
    return true;
}

void CFirmwareUpdate::setFirmwareFile(const QString &strPath)
{
    QMutexLocker lock(&m_mutex);
    m_strFirmwareFile = strPath;
}

QString CFirmwareUpdate::firmwareFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_strFirmwareFile;
}

bool CFirmwareUpdate::flashFirmwareFile(QString *pstrReason)
{
    // Without a unit the flasher could only wait for it; say so at once instead.
    if (!KVSerialCommunicationThread::isDeviceConnected()) {
        if (pstrReason)
            *pstrReason = KVUpdateCheck::disconnectedText();
        reportDisconnected();
        return false;
    }
    const QString strPath = firmwareFile();
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString strReason = QStringLiteral("cannot read %1: %2").arg(strPath, file.errorString());
        if (pstrReason)
            *pstrReason = strReason;
        onUpdaterAborted(strReason);
        return false;
    }
    const QByteArray image = file.readAll();
    file.close();
    // Checked here too, for the reason: the flasher would refuse it the same way.
    QString strReason;
    if (!KVFirmwareImage::validate(image, &strReason)) {
        strReason = QStringLiteral("%1 is not a firmware image: %2").arg(strPath, strReason);
        if (pstrReason)
            *pstrReason = strReason;
        onUpdaterAborted(strReason);
        return false;
    }
    // The unit restarts with the new firmware and asks a subscribed editor, with its
    // "SUBSCRIBE" notice, to subscribe again: from now on that notice is heard.
    KVCommunicationManager::setIgnoreSubscribeNotice(false);
    // A refused image flashed nothing, so it does not count as this month's update.
    if (!VAVUpdater::instance()->startUpdate(image.constData(), image.size()))
        return false;
    KVPreferences *pPreferences = KVPreferences::instance();
    pPreferences->setLastCheckedDate(QDateTime::currentDateTime());
    pPreferences->save();
    return true;
}

QString CFirmwareUpdate::expectedDigest(const QUrl &url)
{
    QMutexLocker lock(&s_digestMutex);
    return s_digests.value(url.toString());
}

void CFirmwareUpdate::rememberDigests(const QMap<QString, QString> &digests)
{
    QMutexLocker lock(&s_digestMutex);
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        s_digests.insert(digestKey(it.key()), it.value());
}

void CFirmwareUpdate::run()
{
    KV_LOG("Entering");
    exec();
    KV_LOG("Exiting");
}

void CFirmwareUpdate::download(const QUrl &url, const QString &strFolderName)
{
    m_downloader.append(url, KVPaths::downloadsFolder() + QLatin1Char('/') + strFolderName,
                        [this](qint64 iTotal, qint64 iReceived) { emit dataSent(iTotal, iReceived); });
}

void CFirmwareUpdate::customEvent(QEvent *pEvent)
{
    if (m_bAbort)
        return;
    const int iType = int(pEvent->type());
    const bool bNeedsUnit = iType == CheckFirmware || iType == DownloadFirmware;
    if (bNeedsUnit && !KVSerialCommunicationThread::isDeviceConnected()) {
        reportDisconnected();
        return;
    }

    KVSerialCommunicationThread *pSerial = KVSerialCommunicationThread::instance();
    switch (iType) {
    case CheckApplication:
    case CheckFirmware: {
        // Each check is a job of its own with its own folder; its end is reported here,
        // to whoever listens to the worker (the settings dialog's Check Now).
        auto *pCheck = new KVUpdateCheck(iType == CheckApplication ? KVUpdateCheck::Application
                                                                   : KVUpdateCheck::Firmware,
                                         this);
        pCheck->setUpdateUrl(m_updateUrl);
        pCheck->setTransferTimeout(m_iCheckTransferTimeoutMs);
        connect(pCheck, &KVUpdateCheck::finished, this, [this, pCheck] { onCheckFinished(pCheck); });
        pCheck->start(iType == CheckApplication ? applicationVersion()
                                                : KVCommunicationManager::currentFirmwareVersion());
        break;
    }
    case FlashFirmwareFile:
        flashFirmwareFile();
        break;
    case DownloadFirmware:
    case DownloadInstaller:
        m_bInstallerDownload = iType == DownloadInstaller;
        m_downloadSource = pSerial ? pSerial->firmwareUrl() : QUrl();
        // The unit waits untouched while its image downloads; the link resumes
        // before the flasher needs it, or when the download fails.
        if (iType == DownloadFirmware && pSerial && !m_bLinkPaused) {
            KV_LOG("pausing the serial link for the firmware download");
            pSerial->pause();
            m_bLinkPaused = true;
        }
        download(m_downloadSource, m_bInstallerDownload ? QStringLiteral("AppImage") : QStringLiteral("FirmwareImage"));
        break;
    default:
        QThread::customEvent(pEvent);
        break;
    }
}

void CFirmwareUpdate::report(const QString &strText)
{
    emit updateCheckFailed(strText, true);
}

bool CFirmwareUpdate::acceptDownload(const QString &strFilePath, const QUrl &source)
{
    if (QFileInfo(strFilePath).size() <= 0) {
        report(QString::fromLatin1(FetchFailedText));
        return false;
    }
    // Nothing downloaded is opened or flashed unless the document vouched for it.
    QString strReason;
    if (!verifyDigest(strFilePath, expectedDigest(source), &strReason)) {
        KV_LOG("Download refused: %s: %s", qPrintable(strFilePath), qPrintable(strReason));
        QFile::remove(strFilePath);
        report(KVUpdateCheck::badChecksumText(QFileInfo(strFilePath).fileName()));
        return false;
    }
    return true;
}

void CFirmwareUpdate::onDownloadFinished(QString filePath, bool success, QString errorString)
{
    KV_LOG("Download finished: %s", qPrintable(filePath));
    const QString strFolder = QFileInfo(filePath).dir().dirName();
    resumeLink();
    if (!success) {
        report(KVUpdateCheck::noAnswerText(errorString));
        return;
    }
    if (strFolder == QLatin1String("FirmwareImage")) {
        if (!acceptDownload(filePath, m_downloadSource))
            return;
        emit updateText(QStringLiteral("Download finished."));
        emit updateText(QStringLiteral("Updating firmware..."));
        setFirmwareFile(filePath);
        flashFirmwareFile();
    } else {
        if (!acceptDownload(filePath, m_downloadSource))
            return;
        emit operationFinished(0, true);
        emit appDownLoadFinished(filePath);
    }
}

// The end of a check started by event 1001 or 1002, told in the worker's signals.
void CFirmwareUpdate::onCheckFinished(KVUpdateCheck *pCheck)
{
    pCheck->deleteLater();
    const bool bApplication = pCheck->kind() == KVUpdateCheck::Application;
    switch (pCheck->outcome()) {
    case KVUpdateCheck::Running:
        return;
    case KVUpdateCheck::Newer:
        emit operationFinished(0, true);
        if (bApplication)
            emit newVersions(QString(), QString(), pCheck->newerVersion(), pCheck->url());
        else
            emit newVersions(pCheck->newerVersion(), pCheck->url(), QString(), QString());
        return;
    case KVUpdateCheck::UpToDate:
        if (!bApplication) {
            if (presetSyncActive())
                emit operationFinished(0, true);
            else
                emit updateCheckFailed(pCheck->reason(), false);
            emit firmwareUpdateCheckComplete();
        } else {
            if (KVCommunicationManager::firmwareUpdateRequired() || !presetSyncActive())
                emit updateCheckFailed(pCheck->reason(), false);
            else
                emit operationFinished(0, true);
            emit applicationUpdateCheckComplete();
        }
        return;
    case KVUpdateCheck::NoAnswer:
        emit newVersions(QString(), QString(), QString(), QString());
        report(pCheck->reason());
        return;
    case KVUpdateCheck::EmptyDocument:
    case KVUpdateCheck::BadSignature:
        report(pCheck->reason());
        return;
    case KVUpdateCheck::Unreadable:
        emit newVersions(QString(), QString(), QString(), QString());
        report(pCheck->reason());
        finishEarly(bApplication);
        return;
    case KVUpdateCheck::NotFound:
        report(pCheck->reason());
        finishEarly(bApplication);
        return;
    case KVUpdateCheck::UnitGone:
        reportDisconnected();
        return;
    }
}

void CFirmwareUpdate::resumeLink()
{
    if (!m_bLinkPaused)
        return;
    m_bLinkPaused = false;
    if (KVSerialCommunicationThread *pSerial = KVSerialCommunicationThread::instance()) {
        KV_LOG("resuming the serial link");
        pSerial->resume();
    }
}

// The one failure of a flow that needs the unit when it is not there.
void CFirmwareUpdate::reportDisconnected()
{
    emit updateText(KVUpdateCheck::disconnectedText());
    emit operationFinished(-1, false);
}

void CFirmwareUpdate::finishEarly(bool bApplication)
{
    if (bApplication)
        KV_LOG("no app updates");
    else
        KV_LOG("no firmware updates");
    if (presetSyncActive())
        emit operationFinished(0, true);
    if (bApplication)
        emit applicationUpdateCheckComplete();
    else
        emit firmwareUpdateCheckComplete();
}

// A block that timed out is sent again; the update fails only when the flasher gives
// up (onUpdaterAborted), so a recovered block reports nothing.
void CFirmwareUpdate::onUpdaterTimeout()
{
    KV_LOG("onUpdaterTimeout");
}

void CFirmwareUpdate::onUpdaterAborted(QString strReason)
{
    KV_LOG("onUpdaterAborted: %s", qPrintable(strReason));
    VAVUpdater::setUpdateFailed(true);
    QString strDetail = strReason;
    if (!strDetail.isEmpty())
        strDetail = QLatin1Char('\n') + strDetail.at(0).toUpper() + strDetail.mid(1) + QLatin1Char('.');
    emit updateCheckFailed(QString::fromLatin1(FlashFailedText) + strDetail, false);
}

void CFirmwareUpdate::onDeviceDetected()
{
    if (!m_bInstallerDownload)
        emit operationFinished(9999, false);
}
