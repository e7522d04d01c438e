#include "kvbackupfile.h"
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simulatorprocess.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The session against kv740-sim over a real pseudo-terminal and the real serial thread.
class TestKVDeviceSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void handshakeSubscribesAndLoadsPreset();
    void unitNeedingFirmwareIsNotSubscribed();
    void refusedSubscriptionFailsOnce();
    void knobBurstReachesUnitWithLastValue();
    void silentRequestDelaysQueueByItsTimeout();
    void recallOnUnitShowsUserPresetEight();
    void threeAddNoticesReloadOnce();
    void moveOnUnitKeepsLinksInStep();
    void storeAsNewWithNewName();
    void backupAndRestoreTheBank();
    void malformedNoticesChangeNothing_data();
    void malformedNoticesChangeNothing();
    void refusedRequestIsReported_data();
    void refusedRequestIsReported();
    void operationsReachUnitInOrder_data();
    void operationsReachUnitInOrder();
    void refusalLeavesScreenAsTheUnit_data();
    void refusalLeavesScreenAsTheUnit();
    void lostAcknowledgementRepeatsNoPayload();

private:
    bool plug(const QStringList &arguments = {});
    bool subscribe();
    bool loadCurrentPreset();
    Json::Value unitPreset(const QString &strControl);
    int readProperty(const QString &strPath);
    QStringList received();
    struct Turns
    {
        QStringList knobs;                           ///< path of each knob turned, in order
        QMap<QString, QPair<QString, int>> lastTurn; ///< model -> parameter and its last value
        int iStoreSlot = -1;                         ///< of a store as new
        static QString storeName() { return QStringLiteral("Made In Order"); }
    };
    void makeOperations(const QString &strOperations, Turns &turns);

    static constexpr int kUnitTimeoutMs = 30000;
    KVCommunicationManager *m_pManager = nullptr;
    KVSerialCommunicationThread *m_pThread = nullptr;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<KVDeviceHandshake> m_handshake;
    QTemporaryDir m_home;
};

void TestKVDeviceSession::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    QVERIFY(KVPedalInfo::instance()->loadCatalogue(QStringLiteral(KV_CATALOGUE_PATH)));
    m_pManager = KVCommunicationManager::instance();
    m_pThread = new KVSerialCommunicationThread();
    m_pThread->setRunning(true);
    m_pThread->start();
}

void TestKVDeviceSession::cleanup()
{
    m_handshake.reset();
    m_pManager->setSchedulerInterval(500);
    if (m_sim) {
        QVERIFY(m_sim->stop());
        QCOMPARE(m_sim->violations(), 0);
        m_sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!KVSerialCommunicationThread::isDeviceConnected(), kUnitTimeoutMs);
    }
}

void TestKVDeviceSession::cleanupTestCase()
{
    m_pThread->setRunning(false);
    m_pThread->wait();
    delete m_pThread;
}

bool TestKVDeviceSession::plug(const QStringList &arguments)
{
    m_sim = std::make_unique<SimulatorProcess>(arguments);
    if (!m_sim->start()) {
        qWarning("%s", qPrintable(m_sim->errorString()));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!KVSerialCommunicationThread::isDeviceConnected() && clock.elapsed() < kUnitTimeoutMs)
        QTest::qWait(20);
    m_handshake = std::make_unique<KVDeviceHandshake>(m_pManager);
    return KVSerialCommunicationThread::isDeviceConnected();
}

bool TestKVDeviceSession::subscribe()
{
    QSignalSpy subscribed(m_handshake.get(), &KVDeviceHandshake::subscribed);
    m_handshake->onDeviceDetected();
    return subscribed.wait(kUnitTimeoutMs) || !subscribed.isEmpty();
}

bool TestKVDeviceSession::loadCurrentPreset()
{
    QSignalSpy refreshed(m_pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI));
    m_pManager->requestLastPreset();
    return refreshed.wait(kUnitTimeoutMs) || !refreshed.isEmpty();
}

Json::Value TestKVDeviceSession::unitPreset(const QString &strControl)
{
    const QString strAnswer = m_sim->control(strControl);
    Json::Value preset;
    if (!strAnswer.startsWith(QLatin1String("ok ")))
        return preset;
    Json::Reader().parse(strAnswer.mid(3).toStdString(), preset, false);
    return preset;
}

