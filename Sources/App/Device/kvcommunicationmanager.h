#ifndef KVCOMMUNICATIONMANAGER_H
#define KVCOMMUNICATIONMANAGER_H

#include "stampedaldata.h"
#include "messagechannel.h"
#include "kvdevicedata.h"
#include "kveditstep.h"
#include "stpresetdata.h"

#include <json/json.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

// The one object through which the editor talks to the unit: the model of the loaded
// preset, the outbox every request of an operation leaves through, the reply handlers,
// the notification dispatch, every editing operation and the bulk transfers.
//
// The outbox keeps requests in the order the operations were made. Consecutive values
// of one path collapse into one "sp" carrying the last value, but a value never moves
// across any other request (a delete, insert, move, model change, link or store), so an
// edit always reaches the pedal that was in the slot when it was made. Values leave on
// the 500 ms tick; other requests as soon as the one in flight is answered. One request
// is in flight at a time, and only its answer (or its time-out) re-opens the outbox.
//
// Two threads enter it: the GUI (or CLI main) thread runs the outbox tick and every
// operation; the serial thread runs the reply handlers and the dispatch. Signals are
// emitted after the session mutex is released; receivers on the GUI thread get them
// as queued calls. No signal carries live data: records go by value (stPresetData) or
// as shared pointers to const copies (KVDeviceDataPtr, KVComponentPtr), so any number
// of receivers, or none, may keep or drop them.
//
// The signal currentFirmwareVersion(QString) shares its name with the static
// currentFirmwareVersion(); connect it with qOverload<QString>(...).
class KVCommunicationManager : public QObject
{
    Q_OBJECT
public:
    /// How a request leaves: MessageChannel::sendRequest by default. Tests replace it to
    /// see what would be sent and to answer by hand.
    using RequestSender = std::function<void(Json::Value &message, void *context, RequestCallback callback,
                                             float timeoutSeconds)>;
    /// Whether a unit is connected: KVSerialCommunicationThread::isDeviceConnected by default.
    using ConnectionProbe = std::function<bool()>;

    static constexpr int kUserBankSize = 99;
    static constexpr float kQueuedTimeout = 15.0f;
    static constexpr float kNameTimeout = 2.0f;
    static constexpr float kBulkTimeout = 5.0f;
    /// Sends of one request of a bulk transfer before a time-out ends the transfer.
    static constexpr int kTransferAttempts = 3;

    /// The process-wide session; the first call creates it, installs its event handler
    /// on the message channel and starts the 500 ms outbox tick.
    static KVCommunicationManager *instance(QObject *parent = nullptr);

    /// A session not attached to the message channel's events (tests, tools). Its
    /// outbox tick runs too; see setSchedulerInterval.
    explicit KVCommunicationManager(QObject *parent = nullptr);
    ~KVCommunicationManager() override;

    void setRequestSender(RequestSender sender);
    void setConnectionProbe(ConnectionProbe probe);

    /// The answer to request(): the unit's reply, or null when it timed out or the
    /// session was reset. Called on the serial thread, without the session's locks.
    using ReplyHandler = std::function<void(std::unique_ptr<Json::Value> reply)>;
    /// A request of a caller outside the session (kv740ctl's reads and checks), in line
    /// behind everything the session queued before it; what a refusal means is the
    /// caller's to tell. Nothing is sent without a unit: fnReply hears null at once.
    void request(const Json::Value &message, float fTimeoutSeconds, ReplyHandler fnReply);
    /// Scheduler period in ms; 0 or less stops the timer (tests then call onTimerCallback).
    void setSchedulerInterval(int iMilliseconds);
    /// Installs this session as the message channel's event handler.
    void attachToChannel();

    // Process-wide flags.
    static bool firmwareUpdateRequired();
    static void setFirmwareUpdateRequired(bool bRequired);
    static bool firstConnection();
    static void setFirstConnection(bool bFirst);
    static bool ignoreSubscribeNotice();
    static void setIgnoreSubscribeNotice(bool bIgnore);
    /// The unit's firmware version as "01.02.03.04"; "" until the unit has told it.
    static QString currentFirmwareVersion();
    static void setCurrentFirmwareVersion(const QString &strVersion);
    static QString formatFirmwareVersion(qint64 iVersion);

