#ifndef VAVUPDATER_H
#define VAVUPDATER_H

#include "messagechannel.h"

#include <json/json.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

// Writes a firmware image into the unit over the message channel: checks for and
// enters update mode, sends each section in blocks of at most 4096 bytes ("wf"),
// completes the image and polls until the unit has left update mode. Every step is
// a request whose reply, or time-out, drives the next one.
//
// Threads: startUpdate runs on the caller's thread, replies and time-outs arrive on
// the serial thread, the pauses run on the updater's own thread. All fields below
// the state are guarded by MessageChannel::channelMutex(): reply callbacks already
// hold it, and the other entry points take it before anything else, so the lock
// order of the link is kept.
class VAVUpdater : public QObject
{
    Q_OBJECT
public:
    enum State {
        State_Init = 0,
        State_Check_Update_Mode = 1,
        State_Enter_Update_Mode = 2,
        State_Wait_After_Entering_Update_Mode = 3,
        State_Check_After_Entering_Update_Mode = 4,
        State_Send_Block = 5,
        State_Complete = 6,
        State_Wait_After_Complete = 7,
        State_Wait_Done = 8,
        State_Done = 9
    };

    static constexpr int BlockSize = 4096;
    static constexpr float RequestTimeout = 5.0f;
    static constexpr float BlockTimeout = 10.0f;
    static constexpr int PauseMs = 750;
    /// State queries before the blocks (states 1 and 4, each refusal, time-out or
    /// unit still not in update mode) before the update gives up.
    static constexpr int MaxSetupQueries = 10;
    /// Time from the completion request until the unit must have left update mode,
    /// including a restart of its USB device.
    static constexpr int FinishTimeoutMs = 120000;

    using TraceSink = std::function<void(const QString &)>;
    // Sends one request whose reply must reach replyCallback(reply, this). The
    // default sends through MessageChannel; tests install a recorder.
    using RequestSender = std::function<void(Json::Value &message, float timeoutSeconds)>;

    static VAVUpdater *instance();
    /// The updater if it has been created, else null; never creates it (the serial
    /// thread has no event loop to give it).
    static VAVUpdater *existingInstance() { return s_pInstance.load(); }

    // Checks the whole image, copies it and starts with the state query. A malformed
    // image is refused before anything is sent; the reason goes to imageRejected().
    bool startUpdate(const char *pData, int iSize);

    float progress() const;
    int state() const { return m_iState.load(); }
    static QString stateName(int iState);

    void setTraceSink(TraceSink sink);
    void setRequestSender(RequestSender sender);
    void setFinishTimeout(int iMilliseconds); ///< FinishTimeoutMs unless a test sets another

    void onReply(const Json::Value *pMessage);
    static void replyCallback(std::unique_ptr<Json::Value> reply, void *pContext);

    // Progress reporting of the session (FrameSent): switched off once an update has
    // failed, and the finished report is handed out once per update.
    static bool updateFailed() { return s_bUpdateFailed.load(); }
    static void setUpdateFailed(bool bFailed) { s_bUpdateFailed.store(bFailed); }
    bool claimFinishedReport();

    // The session's FrameSent rule: the updater's progress as a whole percentage
    // (printed with three significant digits, then truncated), or -1 while no
    // progress is to be shown (states 6 and 9).
    int framePercentage() const;

signals:
    void setTimer(int iMilliseconds, int iNextState);
    void firmwareUpdateComplete();
    void updaterTimeout();
    // Not in the original set: the image was refused before anything was sent, or the
    // update gave up (block retries ran out, the unit was unplugged before the image
    // was complete, it never entered or never left update mode), so a waiting dialog
    // or tool always hears of the end of a failed update, exactly once. updateAborted
    // is emitted with the channel mutex held (from reply callbacks): receivers must
    // not use a blocking queued connection.
    void imageRejected(QString strReason);
    void updateAborted(QString strReason);

public slots:
    void onSetTimer(int iMilliseconds, int iNextState);
    void onTimerDone();

private:
    explicit VAVUpdater(QObject *parent = nullptr);

    void trace(const QString &strLine);
    void send(Json::Value &message, float fTimeout,
              MessageChannel::Encoding encoding = MessageChannel::Encoding::Literal);
    bool deviceConnected() const;
    void sendIsUpdater();
    void sendSwitchUpdater();
    bool sendNextBlock();
    void sendComplete();
    void sendIsDone();
    void retry();
    void giveUp(const QString &strReason, const QString &strTraceLine = QString());
    void onUnitGone();
    bool finishTimedOut();
    static bool isStateReply(const Json::Value &message);
    static int updateModeFlag(const Json::Value &message);
    static bool isAck(const Json::Value &message);

    std::atomic<int> m_iState{State_Done};
    std::atomic<bool> m_bTimerActive{false};
    QByteArray m_image;
    int m_iImageSize = 0;
    int m_iPosition = 0;
    quint32 m_uSectionAddress = 0;
    int m_iSectionStart = 0;
    quint32 m_uSectionLength = 0;
    int m_iSectionOffset = 0;
    int m_iRetryCount = 0;         ///< attempts at the current section after its first
    quint32 m_uBlockAddress = 0;   ///< address of the last block sent, for the failure's reason
    int m_iSetupQueries = 0;       ///< state queries sent before the first block
    qint64 m_iFinishDeadline = 0;  ///< on MessageChannel::clockMs(); set by sendComplete
    int m_iFinishTimeoutMs = FinishTimeoutMs;
    bool m_bGaveUp = false; ///< the update failed: later replies must not resume sending
    quint32 m_uImageHeader = 0;
    TraceSink m_traceSink;
    RequestSender m_requestSender;
    QTimer *m_pTimer = nullptr;
    std::atomic<bool> m_bFinishedReported{false};

    static std::atomic<bool> s_bUpdateFailed;
    static std::atomic<VAVUpdater *> s_pInstance;
};

#endif // VAVUPDATER_H
