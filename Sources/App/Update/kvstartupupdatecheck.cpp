/*
 * Runs the start-up update check as a small stage machine. The hand-shake calls back into begin(),
 * which reloads the preferences and then walks through the firmware step, the application step and
 * finish(). Each step starts a KVUpdateCheck only when isCheckDue() agrees with the stored
 * schedule, and that check's finished signal comes back to onCheckFinished(). m_eStage names the
 * open step, so a result or a settled offer that does not match it is dropped. A newer version
 * parks the machine in Offer until onOfferSettled() resumes at the step after the one that
 * offered, and finish() hands control back to the hand-shake.
 */
#include "kvstartupupdatecheck.h"

#include "cfirmwareupdate.h"
#include "kvdevicehandshake.h"
#include "kvpreferences.h"
#include "kvtrace.h"
#include "kvupdatecheck.h"

namespace {

constexpr int MonthDays = 30;

} // namespace

KVStartupUpdateCheck::KVStartupUpdateCheck(KVDeviceHandshake *pHandshake, QObject *parent)
    : QObject(parent)
    , m_pHandshake(pHandshake)
{
    // The callback captures this, so it holds only while this object lives; the version the
    // hand-shake passes becomes the firmware check's current version.
    pHandshake->setUpdateCheck([this](const QString &strFirmwareVersion) { begin(strFirmwareVersion); });
}

bool KVStartupUpdateCheck::isCheckDue(bool bManual, bool bMonthly, const QDateTime &lastChecked, const QDateTime &now)
{
    if (bManual)
        return false;
    // With Once a Month, a last check 29 days before now gives daysTo 29 and is not due, while 30
    // days is due. An invalid date (never checked) is due at once, and with bMonthly false every
    // start is due.
    return !bMonthly || !lastChecked.isValid() || lastChecked.daysTo(now) >= MonthDays;
}

void KVStartupUpdateCheck::begin(const QString &strFirmwareVersion)
{
    KV_LOG("update check for firmware %s", qPrintable(strFirmwareVersion));
    m_strFirmwareVersion = strFirmwareVersion;
    // Reloaded on every begin, so a schedule changed since the last connection is the one obeyed.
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
    auto *pCheck = new KVUpdateCheck(KVUpdateCheck::Firmware, this);
    connect(pCheck, &KVUpdateCheck::finished, this, [this, pCheck] { onCheckFinished(pCheck); });
    pCheck->start(m_strFirmwareVersion);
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
    auto *pCheck = new KVUpdateCheck(KVUpdateCheck::Application, this);
    connect(pCheck, &KVUpdateCheck::finished, this, [this, pCheck] { onCheckFinished(pCheck); });
    pCheck->start(CFirmwareUpdate::applicationVersion());
}

void KVStartupUpdateCheck::finish()
{
    m_eStage = Idle;
    m_pHandshake->onUpdateCheckComplete();
}

// Only this object's own checks end here. A check that found nothing newer, or could
// not reach its end (no server, a refused document), lets the start-up go on all the same.
void KVStartupUpdateCheck::onCheckFinished(KVUpdateCheck *pCheck)
{
    // Deferred, because this runs inside the check's own finished signal.
    pCheck->deleteLater();
    const Stage eFrom = pCheck->kind() == KVUpdateCheck::Firmware ? Firmware : Application;
    // A result whose kind is not the open step is dropped, so the stage machine cannot be advanced
    // twice.
    if (m_eStage != eFrom)
        return;
    if (pCheck->outcome() == KVUpdateCheck::Newer) {
        m_eOfferFrom = m_eStage;
        m_eStage = Offer;
        const bool bFirmware = eFrom == Firmware;
        const QString strVersion = pCheck->newerVersion();
        const QString strUrl = pCheck->url();
        if (m_offerHandler) {
            // Only the pair of the check that offered is filled and the other pair is empty, so
            // the handler can tell a firmware offer from an application one.
            m_offerHandler(bFirmware ? strVersion : QString(), bFirmware ? strUrl : QString(),
                           bFirmware ? QString() : strVersion, bFirmware ? QString() : strUrl);
        } else {
            KV_LOG("update offered: %s %s", bFirmware ? "firmware" : "application", qPrintable(strVersion));
            // With no handler the offer settles at once, and the start-up goes on to the next
            // step.
            onOfferSettled();
        }
        return;
    }
    if (!pCheck->succeeded())
        KV_LOG("update check: %s", qPrintable(pCheck->reason()));
    if (eFrom == Firmware)
        checkApplication();
    else
        finish();
}

void KVStartupUpdateCheck::onOfferSettled()
{
    // A settle with no offer open, or a second settle of the same offer, does nothing.
    if (m_eStage != Offer)
        return;
    if (m_eOfferFrom == Firmware)
        checkApplication();
    else
        finish();
}