    /// Forgets queued requests and pending transfers and empties the model; run when a
    /// unit is detected, after the message channel has been reset (whose pending
    /// callbacks will never run).
    void resetSession();

    // Hand-shake and system requests.
    void requestState();
    void requestVersion();
    void refreshVersion();
    void subscribe();
    void unsubscribe();
    void requestLastPreset();
    void requestSyncId();
    void setSyncId();
    void requestPresetDirty();
    void requestSystem();

    // Model queries.
    QString currentPresetName() const;
    QString presetNumber() const;
    bool isUserPreset() const;
    bool isPresetDirty() const;
    /// True when no bulk transfer (names, backup, restore) holds the connection.
    bool isBulkIdle() const;
    /// True while the user preset names are being read.
    bool isLoadingNames() const;
    /// True while the outbox holds a request or one of its requests awaits its reply.
    bool hasPendingRequests() const;
    /// A deep copy of the model, safe to keep and read on any thread.
    KVDeviceData deviceDataSnapshot() const;
    QString slotPathOfType(int iType) const;
    QString wahSlotPath() const;
    QList<stAmpPedalData> componentList() const;
    QList<stParamData> linkableParameters(int iType) const;
    void relinkController(const QString &strControllerName);
    void unlinkControllersOf(int iSlot);
    void setTreadle(const QString &strLink, int iMin, int iMax);
    void setLfo(const QString &strLink, int iMin, int iMax, int iSpeed, int iWaveform);
    /// Clears the dirty mark (the library's mark-clean call).
    void markPresetClean();

    // Editing operations.
    void selectPreset(int iIndex, bool bIsUser);
    void setTreadleMin(int iValue);
    void setTreadleMax(int iValue);
    void setLfoMin(int iValue);
    void setLfoMax(int iValue);
    void setLfoSpeed(int iValue);
    void setLfoWaveform(int iValue);
    void setAltTreadleMin(int iValue);
    void setAltTreadleMax(int iValue);
    void setWahLevel(int iValue);
    void setWahPedal(int iValue);
    void setPresetLevel(int iLevel);
    void renamePreset(const QString &strName);
    void setUsbPlayback(int iLevel);
    void setUsbRecord(int iLevel);
    void linkTreadle(const QString &strLink);
    void linkLfo(const QString &strLink);
    void unlinkController(const QString &strControllerName);
    void assignFootswitch(const QString &strLetter, int iSlot);
    bool moveComponent(int iFrom, int iTo);
    bool deleteComponent(int iSlot);
    bool addComponent(const QString &strModel, int iPosition);
    bool changeComponentModel(int iSlot, const QString &strModel);
    void storeAsNew(int iSlot, const QString &strName);
    /// Writes the loaded preset into user slot iSlot (its own slot when iSlot < 0).
    bool storeModelToBank(int iSlot = -1);
    /// Loads a stored preset object into the unit's edit buffer; iPresetIndex is the
    /// library row it came from.
    bool sendPresetToDevice(const Json::Value &preset, int iPresetIndex = -1);
    /// The same from preset text; false (nothing sent) when the text is not a preset.
    bool sendPresetTextToDevice(const QString &strPresetText, int iPresetIndex = -1);
    bool loadPresetFromText(const QString &strText, int iIndex, bool bIsUser);
    /// Reads user slot iSlot as the unit stores it (not the edit buffer); ends in one
    /// userPresetRead. False, and nothing sent, without a unit or for a slot out of range.
    bool readUserPreset(int iSlot);
    /// Writes a preset object into user slot iSlot, leaving the edit buffer alone; ends in
    /// one userPresetWritten. False, and nothing sent, without a unit or for a preset that
    /// does not pass the validator.
    bool writeUserPreset(int iSlot, const Json::Value &preset);

