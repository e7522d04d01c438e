#include "kvcommunicationmanager_p.h"

#include "kvserialcommunicationthread.h"
#include "kvtrace.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace KVSession;

namespace {

std::atomic<bool> g_bFirmwareUpdateRequired{false};
std::atomic<bool> g_bFirstConnection{false};
std::atomic<bool> g_bIgnoreSubscribeNotice{true};

QMutex g_versionMutex; ///< guards g_strFirmwareVersion
QString g_strFirmwareVersion;

QMutex g_instanceMutex; ///< guards the creation of the process-wide session
KVCommunicationManager *g_pInstance = nullptr;

} // namespace

// ---------------------------------------------------------------------------------------
// Creation and plumbing

KVCommunicationManager *KVCommunicationManager::instance(QObject *parent)
{
    QMutexLocker locker(&g_instanceMutex);
    if (!g_pInstance) {
        g_pInstance = new KVCommunicationManager(parent);
        g_pInstance->attachToChannel();
    }
    return g_pInstance;
}

KVCommunicationManager::KVCommunicationManager(QObject *parent)
    : QObject(parent)
    , m_pDeviceData(std::make_unique<KVDeviceData>())
{
    // Queued connections copy these arguments across threads.
    qRegisterMetaType<KVDeviceDataPtr>("KVDeviceDataPtr");
    qRegisterMetaType<KVComponentPtr>("KVComponentPtr");
    qRegisterMetaType<stPresetData>("stPresetData");
    qRegisterMetaType<KVEditStepPtr>("KVEditStepPtr");

    m_sender = [](Json::Value &msg, void *context, RequestCallback callback, float timeoutSeconds) {
        MessageChannel::instance()->sendRequest(msg, context, callback, timeoutSeconds);
    };
    m_probe = [] { return KVSerialCommunicationThread::isDeviceConnected(); };

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &KVCommunicationManager::onTimerCallback);
    m_pTimer->start(500);
}

KVCommunicationManager::~KVCommunicationManager()
{
    if (m_bAttached)
        MessageChannel::instance()->setEventHandler(nullptr);
}

void KVCommunicationManager::attachToChannel()
{
    m_bAttached = true;
    MessageChannel::instance()->setEventHandler([this](int iEvent) { onChannelEvent(iEvent); });
}

void KVCommunicationManager::setRequestSender(RequestSender sender)
{
    m_sender = std::move(sender);
}

void KVCommunicationManager::setConnectionProbe(ConnectionProbe probe)
{
    m_probe = std::move(probe);
}

void KVCommunicationManager::setSchedulerInterval(int iMilliseconds)
{
    if (iMilliseconds <= 0) {
        m_pTimer->stop();
        return;
    }
    m_pTimer->start(iMilliseconds);
}

bool KVCommunicationManager::isConnected() const
{
    return m_probe && m_probe();
}

KVCommunicationManager *KVCommunicationManager::sessionOf(void *context)
{
    return static_cast<KVCommunicationManager *>(context);
}

void KVCommunicationManager::run(Actions &actions)
{
    for (auto &action : actions)
        action();
    actions.clear();
}

// ---------------------------------------------------------------------------------------
// The outbox

void KVCommunicationManager::enqueueCallback(const Json::Value &msg, RequestCallback callback, const QString &strWhat)
{
    enqueueLocked(OutboxEntry{OutboxEntry::Change, QString(), msg, callback, strWhat});
}

void KVCommunicationManager::enqueueValueLocked(const QString &strPath, const Json::Value &msg, const QString &strWhat)
{
    enqueueLocked(OutboxEntry{OutboxEntry::Value, strPath, msg, &KVCommunicationManager::onGenericReply, strWhat});
}

void KVCommunicationManager::enqueueProperty(const QString &strKey, const Json::Value &msg)
{
    enqueueLocked(OutboxEntry{OutboxEntry::Change, strKey, msg, &KVCommunicationManager::onGenericReply, QString()});
}

void KVCommunicationManager::enqueueReadLocked(const Json::Value &msg)
{
    enqueueLocked(OutboxEntry{OutboxEntry::Read, QStringLiteral("preset"), msg, &KVCommunicationManager::onGenericReply, QString()});
}

