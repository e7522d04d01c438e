#include "kvcommunicationmanager.h"

#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "vavupdater.h"
#include "kvbackupfile.h"

#include <QFile>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

std::atomic<bool> g_bFirmwareUpdateRequired{false};
std::atomic<bool> g_bFirstConnection{false};
std::atomic<bool> g_bIgnoreSubscribeNotice{true};

QMutex g_versionMutex; ///< guards g_strFirmwareVersion
QString g_strFirmwareVersion;

QMutex g_instanceMutex; ///< guards the creation of the process-wide session
KVCommunicationManager *g_pInstance = nullptr;

const QString kSubscribeFailed = QStringLiteral("Failed to load presets. Please reconnect the device.");
const QString kStoreDisconnected =
    QStringLiteral("Please make sure that the device is connected for storing the preset on the device.");
const QString kStoreNewFailed =
    QStringLiteral("Failed to store preset. Please connect the device to your computer and try again.");
const QString kStoreFactory =
    QStringLiteral("A factory preset is not stored in its own slot; store it as a new user preset.");
const QString kUnitGone = QStringLiteral("The unit was disconnected before it confirmed the request.");
const QString kLoadTextFailed = QStringLiteral(
    "Failed to load preset. Please connect the device or if the device is connected please select a valid preset.");

// Controllers in the order renumbering visits them.
const char *const kControllers[] = {"altTreadle", "treadle", "ctrlA", "ctrlB", "ctrlC", "ctrlVSw", "lfo1"};

std::string utf8(const QString &strText)
{
    return strText.toStdString();
}

// Preset text as the cache and the files keep it: the styled (indented) layout.
QString styledText(const Json::Value &value)
{
    return QString::fromStdString(Json::StyledWriter().write(value));
}

QString text(const Json::Value &value)
{
    return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

// JSON to QVariant as every handler sees values: containers and null become invalid.
QVariant toVariant(const Json::Value &value)
{
    switch (value.type()) {
    case Json::stringValue:
        return QString::fromStdString(value.asString());
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        return value.isInt() ? QVariant(value.asInt()) : QVariant(static_cast<double>(value.asInt64()));
    case Json::uintValue:
        return value.isUInt() ? QVariant(value.asUInt()) : QVariant(static_cast<double>(value.asUInt64()));
    case Json::realValue:
        return value.asDouble();
    default:
        return {};
    }
}

bool intOf(const QVariant &value, int &iValue)
{
    if (value.type() == QVariant::Int) {
        iValue = value.toInt();
        return true;
    }
    if (value.type() == QVariant::UInt && value.toUInt() <= uint(INT_MAX)) {
        iValue = int(value.toUInt());
        return true;
    }
    return false;
}

bool isString(const QVariant &value)
{
    return value.type() == QVariant::String;
}

QString word(const Json::Value *pReply)
{
    if (!pReply || !pReply->isArray() || pReply->empty())
        return {};
    return text((*pReply)[0]);
}

Json::Value message(const char *pWord, const QString &strPath)
{
    Json::Value m(Json::arrayValue);
    m.append(pWord);
    m.append(0);
    m.append(utf8(strPath));
    return m;
}

template <typename T>
Json::Value message(const char *pWord, const QString &strPath, const T &value)
{
    Json::Value m = message(pWord, strPath);
    m.append(value);
    return m;
}

// The single member's value of an "rcr" reply's element 3.
const Json::Value *componentOfReply(const Json::Value *pReply)
{
    if (!pReply || pReply->size() <= 3 || !(*pReply)[3].isObject() || (*pReply)[3].empty())
        return nullptr;
    const Json::Value &object = (*pReply)[3];
    return &object[object.getMemberNames().front()];
}

// Why a request failed, for the user: the unit said no, or no answer came.
QString failureReason(const Json::Value *pReply)
{
    if (!pReply)
        return QStringLiteral("The unit did not answer in time.");
    if (word(pReply) == QLatin1String("nack"))
        return QStringLiteral("The unit refused the request.");
    return QStringLiteral("The unit sent an unexpected answer.");
}

bool isSlotLevel(const QString &strName)
{
    return strName == QLatin1String("ENABLE") || strName == QLatin1String("eq.EQ")
        || strName == QLatin1String("vol.VOLUME");
}

QString parameterPath(const QString &strSlotPath, const QString &strName)
{
    return isSlotLevel(strName) ? strSlotPath + QLatin1Char('/') + strName
                                : strSlotPath + QStringLiteral("/fx/") + strName;
}

void setParameterPaths(stAmpPedalData &component)
{
    for (auto &param : component.params)
        param.path = parameterPath(component.slotPath, param.address);
}

int percentOf(int iCount)
{
    return int(double(iCount) / double(KVCommunicationManager::kUserBankSize) * 100.0);
}

struct ControllerRef
{
    QString *pLink = nullptr;
    int *pSlot = nullptr;
};

ControllerRef controllerRef(KVDeviceData &data, const QString &strName)
{
    if (strName == QLatin1String("ctrlA"))
        return {&data.ctrlALink, &data.ctrlASlot};
    if (strName == QLatin1String("ctrlB"))
        return {&data.ctrlBLink, &data.ctrlBSlot};
    if (strName == QLatin1String("ctrlC"))
        return {&data.ctrlCLink, &data.ctrlCSlot};
    if (strName == QLatin1String("treadle"))
        return {&data.treadleLink, &data.treadleSlot};
    if (strName == QLatin1String("altTreadle"))
        return {&data.altTreadleLink, &data.altTreadleSlot};
    if (strName == QLatin1String("ctrlVSw"))
        return {&data.ctrlVSwLink, &data.ctrlVSwSlot};
    if (strName == QLatin1String("lfo1"))
        return {&data.lfoLink, &data.lfoSlot};
    return {};
}

// Recomputes every component's footswitch fields from the three switch links.
void refreshFootswitchFlags(KVDeviceData &data)
{
    for (auto &pComponent : data.components) {
        pComponent->footswitchMask = 0;
        if (pComponent->slot == data.ctrlASlot)
            pComponent->footswitchMask |= 1;
        if (pComponent->slot == data.ctrlBSlot)
            pComponent->footswitchMask |= 2;
        if (pComponent->slot == data.ctrlCSlot)
            pComponent->footswitchMask |= 4;
        pComponent->footswitchAssigned = pComponent->footswitchMask ? 1 : 0;
    }
}

int intMember(const Json::Value &object, const char *pName, int iDefault)
{
    const Json::Value &value = object[pName];
    return value.isInt() ? value.asInt() : iDefault;
}

int parameterValue(const stAmpPedalData &component, const QString &strName)
{
    for (const auto &param : component.params) {
        if (param.address == strName)
            return param.value;
    }
    return -1;
}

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
    std::string text = Json::FastWriter().write(msg);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    KV_LOG("send %s", text.c_str());
    m_sender(msg, this, callback, timeoutSeconds);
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
        if (entry.second.callback == &KVCommunicationManager::onStoreToBankReply)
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
    m_restoreRecords.clear();
    m_pDeviceData->reset();
    m_pCurrentAmp.reset();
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

// ---------------------------------------------------------------------------------------
// Hand-shake and system requests

void KVCommunicationManager::requestState()
{
    if (isConnected())
        send(message("rp", QStringLiteral("STATE")), &KVCommunicationManager::onStateReply, 2.0f);
}

void KVCommunicationManager::requestVersion()
{
    QMutexLocker locker(&m_mutex);
    enqueueCallback(message("rp", QStringLiteral("VERSION")), &KVCommunicationManager::onVersionReply);
}

void KVCommunicationManager::refreshVersion()
{
    QMutexLocker locker(&m_mutex);
    enqueueCallback(message("rp", QStringLiteral("VERSION")), &KVCommunicationManager::onRefreshVersionReply);
}

void KVCommunicationManager::subscribe()
{
    if (isConnected())
        send(message("sbs", QString(), 1), &KVCommunicationManager::onSubscribeReply, 3.0f);
}

void KVCommunicationManager::unsubscribe()
{
    if (isConnected())
        send(message("sbs", QString(), 0), &KVCommunicationManager::onGenericReply, kQueuedTimeout);
}

void KVCommunicationManager::requestLastPreset()
{
    QMutexLocker locker(&m_mutex);
    enqueueCallback(message("rp", QStringLiteral("system/LAST PRES")), &KVCommunicationManager::onGenericReply);
}

void KVCommunicationManager::requestSyncId()
{
    QMutexLocker locker(&m_mutex);
    enqueueCallback(message("rp", QStringLiteral("system/SYNC")), &KVCommunicationManager::onGenericReply);
}

void KVCommunicationManager::setSyncId()
{
    if (!isConnected())
        return;
    const QString strId = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                              .remove(QLatin1Char('-')).toUpper();
    {
        QMutexLocker locker(&m_mutex);
        m_strPendingSyncId = strId;
    }
    send(message("sp", QStringLiteral("system/SYNC"), utf8(strId)), &KVCommunicationManager::onSyncIdReply,
         kQueuedTimeout);
}

void KVCommunicationManager::requestPresetDirty()
{
    QMutexLocker locker(&m_mutex);
    enqueueCallback(message("rp", QStringLiteral("system/PRESETDIRTY")), &KVCommunicationManager::onDirtyReply);
}

void KVCommunicationManager::requestSystem()
{
    if (isConnected())
        send(message("rc", QStringLiteral("system")), &KVCommunicationManager::onSystemReply, kQueuedTimeout);
}

void KVCommunicationManager::onStateReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
    }
    if (!reply) {
        emit self->resendStateRequest();
        return;
    }
    if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral()) {
        setFirmwareUpdateRequired((*reply)[3].asLargestInt() != 0);
        emit self->currentStateInfo();
    }
}

