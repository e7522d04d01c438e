#include "kvcommunicationmanager_p.h"

#include "kvserialcommunicationthread.h"
#include "kvtrace.h"

#include <QTimer>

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

void KVCommunicationManager::send(Json::Value msg, RequestCallback callback, float timeoutSeconds)
{
    KV_LOG("send %s", compactJson(msg).c_str());
    // The channel numbers the request; its reply runs under the channel mutex, so holding
    // it here files the number before the answer can be handled.
    QMutexLocker channelLocker(MessageChannel::channelMutex());
    m_sender(msg, this, callback, timeoutSeconds);
    if (callback == &KVCommunicationManager::onGenericReply && msg.size() > 2 && msg[1].isIntegral()) {
        QMutexLocker locker(&m_mutex);
        m_genericPaths.insert(msg[1].asInt(), msg[2].isString() ? QString::fromStdString(msg[2].asString()) : QString());
    }
}

KVCommunicationManager *KVCommunicationManager::reopenScheduler(void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    QMutexLocker locker(&self->m_mutex);
    self->m_bReadyToSend = true;
    return self;
}

void KVCommunicationManager::run(Actions &actions)
{
    for (auto &action : actions)
        action();
    actions.clear();
}

void KVCommunicationManager::queueSend(Actions &actions, const Json::Value &msg, RequestCallback callback,
                                       float timeoutSeconds)
{
    actions.push_back([this, msg, callback, timeoutSeconds] { send(msg, callback, timeoutSeconds); });
}

void KVCommunicationManager::enqueueCallback(const Json::Value &msg, RequestCallback callback)
{
    m_callbackQueue[m_uQueueSequence++] = QueuedRequest{msg, callback};
}

void KVCommunicationManager::enqueueProperty(const QString &strKey, const Json::Value &msg)
{
    m_propertyQueue.insert(strKey, msg);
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
    // A store still waiting in the queue will never be sent: end it as failed.
    for (const auto &entry : m_callbackQueue) {
        if (entry.second.callback == &KVCommunicationManager::onStoreToBankReply
            || entry.second.callback == &KVCommunicationManager::onQuickStoreReply)
            finishStoreLocked(actions, false, kUnitGone);
    }
    m_parameterQueue.clear();
    m_propertyQueue.clear();
    m_callbackQueue.clear();
    m_componentQueue.clear();
    m_bReadyToSend = true;
    m_bReloadRequested = false;
    m_bBulkIdle = true;
    m_bStoreNotePending = false;
    m_iNameIndex = 0;
    m_iBulkIndex = 0;
    m_strPendingSyncId.clear();
    m_genericPaths.clear();
    m_restoreRecords.clear();
    m_pDeviceData->reset();
    m_pCurrentAmp.reset();
    actions.push_back([this] { emit editHistoryReset(); });
    locker.unlock();
    run(actions);
}

void KVCommunicationManager::onTimerCallback()
{
    if (!isConnected())
        return;
    QueuedRequest request;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_bReadyToSend)
            return;
        if (m_bReloadRequested) {
            m_bReloadRequested = false;
            request = {message("rc", QStringLiteral("preset")), &KVCommunicationManager::onGenericReply};
        } else if (!m_parameterQueue.isEmpty()) {
            const auto it = m_parameterQueue.begin();
            request = {message("sp", it.key(), it.value()), &KVCommunicationManager::onGenericReply};
            m_parameterQueue.erase(it);
        } else if (!m_propertyQueue.isEmpty()) {
            const auto it = m_propertyQueue.begin();
            request = {it.value(), &KVCommunicationManager::onGenericReply};
            m_propertyQueue.erase(it);
        } else if (!m_callbackQueue.empty()) {
            request = m_callbackQueue.begin()->second;
            m_callbackQueue.erase(m_callbackQueue.begin());
        } else if (!m_componentQueue.empty()) {
            request = m_componentQueue.begin()->second;
            m_componentQueue.erase(m_componentQueue.begin());
        } else {
            return;
        }
        m_bReadyToSend = false;
    }
    send(request.message, request.callback, kQueuedTimeout);
}
