#ifndef KVDEVICEHANDSHAKE_H
#define KVDEVICEHANDSHAKE_H

#include <QObject>
#include <QString>

#include <functional>

class KVCommunicationManager;

// Brings a freshly detected unit into step with the session: resets the channel and
// the session, asks the unit's state (again every time the request times out; a
// refusal or an answer without a state is asked again too, and ends the hand-shake
// in failed() after StateAttempts of them), stops at a unit that needs firmware, asks
// the firmware version on the first connection, lets the update check decide, and
// subscribes. It reports what the tool bar shows.
//
// A unit that needed firmware is asked its state again once the flasher has finished
// (or whenever someone asks, e.g. the settings dialog), and the hand-shake goes on
// from there. After a finished flash the unit's "SUBSCRIBE" notice is heard.
//
// After subscribed() the synchronisation id and the cache decision belong to the
// library (KVPresetSynchroniser reacts to subscribed()).
class KVDeviceHandshake : public QObject
{
    Q_OBJECT
public:
    enum State { Disconnected, AwaitingState, UpdateRequired, CheckingFirmware, CheckingUpdates,
                 Subscribing, Subscribed, Failed };
    Q_ENUM(State)

    /// Decides whether an update is offered for the unit's firmware version. It must
    /// end, now or later, with onUpdateCheckComplete(): after "no update offered" or
    /// once the user has settled the offer.
    using UpdateCheck = std::function<void(const QString &strFirmwareVersion)>;

    /// Refused or malformed answers to the state request before the hand-shake fails.
    static constexpr int StateAttempts = 3;

    explicit KVDeviceHandshake(KVCommunicationManager *pManager, QObject *parent = nullptr);

    /// Without a check (the default) the version step reports "no update offered" and
    /// goes straight on, as after a check that found nothing.
    void setUpdateCheck(UpdateCheck check);

    State state() const { return m_eState; }
    static QString firmwareUpdateMessage();

public slots:
    void onDeviceDetected();
    void onDeviceRemoved();
    /// The update check has finished or its offer is settled: clear the first-connection
    /// flag and subscribe.
    void onUpdateCheckComplete();

signals:
    void statusChanged(QString strStatus);          ///< "Connected", "Disconnected"
    void firmwareUpdateNeeded(QString strMessage);  ///< the unit cannot run presets yet
    void subscribed();
    void failed(QString strMessage);                ///< once per failed subscription
    /// A firmware flash has finished and the unit told its version (empty when it
    /// did not), once per flash.
    void firmwareUpdated(QString strVersion);
    void stateChanged(KVDeviceHandshake::State eState);

private slots:
    void onCurrentStateInfo();
    void onResendStateRequest();
    void onStateRequestRefused(QString strReason);
    void onFirmwareFlashed();
    void onFirmwareVersionInfoReceived(QString strVersion);
    void onFirmwareVersionUnavailable(QString strReason);
    void onSubscribedToDevice();
    void onShowMessageBox(QString strMessage);
    void onSubscribeToDevice();

private:
    void setState(State eState);
    void subscribe();

    KVCommunicationManager *m_pManager;
    UpdateCheck m_updateCheck;
    State m_eState = Disconnected;
    bool m_bFlashed = false;  ///< a flash finished; its version is still to be told
    int m_iStateRefusals = 0; ///< refused or malformed state answers since the last request round began
};

#endif // KVDEVICEHANDSHAKE_H