void KVCommunicationManager::onVersionReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
    }
    if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral()) {
        const QString strVersion = formatFirmwareVersion((*reply)[3].asLargestInt());
        setCurrentFirmwareVersion(strVersion);
        emit self->currentFirmwareVersion(strVersion);
    }
}

void KVCommunicationManager::onRefreshVersionReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
    }
    if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral())
        setCurrentFirmwareVersion(formatFirmwareVersion((*reply)[3].asLargestInt()));
}

void KVCommunicationManager::onSubscribeReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
    }
    const QString strWord = word(reply.get());
    if (strWord == QLatin1String("ack"))
        emit self->subscribedToDevice();
    else if (!reply || strWord == QLatin1String("nack"))
        emit self->showMessageBox(kSubscribeFailed);
}

void KVCommunicationManager::onSyncIdReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    QString strId;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        if (word(reply.get()) != QLatin1String("ack"))
            return;
        strId = self->m_strPendingSyncId;
        self->m_strPendingSyncId.clear();
    }
    emit self->updateSyncIdInFile(strId);
}

void KVCommunicationManager::onDirtyReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        if (word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isIntegral()
            && (*reply)[3].asLargestInt() != 0)
            self->markDirtyLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::onSystemReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
    }
    if (word(reply.get()) != QLatin1String("rcr"))
        return;
    const Json::Value *pSystem = componentOfReply(reply.get());
    if (!pSystem || !pSystem->isObject())
        return;
    const int iPlayback = intMember(*pSystem, "USB PBKQ", -1);
    const int iRecord = intMember(*pSystem, "USB REC", -1);
    emit self->UpdateUsbInfo(iPlayback, iRecord);
}

void KVCommunicationManager::onGenericReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleGenericReply(reply.get());
}

void KVCommunicationManager::handleGenericReply(const Json::Value *pReply)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = true;
        const QString strWord = word(pReply);
        if (strWord == QLatin1String("rcr")) {
            if (const Json::Value *pPreset = componentOfReply(pReply); pPreset && pPreset->isObject())
                applyPresetLocked(*pPreset, false, actions);
        } else if (strWord == QLatin1String("rpr") && pReply->size() > 3) {
            const QVariant value = toVariant((*pReply)[3]);
            int iPreset = -1;
            if (intOf(value, iPreset) && iPreset >= 0) {
                // "system/LAST PRES": 0-98 user bank, 99 and above the factory bank.
                m_bIsUserPreset = iPreset < kUserBankSize;
                m_strPresetNumber = QString::number(m_bIsUserPreset ? iPreset : iPreset - kUserBankSize);
                const bool bIsUser = m_bIsUserPreset;
                actions.push_back([this, bIsUser] { emit userPresetSelected(bIsUser); });
                enqueueProperty(QStringLiteral("preset"), message("rc", QStringLiteral("preset")));
            } else if (isString(value)) {
                const QString strId = value.toString();
                actions.push_back([this, strId] { emit syncDataReceived(strId); });
            }
        }
    }
    run(actions);
}

// ---------------------------------------------------------------------------------------
// Channel events and notification dispatch (serial thread)

void KVCommunicationManager::onChannelEvent(int iEvent)
{
    switch (iEvent) {
    case NotificationQueued:
        if (std::unique_ptr<Json::Value> pNotification = MessageChannel::instance()->takeNotification())
            dispatchNotification(*pNotification);
        break;
    case MessageQueued:
        MessageChannel::instance()->takeUnsolicited();
        break;
    case FrameSent:
        onFrameSent();
        break;
    default:
        break;
    }
}

void KVCommunicationManager::onFrameSent()
{
    // Firmware flashing progress; nothing while no update runs or the image is being
    // completed (the updater's own rule, framePercentage() < 0).
    VAVUpdater *pUpdater = VAVUpdater::existingInstance();
    const int iPercent = pUpdater ? pUpdater->framePercentage() : -1;
    if (iPercent < 0)
        return;
    if (!VAVUpdater::updateFailed())
        emit dataSent(100, iPercent);
    if (iPercent >= 100 && pUpdater->claimFinishedReport()) {
        setFirmwareUpdateRequired(false);
        emit operationFinished(0, true);
    }
}

void KVCommunicationManager::dispatchNotification(const Json::Value &notification)
{
    if (!notification.isArray() || notification.empty())
        return;
    const QString strWord = text(notification[0]);
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (strWord == QLatin1String("cm")) {
            const QString strSource = notification.size() > 2 ? text(notification[2]) : QString();
            const bool bUser = strSource.startsWith(QLatin1String("banks/user"));
            if (bUser || strSource.startsWith(QLatin1String("banks/factory"))) {
                actions.push_back([this] { emit dismissPresetEditedDialog(); });
                m_pDeviceData->reset();
                m_strPresetNumber = strSource.section(QLatin1Char('/'), 2, 2);
                m_pDeviceData->presetNumber = m_strPresetNumber;
                m_bIsUserPreset = bUser;
                actions.push_back([this, bUser] { emit userPresetSelected(bUser); });
                m_bReloadRequested = true;
            } else if (strSource.startsWith(QLatin1String("preset"))) {
                actions.push_back([this] { emit dismissPresetEditedDialog(); });
                m_bStoreNotePending = true;
                enqueueCallback(message("rp", QStringLiteral("system/LAST PRES")),
                                &KVCommunicationManager::onGenericReply);
            }
        } else if (strWord == QLatin1String("nsc") || strWord == QLatin1String("ndc")
                   || strWord == QLatin1String("nac")) {
            enqueueProperty(QStringLiteral("preset"), message("rc", QStringLiteral("preset")));
        } else {
            dispatchProperty(notification, actions);
        }
    }
    run(actions);
}