    // Undo and redo. Every editing operation above that reaches the unit emits
    // editRecorded with its step (GUI thread, directly); operations run by
    // applyEditStep record nothing.
    /// Undoes or redoes a step through the operations, then shows the model in every view
    /// (refreshUI, presetLevelChanged). False, and nothing sent, without a unit.
    bool applyEditStep(const KVEditStep &step, bool bUndo);
    /// A pedal put back with its values (addComponent takes the catalogue's defaults).
    bool insertComponent(const stAmpPedalData &component, int iPosition);
    /// The slot's component replaced whole, values included.
    bool replaceComponent(int iSlot, const stAmpPedalData &component);
    /// Controllers written back as they were: {"treadle": {"LNK": ..., "MIN": ...}, ...}.
    void restoreControllers(const Json::Value &controllers);

    /// Why the last transfer, store or preset load failed, in words for the user.
    QString lastError() const;

    // Offline editing: a preset from a file or the cache, edited without the unit. The same
    // model and operations serve it; offline, an operation changes the model and records
    // its step but sends nothing, even with a unit connected, and nothing the unit says
    // changes the model.
    /// Opens a preset without the unit, checked as an import is; the views get the same
    /// signals as for a loaded preset and the undo history resets. strSource is what the
    /// title shows ("Clean.kv740p", "cached user preset 12"). False, and lastError() says
    /// why, for a preset that is not valid.
    bool openOffline(const Json::Value &preset, const QString &strSource);
    bool isOffline() const;
    QString offlineSource() const;
    /// Loads the offline preset into the unit's edit buffer as an import does. Offline ends
    /// when the unit takes it; on a refusal the session stays offline with the model as it
    /// was and changeRefused says why. False, nothing sent, without a unit or for a preset
    /// the rules refuse (lastError() says why).
    bool sendOfflineToUnit();
    /// Ends offline editing: the model empties, or with a unit connected the unit's preset
    /// is read.
    void leaveOffline();

    // Bulk transfers.
    void loadUserPresetNames(int iIndex);
    /// Path the backup appends to; set before backupNext(0).
    void setBackupFilePath(const QString &strPath);
    void resetBackupIndex();
    void backupNext(int iIndex);
    /// Reads, splits and checks the whole backup first; false (nothing sent,
    /// backUpOrRestoreFailed(false) emitted) for a file that is not a complete backup.
    bool restore(const QString &strPath);
    /// Stops the running name load, backup or restore at the next preset boundary: the
    /// request on its way is answered (or times out) first, nothing further is sent. Any
    /// thread. The transfer then ends once, with lastTransferCancelled() set and
    /// lastError() saying how far it got: a backup or restore through
    /// backUpOrRestoreFailed, the name load through loadingPresetsCancelled (followed by
    /// updateUserPresetTreeAfterSync, so that a synchronisation goes on with the names
    /// read). False when no transfer runs.
    bool cancelTransfer();
    /// Whether the last name load, backup or restore ended because it was cancelled.
    bool lastTransferCancelled() const;

    /// Handles one notification as if the channel had queued it (serial thread in use).
    void dispatchNotification(const Json::Value &notification);

    /// The loaded preset as a preset object.
    Json::Value buildPresetObject() const;
    static Json::Value buildPresetObject(const KVDeviceData &data);
    /// A stored preset object as the unit takes it: "CABINET" -1 left out of every "fx".
    static Json::Value presetObjectForDevice(const Json::Value &preset);
    /// A parameter of a slot ("preset/fxc/N/fx/NAME") set and queued for the unit; false,
    /// with lastError(), when the rules refuse it (a cabinet for an acoustic amplifier).
    bool setParameter(const QString &strPath, int iValue);

public slots:
    void onTimerCallback();
    /// The views' setParameter.
    void onSliderValueChanged(int value, QString path);
    void onSavePresetClicked();

signals:
    // Hand-shake and system (connection lifecycle).
    void currentStateInfo();
    void resendStateRequest();
    /// The state request was answered with a refusal or without a state.
    void stateRequestRefused(QString strReason);
    void currentFirmwareVersion(QString strVersion);
    /// The version request ended without a version (time-out or refusal).
    void firmwareVersionUnavailable(QString strReason);
    void subscribedToDevice();
    void showMessageBox(QString strMessage);
    void syncDataReceived(QString strSyncId);
    void updateSyncIdInFile(QString strSyncId);
    void userPresetSelected(bool bIsUserPreset);
    void UpdateUsbInfo(int iPlayback, int iRecord);
    void UpdateUsbRecord(int iValue);
    void UpdateUsbPlayBack(int iValue);
    void subscribeAndSyncPresets();