// The host's requests since the last call, as "word path" ("sp preset/fxc/0/fx/GAIN"); the
// reads the session makes on its own ("rc", "rp") are left out.
QStringList TestKVDeviceSession::received()
{
    const QString strAnswer = m_sim->control(QStringLiteral("received"));
    Json::Value requests;
    if (!strAnswer.startsWith(QLatin1String("ok ")) || !Json::Reader().parse(strAnswer.mid(3).toStdString(), requests, false))
        return {QStringLiteral("no wire log: ") + strAnswer};
    QStringList summary;
    for (const Json::Value &request : requests) {
        const std::string strWord = request[0].asString();
        if (strWord == "rc" || strWord == "rp")
            continue;
        summary.append(QString::fromStdString(strWord + " " + (request[2].isString() ? request[2].asString() : "")));
    }
    return summary;
}

int TestKVDeviceSession::readProperty(const QString &strPath)
{
    struct Answer
    {
        QMutex mutex; ///< guards iValue and bDone, written on the serial thread
        int iValue = -1;
        bool bDone = false;
    };
    auto pAnswer = std::make_shared<Answer>();
    Json::Value message(Json::arrayValue);
    message.append("rp");
    message.append(0);
    message.append(strPath.toStdString());
    MessageChannel::instance()->sendRequest(
        message, new std::shared_ptr<Answer>(pAnswer),
        [](std::unique_ptr<Json::Value> reply, void *context) {
            std::unique_ptr<std::shared_ptr<Answer>> pHeld(static_cast<std::shared_ptr<Answer> *>(context));
            QMutexLocker locker(&(*pHeld)->mutex);
            if (reply && reply->size() > 3 && (*reply)[3].isInt())
                (*pHeld)->iValue = (*reply)[3].asInt();
            (*pHeld)->bDone = true;
        },
        5.0f);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        {
            QMutexLocker locker(&pAnswer->mutex);
            if (pAnswer->bDone)
                return pAnswer->iValue;
        }
        QTest::qWait(20);
    }
    return -1;
}

void TestKVDeviceSession::handshakeSubscribesAndLoadsPreset()
{
    QVERIFY(plug({QStringLiteral("--version"), QStringLiteral("0x1020304")}));
    QSignalSpy status(m_handshake.get(), &KVDeviceHandshake::statusChanged);
    QSignalSpy shown(m_pManager, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    QVERIFY(subscribe());
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Connected"));
    QCOMPARE(KVCommunicationManager::currentFirmwareVersion(), QStringLiteral("01.02.03.04"));
    QVERIFY(!KVCommunicationManager::firstConnection());
    QVERIFY(loadCurrentPreset());
    const Json::Value preset = unitPreset(QStringLiteral("preset"));
    QVERIFY(shown.size() >= 1);
    QCOMPARE(shown.last().at(0).toString(),
             QStringLiteral("1. ") + QString::fromStdString(preset["name"].asString()));
    const KVDeviceData data = m_pManager->deviceDataSnapshot();
    QCOMPARE(data.components.size(), int(preset["fxc"].size()));
    QCOMPARE(KVCommunicationManager::buildPresetObject(data)["ctrls"], preset["ctrls"]);
}

void TestKVDeviceSession::unitNeedingFirmwareIsNotSubscribed()
{
    QVERIFY(plug({QStringLiteral("--state"), QStringLiteral("3")}));
    QSignalSpy firmware(m_handshake.get(), &KVDeviceHandshake::firmwareUpdateNeeded);
    QSignalSpy subscribed(m_handshake.get(), &KVDeviceHandshake::subscribed);
    m_handshake->onDeviceDetected();
    QTRY_COMPARE_WITH_TIMEOUT(firmware.size(), 1, kUnitTimeoutMs);
    QCOMPARE(firmware.at(0).at(0).toString(),
             QStringLiteral("Device does not have updated Firmware and checking for updates is recommended."));
    QTest::qWait(2000);
    QCOMPARE(subscribed.size(), 0);
    QCOMPARE(m_handshake->state(), KVDeviceHandshake::UpdateRequired);
}

void TestKVDeviceSession::refusedSubscriptionFailsOnce()
{
    QVERIFY(plug({QStringLiteral("--fault"), QStringLiteral("nack:sbs")}));
    QSignalSpy failed(m_handshake.get(), &KVDeviceHandshake::failed);
    QSignalSpy boxes(m_pManager, &KVCommunicationManager::showMessageBox);
    m_handshake->onDeviceDetected();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kUnitTimeoutMs);
    QTest::qWait(4000); // longer than the subscription's time-out
    QCOMPARE(failed.size(), 1);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).at(0).toString(), QStringLiteral("Failed to load presets. Please reconnect the device."));
}