void KVCommunicationManager::dispatchProperty(const Json::Value &notification, Actions &actions)
{
    if (notification.size() <= 2 || !notification[2].isString())
        return;
    const QString strPath = text(notification[2]);
    const QVariant value = notification.size() > 3 ? toVariant(notification[3]) : QVariant();
    const QString strLeaf = strPath.section(QLatin1Char('/'), 4);
    int iValue = 0;

    if (strPath.startsWith(QLatin1String("preset/ctrls/treadle/"))) {
        onTreadleChangeLocked(strPath.section(QLatin1Char('/'), 3), value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/lfo1/"))) {
        onLfoChangeLocked(strPath.section(QLatin1Char('/'), 3), value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/altTreadle/"))) {
        onAltTreadleChangeLocked(strPath.section(QLatin1Char('/'), 3), value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/ctrlA/LNK"))) {
        onFootswitchChangeLocked(1, value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/ctrlB/LNK"))) {
        onFootswitchChangeLocked(2, value, actions);
    } else if (strPath.startsWith(QLatin1String("preset/ctrls/ctrlC/LNK"))) {
        onFootswitchChangeLocked(4, value, actions);
    } else if (strPath.startsWith(QLatin1String("system/USB REC"))) {
        if (intOf(value, iValue))
            actions.push_back([this, iValue] { emit UpdateUsbRecord(iValue); });
    } else if (strPath.startsWith(QLatin1String("system/USB PBKQ"))) {
        if (intOf(value, iValue))
            actions.push_back([this, iValue] { emit UpdateUsbPlayBack(iValue); });
    } else if (strPath.startsWith(QLatin1String("system/MODE")) || strPath.startsWith(QLatin1String("system/FSWMODE"))) {
        // The unit's own modes do not concern the editor.
    } else if (strPath.startsWith(QLatin1String("preset/PRS LEVL"))) {
        if (intOf(value, iValue)) {
            m_pDeviceData->presetLevel = iValue;
            actions.push_back([this, iValue] { emit presetLevelChanged(iValue); });
            markDirtyLocked(actions);
        }
    } else if (strPath.startsWith(QLatin1String("SUBSCRIBE"))) {
        if (!firstConnection() && !ignoreSubscribeNotice())
            actions.push_back([this] { emit subscribeAndSyncPresets(); });
    } else if (strLeaf == QLatin1String("name")) {
        const QString strModel = value.toString();
        if (!isString(value))
            return;
        bool bOk = false;
        const int iSlot = strPath.section(QLatin1Char('/'), 2, 2).toInt(&bOk);
        auto pRecord = QSharedPointer<stAmpPedalData>::create();
        bool bIsAmp = false;
        if (!bOk || !KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp))
            return;
        pRecord->slot = iSlot;
        pRecord->slotPath = QStringLiteral("preset/fxc/") + QString::number(iSlot);
        setParameterPaths(*pRecord);
        // Keep the mirror whole: the slot now holds the new model with its defaults.
        for (auto &pComponent : m_pDeviceData->components) {
            if (pComponent->slot != iSlot)
                continue;
            pRecord->footswitchAssigned = pComponent->footswitchAssigned;
            pRecord->footswitchMask = pComponent->footswitchMask;
            *pComponent = *pRecord;
            if (bIsAmp)
                m_pCurrentAmp = pComponent;
            else if (m_pCurrentAmp == pComponent)
                m_pCurrentAmp.reset();
        }
        // pRecord is not the model's: it becomes the receivers' copy.
        const KVComponentPtr pModel = pRecord;
        if (bIsAmp)
            actions.push_back([this, pModel] { emit updateAmpModel(pModel, true); });
        else
            actions.push_back([this, pModel] { emit updatePedalModel(pModel); });
        markDirtyLocked(actions);
    } else if (strLeaf == QLatin1String("CABINET") && notification.size() >= 4) {
        if (!intOf(value, iValue))
            return;
        stAmpPedalData cabinet;
        if (!KVPedalInfo::instance()->findCabinetById(iValue, cabinet))
            return;
        setParameterLocked(strPath, iValue);
        m_pDeviceData->extraComponents.clear();
        m_pDeviceData->extraComponents.append(QSharedPointer<stAmpPedalData>::create(cabinet));
        const KVComponentPtr pCabinet(new stAmpPedalData(cabinet));
        actions.push_back([this, pCabinet] { emit updateCabinetModel(pCabinet); });
        markDirtyLocked(actions);
    } else if (strPath.startsWith(QLatin1String("system/"))) {
        // Pedal calibration and other system values are not shown.
    } else {
        // A parameter value: text elements make up the path, the integer is the value.
        QString strFullPath;
        bool bHasValue = false;
        for (Json::ArrayIndex i = 2; i < notification.size(); ++i) {
            const QVariant element = toVariant(notification[i]);
            if (isString(element))
                strFullPath += element.toString();
            else if (intOf(element, iValue))
                bHasValue = true;
        }
        if (!bHasValue)
            return;
        const QString strSlotPath = strFullPath.section(QLatin1Char('/'), 0, 2);
        QString strParameter = strFullPath.mid(strSlotPath.size() + 1);
        if (strParameter.startsWith(QLatin1String("fx/")))
            strParameter = strParameter.mid(3);
        setParameterLocked(strFullPath, iValue);
        if (m_pCurrentAmp && strSlotPath == m_pCurrentAmp->slotPath)
            actions.push_back([this, iValue, strParameter] { emit ampKnobValueChanged(iValue, strParameter); });
        else if (strParameter == QLatin1String("WAH LEVL"))
            actions.push_back([this, iValue] { emit WahLevelValueChanged(iValue); });
        else if (strParameter == QLatin1String("PEDAL") && strSlotPath == slotPathOfTypeLocked(EffectWah))
            actions.push_back([this, iValue] { emit wahPedalValueChanged(iValue); });
        else
            actions.push_back([this, iValue, strParameter, strSlotPath] {
                emit pedalKnobValueChanged(iValue, strParameter, strSlotPath);
            });
        markDirtyLocked(actions);
    }
}

void KVCommunicationManager::onTreadleChangeLocked(const QString &strProperty, const QVariant &value,
                                                   Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    int iValue = 0;
    if (strProperty == QLatin1String("LNK") && isString(value)) {
        const QString strLink = value.toString();
        data.treadleLink = strLink;
        data.controllers["treadle"]["LNK"] = utf8(strLink);
        data.treadleSlot = KVDeviceData::slotOfLink(strLink);
        if (strLink.isEmpty()) {
            actions.push_back([this, strLink] { emit treadleLinkChangedOnDevice(strLink, -1); });
        } else if (data.treadleSlot >= 0 && data.treadleSlot < data.components.size()) {
            const int iType = data.components.at(data.treadleSlot)->effectType;
            actions.push_back([this, strLink, iType] { emit treadleLinkChangedOnDevice(strLink, iType); });
        }
    } else if (strProperty == QLatin1String("MIN") && intOf(value, iValue)) {
        data.treadleMin = iValue;
        data.controllers["treadle"]["MIN"] = iValue;
        const QString strLink = data.treadleLink;
        actions.push_back([this, strLink, iValue] { emit treadleMinChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("MAX") && intOf(value, iValue)) {
        data.treadleMax = iValue;
        data.controllers["treadle"]["MAX"] = iValue;
        const QString strLink = data.treadleLink;
        actions.push_back([this, strLink, iValue] { emit treadleMaxChangedOnDevice(strLink, iValue); });
    } else {
        return;
    }
    markDirtyLocked(actions);
}

void KVCommunicationManager::onLfoChangeLocked(const QString &strProperty, const QVariant &value, Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    const QString strLink = data.lfoLink;
    int iValue = 0;
    if (strProperty == QLatin1String("LNK") && isString(value)) {
        const QString strNewLink = value.toString();
        data.lfoLink = strNewLink;
        data.controllers["lfo1"]["LNK"] = utf8(strNewLink);
        data.lfoSlot = KVDeviceData::slotOfLink(strNewLink);
        if (strNewLink.isEmpty()) {
            actions.push_back([this, strNewLink] { emit lfoLinkChangedOnDevice(strNewLink, -1); });
        } else if (data.lfoSlot >= 0 && data.lfoSlot < data.components.size()) {
            const int iType = data.components.at(data.lfoSlot)->effectType;
            actions.push_back([this, strNewLink, iType] { emit lfoLinkChangedOnDevice(strNewLink, iType); });
        }
    } else if (!intOf(value, iValue)) {
        return;
    } else if (strProperty == QLatin1String("MIN")) {
        data.lfoMin = iValue;
        data.controllers["lfo1"]["MIN"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoMinChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("MAX")) {
        data.lfoMax = iValue;
        data.controllers["lfo1"]["MAX"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoMaxChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("SPEED")) {
        data.lfoSpeed = iValue;
        data.controllers["lfo1"]["SPEED"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoSpeedChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("WAVEFORM")) {
        data.lfoWaveform = iValue;
        data.controllers["lfo1"]["WAVEFORM"] = iValue;
        actions.push_back([this, strLink, iValue] { emit lfoWaveformChangedOnDevice(strLink, iValue); });
    } else {
        return;
    }
    markDirtyLocked(actions);
}

void KVCommunicationManager::onAltTreadleChangeLocked(const QString &strProperty, const QVariant &value,
                                                      Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    int iValue = 0;
    if (strProperty == QLatin1String("LNK") && isString(value)) {
        const QString strLink = value.toString();
        data.altTreadleLink = strLink;
        data.altTreadleSlot = KVDeviceData::slotOfLink(strLink);
        data.controllers["altTreadle"]["LNK"] = utf8(strLink);
        actions.push_back([this, strLink] { emit altTreadleLinkChangedOnDevice(strLink); });
    } else if (strProperty == QLatin1String("MIN") && intOf(value, iValue)) {
        data.altTreadleMin = iValue;
        data.controllers["altTreadle"]["MIN"] = iValue;
        const QString strLink = data.altTreadleLink;
        actions.push_back([this, strLink, iValue] { emit altTreadleMinChangedOnDevice(strLink, iValue); });
    } else if (strProperty == QLatin1String("MAX") && intOf(value, iValue)) {
        data.altTreadleMax = iValue;
        data.controllers["altTreadle"]["MAX"] = iValue;
        const QString strLink = data.altTreadleLink;
        actions.push_back([this, strLink, iValue] { emit altTreadleMaxChangedOnDevice(strLink, iValue); });
    } else {
        return;
    }
    markDirtyLocked(actions);
}

void KVCommunicationManager::onFootswitchChangeLocked(int iSwitchBit, const QVariant &value, Actions &actions)
{
    if (!isString(value))
        return;
    KVDeviceData &data = *m_pDeviceData;
    const QString strName = iSwitchBit == 1 ? QStringLiteral("ctrlA")
                          : iSwitchBit == 2 ? QStringLiteral("ctrlB") : QStringLiteral("ctrlC");
    const ControllerRef ref = controllerRef(data, strName);
    const QString strLink = value.toString();
    *ref.pLink = strLink;
    *ref.pSlot = KVDeviceData::slotOfLink(strLink);
    data.controllers[utf8(strName)]["LNK"] = utf8(strLink);
    refreshFootswitchFlags(data);
    const int iSlot = strLink.isEmpty() ? -1 : *ref.pSlot;
    actions.push_back([this, iSlot, iSwitchBit] { emit footSwitchAssignmentChanged(iSlot, iSwitchBit); });
    markDirtyLocked(actions);
}

// ---------------------------------------------------------------------------------------
// Model

void KVCommunicationManager::markDirtyLocked(Actions &actions)
{
    if (!m_pDeviceData->isUserPreset || m_pDeviceData->dirty)
        return;
    m_pDeviceData->dirty = true;
    const QString strName = m_pDeviceData->name;
    actions.push_back([this, strName] { emit presetDirty(true, strName); });
}

void KVCommunicationManager::markCleanLocked(Actions &actions)
{
    if (!m_pDeviceData->dirty)
        return;
    m_pDeviceData->dirty = false;
    const QString strName = m_pDeviceData->name;
    actions.push_back([this, strName] { emit presetDirty(false, strName); });
}

void KVCommunicationManager::markPresetClean()
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markCleanLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::readControllersLocked(const Json::Value &ctrls)
{
    KVDeviceData &data = *m_pDeviceData;
    data.controllers = ctrls;
    for (const char *pName : kControllers) {
        const Json::Value &controller = ctrls[pName];
        if (!controller.isObject())
            continue;
        const ControllerRef ref = controllerRef(data, QString::fromLatin1(pName));
        *ref.pLink = text(controller["LNK"]);
        *ref.pSlot = ref.pLink->isEmpty() ? -1 : KVDeviceData::slotOfLink(*ref.pLink);
    }
    data.treadleMin = intMember(ctrls["treadle"], "MIN", -1);
    data.treadleMax = intMember(ctrls["treadle"], "MAX", -1);
    data.altTreadleMin = intMember(ctrls["altTreadle"], "MIN", -1);
    data.altTreadleMax = intMember(ctrls["altTreadle"], "MAX", -1);
    const Json::Value &lfo = ctrls["lfo1"];
    data.lfoMin = intMember(lfo, "MIN", -1);
    data.lfoMax = intMember(lfo, "MAX", -1);
    data.lfoSpeed = intMember(lfo, "SPEED", -1);
    data.lfoWaveform = intMember(lfo, "WAVEFORM", -1);
}

QSharedPointer<stAmpPedalData> KVCommunicationManager::buildComponentLocked(int iSlot,
                                                                           const Json::Value &slotObject) const
{
    auto pRecord = QSharedPointer<stAmpPedalData>::create();
    const Json::Value &fx = slotObject["fx"];
    const QString strModel = text(fx["name"]);
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp))
        pRecord->address = strModel; // unknown to the catalogue: kept so slots stay in step
    pRecord->slot = iSlot;
    pRecord->slotPath = QStringLiteral("preset/fxc/") + QString::number(iSlot);
    setParameterPaths(*pRecord);

    auto setValue = [&pRecord](const QString &strName, const QString &strPath, int iValue) {
        for (auto &param : pRecord->params) {
            if (param.address == strName) {
                param.value = iValue;
                param.path = strPath;
                return;
            }
        }
        stParamData param;
        param.address = strName;
        param.path = strPath;
        param.value = iValue;
        pRecord->params.append(param);
    };
    if (fx.isObject()) {
        for (const std::string &member : fx.getMemberNames()) {
            const QString strName = QString::fromStdString(member);
            if (strName != QLatin1String("name") && fx[member].isInt())
                setValue(strName, pRecord->slotPath + QStringLiteral("/fx/") + strName, fx[member].asInt());
        }
    }
    for (const std::string &member : slotObject.getMemberNames()) {
        const QString strName = QString::fromStdString(member);
        if (strName != QLatin1String("fx") && slotObject[member].isInt())
            setValue(strName, pRecord->slotPath + QLatin1Char('/') + strName, slotObject[member].asInt());
    }
    return pRecord;
}

void KVCommunicationManager::applyPresetLocked(const Json::Value &preset, bool bFromLibrary, Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    data.reset();
    m_pCurrentAmp.reset();
    data.presetNumber = m_strPresetNumber;
    data.isUserPreset = m_bIsUserPreset;
    data.presetText = styledText(preset);

    data.name = text(preset["name"]);
    data.presetLevel = intMember(preset, "PRS LEVL", -1);
    data.factModify = intMember(preset, "FACTMODIFY", -1);
    // Controllers first, so the chain can take its footswitch flags from them.
    if (preset["ctrls"].isObject())
        readControllersLocked(preset["ctrls"]);

    const Json::Value &fxc = preset["fxc"];
    if (fxc.isObject()) {
        // Slots in numeric order: member names sort as text ("10" before "2").
        QMap<int, std::string> slotMembers;
        for (const std::string &member : fxc.getMemberNames()) {
            bool bOk = false;
            const int iSlot = QString::fromStdString(member).toInt(&bOk);
            if (bOk && fxc[member].isObject())
                slotMembers.insert(iSlot, member);
        }
        for (auto it = slotMembers.cbegin(); it != slotMembers.cend(); ++it) {
            auto pComponent = buildComponentLocked(it.key(), fxc[it.value()]);
            data.components.append(pComponent);
            if (pComponent->effectType == EffectAmp) {
                m_pCurrentAmp = pComponent;
                stAmpPedalData cabinet;
                if (KVPedalInfo::instance()->findCabinetById(parameterValue(*pComponent, QStringLiteral("CABINET")),
                                                             cabinet)) {
                    data.extraComponents.clear();
                    data.extraComponents.append(QSharedPointer<stAmpPedalData>::create(cabinet));
                }
            }
        }
        refreshFootswitchFlags(data);
    }

    const QString strName = data.name;
    const QString strDisplayName = data.displayName();
    const int iLevel = data.presetLevel;
    const int iNumber = data.presetNumber.toInt();
    const bool bIsUser = data.isUserPreset;
    const bool bConnected = isConnected();
    actions.push_back([this] { emit updateExpressionParams(); });
    if (bConnected) {
        actions.push_back([this, bIsUser, iNumber, strName, bFromLibrary] {
            emit updateCurrentPreset(bIsUser ? 1 : 3, iNumber, strName, bFromLibrary);
        });
    }
    if (m_bStoreNotePending) {
        m_bStoreNotePending = false;
        actions.push_back([this, strName, iNumber] { emit updatePresetNameInPresetTree(strName, iNumber); });
    }
    actions.push_back([this, strDisplayName, iLevel, bIsUser, bConnected] {
        emit refreshUI(strDisplayName, iLevel, bIsUser && bConnected);
    });
    const KVDeviceDataPtr pSnapshot(new KVDeviceData(data));
    actions.push_back([this, pSnapshot, iLevel] { emit refreshUI(pSnapshot, iLevel); });
    if (bFromLibrary) {
        actions.push_back([this] { emit hideProgressDialog(true); });
        markDirtyLocked(actions);
    }
    enqueueCallback(message("rp", QStringLiteral("system/PRESETDIRTY")), &KVCommunicationManager::onDirtyReply);

    emitTreadleLocked(actions, true);
    emitLfoLocked(actions, true);
    const QString strAltLink = data.altTreadleLink;
    const int iAltMin = data.altTreadleMin;
    const int iAltMax = data.altTreadleMax;
    actions.push_back([this, strAltLink, iAltMin, iAltMax] { emit updateAltTreadleMinMax(strAltLink, iAltMin, iAltMax); });

    for (const auto &pComponent : data.components) {
        if (pComponent->effectType != EffectWah)
            continue;
        const int iPedal = parameterValue(*pComponent, QStringLiteral("PEDAL"));
        const int iLevelValue = parameterValue(*pComponent, QStringLiteral("WAH LEVL"));
        actions.push_back([this, iPedal] { emit wahPedalValueChanged(iPedal); });
        actions.push_back([this, iLevelValue] { emit WahLevelValueChanged(iLevelValue); });
        break;
    }
}

int KVCommunicationManager::typeAtSlotLocked(int iSlot) const
{
    if (iSlot < 0 || iSlot >= m_pDeviceData->components.size())
        return -1;
    return m_pDeviceData->components.at(iSlot)->effectType;
}

void KVCommunicationManager::emitTreadleLocked(Actions &actions, bool bLinkToo)
{
    const KVDeviceData &data = *m_pDeviceData;
    const QString strLink = data.treadleLink;
    const int iMin = data.treadleMin;
    const int iMax = data.treadleMax;
    if (bLinkToo) {
        const int iType = strLink.isEmpty() ? -1 : typeAtSlotLocked(data.treadleSlot);
        actions.push_back([this, strLink, iType] { emit treadleLinkChangedOnDevice(strLink, iType); });
    }
    actions.push_back([this, strLink, iMin] { emit treadleMinChangedOnDevice(strLink, iMin); });
    actions.push_back([this, strLink, iMax] { emit treadleMaxChangedOnDevice(strLink, iMax); });
}

void KVCommunicationManager::emitLfoLocked(Actions &actions, bool bLinkToo)
{
    const KVDeviceData &data = *m_pDeviceData;
    const QString strLink = data.lfoLink;
    const int iMin = data.lfoMin;
    const int iMax = data.lfoMax;
    const int iSpeed = data.lfoSpeed;
    const int iWaveform = data.lfoWaveform;
    if (bLinkToo) {
        const int iType = strLink.isEmpty() ? -1 : typeAtSlotLocked(data.lfoSlot);
        actions.push_back([this, strLink, iType] { emit lfoLinkChangedOnDevice(strLink, iType); });
    }
    actions.push_back([this, strLink, iMin] { emit lfoMinChangedOnDevice(strLink, iMin); });
    actions.push_back([this, strLink, iMax] { emit lfoMaxChangedOnDevice(strLink, iMax); });
    actions.push_back([this, strLink, iSpeed] { emit lfoSpeedChangedOnDevice(strLink, iSpeed); });
    actions.push_back([this, strLink, iWaveform] { emit lfoWaveformChangedOnDevice(strLink, iWaveform); });
}

void KVCommunicationManager::setParameterLocked(const QString &strPath, int iValue)
{
    if (stParamData *pParam = m_pDeviceData->parameterByPath(strPath))
        pParam->value = iValue;
}

QString KVCommunicationManager::currentPresetName() const
{
    QMutexLocker locker(&m_mutex);
    return m_pDeviceData ? m_pDeviceData->name : QString();
}

QString KVCommunicationManager::presetNumber() const
{
    QMutexLocker locker(&m_mutex);
    return m_strPresetNumber;
}

bool KVCommunicationManager::isUserPreset() const
{
    QMutexLocker locker(&m_mutex);
    return m_bIsUserPreset;
}

bool KVCommunicationManager::isPresetDirty() const
{
    QMutexLocker locker(&m_mutex);
    return m_pDeviceData->dirty;
}

bool KVCommunicationManager::isBulkIdle() const
{
    QMutexLocker locker(&m_mutex);
    return m_bBulkIdle;
}

bool KVCommunicationManager::hasPendingRequests() const
{
    QMutexLocker locker(&m_mutex);
    return !m_bReadyToSend || m_bReloadRequested || !m_parameterQueue.isEmpty() || !m_propertyQueue.isEmpty()
        || !m_callbackQueue.empty() || !m_componentQueue.empty();
}

KVDeviceData KVCommunicationManager::deviceDataSnapshot() const
{
    QMutexLocker locker(&m_mutex);
    return *m_pDeviceData;
}

QString KVCommunicationManager::slotPathOfTypeLocked(int iType) const
{
    for (const auto &pComponent : m_pDeviceData->components) {
        if (pComponent->effectType == iType)
            return pComponent->slotPath;
    }
    return {};
}

QString KVCommunicationManager::slotPathOfType(int iType) const
{
    QMutexLocker locker(&m_mutex);
    return slotPathOfTypeLocked(iType);
}

QString KVCommunicationManager::wahSlotPath() const
{
    return slotPathOfType(EffectWah);
}

QList<stAmpPedalData> KVCommunicationManager::componentList() const
{
    QMutexLocker locker(&m_mutex);
    QList<stAmpPedalData> list;
    for (const auto &pComponent : m_pDeviceData->components)
        list.append(*pComponent);
    return list;
}

QList<stParamData> KVCommunicationManager::linkableParameters(int iType) const
{
    QStringList excluded;
    switch (iType) {
    case EffectWah:
        excluded = QStringList{QStringLiteral("MIN"), QStringLiteral("MAX")};
        break;
    case EffectAmp:
        excluded = QStringList{QStringLiteral("CABINET")};
        break;
    case EffectDelay:
        excluded = QStringList{QStringLiteral("TIME")};
        break;
    case EffectEQ:
        excluded = QStringList{QStringLiteral("LOW BW"), QStringLiteral("MID BW"), QStringLiteral("HIGH BW")};
        break;
    default:
        break;
    }
    QMutexLocker locker(&m_mutex);
    QList<stParamData> params;
    for (const auto &pComponent : m_pDeviceData->components) {
        if (pComponent->effectType != iType)
            continue;
        for (const auto &param : pComponent->params) {
            if (!excluded.contains(param.address))
                params.append(param);
        }
        break;
    }
    return params;
}

void KVCommunicationManager::relinkControllerLocked(const QString &strControllerName)
{
    KVDeviceData &data = *m_pDeviceData;
    const ControllerRef ref = controllerRef(data, strControllerName);
    if (!ref.pLink)
        return;
    // "../../fxc/N/fx/TIME": keep what follows the slot number.
    const QString strRest = ref.pLink->section(QLatin1Char('/'), 4);
    *ref.pLink = QStringLiteral("../../fxc/") + QString::number(*ref.pSlot) + QLatin1Char('/') + strRest;
    data.controllers[utf8(strControllerName)]["LNK"] = utf8(*ref.pLink);
}

void KVCommunicationManager::relinkController(const QString &strControllerName)
{
    QMutexLocker locker(&m_mutex);
    relinkControllerLocked(strControllerName);
}

void KVCommunicationManager::unlinkControllersOf(int iSlot)
{
    QMutexLocker locker(&m_mutex);
    unlinkControllersOfLocked(iSlot);
}

void KVCommunicationManager::unlinkControllersOfLocked(int iSlot)
{
    if (iSlot < 0)
        return;
    KVDeviceData &data = *m_pDeviceData;
    for (const char *pName : kControllers) {
        const ControllerRef ref = controllerRef(data, QString::fromLatin1(pName));
        if (*ref.pSlot != iSlot)
            continue;
        *ref.pSlot = -1;
        ref.pLink->clear();
        data.controllers[pName] = Json::Value(Json::objectValue);
    }
    refreshFootswitchFlags(data);
}

void KVCommunicationManager::renumberComponentsLocked(Actions &actions)
{
    KVDeviceData &data = *m_pDeviceData;
    QSet<QString> moved;
    for (int i = 0; i < data.components.size(); ++i) {
        stAmpPedalData &component = *data.components[i];
        if (component.slot == i)
            continue;
        // Each controller follows its component once: components shifting past each
        // other in one pass must not move a controller twice. A new component (slot -1)
        // takes no unlinked controller with it.
        if (component.slot >= 0) {
            for (const char *pName : kControllers) {
                const QString strName = QString::fromLatin1(pName);
                const ControllerRef ref = controllerRef(data, strName);
                if (moved.contains(strName) || *ref.pSlot != component.slot)
                    continue;
                *ref.pSlot = i;
                relinkControllerLocked(strName);
                moved.insert(strName);
            }
        }
        component.slotPath = QStringLiteral("preset/fxc/") + QString::number(i);
        setParameterPaths(component);
        component.slot = i;
    }
    refreshFootswitchFlags(data);

    actions.push_back([this] { emit updateAmpPosition(); });
    actions.push_back([this] { emit updateExpressionParams(); });
    if (!data.treadleLink.isEmpty())
        emitTreadleLocked(actions, data.treadleSlot >= 0 && data.treadleSlot < data.components.size());
    if (!data.lfoLink.isEmpty())
        emitLfoLocked(actions, data.lfoSlot >= 0 && data.lfoSlot < data.components.size());
}

void KVCommunicationManager::setTreadle(const QString &strLink, int iMin, int iMax)
{
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        data.treadleLink = strLink;
        data.treadleSlot = KVDeviceData::slotOfLink(strLink);
        data.treadleMin = iMin;
        data.treadleMax = iMax;
        Json::Value &treadle = data.controllers["treadle"];
        treadle["LNK"] = utf8(strLink);
        treadle["MIN"] = iMin;
        treadle["MAX"] = iMax;
    }
    emit updateTreadleInfo(strLink, iMin, iMax);
}

void KVCommunicationManager::setLfo(const QString &strLink, int iMin, int iMax, int iSpeed, int iWaveform)
{
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        data.lfoLink = strLink;
        data.lfoSlot = KVDeviceData::slotOfLink(strLink);
        data.lfoMin = iMin;
        data.lfoMax = iMax;
        data.lfoSpeed = iSpeed;
        data.lfoWaveform = iWaveform;
        Json::Value &lfo = data.controllers["lfo1"];
        lfo["LNK"] = utf8(strLink);
        lfo["MIN"] = iMin;
        lfo["MAX"] = iMax;
        lfo["SPEED"] = iSpeed;
        lfo["WAVEFORM"] = iWaveform;
    }
    emit lfoChanged(strLink, iMin, iMax, iSpeed, iWaveform);
}

// ---------------------------------------------------------------------------------------
// Editing operations

void KVCommunicationManager::selectPreset(int iIndex, bool bIsUser)
{
    if (!isConnected())
        return;
    {
        QMutexLocker locker(&m_mutex);
        m_strPresetNumber = QString::number(iIndex);
        m_bIsUserPreset = bIsUser;
        const QString strSource = (bIsUser ? QStringLiteral("banks/user/%1") : QStringLiteral("banks/factory/%1"))
                                      .arg(iIndex);
        enqueueProperty(QStringLiteral("banks/userOrFactory"), message("mc", strSource, "preset"));
    }
    emit userPresetSelected(bIsUser);
}

void KVCommunicationManager::queueParameter(const QString &strPath, int iValue)
{
    // Mutex held by the caller.
    if (isConnected())
        m_parameterQueue.insert(strPath, iValue);
}

void KVCommunicationManager::onSliderValueChanged(int value, QString path)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        setParameterLocked(path, value);
        queueParameter(path, value);
    }
    run(actions);
}

void KVCommunicationManager::queueControllerValue(const QString &strController, const QString &strProperty,
                                                  int iValue)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        int *pField = nullptr;
        if (strController == QLatin1String("treadle"))
            pField = strProperty == QLatin1String("MIN") ? &data.treadleMin : &data.treadleMax;
        else if (strController == QLatin1String("altTreadle"))
            pField = strProperty == QLatin1String("MIN") ? &data.altTreadleMin : &data.altTreadleMax;
        else if (strProperty == QLatin1String("MIN"))
            pField = &data.lfoMin;
        else if (strProperty == QLatin1String("MAX"))
            pField = &data.lfoMax;
        else if (strProperty == QLatin1String("SPEED"))
            pField = &data.lfoSpeed;
        else
            pField = &data.lfoWaveform;
        *pField = iValue;
        data.controllers[utf8(strController)][utf8(strProperty)] = iValue;
        markDirtyLocked(actions);
        queueParameter(QStringLiteral("preset/ctrls/") + strController + QLatin1Char('/') + strProperty, iValue);
    }
    run(actions);
}