    // The loaded preset.
    void refreshUI(QString strPresetName, int iPresetLevel, bool bIsUserPreset);
    void refreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel);
    void refreshUI(KVComponentPtr pAmp);
    void updateCurrentPreset(int iType, int iPresetNumber, QString strPresetName, bool bFromLibrary);
    void updatePresetNameInPresetTree(QString strPresetName, int iPresetNumber);
    void hideProgressDialog(bool bSuccess);
    void updateExpressionParams();
    void updateAmpPosition();
    void presetDirty(bool bDirty, QString strPresetName);
    void presetLevelChanged(int iLevel);
    void dismissPresetEditedDialog();
    void updatePedalModel(KVComponentPtr pPedal);
    void updateAmpModel(KVComponentPtr pAmp, bool bIsAmp);
    void updateCabinetModel(KVComponentPtr pCabinet);
    void ampKnobValueChanged(int iValue, QString strParameter);
    void pedalKnobValueChanged(int iValue, QString strParameter, QString strSlotPath);
    void WahLevelValueChanged(int iValue);
    void wahPedalValueChanged(int iValue);
    void wahPedalAdded();
    void wahPedalDeleted();

    // Controllers.
    void treadleLinkChangedOnDevice(QString strLink, int iEffectType);
    void treadleMinChangedOnDevice(QString strLink, int iValue);
    void treadleMaxChangedOnDevice(QString strLink, int iValue);
    void altTreadleLinkChangedOnDevice(QString strLink);
    void altTreadleMinChangedOnDevice(QString strLink, int iValue);
    void altTreadleMaxChangedOnDevice(QString strLink, int iValue);
    void updateAltTreadleMinMax(QString strLink, int iMin, int iMax);
    void lfoLinkChangedOnDevice(QString strLink, int iEffectType);
    void lfoMinChangedOnDevice(QString strLink, int iValue);
    void lfoMaxChangedOnDevice(QString strLink, int iValue);
    void lfoSpeedChangedOnDevice(QString strLink, int iValue);
    void lfoWaveformChangedOnDevice(QString strLink, int iValue);
    void footSwitchAssignmentChanged(int iSlot, int iSwitchBit);
    void updateTreadleInfo(QString strLink, int iMin, int iMax);
    void lfoChanged(QString strLink, int iMin, int iMax, int iSpeed, int iWaveform);

    // Library and bulk transfers.
    void updateDbAfterSaveNew(stPresetData preset, bool bFromBank);
    void updateDbAfterRestorePreset(stPresetData preset);
    /// The end of readUserPreset: the slot's preset as styled text when bOk.
    void userPresetRead(int iSlot, bool bOk, QString strPresetText);
    /// The end of writeUserPreset, with the name the slot now holds when bOk.
    void userPresetWritten(int iSlot, bool bOk, QString strName);
    /// Ends every store call (onSavePresetClicked, storeAsNew, storeModelToBank) exactly
    /// once: the unit took it, or why not (refused, timed out, unit gone, nothing to send).
    void storeFinished(bool bSuccess, QString strReason);
    /// The unit answered "nack" to a request that is not a read ("sp", "mc", "shc", "ssc",
    /// "dc", ...): strPath is the request's path (element 2),
    /// strAnswer the unit's whole answer as compact JSON. changeRefused follows.
    void requestRefused(QString strPath, QString strAnswer);
    /// A change the unit refused or did not answer in time, in one line for the user
    /// ("The unit refused the change: Add Clean Boost."). The session then reads the preset
    /// again, so the views show what the unit holds, and resets the undo history.
    void changeRefused(QString strReason);

    // Undo history.
    /// An edit made through an operation; changes from the unit are never steps.
    void editRecorded(KVEditStepPtr pStep);
    /// The steps recorded so far no longer apply: another preset was loaded, a store
    /// completed or a unit was (re)detected.
    void editHistoryReset();
    /// The unit refused or did not answer an edit: the steps from serial iFirstStep on
    /// (KVEditStep::iSerial) no longer apply; the ones before still do.
    void editStepsRefused(int iFirstStep);
    void updatePresetsUI(QVariant value, int iFirst, int iSecond);
    void insertRowInDbForPreset(QString strPresetName, int iIndex);
    void updatePresetName(QString strPresetName, int iIndex);
    void updateUserPresetTreeAfterSync();
    void updateBackUpProgressDialog(QString strText, int iPercent, bool bIsBackUp);
    void updateRestoreProgressDialog(QString strText, int iPercent, bool bIsBackUp);
    void backUpComplete();
    void showProgressDialogForPresetName();
    void updateProgressDialogForPresetName(int iPercent);
    void backUpOrRestoreFailed(bool bIsBackUp);
    void loadingPresetsFailed();
    /// The name load was cancelled; the text says how many names were read.
    void loadingPresetsCancelled(QString strOutcome);

    /// Offline editing began (with where the preset lives) or ended.
    void offlineChanged(bool bOffline, QString strSource);

    // Firmware flashing progress.
    void dataSent(qint64 iTotal, qint64 iSent);
    void operationFinished(int iOperation, bool bSuccess);