void TestKVDeviceSession::knobBurstReachesUnitWithLastValue()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    const KVDeviceData data = m_pManager->deviceDataSnapshot();
    QString strKnob;
    for (const stParamData &param : data.components.at(0)->params) {
        if (param.path.contains(QLatin1String("/fx/")) && param.maxValue >= 20) {
            strKnob = param.path;
            break;
        }
    }
    QVERIFY(!strKnob.isEmpty());
    for (int i = 0; i < 20; ++i)
        m_pManager->onSliderValueChanged(i, strKnob);
    const QString strInUnit = strKnob.mid(int(qstrlen("preset/")));
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromStdString(Json::FastWriter().write(
            unitPreset(QStringLiteral("preset"))["fxc"][strInUnit.section('/', 1, 1).toStdString()]["fx"]
                                                  [strInUnit.section('/', 3).toStdString()])).trimmed(),
        QStringLiteral("19"), kUnitTimeoutMs);
}

void TestKVDeviceSession::silentRequestDelaysQueueByItsTimeout()
{
    QVERIFY(plug({QStringLiteral("--fault"), QStringLiteral("silent:preset/name")}));
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTest::qWait(1500); // let the dirty check of the load go out
    // "preset/name" sorts before "system/USB REC": the unanswered rename goes first.
    m_pManager->renamePreset(QStringLiteral("Unanswered"));
    m_pManager->setUsbRecord(7);
    QElapsedTimer clock;
    clock.start();
    qint64 iArrived = -1;
    while (clock.elapsed() < 30000 && iArrived < 0) {
        const qint64 iAsked = clock.elapsed();
        // Asked past the session, so its scheduler sees no reply of ours.
        if (readProperty(QStringLiteral("system/USB REC")) == 7)
            iArrived = iAsked;
        QTest::qWait(500);
    }
    QVERIFY(iArrived >= 0);
    QVERIFY2(iArrived >= 13000 && iArrived < 20000, qPrintable(QString::number(iArrived)));
}

void TestKVDeviceSession::recallOnUnitShowsUserPresetEight()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QSignalSpy selected(m_pManager, &KVCommunicationManager::userPresetSelected);
    QSignalSpy shown(m_pManager, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    QCOMPARE(m_sim->control(QStringLiteral("recall user 7")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kUnitTimeoutMs);
    QCOMPARE(selected.first().at(0).toBool(), true);
    const QString strName = QString::fromStdString(unitPreset(QStringLiteral("user 7"))["name"].asString());
    QCOMPARE(shown.last().at(0).toString(), QStringLiteral("8. ") + strName);
    QCOMPARE(m_pManager->presetNumber(), QStringLiteral("7"));
}

void TestKVDeviceSession::threeAddNoticesReloadOnce()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTest::qWait(1500); // let the dirty check of the load go out
    m_pManager->setSchedulerInterval(0);
    QSignalSpy reloaded(m_pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_sim->control(QStringLiteral("nac")), QStringLiteral("ok"));
    QTest::qWait(1500); // the three notices arrive within what would be one tick
    for (int i = 0; i < 10; ++i) {
        m_pManager->onTimerCallback();
        QTest::qWait(300);
    }
    QCOMPARE(reloaded.size(), 1);
}

void TestKVDeviceSession::moveOnUnitKeepsLinksInStep()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    if (m_pManager->deviceDataSnapshot().components.size() < 3)
        QSKIP("the loaded preset has fewer than three components");
    QSignalSpy reloaded(m_pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI));
    QVERIFY(m_pManager->moveComponent(0, 2));
    const Json::Value ours = m_pManager->buildPresetObject();
    // The unit notifies the reorder; the editor reads the preset again.
    QTRY_VERIFY_WITH_TIMEOUT(!reloaded.isEmpty(), kUnitTimeoutMs);
    const Json::Value theirs = unitPreset(QStringLiteral("preset"));
    QCOMPARE(ours["ctrls"], theirs["ctrls"]);
    for (const std::string &slot : theirs["fxc"].getMemberNames())
        QCOMPARE(ours["fxc"][slot]["fx"]["name"], theirs["fxc"][slot]["fx"]["name"]);
    QCOMPARE(m_pManager->buildPresetObject()["ctrls"], theirs["ctrls"]);
}