void KVCommunicationManager::setTreadleMin(int iValue)
{
    queueControllerValue(QStringLiteral("treadle"), QStringLiteral("MIN"), iValue);
}

void KVCommunicationManager::setTreadleMax(int iValue)
{
    queueControllerValue(QStringLiteral("treadle"), QStringLiteral("MAX"), iValue);
}

void KVCommunicationManager::setLfoMin(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("MIN"), iValue);
}

void KVCommunicationManager::setLfoMax(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("MAX"), iValue);
}

void KVCommunicationManager::setLfoSpeed(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("SPEED"), iValue);
}

void KVCommunicationManager::setLfoWaveform(int iValue)
{
    queueControllerValue(QStringLiteral("lfo1"), QStringLiteral("WAVEFORM"), iValue);
}

void KVCommunicationManager::setAltTreadleMin(int iValue)
{
    queueControllerValue(QStringLiteral("altTreadle"), QStringLiteral("MIN"), iValue);
}

void KVCommunicationManager::setAltTreadleMax(int iValue)
{
    queueControllerValue(QStringLiteral("altTreadle"), QStringLiteral("MAX"), iValue);
}

void KVCommunicationManager::setWahLevel(int iValue)
{
    const QString strSlotPath = wahSlotPath();
    if (!strSlotPath.isEmpty())
        onSliderValueChanged(iValue, strSlotPath + QStringLiteral("/fx/WAH LEVL"));
}