KVCommunicationManager::OutboxEntry KVCommunicationManager::stepEntry(const Json::Value &msg, RequestCallback callback,
                                                                      float timeoutSeconds)
{
    OutboxEntry entry{OutboxEntry::Change, QString(), msg, callback, QString()};
    entry.fTimeout = timeoutSeconds;
    entry.bStep = true;
    return entry;
}

void KVCommunicationManager::enqueueStep(const Json::Value &msg, RequestCallback callback, float timeoutSeconds)
{
    {
        QMutexLocker locker(&m_mutex);
        m_outbox.push_back(stepEntry(msg, callback, timeoutSeconds));
    }
    pumpOutbox(false);
}

void KVCommunicationManager::request(const Json::Value &msg, float fTimeoutSeconds, ReplyHandler fnReply)
{
    if (!isConnected()) {
        fnReply(nullptr);
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        OutboxEntry entry = stepEntry(msg, nullptr, fTimeoutSeconds);
        entry.fnReply = std::move(fnReply);
        m_outbox.push_back(std::move(entry));
    }
    pumpOutbox(false);
}

void KVCommunicationManager::enqueueTransferStepLocked(Actions &actions, const Json::Value &msg,
                                                       RequestCallback callback, float timeoutSeconds)
{
    m_outbox.push_front(stepEntry(msg, callback, timeoutSeconds));
    actions.push_back([this] { pumpOutbox(false); });
}

void KVCommunicationManager::enqueueNextLocked(const Json::Value &msg, RequestCallback callback)
{
    // The rest of the operation in flight: ahead of everything made after it.
    m_outbox.push_front(OutboxEntry{OutboxEntry::Change, QString(), msg, callback, QString()});
}

void KVCommunicationManager::enqueueLocked(OutboxEntry entry)
{
    // An operation of the user's, not of an undo: its steps are the ones a refusal drops.
    if (QThread::currentThread() == thread() && m_iApplyingStep == 0)
        entry.iStepsBefore = m_iStepsRecorded;
    if (entry.kind == OutboxEntry::Read) {
        // A later read sees everything an earlier one would, and the changes between.
        for (auto it = m_outbox.begin(); it != m_outbox.end(); ++it) {
            if (it->kind == OutboxEntry::Read && it->strKey == entry.strKey) {
                m_outbox.erase(it);
                break;
            }
        }
        m_outbox.push_back(std::move(entry));
        return;
    }
    if (!entry.strKey.isEmpty()) {
        // Replaced in its place only while nothing but values follows it, so a value
        // never crosses a change of the chain, a link or a store.
        for (auto it = m_outbox.rbegin(); it != m_outbox.rend(); ++it) {
            if (it->kind == entry.kind && it->strKey == entry.strKey) {
                it->message = entry.message;
                it->callback = entry.callback;
                it->strWhat = entry.strWhat;
                return;
            }
            if (it->kind != OutboxEntry::Value)
                break;
        }
    }
    m_outbox.push_back(std::move(entry));
}

bool KVCommunicationManager::hasQueuedValueLocked(const QString &strPath) const
{
    for (const OutboxEntry &entry : m_outbox) {
        if (entry.kind == OutboxEntry::Value && entry.strKey == strPath)
            return true;
    }
    return false;
}

void KVCommunicationManager::pumpOutbox(bool bTick)
{
    if (!isConnected()) {
        answerStepsUnsent();
        return;
    }
    OutboxEntry entry;
    {
        QMutexLocker locker(&m_mutex);
        if (m_bOutboxBusy)
            return;
        if (!m_bReadyToSend) {
            // A transfer holds the outbox: only its own next step leaves.
            if (m_outbox.empty() || !m_outbox.front().bStep)
                return;
            entry = std::move(m_outbox.front());
            m_outbox.pop_front();
        } else if (m_bReloadRequested) {
            // The unit recalled another preset: read it before anything else.
            m_bReloadRequested = false;
            entry = OutboxEntry{OutboxEntry::Read, QStringLiteral("preset"), message("rc", QStringLiteral("preset")),
                                &KVCommunicationManager::onGenericReply, QString()};
        } else if (m_outbox.empty() || (!m_outbox.front().strKey.isEmpty() && !bTick)) {
            // What may still collapse waits for the tick: a turning knob sends one value per tick.
            return;
        } else {
            entry = std::move(m_outbox.front());
            m_outbox.pop_front();
        }
        m_inFlight = entry;
        m_bOutboxBusy = true;
    }
    KV_LOG("send %s", compactJson(entry.message).c_str());
    // The channel numbers the request; its reply runs under the channel mutex, so holding
    // it here files the number before the answer can be handled.
    QMutexLocker channelLocker(MessageChannel::channelMutex());
    m_sender(entry.message, this, &KVCommunicationManager::onOutboxReply, entry.fTimeout);
}