void TestKVDeviceSession::storeAsNewWithNewName()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QSignalSpy saved(m_pManager, &KVCommunicationManager::updateDbAfterSaveNew);
    m_pManager->storeAsNew(20, QStringLiteral("Fresh Start"));
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kUnitTimeoutMs);
    const stPresetData record = saved.at(0).at(0).value<stPresetData>();
    QCOMPARE(record.index, 20);
    QCOMPARE(record.name, QStringLiteral("Fresh Start"));
    QCOMPARE(unitPreset(QStringLiteral("user 20"))["name"].asString(), std::string("Fresh Start"));
}

void TestKVDeviceSession::backupAndRestoreTheBank()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("bank.kv740b"));
    QSignalSpy progress(m_pManager, &KVCommunicationManager::updateBackUpProgressDialog);
    QSignalSpy complete(m_pManager, &KVCommunicationManager::backUpComplete);
    QSignalSpy failed(m_pManager, &KVCommunicationManager::backUpOrRestoreFailed);
    m_pManager->setBackupFilePath(strPath);
    m_pManager->resetBackupIndex();
    m_pManager->backupNext(0);
    QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty() || !failed.isEmpty(), 300000);
    QCOMPARE(failed.size(), 0);
    int iHundreds = 0;
    for (const auto &args : progress)
        iHundreds += args.at(1).toInt() == 100;
    QCOMPARE(iHundreds, 1);
    QList<Json::Value> records;
    QString strError;
    QVERIFY2(KVBackupFile::read(strPath, records, strError), qPrintable(strError));
    QCOMPARE(records.at(5)["name"], unitPreset(QStringLiteral("user 5"))["name"]);

    // Restore it with one preset renamed.
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    for (int i = 0; i < records.size(); ++i) {
        if (i == 5)
            records[i]["name"] = "Restored##5";
        file.write(KVBackupFile::recordText(records.at(i)).toUtf8());
    }
    file.close();
    QSignalSpy restored(m_pManager, &KVCommunicationManager::updateDbAfterRestorePreset);
    QSignalSpy restoreProgress(m_pManager, &KVCommunicationManager::updateRestoreProgressDialog);
    QVERIFY(m_pManager->restore(strPath));
    QTRY_VERIFY_WITH_TIMEOUT(restoreProgress.size() == 99 || !failed.isEmpty(), 300000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(restored.size(), 99);
    QCOMPARE(restoreProgress.last().at(1).toInt(), 100);
    QCOMPARE(unitPreset(QStringLiteral("user 5"))["name"].asString(), std::string("Restored##5"));
}

void TestKVDeviceSession::malformedNoticesChangeNothing_data()
{
    QTest::addColumn<QString>("strNotice");
    QTest::newRow("link is a number") << R"(["np",0,"preset/ctrls/treadle/LNK",5])";
    QTest::newRow("model is an object") << R"(["np",0,"preset/fxc/1/fx/name",{"a":1}])";
    QTest::newRow("move source is a number") << R"(["cm",0,5])";
    QTest::newRow("path is a number") << R"(["np",0,5,"x"])";
    QTest::newRow("level is text") << R"(["np",0,"preset/PRS LEVL","loud"])";
    QTest::newRow("cabinet is a list") << R"(["np",0,"preset/fxc/1/fx/CABINET",[1]])";
    QTest::newRow("lfo value is an object") << R"(["np",0,"preset/ctrls/lfo1/MIN",{}])";
    QTest::newRow("footswitch link is null") << R"(["np",0,"preset/ctrls/ctrlA/LNK",null])";
    QTest::newRow("knob value is text") << R"(["np",0,"preset/fxc/1/fx/LEVEL","x"])";
}

