#ifndef KVDEVICECONNECTION_H
#define KVDEVICECONNECTION_H

#include <json/json.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class KVCommunicationManager;
class KVDeviceHandshake;
class KVPresetSynchroniser;
class KVSerialCommunicationThread;
class KVStartupUpdateCheck;

// One connection to the unit, wired the same way for the editor and kv740ctl: it owns
// the serial thread, runs the hand-shake (KVDeviceHandshake) each time a unit is
// detected, the start-up update check (KVStartupUpdateCheck) and the cache
// synchronisation (KVPresetSynchroniser), and reports every step as a signal, so the
// editor's tool bar shows the steps instead of repeating them.
//
//   KVDeviceConnection connection;                 // lives on the GUI (main) thread
//   connection.setMode(KVDeviceConnection::Library);
//   connection.setUpdateCheckEnabled(true);
//   connection.setPromptsUser(true);               // the GUI answers the offers
//   connect(&connection, &KVDeviceConnection::updateOffered, ...);  // then settleUpdateOffer()
//   connection.start();
//   ...
//   connection.shutdown();                          // or the destructor
//
// Steps after deviceDetected(): stateReceived(), then either firmwareUpdateRequired()
// (the hand-shake stops there) or, on the first connection, the update check with
// updateOffered(); subscribed(); in Library mode syncIdReceived(), cacheReused() or
// cacheRebuilt(), syncIdWritten(), userPresetNamesLoaded(); then ready(), after which
// the session reads the loaded preset (its refreshUI signals follow). Any step can end
// in failed(reason) instead; deviceRemoved() ends the connection at any point and the
// next deviceDetected() starts again from the top.
//
// Signals are emitted on the thread the object lives on. The synchroniser uses the
// database connection, so in Library mode the database must be open on that thread.
class KVDeviceConnection : public QObject
{
    Q_OBJECT
public:
    enum Mode {
        LinkOnly, ///< the port only: no hand-shake (raw requests, firmware flashing)
        Session,  ///< hand-shake and subscription, then the loaded preset is read
        Library   ///< Session plus the sync id check and the cache of presets
    };
    Q_ENUM(Mode)

    enum Step { Disconnected, Detected, AwaitingState, FirmwareUpdateRequired, CheckingUpdates, OfferOpen,
                Subscribing, Synchronising, Ready, Failed };
    Q_ENUM(Step)

    static constexpr int kDefaultShutdownTimeoutMs = 3000;

    explicit KVDeviceConnection(QObject *parent = nullptr);
    ~KVDeviceConnection() override; ///< shutdown()

    // Set before start().
    void setMode(Mode eMode) { m_eMode = eMode; }
    /// Runs the firmware and application checks of the stored schedule on the first
    /// connection (off by default).
    void setUpdateCheckEnabled(bool bEnabled) { m_bUpdateCheck = bEnabled; }
    /// When set, a GUI answers: an offer stays open until settleUpdateOffer(), and a unit
    /// that needs firmware waits in FirmwareUpdateRequired. When clear (the default) an
    /// offer is reported and settled at once, and a unit that needs firmware ends in
    /// failed().
    void setPromptsUser(bool bPrompts) { m_bPromptsUser = bPrompts; }

    Mode mode() const { return m_eMode; }
    Step step() const { return m_eStep; }
    bool isStarted() const { return m_pThread != nullptr; }
    /// Whether the serial thread has the unit's port open (any thread).
    static bool isDeviceConnected();

    KVSerialCommunicationThread *serialThread() const { return m_pThread; }
    KVDeviceHandshake *handshake() const { return m_pHandshake; }
    KVPresetSynchroniser *synchroniser() const { return m_pSynchroniser; } ///< null outside Library mode

    /// Creates and starts the serial thread; discovery then finds the unit.
    void start();

    /// Orderly end: waits (bounded) for the session's requests in flight (a store),
    /// unsubscribes and waits for the unit to take it, lets the link write the
    /// acknowledgements it owes and joins the serial thread. Runs this thread's events while it waits; at most about
    /// 2 x iTimeoutMs in all. False when something did not finish in time (the threads
    /// are joined all the same).
    bool shutdown(int iTimeoutMs = kDefaultShutdownTimeoutMs);

    /// Runs this thread's events (user input excluded) until predicate() holds or
    /// iTimeoutMs has passed; false on the time-out. For callers that must wait for the
    /// unit without an event loop of their own (kv740ctl, shutdown()).
    static bool runEventsUntil(const std::function<bool()> &predicate, int iTimeoutMs);

public slots:
    /// The user has answered an update offer (accepted and done, or declined): the
    /// hand-shake goes on with the next check or the subscription.
    void settleUpdateOffer();

signals:
    void deviceDetected();
    void deviceRemoved();
    /// The unit's port exists but cannot be opened (KVPortAccess): once per cause; NoProblem
    /// with empty texts when that port has gone.
    void portUnavailable(int iCause, QString strShort, QString strDetail);
    void statusChanged(QString strStatus);                   ///< "Connected", "Disconnected"
    void stepChanged(KVDeviceConnection::Step eStep);
    void stateReceived(bool bFirmwareUpdateRequired);
    void firmwareUpdateRequired(QString strMessage);          ///< the tool bar's warning text
    void updateOffered(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl);
    void subscribed();
    void syncIdReceived(QString strSyncId);
    void cacheReused();                                       ///< cached factory presets kept
    void cacheRebuilt();                                      ///< factory presets read again
    void syncIdWritten(QString strSyncId);
    void userPresetNamesLoaded();
    void ready();
    void failed(QString strReason);
    /// A firmware flash finished; the version the unit runs now (empty if it did not tell).
    void firmwareUpdated(QString strVersion);

private:
    void onDeviceDetected();
    void onDeviceRemoved();
    void onHandshakeStateChanged(int iState);
    void onSubscribed();
    void onOffer(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl);
    void fail(const QString &strReason);
    void finishReady();
    void setStep(Step eStep);
    bool unsubscribeAndWait(int iTimeoutMs);
    static void onUnsubscribed(std::unique_ptr<Json::Value> reply, void *pContext);

    KVCommunicationManager *m_pManager;
    KVSerialCommunicationThread *m_pThread = nullptr;
    KVDeviceHandshake *m_pHandshake = nullptr;
    KVStartupUpdateCheck *m_pUpdateCheck = nullptr;
    KVPresetSynchroniser *m_pSynchroniser = nullptr;
    Mode m_eMode = Library;
    Step m_eStep = Disconnected;
    bool m_bUpdateCheck = false;
    bool m_bPromptsUser = false;
    bool m_bSubscribed = false; ///< since the last detection; shutdown() then unsubscribes
    std::atomic<bool> m_bUnsubscribeAnswered{false}; ///< set on the serial thread
};

#endif // KVDEVICECONNECTION_H
