#include "cfirmwareupdate.h"

#include "kvcommunicationmanager.h"
#include "kvpreferences.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "kvupdatecheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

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
    , m_updateUrl(configuredUpdateUrl())
{
    moveToThread(this);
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

void CFirmwareUpdate::customEvent(QEvent *pEvent)
{
    if (m_bAbort)
        return;
    const int iType = int(pEvent->type());
    if (iType == CheckFirmware && !KVSerialCommunicationThread::isDeviceConnected()) {
        reportDisconnected();
        return;
    }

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
    default:
        QThread::customEvent(pEvent);
        break;
    }
}

void CFirmwareUpdate::report(const QString &strText)
{
    emit updateCheckFailed(strText, true);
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