void KVCommunicationManager::setWahPedal(int iValue)
{
    const QString strSlotPath = wahSlotPath();
    if (!strSlotPath.isEmpty())
        onSliderValueChanged(iValue, strSlotPath + QStringLiteral("/fx/PEDAL"));
}

void KVCommunicationManager::setPresetLevel(int iLevel)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        m_pDeviceData->presetLevel = iLevel;
        if (isConnected())
            enqueueProperty(QStringLiteral("preset/PRS LEVL"), message("sp", QStringLiteral("preset/PRS LEVL"), iLevel));
    }
    run(actions);
}

void KVCommunicationManager::renamePreset(const QString &strName)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (isConnected())
            enqueueProperty(QStringLiteral("preset/name"), message("sp", QStringLiteral("preset/name"), utf8(strName)));
        m_pDeviceData->name = strName;
        markDirtyLocked(actions);
    }
    run(actions);
}

void KVCommunicationManager::setUsbPlayback(int iLevel)
{
    if (!isConnected())
        return;
    QMutexLocker locker(&m_mutex);
    enqueueProperty(QStringLiteral("system/USB PBKQ"), message("sp", QStringLiteral("system/USB PBKQ"), iLevel));
}

void KVCommunicationManager::setUsbRecord(int iLevel)
{
    if (!isConnected())
        return;
    QMutexLocker locker(&m_mutex);
    enqueueProperty(QStringLiteral("system/USB REC"), message("sp", QStringLiteral("system/USB REC"), iLevel));
}

