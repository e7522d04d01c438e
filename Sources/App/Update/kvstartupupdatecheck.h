#ifndef KVSTARTUPUPDATECHECK_H
#define KVSTARTUPUPDATECHECK_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class KVDeviceHandshake;
class KVUpdateCheck;

// The update check of a fresh connection: installed as the hand-shake's update check,
// it runs the firmware check and then the application check (each a KVUpdateCheck of
// its own, so a Check Now at the same time is not heard), each when the stored
// schedule says so, hands a newer version to whoever offers it to the user, and lets
// the hand-shake go on once nothing is offered or the offer is settled.
class KVStartupUpdateCheck : public QObject
{
    Q_OBJECT
public:
    using OfferHandler =
        std::function<void(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl)>;

    explicit KVStartupUpdateCheck(KVDeviceHandshake *pHandshake, QObject *parent = nullptr);

    // Whoever shows the offer calls onOfferSettled() when the user has answered.
    // Without a handler an offer is only logged.
    void setOfferHandler(OfferHandler handler) { m_offerHandler = std::move(handler); }

    // "Never" (manual) no; "On Startup" yes; "Once a Month" once 30 days have passed
    // since the last check, or when there was none.
    static bool isCheckDue(bool bManual, bool bMonthly, const QDateTime &lastChecked, const QDateTime &now);

    void begin(const QString &strFirmwareVersion);

public slots:
    void onOfferSettled();

private:
    enum Stage { Idle, Firmware, Application, Offer };

    void checkFirmware();
    void checkApplication();
    void finish();
    void onCheckFinished(KVUpdateCheck *pCheck);

    KVDeviceHandshake *m_pHandshake;
    QString m_strFirmwareVersion;
    OfferHandler m_offerHandler;
    Stage m_eStage = Idle;
    Stage m_eOfferFrom = Idle; ///< the check whose offer is open
};

#endif // KVSTARTUPUPDATECHECK_H