// Notices from the unit whose values have the wrong type: the model stays as it was and
// the serial thread goes on dispatching.
void TestKVDeviceSession::malformedNoticesChangeNothing()
{
    QFETCH(QString, strNotice);
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTest::qWait(1500); // let the dirty check of the load go out
    const Json::Value before = m_pManager->buildPresetObject();
    QSignalSpy record(m_pManager, &KVCommunicationManager::UpdateUsbRecord);
    QCOMPARE(m_sim->control(QStringLiteral("notify ") + strNotice), QStringLiteral("ok"));
    // Notices are dispatched in order: once this one is seen, the bad one was handled.
    QCOMPARE(m_sim->control(QStringLiteral(R"(notify ["np",0,"system/USB REC",33])")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!record.isEmpty(), kUnitTimeoutMs);
    QCOMPARE(record.at(0).at(0).toInt(), 33);
    QVERIFY(m_pManager->buildPresetObject() == before);
}

void TestKVDeviceSession::refusedRequestIsReported_data()
{
    QTest::addColumn<QString>("strFault"); ///< what the unit refuses, empty for nothing
    QTest::addColumn<QString>("strEdit");
    QTest::addColumn<QString>("strRefusedPath"); ///< KNOB stands for the knob's path
    QTest::newRow("knob, queued") << "nack:sp" << "knob" << "KNOB";
    QTest::newRow("preset selection, queued") << "nack:mc" << "select" << "banks/user/7";
    QTest::newRow("move, sent at once") << "nack:shc" << "move" << "preset/fxc";
    QTest::newRow("knob taken") << "" << "knob" << "";
    QTest::newRow("other requests refused, knob taken") << "nack:mc" << "knob" << "";
}

// A request the unit answers with "nack" is reported with its path and the unit's answer;
// one it takes is not.
void TestKVDeviceSession::refusedRequestIsReported()
{
    QFETCH(QString, strFault);
    QFETCH(QString, strEdit);
    QFETCH(QString, strRefusedPath);
    QVERIFY(plug(strFault.isEmpty() ? QStringList() : QStringList{QStringLiteral("--fault"), strFault}));
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    QSignalSpy refused(m_pManager, &KVCommunicationManager::requestRefused);
    QString strKnob;
    const KVDeviceData snapshot = m_pManager->deviceDataSnapshot();
    for (const stParamData &param : snapshot.components.at(0)->params) {
        if (strKnob.isEmpty() && param.path.contains(QLatin1String("/fx/")) && param.maxValue >= 20)
            strKnob = param.path;
    }
    QVERIFY(!strKnob.isEmpty());
    if (strEdit == QLatin1String("knob"))
        m_pManager->onSliderValueChanged(7, strKnob);
    else if (strEdit == QLatin1String("select"))
        m_pManager->selectPreset(7, true);
    else
        QVERIFY(m_pManager->moveComponent(0, 1));
    if (strRefusedPath.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
        // Read behind the edit: its answer, and a refusal signal, came before this one's.
        QCOMPARE(readProperty(strKnob), 7);
        QCoreApplication::processEvents();
        QCOMPARE(refused.size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kUnitTimeoutMs);
    QCOMPARE(refused.at(0).at(0).toString(), strRefusedPath == QLatin1String("KNOB") ? strKnob : strRefusedPath);
    Json::Value answer;
    QVERIFY(Json::Reader().parse(refused.at(0).at(1).toString().toStdString(), answer, false));
    QVERIFY(answer.isArray() && answer.size() >= 3);
    QCOMPARE(answer[0].asString(), std::string("nack"));
}

// Makes the operations of strOperations one after another, without waiting: "delete S",
// "add S" (another model of the family of the pedal at slot S, put in its place), "replace
// S" (the same after deleting that pedal, as the palette does), "move F T", "link S" (the
// treadle to a parameter of slot S), "knob S" (turn the first knob of the pedal now at
// slot S), "store" (quick store), "storenew N".
void TestKVDeviceSession::makeOperations(const QString &strOperations, Turns &turns)
{
    for (const QString &strOperation : strOperations.split(QLatin1Char(';'))) {
        const QStringList words = strOperation.simplified().split(QLatin1Char(' '));
        const int iFirst = words.value(1).toInt();
        const KVDeviceData data = m_pManager->deviceDataSnapshot();
        const QSharedPointer<stAmpPedalData> pPedal = data.componentAtSlot(iFirst);
        QVERIFY2(pPedal || words.at(0).startsWith(QLatin1String("store")) || words.at(0) == QLatin1String("sync"),
                 qPrintable(strOperation));
        if (words.at(0) == QLatin1String("delete")) {
            QVERIFY(m_pManager->deleteComponent(iFirst));
        } else if (words.at(0) == QLatin1String("store")) {
            m_pManager->onSavePresetClicked();
        } else if (words.at(0) == QLatin1String("add") || words.at(0) == QLatin1String("replace")) {
            QString strOther;
            for (const auto &pModel : KVPedalInfo::instance()->effectsOfType(pPedal->effectType)) {
                if (strOther.isEmpty() && pModel->address != pPedal->address)
                    strOther = pModel->address;
            }
            QVERIFY(!strOther.isEmpty());
            if (words.at(0) == QLatin1String("replace"))
                QVERIFY(m_pManager->deleteComponent(iFirst));
            QVERIFY(m_pManager->addComponent(strOther, iFirst));
        } else if (words.at(0) == QLatin1String("move")) {
            QVERIFY(m_pManager->moveComponent(iFirst, words.value(2).toInt()));
        } else if (words.at(0) == QLatin1String("link")) {
            QString strTarget;
            for (const stParamData &param : pPedal->params) {
                if (strTarget.isEmpty() && param.path.contains(QLatin1String("/fx/")))
                    strTarget = param.address;
            }
            QVERIFY(!strTarget.isEmpty());
            m_pManager->linkTreadle(QStringLiteral("../../fxc/%1/fx/%2").arg(iFirst).arg(strTarget));
        } else if (words.at(0) == QLatin1String("knob")) {
            const stParamData *pKnob = nullptr;
            for (const stParamData &param : pPedal->params) {
                if (!pKnob && param.path.contains(QLatin1String("/fx/")) && param.maxValue > param.minValue)
                    pKnob = &param;
            }
            QVERIFY2(pKnob, qPrintable(pPedal->address));
            const int iValue = pKnob->value == pKnob->maxValue ? pKnob->minValue : pKnob->maxValue;
            turns.knobs.append(pKnob->path);
            turns.lastTurn.insert(pPedal->address, qMakePair(pKnob->address, iValue));
            // A turn, not a jump: the values on the way collapse into the last one.
            m_pManager->onSliderValueChanged((pKnob->minValue + pKnob->maxValue) / 2, pKnob->path);
            m_pManager->onSliderValueChanged(iValue, pKnob->path);
        } else if (words.at(0) == QLatin1String("storenew")) {
            turns.iStoreSlot = iFirst;
            m_pManager->storeAsNew(iFirst, Turns::storeName());
        } else if (words.at(0) == QLatin1String("sync")) {
            // The synchroniser's new sync id, a request of the session's own.
            m_pManager->setSyncId();
        }
    }
}

void TestKVDeviceSession::operationsReachUnitInOrder_data()
{
    // Operations (makeOperations), one per ";", made within one tick. The wire lists the
    // changes the unit must see, in order; KNOBn stands for the path of the n-th knob turned.
    QTest::addColumn<QString>("strOperations");
    QTest::addColumn<QStringList>("wire");
    QTest::newRow("delete, then the knob of the pedal moved into the slot")
        << "delete 0; knob 0" << QStringList{"dc preset/fxc/0", "sp KNOB1"};
    QTest::newRow("replace from the palette, then its knob")
        << "replace 1; knob 1" << QStringList{"dc preset/fxc/1", "ssc preset/fxc", "sp KNOB1"};
    QTest::newRow("knob, move that pedal, knob again")
        << "knob 0; move 0 2; knob 2" << QStringList{"sp KNOB1", "shc preset/fxc", "sp KNOB2"};
    QTest::newRow("knob, link the treadle, knob")
        << "knob 0; link 1; knob 1" << QStringList{"sp KNOB1", "sp preset/ctrls/treadle/LNK", "sp KNOB2"};
    QTest::newRow("knob, then store as new")
        << "knob 1; storenew 20" << QStringList{"sp KNOB1", "sp preset/name", "mc preset"};
    QTest::newRow("knob, the session's sync id, knob")
        << "knob 0; sync; knob 1" << QStringList{"sp KNOB1", "sp system/SYNC", "sp KNOB2"};
}

// Edits made quickly one after another reach the unit in the order they were made, and
// the unit ends with what the screen shows: no value lands on the pedal that was in the
// slot before, none overtakes a store.
void TestKVDeviceSession::operationsReachUnitInOrder()
{
    QFETCH(QString, strOperations);
    QFETCH(QStringList, wire);
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    if (m_pManager->deviceDataSnapshot().components.size() < 3)
        QSKIP("the loaded preset has fewer than three components");
    received();

    Turns turns;
    makeOperations(strOperations, turns);
    if (QTest::currentTestFailed())
        return;
    const QStringList &knobs = turns.knobs;
    const QMap<QString, QPair<QString, int>> &lastTurn = turns.lastTurn;
    const int iStoreSlot = turns.iStoreSlot;
    const QString strStoreName = Turns::storeName();
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    QTest::qWait(1000); // the unit's notices of the change, and the reads they cause
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);

    QStringList expected;
    for (QString strLine : wire) {
        for (int i = knobs.size(); i >= 1; --i)
            strLine.replace(QStringLiteral("KNOB%1").arg(i), knobs.at(i - 1));
        expected.append(strLine);
    }
    QCOMPARE(received(), expected);

    // Each knob's last value is on the unit, on the model the screen showed when it was
    // turned; and the screen shows the unit's chain.
    const Json::Value unit = iStoreSlot >= 0 ? unitPreset(QStringLiteral("user %1").arg(iStoreSlot))
                                             : unitPreset(QStringLiteral("preset"));
    if (iStoreSlot >= 0)
        QCOMPARE(QString::fromStdString(unit["name"].asString()), strStoreName);
    for (auto it = lastTurn.constBegin(); it != lastTurn.constEnd(); ++it) {
        bool bFound = false;
        for (const std::string &strSlot : unit["fxc"].getMemberNames()) {
            const Json::Value &fx = unit["fxc"][strSlot]["fx"];
            if (QString::fromStdString(fx["name"].asString()) != it.key())
                continue;
            bFound = true;
            QCOMPARE(fx[it.value().first.toStdString()].asInt(), it.value().second);
        }
        QVERIFY2(bFound, qPrintable(it.key()));
    }
    const Json::Value shown = m_pManager->buildPresetObject();
    const Json::Value buffer = unitPreset(QStringLiteral("preset"));
    QCOMPARE(shown["fxc"].size(), buffer["fxc"].size());
    for (const std::string &strSlot : buffer["fxc"].getMemberNames())
        QCOMPARE(shown["fxc"][strSlot]["fx"], buffer["fxc"][strSlot]["fx"]);
    QCOMPARE(shown["ctrls"], buffer["ctrls"]);
}

void TestKVDeviceSession::refusalLeavesScreenAsTheUnit_data()
{
    QTest::addColumn<QString>("strFault");      ///< the unit's fault, set once the preset is loaded
    QTest::addColumn<QString>("strOperations"); ///< as makeOperations takes them
    QTest::addColumn<QString>("strReason");     ///< how the reason begins
    QTest::addColumn<bool>("bUnitUnchanged");   ///< nothing of the operations reached the unit
    QTest::addColumn<bool>("bStepsKept");       ///< the refused change is the last: the steps before it stay
    QTest::newRow("add refused, a knob behind it")
        << "nack:ssc" << "add 1; knob 2" << "The unit refused the change: Add " << true << false;
    QTest::newRow("value refused") << "nack:sp" << "knob 1" << "The unit refused the change: " << true << false;
    QTest::newRow("move refused, a knob behind it")
        << "nack:shc" << "move 0 2; knob 2" << "The unit refused the change: Move " << true << false;
    QTest::newRow("store refused") << "nack:mc" << "knob 1; store"
                                   << "The unit refused the change: Store into user preset 1" << false << true;
    QTest::newRow("move unanswered")
        << "silent:shc" << "move 0 2" << "The unit did not answer the change in time: Move " << true << false;
}

// A change the unit refuses, or never answers, is told in one line, the screen is read
// back from the unit (no phantom pedal, no value the unit does not hold), the edits queued
// behind a refused chain change do not reach other pedals, and the undo steps from the
// refused one on go.
void TestKVDeviceSession::refusalLeavesScreenAsTheUnit()
{
    QFETCH(QString, strFault);
    QFETCH(QString, strOperations);
    QFETCH(QString, strReason);
    QFETCH(bool, bUnitUnchanged);
    QFETCH(bool, bStepsKept);
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    if (m_pManager->deviceDataSnapshot().components.size() < 3)
        QSKIP("the loaded preset has fewer than three components");
    const Json::Value before = unitPreset(QStringLiteral("preset"));
    QCOMPARE(m_sim->control(QStringLiteral("fault ") + strFault), QStringLiteral("ok"));
    QSignalSpy refused(m_pManager, &KVCommunicationManager::changeRefused);
    QSignalSpy recorded(m_pManager, &KVCommunicationManager::editRecorded);
    QSignalSpy stepsRefused(m_pManager, &KVCommunicationManager::editStepsRefused);
    QSignalSpy stored(m_pManager, &KVCommunicationManager::storeFinished);

    Turns turns;
    makeOperations(strOperations, turns);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kUnitTimeoutMs);
    QVERIFY2(refused.at(0).at(0).toString().startsWith(strReason), qPrintable(refused.at(0).at(0).toString()));
    // The steps of the refused change and of what came after it go; those before stay.
    QCOMPARE(stepsRefused.size(), 1);
    QVERIFY(!recorded.isEmpty());
    const int iFirstSerial = recorded.at(0).at(0).value<KVEditStepPtr>()->iSerial;
    QCOMPARE(stepsRefused.at(0).at(0).toInt(), iFirstSerial + (bStepsKept ? int(recorded.size()) : 0));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    QTest::qWait(1000); // a late notice of the unit, and the read it causes
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    QCOMPARE(refused.size(), 1);
    if (strOperations.contains(QLatin1String("store"))) {
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).at(0).toBool(), false);
        QVERIFY(m_pManager->isPresetDirty());
    }

    const Json::Value unit = unitPreset(QStringLiteral("preset"));
    if (bUnitUnchanged)
        QCOMPARE(unit["fxc"], before["fxc"]);
    const Json::Value shown = m_pManager->buildPresetObject();
    QCOMPARE(shown["fxc"].size(), unit["fxc"].size());
    for (const std::string &strSlot : unit["fxc"].getMemberNames())
        QCOMPARE(shown["fxc"][strSlot]["fx"], unit["fxc"][strSlot]["fx"]);
    QCOMPARE(shown["ctrls"], unit["ctrls"]);
}

