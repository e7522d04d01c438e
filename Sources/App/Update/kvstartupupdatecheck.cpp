#include "kvstartupupdatecheck.h"

#include "cfirmwareupdate.h"
#include "kvdevicehandshake.h"
#include "kvpreferences.h"
#include "kvtrace.h"

namespace {

constexpr int MonthDays = 30;

} // namespace

KVStartupUpdateCheck::KVStartupUpdateCheck(KVDeviceHandshake *pHandshake, QObject *parent)
    : QObject(parent)
    , m_pHandshake(pHandshake)
{
    CFirmwareUpdate *pWorker = CFirmwareUpdate::instance();
    connect(pWorker, &CFirmwareUpdate::newVersions, this, &KVStartupUpdateCheck::onNewVersions);
    connect(pWorker, &CFirmwareUpdate::updateCheckFailed, this, &KVStartupUpdateCheck::onCheckFailed);
    // -1: the unit left before or during the check, which ends it as a failure.
    connect(pWorker, &CFirmwareUpdate::operationFinished, this, [this](int iCode, bool) {
        if (iCode < 0)
            onCheckFailed(QStringLiteral("the unit is not connected"), true);
    });
    connect(pWorker, &CFirmwareUpdate::firmwareUpdateCheckComplete, this,
            &KVStartupUpdateCheck::onFirmwareCheckComplete);
    connect(pWorker, &CFirmwareUpdate::applicationUpdateCheckComplete, this,
            &KVStartupUpdateCheck::onApplicationCheckComplete);
    pHandshake->setUpdateCheck([this](const QString &strFirmwareVersion) { begin(strFirmwareVersion); });
}

bool KVStartupUpdateCheck::isCheckDue(bool bManual, bool bMonthly, const QDateTime &lastChecked, const QDateTime &now)
{
    if (bManual)
        return false;
    return !bMonthly || !lastChecked.isValid() || lastChecked.daysTo(now) >= MonthDays;
}

void KVStartupUpdateCheck::begin(const QString &strFirmwareVersion)
{
    KV_LOG("update check for firmware %s", qPrintable(strFirmwareVersion));
    KVPreferences::instance()->load();
    checkFirmware();
}

void KVStartupUpdateCheck::checkFirmware()
{
    KVPreferences *pPreferences = KVPreferences::instance();
    if (!isCheckDue(pPreferences->manualUpdate(), pPreferences->monthlyUpdate(), pPreferences->lastCheckedDate(),
                    QDateTime::currentDateTime())) {
        checkApplication();
        return;
    }
    m_eStage = Firmware;
    CFirmwareUpdate *pWorker = CFirmwareUpdate::instance();
    if (!pWorker->isRunning())
        pWorker->start();
    CFirmwareUpdate::postUpdateEvent(CFirmwareUpdate::CheckFirmware);
}

void KVStartupUpdateCheck::checkApplication()
{
    KVPreferences *pPreferences = KVPreferences::instance();
    if (!isCheckDue(pPreferences->appManualUpdate(), pPreferences->appMonthlyUpdate(),
                    pPreferences->appLastCheckedDate(), QDateTime::currentDateTime())) {
        finish();
        return;
    }
    m_eStage = Application;
    CFirmwareUpdate *pWorker = CFirmwareUpdate::instance();
    if (!pWorker->isRunning())
        pWorker->start();
    CFirmwareUpdate::postUpdateEvent(CFirmwareUpdate::CheckApplication);
}

void KVStartupUpdateCheck::finish()
{
    m_eStage = Idle;
    m_pHandshake->onUpdateCheckComplete();
}

void KVStartupUpdateCheck::onNewVersions(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl)
{
    if ((m_eStage != Firmware && m_eStage != Application) || (fwVersion.isEmpty() && appVersion.isEmpty()))
        return;
    m_eOfferFrom = m_eStage;
    m_eStage = Offer;
    if (m_offerHandler) {
        m_offerHandler(fwVersion, fwUrl, appVersion, appUrl);
    } else {
        KV_LOG("update offered: firmware %s, application %s", qPrintable(fwVersion), qPrintable(appVersion));
        onOfferSettled();
    }
}

void KVStartupUpdateCheck::onOfferSettled()
{
    if (m_eStage != Offer)
        return;
    if (m_eOfferFrom == Firmware)
        checkApplication();
    else
        finish();
}

// A check that could not reach its end (no server, an error page) reports without a
// completion signal; the start-up goes on all the same.
void KVStartupUpdateCheck::onCheckFailed(QString strText, bool bFailure)
{
    if (!bFailure)
        return;
    KV_LOG("update check: %s", qPrintable(strText));
    if (m_eStage == Firmware)
        checkApplication();
    else if (m_eStage == Application)
        finish();
}

void KVStartupUpdateCheck::onFirmwareCheckComplete()
{
    if (m_eStage == Firmware)
        checkApplication();
}

void KVStartupUpdateCheck::onApplicationCheckComplete()
{
    if (m_eStage == Application)
        finish();
}