void KVCommunicationManager::linkTreadle(const QString &strLink)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
    }
    run(actions);
    if (isConnected())
        send(message("sp", QStringLiteral("preset/ctrls/treadle/LNK"), utf8(strLink)),
             &KVCommunicationManager::onTreadleLinkReply, kQueuedTimeout);
}

void KVCommunicationManager::linkLfo(const QString &strLink)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
    }
    run(actions);
    if (isConnected())
        send(message("sp", QStringLiteral("preset/ctrls/lfo1/LNK"), utf8(strLink)),
             &KVCommunicationManager::onLfoLinkReply, kQueuedTimeout);
}

void KVCommunicationManager::onTreadleLinkReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleLinkReply(reply.get(), QStringLiteral("treadle"));
}

void KVCommunicationManager::onLfoLinkReply(std::unique_ptr<Json::Value> reply, void *context)
{
    static_cast<KVCommunicationManager *>(context)->handleLinkReply(reply.get(), QStringLiteral("lfo1"));
}

void KVCommunicationManager::handleLinkReply(const Json::Value *pReply, const QString &strController)
{
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = true;
    }
    if (word(pReply) == QLatin1String("ack") && isConnected())
        send(message("rc", QStringLiteral("preset/ctrls/") + strController),
             &KVCommunicationManager::onControllerReadReply, kQueuedTimeout);
}

void KVCommunicationManager::onControllerReadReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
    }
    if (word(reply.get()) != QLatin1String("rcr"))
        return;
    const Json::Value *pController = componentOfReply(reply.get());
    if (!pController || !pController->isObject())
        return;
    const std::string member = (*reply)[3].getMemberNames().front();
    const QString strLink = text((*pController)["LNK"]);
    const int iMin = intMember(*pController, "MIN", -1);
    const int iMax = intMember(*pController, "MAX", -1);
    if (member == "lfo1" || pController->isMember("SPEED"))
        self->setLfo(strLink, iMin, iMax, intMember(*pController, "SPEED", -1),
                     intMember(*pController, "WAVEFORM", -1));
    else
        self->setTreadle(strLink, iMin, iMax);
}

void KVCommunicationManager::unlinkController(const QString &strControllerName)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        const ControllerRef ref = controllerRef(data, strControllerName);
        if (!ref.pLink)
            return;
        markDirtyLocked(actions);
        ref.pLink->clear();
        *ref.pSlot = -1;
        data.controllers[utf8(strControllerName)] = Json::Value(Json::objectValue);
        refreshFootswitchFlags(data);
        if (isConnected()) {
            const QString strPath = QStringLiteral("preset/ctrls/") + strControllerName + QStringLiteral("/LNK");
            enqueueProperty(strPath, message("sp", strPath, ""));
        }
    }
    run(actions);
}

void KVCommunicationManager::assignFootswitch(const QString &strLetter, int iSlot)
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        markDirtyLocked(actions);
        if (isConnected()) {
            const QString strName = QStringLiteral("ctrl%1").arg(strLetter);
            const ControllerRef ref = controllerRef(*m_pDeviceData, strName);
            if (!ref.pLink)
                return;
            const QString strLink = QStringLiteral("../../fxc/%1/ENABLE").arg(iSlot);
            Json::Value object(Json::objectValue);
            object[utf8(strName)]["LNK"] = utf8(strLink);
            queueSend(actions, message("ssc", QStringLiteral("preset/ctrls"), object),
                      &KVCommunicationManager::onGenericReply, kQueuedTimeout);
            *ref.pSlot = iSlot;
            *ref.pLink = strLink;
            m_pDeviceData->controllers[utf8(strName)]["LNK"] = utf8(strLink);
            refreshFootswitchFlags(*m_pDeviceData);
        }
    }
    run(actions);
}

bool KVCommunicationManager::moveComponent(int iFrom, int iTo)
{
    if (!isConnected())
        return false;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        if (iFrom < 0 || iTo < 0 || iFrom >= data.components.size() || iTo >= data.components.size())
            return false;
        markDirtyLocked(actions);
        data.components.move(iFrom, iTo);
        Json::Value order(Json::arrayValue);
        for (const auto &pComponent : data.components)
            order.append(pComponent->slot);
        renumberComponentsLocked(actions);
        // The unit learns the order before the views redraw.
        actions.insert(actions.begin(), [this, order] {
            send(message("shc", QStringLiteral("preset/fxc"), order), &KVCommunicationManager::onGenericReply,
                 kQueuedTimeout);
        });
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::deleteComponent(int iSlot)
{
    if (!isConnected())
        return false;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        int iPosition = -1;
        for (int i = 0; i < data.components.size(); ++i) {
            if (data.components.at(i)->slot == iSlot)
                iPosition = i;
        }
        if (iPosition < 0)
            return false;
        markDirtyLocked(actions);
        const QSharedPointer<stAmpPedalData> pRemoved = data.components.takeAt(iPosition);
        if (pRemoved->effectType == EffectWah)
            actions.push_back([this] { emit wahPedalDeleted(); });
        if (pRemoved == m_pCurrentAmp)
            m_pCurrentAmp.reset();
        unlinkControllersOfLocked(iSlot);
        renumberComponentsLocked(actions);
        enqueueCallback(message("dc", QStringLiteral("preset/fxc/") + QString::number(iSlot)),
                        &KVCommunicationManager::onGenericReply);
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::addComponent(const QString &strModel, int iPosition)
{
    if (!isConnected())
        return false;
    auto pRecord = QSharedPointer<stAmpPedalData>::create();
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp))
        return false;
    Json::Value fx(Json::objectValue);
    fx["name"] = utf8(strModel);
    int iEnable = 1;
    for (const auto &param : pRecord->params) {
        if (param.address == QLatin1String("ENABLE"))
            iEnable = param.value < 0 ? 1 : param.value;
        else
            fx[utf8(param.address)] = param.value;
    }
    bool bHasEnable = false;
    for (const auto &param : pRecord->params)
        bHasEnable = bHasEnable || param.address == QLatin1String("ENABLE");
    if (!bHasEnable) {
        stParamData enable;
        enable.address = QStringLiteral("ENABLE");
        enable.value = iEnable;
        pRecord->params.append(enable);
    }
    Json::Value component(Json::objectValue);
    component["fx"] = fx;
    component["ENABLE"] = iEnable;

    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        const int iAt = qBound(0, iPosition, int(data.components.size()));
        markDirtyLocked(actions);
        data.components.insert(iAt, pRecord);
        if (bIsAmp)
            m_pCurrentAmp = pRecord;
        renumberComponentsLocked(actions);
        if (pRecord->effectType == EffectWah) {
            const int iPedal = parameterValue(*pRecord, QStringLiteral("PEDAL"));
            const int iLevel = parameterValue(*pRecord, QStringLiteral("WAH LEVL"));
            actions.push_back([this] { emit wahPedalAdded(); });
            actions.push_back([this, iPedal] { emit wahPedalValueChanged(iPedal); });
            actions.push_back([this, iLevel] { emit WahLevelValueChanged(iLevel); });
        }
        Json::Value object(Json::objectValue);
        object[utf8(QString::number(iAt))] = component;
        m_componentQueue[m_uQueueSequence++] =
            QueuedRequest{message("ssc", QStringLiteral("preset/fxc"), object), &KVCommunicationManager::onGenericReply};
    }
    run(actions);
    return true;
}