void KVCommunicationManager::answerStepsUnsent()
{
    // Nothing leaves without a unit. A step's owner hears no answer, as from a request
    // sent into a port that has gone, so a transfer ends (after its retries) instead of
    // waiting for the unit's return; edits wait, and the next connection starts clean.
    for (;;) {
        OutboxEntry entry;
        {
            QMutexLocker locker(&m_mutex);
            if (m_bOutboxBusy)
                return; // its answer comes first, and pumps again
            const auto it = std::find_if(m_outbox.begin(), m_outbox.end(),
                                         [](const OutboxEntry &queued) { return queued.bStep; });
            if (it == m_outbox.end())
                return;
            entry = std::move(*it);
            m_outbox.erase(it);
        }
        if (entry.fnReply)
            entry.fnReply(nullptr);
        else if (entry.callback)
            entry.callback(nullptr, this);
    }
}

void KVCommunicationManager::onOutboxReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    OutboxEntry entry;
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (!self->m_bOutboxBusy)
            return; // the session was reset meanwhile: nobody waits for this answer
        entry = std::move(self->m_inFlight);
        self->m_inFlight = OutboxEntry();
        self->m_bOutboxBusy = false;
        self->m_answeredMessage = entry.message;
        const QString strSent = text(entry.message[0]);
        const bool bRead = strSent == QLatin1String("rc") || strSent == QLatin1String("rp");
        if (!bRead && !entry.bStep && (!reply || word(reply.get()) == QLatin1String("nack")))
            self->refusedLocked(entry, reply.get(), actions);
    }
    if (entry.fnReply)
        entry.fnReply(std::move(reply));
    else if (entry.callback)
        entry.callback(std::move(reply), context);
    run(actions);
    self->pumpOutbox(false);
}

void KVCommunicationManager::refusedLocked(const OutboxEntry &entry, const Json::Value *pReply, Actions &actions)
{
    const QString strWord = text(entry.message[0]);
    const QString strPath = entry.message.size() > 2 ? text(entry.message[2]) : QString();
    // A stored slot read or written for the library: its owner tells the end, and the edit
    // buffer is as it was.
    if (entry.callback == &KVCommunicationManager::onUserPresetReadReply
        || entry.callback == &KVCommunicationManager::onUserPresetWrittenReply)
        return;
    if (pReply) {
        const QString strAnswer = QString::fromStdString(compactJson(*pReply));
        actions.push_back([this, strPath, strAnswer] { emit requestRefused(strPath, strAnswer); });
    }
    const QString strWhat = entry.strWhat.isEmpty() ? strWord + QLatin1Char(' ') + strPath : entry.strWhat;
    const QString strReason = pReply ? QStringLiteral("The unit refused the change: %1.").arg(strWhat)
                                     : QStringLiteral("The unit did not answer the change in time: %1.").arg(strWhat);
    failLocked(strReason);
    actions.push_back([this, strReason] { emit changeRefused(strReason); });
    if (strPath.startsWith(QLatin1String("system/")) || m_bOffline)
        return; // the unit's own settings, or the offline preset not taken: the model is as it was
    // A chain the unit did not take moves no pedal: the edits made after it name slots
    // that now hold other pedals, so they go too, and the read shows them undone.
    const bool bChain = strWord == QLatin1String("dc") || strWord == QLatin1String("shc")
        || (strWord == QLatin1String("ssc") && (strPath.isEmpty() || strPath.startsWith(QLatin1String("preset/fxc"))));
    if (bChain) {
        for (auto it = m_outbox.begin(); it != m_outbox.end();) {
            const QString strQueued = it->message.size() > 2 ? text(it->message[2]) : QString();
            const bool bSlotEdit = strQueued.startsWith(QLatin1String("preset/fxc"))
                || strQueued.startsWith(QLatin1String("preset/ctrls"));
            const bool bPlainEdit = it->callback == &KVCommunicationManager::onGenericReply
                || it->callback == &KVCommunicationManager::onTreadleLinkReply
                || it->callback == &KVCommunicationManager::onLfoLinkReply
                || it->callback == &KVCommunicationManager::onRestoreControllersReply;
            it = bSlotEdit && bPlainEdit && it->kind != OutboxEntry::Read ? m_outbox.erase(it) : std::next(it);
        }
    }
    enqueueReadLocked(message("rc", QStringLiteral("preset")));
    if (entry.iStepsBefore >= 0) {
        const int iFirst = entry.iStepsBefore;
        actions.push_back([this, iFirst] { emit editStepsRefused(iFirst); });
    } else {
        actions.push_back([this] { emit editHistoryReset(); });
    }
}