private:
    /// One request waiting in the outbox. A value ("sp" of a path) may be replaced by a
    /// later value of the same path while only values follow it; a keyed request (preset
    /// selection) is replaced likewise; a read ("rc preset") moves to the end instead,
    /// since reading later is never wrong. Entries with a key leave on the tick, so that
    /// a burst collapses; the others as soon as the outbox is free.
    struct OutboxEntry
    {
        enum Kind { Change, Value, Read };
        Kind kind = Change;
        QString strKey;  ///< what later entries of the same kind replace; "" never replaced
        Json::Value message;
        RequestCallback callback = nullptr; ///< the owner's reply handler
        QString strWhat; ///< the change in the user's words, for a refusal ("Add Clean Boost")
        /// Steps recorded before the operation that queued it (-1: not an edit's): a refusal
        /// drops the steps from there on, the ones it undid.
        int iStepsBefore = -1;
        float fTimeout = kQueuedTimeout;
        /// A step of the hand-shake or of a bulk transfer: its owner's reply handler alone
        /// tells what a refusal or a time-out means, and it may leave while a transfer
        /// holds the outbox.
        bool bStep = false;
        ReplyHandler fnReply = nullptr; ///< a caller's own handler, in place of callback (request())
    };
    using Actions = std::vector<std::function<void()>>;

    // Request plumbing. run() is called with the session mutex released.
    bool isConnected() const;
    /// The model takes edits: a unit is connected or a preset is open offline.
    bool canEdit() const;
    /// Edits reach the unit: connected and not offline.
    bool sendsEdits() const;
    static void run(Actions &actions);
    static OutboxEntry stepEntry(const Json::Value &message, RequestCallback callback, float timeoutSeconds);
    /// A hand-shake or system request, in line behind everything queued. Mutex released.
    void enqueueStep(const Json::Value &message, RequestCallback callback, float timeoutSeconds);
    /// The next request of the running transfer, ahead of everything queued; actions send it.
    void enqueueTransferStepLocked(Actions &actions, const Json::Value &message, RequestCallback callback,
                                   float timeoutSeconds);
    // The outbox, mutex held: a change in line behind everything queued, a value of a path,
    // a keyed request, a read of the preset, and the next step of the request in flight.
    void enqueueCallback(const Json::Value &message, RequestCallback callback, const QString &strWhat = QString());
    void enqueueValueLocked(const QString &strPath, const Json::Value &message, const QString &strWhat = QString());
    void enqueueProperty(const QString &strKey, const Json::Value &message);
    void enqueueReadLocked(const Json::Value &message);
    void enqueueNextLocked(const Json::Value &message, RequestCallback callback);
    void enqueueLocked(OutboxEntry entry);
    bool hasQueuedValueLocked(const QString &strPath) const;
    /// Sends the outbox's first request when none is in flight and no transfer holds the
    /// link (then only the transfer's own step); a value only on the tick (bTick). The
    /// one place where the session's requests leave. Mutex released.
    void pumpOutbox(bool bTick);
    /// Without a unit: the queued steps' owners hear null at once. Mutex released.
    void answerStepsUnsent();
    /// The reply handler of every outbox request: re-opens the outbox, hands the reply to
    /// the request's own handler and sends what comes next.
    static void onOutboxReply(std::unique_ptr<Json::Value> reply, void *context);
    /// The unit refused entry, or did not answer it: the edits queued behind a refused
    /// change of the chain go, the preset is read again, the history is reset and the
    /// refusal is told. Mutex held.
    void refusedLocked(const OutboxEntry &entry, const Json::Value *pReply, Actions &actions);

    // Model work, all with the session mutex held; signals go into actions.
    void markDirtyLocked(Actions &actions);
    void markDirty();
    void markCleanLocked(Actions &actions);
    void applyPresetLocked(const Json::Value &preset, bool bFromLibrary, Actions &actions);
    void readControllersLocked(const Json::Value &ctrls);
    QSharedPointer<stAmpPedalData> buildComponentLocked(int iSlot, const Json::Value &slotObject) const;
    void renumberComponentsLocked(Actions &actions);
    void relinkControllerLocked(const QString &strControllerName);
    void setParameterLocked(const QString &strPath, int iValue);
    void emitTreadleLocked(Actions &actions, bool bLinkToo);
    void emitLfoLocked(Actions &actions, bool bLinkToo);
    int typeAtSlotLocked(int iSlot) const;
    QString slotPathOfTypeLocked(int iType) const;
    void unlinkControllersOfLocked(int iSlot);
    void queueParameter(const QString &strPath, int iValue, const QString &strWhat);
    void queueControllerValue(const QString &strController, const QString &strProperty, int iValue);
    /// Emits editRecorded unless a step is being applied or no unit is connected.
    void recordEdit(KVEditStep step);
    /// Offline, a new link keeps the controller's range, as the unit does.
    void linkOffline(const QString &strController, const QString &strLink);
    /// The step of a change of a controller's link (strLink "" unlinks; iSlot for a
    /// footswitch), taken before the change; no text when the link stays as it is.
    KVEditStep linkStep(const QString &strController, const QString &strLink, int iSlot = -1) const;
    /// A link of the expression pedal or the LFO: queued, or offline made in the model.
    void linkController(const QString &strController, const QString &strLink, RequestCallback callback);
    /// Inserts the component (with its values) into the chain and queues it for the unit;
    /// its position, -1 when nothing was done.
    int placeComponent(const stAmpPedalData &component, int iPosition);
    /// Puts component into slot iSlot and queues object for the unit's slot.
    bool setComponent(int iSlot, const stAmpPedalData &component, const Json::Value &object);
    /// The controllers linked to iSlot as a controllers object; mutex held.
    Json::Value controllersOfSlotLocked(int iSlot) const;
    Json::Value componentObject(const stAmpPedalData &component) const;

    // Dispatch (serial thread).
    void onChannelEvent(int iEvent);
    void dispatchProperty(const Json::Value &notification, Actions &actions);
    void onTreadleChangeLocked(const QString &strProperty, const QVariant &value, Actions &actions);
    void onLfoChangeLocked(const QString &strProperty, const QVariant &value, Actions &actions);
    void onAltTreadleChangeLocked(const QString &strProperty, const QVariant &value, Actions &actions);
    void onFootswitchChangeLocked(int iSwitchBit, const QVariant &value, Actions &actions);
    void restoreStepLocked(Actions &actions);
    bool retryLocked();
    void failLocked(const QString &strReason);
    void endBackupLocked(Actions &actions, const QString &strReason, bool bCancelled = false);
    void endRestoreLocked(Actions &actions, const QString &strReason, bool bCancelled);
    void finishNamesLocked(Actions &actions);
    void beginTransferLocked(int iTransfer);
    void endTransferLocked(bool bCancelled);
    void writeBackupFile();
    void finishStoreLocked(Actions &actions, bool bSuccess, const QString &strReason);
    /// The library's record of a preset about to be stored.
    static stPresetData presetRecord(const KVDeviceData &data, const Json::Value &preset);

    // Left to the firmware flasher's progress reporting: called on the serial thread for
    // every frame written to the port.
    void onFrameSent();

    // Reply handlers; context is the manager. Those of outbox requests are called by
    // onOutboxReply, which alone re-opens the outbox.
    static KVCommunicationManager *sessionOf(void *context);
    static void onStateReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onVersionReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onRefreshVersionReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onSubscribeReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onGenericReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onSyncIdReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onDirtyReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onSystemReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onTreadleLinkReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onLfoLinkReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onControllerReadReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onQuickStoreReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onStoreNewNameReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onStoreNewMoveReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onStoreToBankReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onUserPresetReadReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onUserPresetWrittenReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onSendPresetReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onRestoreControllersReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onPresetNameReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onBackupReply(std::unique_ptr<Json::Value> reply, void *context);
    static void onRestoreReply(std::unique_ptr<Json::Value> reply, void *context);
    void handleGenericReply(const Json::Value *pReply);
    void handleStoreReply(const Json::Value *pReply, bool bFromBank);
    void handleLinkReply(const Json::Value *pReply, const QString &strController);

    /// The session mutex: guards the model (m_pDeviceData, m_pCurrentAmp), the store records,
    /// the restore record and records, the outbox and its request in flight, the flags, the counters, the
    /// preset number, the store-new target, the pending sync id, the backup path and the
    /// preset kept for the unit. Taken after the channel mutex, never before it; never
    /// held while emitting or while pumpOutbox() sends.
    mutable QMutex m_mutex;

    std::unique_ptr<KVDeviceData> m_pDeviceData;
    stPresetData m_storeNewRecord;    ///< what storeAsNew hands the library on success
    stPresetData m_storeToBankRecord; ///< what storeModelToBank hands the library on success
    QList<int> m_bankReads;                       ///< slots of readUserPreset requests in flight, in order
    QList<QPair<int, QString>> m_bankWrites;      ///< slot and name of writeUserPreset requests in flight
    QSharedPointer<stAmpPedalData> m_pCurrentAmp;
    stPresetData m_restoreData;
    QList<Json::Value> m_restoreRecords;

    std::deque<OutboxEntry> m_outbox;
    OutboxEntry m_inFlight;       ///< the outbox request awaiting its answer
    bool m_bOutboxBusy = false;   ///< m_inFlight was sent and is not answered yet
    Json::Value m_answeredMessage; ///< serial thread: the outbox request whose answer is handled

    /// Cleared while a bulk transfer (names, backup, restore) holds the link: the outbox
    /// waits. Only the transfer sets it again, at its end.
    bool m_bReadyToSend = true;
    bool m_bReloadRequested = false;
    bool m_bIsUserPreset = false;
    bool m_bBulkIdle = true;
    bool m_bStoreNotePending = false;
    int m_iNameIndex = 0;
    int m_iBulkIndex = 0;
    QString m_strPresetNumber;
    QString m_strStoreNewSlot;
    QString m_strStoreNewName;
    QString m_strPendingSyncId;
    QString m_strBackupFilePath;
    QStringList m_backupTexts;  ///< records read so far, written once the bank is in
    int m_iAttempt = 1;         ///< sends of the bulk request in flight
    enum Transfer { NoTransfer, NameTransfer, BackupTransfer, RestoreTransfer };
    int m_iTransfer = NoTransfer;     ///< the running bulk transfer, a Transfer
    bool m_bCancelRequested = false;  ///< cancelTransfer() was called for it
    bool m_bLastCancelled = false;    ///< the last transfer ended cancelled
    QString m_strLastError;
    Json::Value m_lastSentPreset; ///< the preset object last sent with "ssc"

    RequestSender m_sender;
    ConnectionProbe m_probe;
    QTimer *m_pTimer = nullptr;
    bool m_bAttached = false;
    int m_iApplyingStep = 0; ///< GUI thread only: > 0 while applyEditStep runs operations
    std::atomic<int> m_iStepsRecorded{0}; ///< serial of the next recorded step
    /// A preset is edited offline; read without the mutex by canEdit/sendsEdits.
    std::atomic<bool> m_bOffline{false};
    QString m_strOfflineSource; ///< where the offline preset lives, for the title
};

#endif // KVCOMMUNICATIONMANAGER_H