bool KVCommunicationManager::changeComponentModel(int iSlot, const QString &strModel)
{
    if (!isConnected())
        return false;
    auto pRecord = QSharedPointer<stAmpPedalData>::create();
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, *pRecord, bIsAmp))
        return false;
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        const QSharedPointer<stAmpPedalData> pComponent = m_pDeviceData->componentAtSlot(iSlot);
        if (!pComponent)
            return false;
        markDirtyLocked(actions);
        pRecord->slot = iSlot;
        pRecord->slotPath = pComponent->slotPath;
        pRecord->footswitchAssigned = pComponent->footswitchAssigned;
        pRecord->footswitchMask = pComponent->footswitchMask;
        setParameterPaths(*pRecord);
        *pComponent = *pRecord;
        if (bIsAmp)
            m_pCurrentAmp = pComponent;
        Json::Value object(Json::objectValue);
        object["fx"]["name"] = utf8(strModel);
        enqueueCallback(message("ssc", pComponent->slotPath, object), &KVCommunicationManager::onGenericReply);
    }
    run(actions);
    return true;
}

void KVCommunicationManager::onSavePresetClicked()
{
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData &data = *m_pDeviceData;
        if (!data.dirty) {
            // Nothing differs from the stored copy: nothing to send, nothing to lose.
            finishStoreLocked(actions, true, QString());
        } else if (!isConnected()) {
            actions.push_back([this] { emit showMessageBox(kStoreDisconnected); });
            finishStoreLocked(actions, false, kStoreDisconnected);
        } else if (!data.isUserPreset) {
            finishStoreLocked(actions, false, kStoreFactory);
        } else {
            markCleanLocked(actions);
            queueSend(actions, message("mc", QStringLiteral("preset"), utf8(QStringLiteral("banks/user/") + data.presetNumber)),
                      &KVCommunicationManager::onQuickStoreReply, kQueuedTimeout);
            const QString strName = data.name;
            const int iNumber = data.presetNumber.toInt();
            actions.push_back([this, strName, iNumber] { emit updatePresetName(strName, iNumber); });
        }
    }
    run(actions);
}

void KVCommunicationManager::onQuickStoreReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        const bool bStored = word(reply.get()) == QLatin1String("ack");
        // The edit is not on the unit: keep it marked so it is not lost.
        if (!bStored)
            self->markDirtyLocked(actions);
        self->finishStoreLocked(actions, bStored, bStored ? QString() : failureReason(reply.get()));
    }
    run(actions);
}

void KVCommunicationManager::finishStoreLocked(Actions &actions, bool bSuccess, const QString &strReason)
{
    if (!bSuccess)
        KV_LOG("store failed: %s", qPrintable(strReason));
    actions.push_back([this, bSuccess, strReason] { emit storeFinished(bSuccess, strReason); });
}

void KVCommunicationManager::storeAsNew(int iSlot, const QString &strName)
{
    bool bRename = false;
    {
        QMutexLocker locker(&m_mutex);
        const bool bHasModel = !m_pDeviceData->presetNumber.isEmpty() || !m_pDeviceData->components.isEmpty();
        if (!bHasModel || !isConnected()) {
            locker.unlock();
            emit showMessageBox(kStoreNewFailed);
            emit storeFinished(false, kStoreNewFailed);
            return;
        }
        m_strStoreNewSlot = QString::number(iSlot);
        m_strStoreNewName = strName;
        // The record the library gets describes the preset as stored, edits included.
        KVDeviceData captured(*m_pDeviceData);
        captured.name = strName;
        captured.presetNumber = m_strStoreNewSlot;
        m_storeNewRecord = presetRecord(captured, buildPresetObject(captured));
        bRename = strName != m_pDeviceData->name;
    }
    if (bRename)
        send(message("sp", QStringLiteral("preset/name"), utf8(strName)), &KVCommunicationManager::onStoreNewNameReply,
             kQueuedTimeout);
    else
        send(message("mc", QStringLiteral("preset"), utf8(QStringLiteral("banks/user/") + QString::number(iSlot))),
             &KVCommunicationManager::onStoreNewMoveReply, kQueuedTimeout);
}

void KVCommunicationManager::onStoreNewNameReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    QString strSlot;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        if (word(reply.get()) != QLatin1String("ack")) {
            Actions actions;
            self->finishStoreLocked(actions, false, failureReason(reply.get()));
            locker.unlock();
            run(actions);
            return;
        }
        self->m_pDeviceData->name = self->m_strStoreNewName;
        strSlot = self->m_strStoreNewSlot;
    }
    self->send(message("mc", QStringLiteral("preset"), utf8(QStringLiteral("banks/user/") + strSlot)),
               &KVCommunicationManager::onStoreNewMoveReply, kQueuedTimeout);
}

void KVCommunicationManager::onStoreNewMoveReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        if (word(reply.get()) == QLatin1String("ack")) {
            const stPresetData record = self->m_storeNewRecord;
            actions.push_back([self, record] { emit self->updateDbAfterSaveNew(record, false); });
            self->finishStoreLocked(actions, true, QString());
        } else {
            self->finishStoreLocked(actions, false, failureReason(reply.get()));
        }
    }
    run(actions);
}

bool KVCommunicationManager::storeModelToBank(int iSlot)
{
    Actions actions;
    bool bQueued = false;
    {
        QMutexLocker locker(&m_mutex);
        KVDeviceData captured(*m_pDeviceData);
        if (iSlot >= 0)
            captured.presetNumber = QString::number(iSlot);
        bool bOk = false;
        const int iTarget = captured.presetNumber.toInt(&bOk);
        if (!isConnected()) {
            finishStoreLocked(actions, false, kStoreDisconnected);
        } else if (!bOk || iTarget < 0 || iTarget >= kUserBankSize) {
            finishStoreLocked(actions, false, QStringLiteral("No user slot to store the preset in."));
        } else {
            const Json::Value preset = buildPresetObject(captured);
            m_storeToBankRecord = presetRecord(captured, preset);
            Json::Value object(Json::objectValue);
            object[utf8(QString::number(iTarget))] = preset;
            enqueueCallback(message("ssc", QStringLiteral("banks/user"), object),
                            &KVCommunicationManager::onStoreToBankReply);
            bQueued = true;
        }
    }
    run(actions);
    return bQueued;
}

void KVCommunicationManager::onStoreToBankReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        if (word(reply.get()) == QLatin1String("ack")) {
            const stPresetData record = self->m_storeToBankRecord;
            actions.push_back([self, record] { emit self->updateDbAfterSaveNew(record, true); });
            self->finishStoreLocked(actions, true, QString());
        } else {
            self->finishStoreLocked(actions, false, failureReason(reply.get()));
        }
    }
    run(actions);
}

stPresetData KVCommunicationManager::presetRecord(const KVDeviceData &data, const Json::Value &preset)
{
    stPresetData record;
    record.name = data.name;
    record.presetText = styledText(preset);
    record.index = data.presetNumber.toInt();
    record.level = data.presetLevel;
    record.factModify = data.factModify;
    record.valid = 1;
    return record;
}

bool KVCommunicationManager::sendPresetToDevice(const Json::Value &preset, int iPresetIndex)
{
    if (!isConnected() || !preset.isObject())
        return false;
    Json::Value wrapper(Json::objectValue);
    {
        QMutexLocker locker(&m_mutex);
        m_lastSentPreset = presetObjectForDevice(preset);
        if (iPresetIndex >= 0)
            m_strPresetNumber = QString::number(iPresetIndex);
        wrapper["preset"] = m_lastSentPreset;
    }
    send(message("ssc", QString(), wrapper), &KVCommunicationManager::onSendPresetReply, kQueuedTimeout);
    return true;
}

bool KVCommunicationManager::sendPresetTextToDevice(const QString &strPresetText, int iPresetIndex)
{
    Json::Value preset;
    if (!Json::Reader().parse(utf8(strPresetText), preset, false) || !preset.isObject())
        return false;
    return sendPresetToDevice(preset, iPresetIndex);
}

void KVCommunicationManager::onSendPresetReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        self->m_bReadyToSend = true;
        if (word(reply.get()) == QLatin1String("ack")) {
            self->m_bIsUserPreset = true;
            actions.push_back([self] { emit self->userPresetSelected(true); });
            self->applyPresetLocked(self->m_lastSentPreset, true, actions);
        } else {
            actions.push_back([self] { emit self->hideProgressDialog(false); });
        }
    }
    run(actions);
}

bool KVCommunicationManager::loadPresetFromText(const QString &strText, int iIndex, bool bIsUser)
{
    Json::Value preset;
    if (!Json::Reader().parse(utf8(strText), preset, false) || preset.isNull()) {
        emit showMessageBox(kLoadTextFailed);
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        m_strPresetNumber = QString::number(iIndex);
        m_bIsUserPreset = bIsUser;
        actions.push_back([this, bIsUser] { emit userPresetSelected(bIsUser); });
        applyPresetLocked(preset, false, actions);
    }
    run(actions);
    return true;
}