// ---------------------------------------------------------------------------------------
// Process-wide flags

bool KVCommunicationManager::firmwareUpdateRequired()
{
    return g_bFirmwareUpdateRequired;
}

void KVCommunicationManager::setFirmwareUpdateRequired(bool bRequired)
{
    g_bFirmwareUpdateRequired = bRequired;
}

bool KVCommunicationManager::firstConnection()
{
    return g_bFirstConnection;
}

void KVCommunicationManager::setFirstConnection(bool bFirst)
{
    g_bFirstConnection = bFirst;
}

bool KVCommunicationManager::ignoreSubscribeNotice()
{
    return g_bIgnoreSubscribeNotice;
}

void KVCommunicationManager::setIgnoreSubscribeNotice(bool bIgnore)
{
    g_bIgnoreSubscribeNotice = bIgnore;
}

QString KVCommunicationManager::currentFirmwareVersion()
{
    QMutexLocker locker(&g_versionMutex);
    return g_strFirmwareVersion;
}

void KVCommunicationManager::setCurrentFirmwareVersion(const QString &strVersion)
{
    QMutexLocker locker(&g_versionMutex);
    g_strFirmwareVersion = strVersion;
}

QString KVCommunicationManager::formatFirmwareVersion(qint64 iVersion)
{
    const QString strDigits = QString::number(quint32(iVersion), 16).rightJustified(8, QLatin1Char('0'));
    return strDigits.mid(0, 2) + QLatin1Char('.') + strDigits.mid(2, 2) + QLatin1Char('.') + strDigits.mid(4, 2)
        + QLatin1Char('.') + strDigits.mid(6, 2);
}

// ---------------------------------------------------------------------------------------
// Scheduler and session

void KVCommunicationManager::resetSession()
{
    Actions actions;
    QMutexLocker locker(&m_mutex);
    // A store waiting in the outbox, or sent and forgotten with the channel, will never
    // be answered: end it as failed.
    const auto isStore = [](RequestCallback callback) {
        return callback == &KVCommunicationManager::onStoreToBankReply
            || callback == &KVCommunicationManager::onQuickStoreReply
            || callback == &KVCommunicationManager::onStoreNewNameReply
            || callback == &KVCommunicationManager::onStoreNewMoveReply;
    };
    if (m_bOutboxBusy && isStore(m_inFlight.callback))
        finishStoreLocked(actions, false, kUnitGone);
    for (const OutboxEntry &entry : m_outbox) {
        if (isStore(entry.callback))
            finishStoreLocked(actions, false, kUnitGone);
    }
    // A caller's own request ends too, unanswered.
    if (m_bOutboxBusy && m_inFlight.fnReply)
        actions.push_back([fnReply = m_inFlight.fnReply] { fnReply(nullptr); });
    for (const OutboxEntry &entry : m_outbox) {
        if (entry.fnReply)
            actions.push_back([fnReply = entry.fnReply] { fnReply(nullptr); });
    }
    m_outbox.clear();
    m_inFlight = OutboxEntry();
    m_bOutboxBusy = false;
    m_bReadyToSend = true;
    m_bReloadRequested = false;
    m_bBulkIdle = true;
    m_bStoreNotePending = false;
    m_iNameIndex = 0;
    m_iBulkIndex = 0;
    m_iTransfer = NoTransfer;
    m_bCancelRequested = false;
    m_strPendingSyncId.clear();
    m_restoreRecords.clear();
    // An offline preset outlives the unit's coming and going, with its history.
    if (!m_bOffline) {
        m_pDeviceData->reset();
        m_pCurrentAmp.reset();
        actions.push_back([this] { emit editHistoryReset(); });
    }
    locker.unlock();
    run(actions);
}

void KVCommunicationManager::onTimerCallback()
{
    pumpOutbox(true);
}