// The unit sends a frame of the preset again when the host's acknowledgement of it is
// lost; the preset read is still whole and shown once.
void TestKVDeviceSession::lostAcknowledgementRepeatsNoPayload()
{
    QVERIFY(plug());
    QVERIFY(subscribe());
    QVERIFY(loadCurrentPreset());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    // Acknowledgement 1 is of the loaded preset's number, 2 of the preset's first frame.
    QCOMPARE(m_sim->control(QStringLiteral("fault ackloss:2")), QStringLiteral("ok"));
    QSignalSpy refreshed(m_pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI));
    QSignalSpy refused(m_pManager, &KVCommunicationManager::showMessageBox);
    m_pManager->requestLastPreset();
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, kUnitTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->hasPendingRequests(), kUnitTimeoutMs);
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(refused.size(), 0);
    const Json::Value unit = unitPreset(QStringLiteral("preset"));
    const Json::Value shown = m_pManager->buildPresetObject();
    QCOMPARE(shown["name"], unit["name"]);
    for (const std::string &strSlot : unit["fxc"].getMemberNames())
        QCOMPARE(shown["fxc"][strSlot]["fx"], unit["fxc"][strSlot]["fx"]);
    // The acknowledgement was lost indeed, and the frame came twice.
    QVERIFY(m_sim->stop());
    QVERIFY2(m_sim->stderrText().contains(QLatin1String("host acknowledgement")), qPrintable(m_sim->stderrText()));
    QCOMPARE(m_sim->violations(), 0);
    m_sim.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!KVSerialCommunicationThread::isDeviceConnected(), kUnitTimeoutMs);
}

QTEST_MAIN(TestKVDeviceSession)
#include "tst_kvdevicesession.moc"