// ---------------------------------------------------------------------------------------
// Preset objects

Json::Value KVCommunicationManager::buildPresetObject() const
{
    QMutexLocker locker(&m_mutex);
    return buildPresetObject(*m_pDeviceData);
}

Json::Value KVCommunicationManager::buildPresetObject(const KVDeviceData &data)
{
    Json::Value preset(Json::objectValue);
    preset["name"] = utf8(data.name);
    preset["PRS LEVL"] = data.presetLevel;
    preset["FACTMODIFY"] = data.factModify < 0 ? 0 : data.factModify;
    preset["ctrls"] = data.controllers.isObject() ? data.controllers : Json::Value(Json::objectValue);
    Json::Value fxc(Json::objectValue);
    for (const auto &pComponent : data.components) {
        Json::Value slot(Json::objectValue);
        Json::Value fx(Json::objectValue);
        fx["name"] = utf8(pComponent->address);
        for (const auto &param : pComponent->params) {
            if (param.path.endsWith(QStringLiteral("/fx/") + param.address) || param.path.isEmpty())
                fx[utf8(param.address)] = param.value;
            else
                slot[utf8(param.address)] = param.value;
        }
        slot["fx"] = fx;
        fxc[utf8(QString::number(pComponent->slot))] = slot;
    }
    preset["fxc"] = fxc;
    return preset;
}

Json::Value KVCommunicationManager::presetObjectForDevice(const Json::Value &preset)
{
    Json::Value copy = preset;
    Json::Value &fxc = copy["fxc"];
    if (!fxc.isObject())
        return copy;
    for (const std::string &member : fxc.getMemberNames()) {
        if (!fxc[member].isObject() || !fxc[member].isMember("fx"))
            continue;
        Json::Value &fx = fxc[member]["fx"];
        const Json::Value *pCabinet = fx.isObject() ? fx.find("CABINET", "CABINET" + 7) : nullptr;
        if (pCabinet && pCabinet->isInt() && pCabinet->asInt() == -1)
            fx.removeMember("CABINET");
    }
    return copy;
}

// ---------------------------------------------------------------------------------------
// Bulk transfers

void KVCommunicationManager::loadUserPresetNames(int iIndex)
{
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = false;
    }
    if (iIndex == 0)
        emit showProgressDialogForPresetName();
    if (isConnected())
        send(message("rp", QStringLiteral("banks/user/%1/name").arg(iIndex)), &KVCommunicationManager::onPresetNameReply,
             2.0f);
}

void KVCommunicationManager::onPresetNameReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    const bool bHasName = word(reply.get()) == QLatin1String("rpr") && reply->size() > 3 && (*reply)[3].isString();
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (!bHasName) {
            // A refusal ends the load as a time-out does; the chain would stall otherwise.
            if (!reply)
                KV_LOG("sendAsyncRequestCallbackForPresets(TIMEOUT)");
            self->m_iNameIndex = 0;
            self->m_bReadyToSend = true;
            actions.push_back([self] { emit self->loadingPresetsFailed(); });
        } else {
            const QString strName = text((*reply)[3]);
            const int iCount = ++self->m_iNameIndex;
            actions.push_back([self, strName, iCount] {
                emit self->insertRowInDbForPreset(strName, iCount - 1);
                emit self->updateProgressDialogForPresetName(percentOf(iCount));
            });
            if (iCount >= kUserBankSize) {
                self->m_iNameIndex = 0;
                actions.push_back([self] { emit self->updateUserPresetTreeAfterSync(); });
                self->queueSend(actions, message("rp", QStringLiteral("system/LAST PRES")),
                                &KVCommunicationManager::onGenericReply, kQueuedTimeout);
            } else {
                self->queueSend(actions, message("rp", QStringLiteral("banks/user/%1/name").arg(iCount)),
                                &KVCommunicationManager::onPresetNameReply, 2.0f);
            }
        }
    }
    run(actions);
}

void KVCommunicationManager::setBackupFilePath(const QString &strPath)
{
    QMutexLocker locker(&m_mutex);
    m_strBackupFilePath = strPath;
}

void KVCommunicationManager::resetBackupIndex()
{
    QMutexLocker locker(&m_mutex);
    m_iBulkIndex = 0;
}

void KVCommunicationManager::backupNext(int iIndex)
{
    {
        QMutexLocker locker(&m_mutex);
        m_bReadyToSend = false;
        if (!isConnected() || !m_bBulkIdle)
            return;
        m_bBulkIdle = false;
    }
    send(message("rc", QStringLiteral("banks/user/%1").arg(iIndex)), &KVCommunicationManager::onBackupReply, 5.0f);
}

void KVCommunicationManager::onBackupReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    const Json::Value *pPreset = word(reply.get()) == QLatin1String("rcr") ? componentOfReply(reply.get()) : nullptr;
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        bool bWritten = false;
        if (pPreset && pPreset->isObject()) {
            // Each record is appended as it arrives; a record that cannot be written
            // ends the backup rather than leaving a gap in it.
            QFile file(self->m_strBackupFilePath);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                QTextStream stream(&file);
                stream << KVBackupFile::recordText(*pPreset);
                stream.flush();
                bWritten = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
            }
        }
        if (!bWritten) {
            self->m_iBulkIndex = 0;
            self->m_bBulkIdle = true;
            self->m_bReadyToSend = true;
            actions.push_back([self] {
                emit self->updatePresetsUI(QVariant(0), 0, 0);
                emit self->backUpOrRestoreFailed(true);
            });
        } else {
            const int iCount = ++self->m_iBulkIndex;
            const int iPercent = percentOf(iCount);
            self->m_bBulkIdle = true;
            if (iCount < kUserBankSize)
                actions.push_back([self, iCount] { self->backupNext(iCount); });
            actions.push_back([self, iPercent] { emit self->updateBackUpProgressDialog(QString(), iPercent, true); });
            if (iPercent >= 100) {
                self->m_bReadyToSend = true;
                self->m_iBulkIndex = 0;
                actions.push_back([self] { emit self->backUpComplete(); });
            }
        }
    }
    run(actions);
}

bool KVCommunicationManager::restore(const QString &strPath)
{
    QList<Json::Value> records;
    QString strError;
    if (!KVBackupFile::read(strPath, records, strError)) {
        KV_LOG("restore refused: %s", qPrintable(strError));
        emit backUpOrRestoreFailed(false);
        return false;
    }
    Actions actions;
    {
        QMutexLocker locker(&m_mutex);
        if (!isConnected() || !m_bBulkIdle) {
            locker.unlock();
            emit backUpOrRestoreFailed(false);
            return false;
        }
        m_restoreRecords = records;
        m_iBulkIndex = 0;
        m_bBulkIdle = false;
        m_bReadyToSend = false;
        restoreStepLocked(actions);
    }
    run(actions);
    return true;
}

void KVCommunicationManager::restoreStepLocked(Actions &actions)
{
    const Json::Value &preset = m_restoreRecords.at(m_iBulkIndex);
    m_restoreData.name.clear();
    m_restoreData.presetText.clear();
    m_restoreData.valid = 1;
    m_restoreData.index = m_iBulkIndex;
    m_restoreData.name = text(preset["name"]);
    m_restoreData.factModify = intMember(preset, "FACTMODIFY", -1);
    m_restoreData.level = intMember(preset, "PRS LEVL", -1);
    m_restoreData.presetText = styledText(preset);
    Json::Value object(Json::objectValue);
    object[utf8(QString::number(m_iBulkIndex))] = preset;
    queueSend(actions, message("ssc", QStringLiteral("banks/user"), object), &KVCommunicationManager::onRestoreReply,
              5.0f);
}

void KVCommunicationManager::onRestoreReply(std::unique_ptr<Json::Value> reply, void *context)
{
    auto *self = static_cast<KVCommunicationManager *>(context);
    Actions actions;
    {
        QMutexLocker locker(&self->m_mutex);
        if (word(reply.get()) != QLatin1String("ack")) {
            self->m_iBulkIndex = 0;
            self->m_bBulkIdle = true;
            self->m_bReadyToSend = true;
            self->m_restoreRecords.clear();
            actions.push_back([self] {
                emit self->updatePresetsUI(QVariant(0), 0, 0);
                emit self->backUpOrRestoreFailed(false);
            });
        } else {
            const stPresetData record = self->m_restoreData;
            actions.push_back([self, record] { emit self->updateDbAfterRestorePreset(record); });
            const int iCount = ++self->m_iBulkIndex;
            const int iPercent = percentOf(iCount);
            actions.push_back(
                [self, iPercent] { emit self->updateRestoreProgressDialog(QString(), iPercent, false); });
            if (iCount >= self->m_restoreRecords.size()) {
                self->m_iBulkIndex = 0;
                self->m_bBulkIdle = true;
                self->m_bReadyToSend = true;
                self->m_restoreRecords.clear();
                actions.push_back([self] { emit self->updatePresetsUI(QVariant(0), 0, 0); });
                // Show the restored version of a loaded user preset.
                if (self->m_bIsUserPreset && !self->m_strPresetNumber.isEmpty()) {
                    const int iNumber = self->m_strPresetNumber.toInt();
                    actions.push_back([self, iNumber] { self->selectPreset(iNumber, true); });
                }
            } else {
                self->restoreStepLocked(actions);
            }
        }
    }
    run(actions);
}
