/*
 * Tests the simulator's preset handling at three levels. The first is pure functions on preset
 * JSON in SimPresetFactory and SimPresetEditor. The second is a SimUnit whose SimPresetBank
 * handles dispatched messages in process. The third is the real host stack talking to the
 * simulator process. presetFault checks a preset against the loaded catalogue independently of the
 * simulator's helpers and serves as the shared judge of validity. initTestCase must run first,
 * because it loads the catalogue and hands it to SimCatalogue, which the fixture and the helpers
 * rely on. The host tests share one session started on first use, so the rows of
 * hostRequestsAreAnswered build on each other in order. cleanupTestCase stops that session.
 */
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"
#include "kvserialcommunicationthread.h"
#include "messagechannel.h"
#include "simcatalogue.h"
#include "simlink.h"
#include "simpresetbank.h"
#include "simpreseteditor.h"
#include "simpresetfactory.h"
#include "simulatorprocess.h"
#include "simunit.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Returns a null Value when the text does not parse, so a bad literal shows up as a comparison
// failure, not a crash.
Json::Value parseJson(const QByteArray &text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.constData(), text.constData() + text.size(), &value, &errors))
        return Json::Value();
    return value;
}

// Elements keep their given order, giving the [word, id, path, ...] shape of unit messages.
Json::Value message(std::initializer_list<Json::Value> elements)
{
    Json::Value array(Json::arrayValue);
    for (const Json::Value &element : elements)
        array.append(element);
    return array;
}

QString str(const Json::Value &value)
{
    return QString::fromStdString(value.asString());
}

// Capture 1 is the slot number and capture 3 the parameter. For "../../fxc/4/fx/RVB LEVL" they are
// "4" and "RVB LEVL". For "../../fxc/3/ENABLE" capture 3 is empty, which is how foot-switch links
// are told apart.
const QRegularExpression kLinkPattern(QStringLiteral("^\\.\\./\\.\\./fxc/(\\d+)/(ENABLE|fx/(.+))$"));

// Checks a preset against the catalogue on its own terms (not through the simulator's
// helpers), so a fault in those helpers cannot hide here. "" when the preset is sound.
QString presetFault(const KVPedalInfo &catalogue, const Json::Value &preset)
{
    // Types are checked first, so the asInt() and asString() calls that follow always read members
    // of the right type.
    if (!preset.isObject() || !preset["name"].isString() || !preset["PRS LEVL"].isInt()
        || !preset["FACTMODIFY"].isInt() || !preset["fxc"].isObject() || !preset["ctrls"].isObject())
        return QStringLiteral("members missing or of the wrong type");
    if (str(preset["name"]).size() > 30)
        return QStringLiteral("name longer than 30 characters");
    if (preset["PRS LEVL"].asInt() < 0 || preset["PRS LEVL"].asInt() > 99)
        return QStringLiteral("preset level out of range");

    const Json::Value &fxc = preset["fxc"];
    // Slots are looked up by the decimal keys "0" to size−1. A gap, such as "0" and "2" with no
    // "1", makes one lookup null and fails below.
    const int iSlots = int(fxc.size());
    QSet<int> families;
    QVector<stAmpPedalData> models;
    for (int iSlot = 0; iSlot < iSlots; ++iSlot) {
        const Json::Value &slot = fxc[std::to_string(iSlot)];
        if (!slot.isObject() || !slot["fx"].isObject() || !slot["fx"]["name"].isString())
            return QStringLiteral("slot %1 missing or malformed").arg(iSlot);
        const QString strModel = str(slot["fx"]["name"]);
        stAmpPedalData model;
        bool bIsAmp = false;
        // Cabinets are not allowed as chain entries. They are reached only through an amplifier's
        // CABINET parameter.
        if (!catalogue.findEffectByAddress(strModel, model, bIsAmp) || model.effectType == EffectCabinet)
            return QStringLiteral("slot %1: unknown model %2").arg(iSlot).arg(strModel);
        // Each effect family may appear at most once per chain.
        if (families.contains(model.effectType))
            return QStringLiteral("slot %1: family %2 twice").arg(iSlot).arg(model.effectType);
        families.insert(model.effectType);
        models.append(model);
        if (!slot["ENABLE"].isInt() || (slot["ENABLE"].asInt() != 0 && slot["ENABLE"].asInt() != 1))
            return QStringLiteral("slot %1: ENABLE").arg(iSlot);

        // ENABLE is kept at slot level, not inside "fx", so it is left out of the expected set.
        // "name" is left out of the present set. The two sets must then match exactly: nothing
        // missing, nothing extra.
        QSet<QString> expected;
        for (const stParamData &param : model.params) {
            if (param.address != QLatin1String("ENABLE"))
                expected.insert(param.address);
        }
        QSet<QString> present;
        for (const std::string &member : slot["fx"].getMemberNames()) {
            if (member != "name")
                present.insert(QString::fromStdString(member));
        }
        if (present != expected)
            return QStringLiteral("slot %1: parameters differ from the catalogue").arg(iSlot);
        for (const stParamData &param : model.params) {
            if (param.address == QLatin1String("ENABLE"))
                continue;
            const Json::Value &value = slot["fx"][param.address.toStdString()];
            if (!value.isInt())
                return QStringLiteral("slot %1: %2 is not an integer").arg(iSlot).arg(param.address);
            const int iValue = value.asInt();
            if (param.address == QLatin1String("CABINET")) {
                stAmpPedalData cabinet;
                // The catalogue's default CABINET value may name no cabinet. A slot that keeps
                // that exact value counts as "no cabinet". Any other value must name a known
                // cabinet.
                const bool bNoCabinet = !catalogue.findCabinetById(param.value, cabinet) && iValue == param.value;
                if (!bNoCabinet && !catalogue.findCabinetById(iValue, cabinet))
                    return QStringLiteral("slot %1: no cabinet %2").arg(iSlot).arg(iValue);
                continue;
            }
            const int iMaximum =
                KVParameterDisplay::parameterMaximum(model.effectType, param.address, model.address);
            // A negative maximum means parameterMaximum knows no range, so only parameters with a
            // known range are bounds-checked.
            if (iMaximum >= 0 && (iValue < 0 || iValue > iMaximum))
                return QStringLiteral("slot %1: %2 = %3 outside 0..%4")
                    .arg(iSlot)
                    .arg(param.address)
                    .arg(iValue)
                    .arg(iMaximum);
        }
    }
    // At least one slot must be an amplifier.
    if (!families.contains(EffectAmp))
        return QStringLiteral("no amplifier");

    const Json::Value &ctrls = preset["ctrls"];
    const QStringList controllers = {"ctrlA", "ctrlB", "ctrlC", "treadle", "altTreadle", "ctrlVSw", "lfo1"};
    // The size check plus one successful lookup for each of the seven names rules out both missing
    // and extra controllers.
    if (int(ctrls.size()) != controllers.size())
        return QStringLiteral("controllers differ");
    for (const QString &strController : controllers) {
        const Json::Value &controller = ctrls[strController.toStdString()];
        if (!controller.isObject() || !controller["LNK"].isString())
            return QStringLiteral("%1 missing").arg(strController);
        // "ctrl" controllers are foot switches and must link a slot's ENABLE. The others must link
        // an "fx" parameter. This is what the bSwitch comparison with an empty capture 3 enforces.
        const bool bSwitch = strController.startsWith(QLatin1String("ctrl"));
        const QString strLink = str(controller["LNK"]);
        int iMaximum = -1;
        if (!strLink.isEmpty()) {
            const QRegularExpressionMatch match = kLinkPattern.match(strLink);
            // A link that does not match the pattern gives −1 and is reported as linking no slot,
            // as is a slot number at or past the end of the chain.
            const int iSlot = match.hasMatch() ? match.captured(1).toInt() : -1;
            if (iSlot < 0 || iSlot >= iSlots)
                return QStringLiteral("%1 links to no slot: %2").arg(strController, strLink);
            const QString strParam = match.captured(3);
            if (bSwitch != strParam.isEmpty())
                return QStringLiteral("%1 links to the wrong kind of target: %2").arg(strController, strLink);
            if (!bSwitch) {
                if (!fxc[std::to_string(iSlot)]["fx"].isMember(strParam.toStdString()))
                    return QStringLiteral("%1 links to a missing parameter: %2").arg(strController, strLink);
                const stAmpPedalData &model = models.at(iSlot);
                iMaximum = KVParameterDisplay::parameterMaximum(model.effectType, strParam, model.address);
            }
        }
        // Foot switches carry no range members, so their check ends here.
        if (bSwitch)
            continue;
        const QStringList range = strController == QLatin1String("lfo1")
                                      ? QStringList{"MIN", "MAX", "SPEED", "WAVEFORM"}
                                      : QStringList{"MIN", "MAX"};
        for (const QString &strMember : range) {
            // Range members must be present even on an unlinked controller, and never negative.
            if (!controller[strMember.toStdString()].isInt() || controller[strMember.toStdString()].asInt() < 0)
                return QStringLiteral("%1/%2 missing").arg(strController, strMember);
        }
        // MIN ≤ MAX ≤ the parameter's maximum is checked only for a link to a parameter with a
        // known range.
        if (iMaximum >= 0
            && (controller["MIN"].asInt() > controller["MAX"].asInt() || controller["MAX"].asInt() > iMaximum))
            return QStringLiteral("%1 range outside its parameter's").arg(strController);
        // Only lfo1 has SPEED, so this applies to it alone.
        if (controller.isMember("SPEED")
            && (controller["SPEED"].asInt() > 185 || controller["WAVEFORM"].asInt() > 2))
            return QStringLiteral("lfo1 rate or wave shape out of range");
    }
    return QString();
}

// Slot number each controller links to, -1 when unlinked, as "ctrlA=3 ctrlB=-1 ...".
QString linkSlots(const Json::Value &preset)
{
    // Controllers are listed in a fixed order, with ctrlVSw before treadle, that the expected
    // strings in chainEditsKeepLinksOnTheirSlots_data follow. A link that does not match the
    // pattern prints as −1.
    QStringList slotTexts;
    for (const char *pszController : {"ctrlA", "ctrlB", "ctrlC", "ctrlVSw", "treadle", "altTreadle", "lfo1"}) {
        const QRegularExpressionMatch match = kLinkPattern.match(str(preset["ctrls"][pszController]["LNK"]));
        slotTexts.append(QStringLiteral("%1=%2").arg(QLatin1String(pszController)).arg(match.hasMatch() ? match.captured(1).toInt() : -1));
    }
    return slotTexts.join(QLatin1Char(' '));
}

// Model names in slot order, for example "CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL" for the fixture.
QString chainModels(const Json::Value &preset)
{
    QStringList models;
    for (int iSlot = 0; iSlot < int(preset["fxc"].size()); ++iSlot)
        models.append(str(preset["fxc"][std::to_string(iSlot)]["fx"]["name"]));
    return models.join(QLatin1Char(','));
}

// Returns a null Value for a model name the catalogue does not know, otherwise the model's default
// slot.
Json::Value component(const char *pszModel)
{
    stAmpPedalData model;
    if (!SimCatalogue::findModel(QLatin1String(pszModel), model))
        return Json::Value();
    return SimCatalogue::defaultComponent(model);
}

// Wah, drive, amplifier, delay, reverb, with every controller on a different slot.
Json::Value fixturePreset()
{
    Json::Value preset(Json::objectValue);
    preset["name"] = "Fixture";
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    const char *models[] = {"CLAS WAH", "SMOOTHOD", "CRYSTAL", "ANALOG", "HALL"};
    // Five slots, one per family: slots 0 to 4 hold the wah, drive, amplifier, delay and reverb.
    for (int iSlot = 0; iSlot < 5; ++iSlot)
        preset["fxc"][std::to_string(iSlot)] = component(models[iSlot]);
    const struct
    {
        const char *pszController;
        const char *pszLink;
    } links[] = {{"ctrlA", "../../fxc/3/ENABLE"},       {"ctrlB", "../../fxc/2/ENABLE"},
                 {"ctrlC", ""},                         {"ctrlVSw", "../../fxc/0/ENABLE"},
                 {"treadle", "../../fxc/4/fx/RVB LEVL"}, {"altTreadle", "../../fxc/0/fx/PEDAL"},
                 {"lfo1", "../../fxc/1/fx/TONE"}};
    for (const auto &link : links) {
        Json::Value &controller = preset["ctrls"][link.pszController];
        controller["LNK"] = link.pszLink;
        // Every range member the editor expects is set to 0, so presetFault finds them all.
        for (const QString &strMember : SimPresetEditor::controllerRange(QLatin1String(link.pszController)))
            controller[strMember.toStdString()] = 0;
    }
    // A marker value: the chain-edit tests check that it survives the edit unchanged.
    preset["ctrls"]["treadle"]["MAX"] = 40;
    return preset;
}

// A unit with the preset bank before its system handler, without a port: replies go
// nowhere, the state is what counts.
struct stBankUnit
{
    // Members are built in declaration order: link, then the unit that is given its address, then
    // the bank that takes the unit.
    explicit stBankUnit(const QString &strStateDir = QString())
        : unit(&link), pBank(new SimPresetBank(unit, strStateDir))
    {
        // Passes the bank to the unit, which owns it from here on.
        unit.addHandler(pBank);
    }
    SimLink link;
    SimUnit unit;
    SimPresetBank *pBank; ///< owned by the unit
};

// The real host stack (serial thread and message channel) talking to kv740-sim over its
// pseudo-terminal: what the editor would see on the wire.
class HostSession
{
public:
    ~HostSession() { stop(); }

    bool start(QString &strError)
    {
        // A temporary state directory keeps the session's stored presets apart from those of any
        // other run.
        m_pSim.reset(new SimulatorProcess({QStringLiteral("--state-dir"), m_stateDir.path()}));
        if (!m_pSim->start()) {
            strError = m_pSim->errorString();
            return false;
        }
        // Called on the serial thread. Only queued notifications are taken, and they are appended
        // under m_mutex because the test thread reads the list.
        MessageChannel::instance()->setEventHandler([this](int iEvent) {
            if (iEvent != NotificationQueued)
                return;
            std::unique_ptr<Json::Value> notification = MessageChannel::instance()->takeNotification();
            QMutexLocker locker(&m_mutex);
            if (notification)
                m_notifications.append(*notification);
        });
        m_pThread.reset(new KVSerialCommunicationThread);
        m_pThread->start();
        QElapsedTimer clock;
        clock.start();
        // Polls for up to 20 s. qWait keeps the event loop turning while it waits.
        while (!KVSerialCommunicationThread::isDeviceConnected() && clock.elapsed() < 20000)
            QTest::qWait(20);
        if (!KVSerialCommunicationThread::isDeviceConnected()) {
            strError = QStringLiteral("the host never found the simulated unit");
            return false;
        }
        // Subscribing makes the unit send notifications. The reply must begin with "ack" or the
        // session counts as failed.
        const std::optional<Json::Value> subscribed = request(message({"sbs", 0, "", 1}));
        if (!subscribed || (*subscribed)[0].asString() != "ack") {
            strError = QStringLiteral("subscription refused");
            return false;
        }
        return true;
    }

    // The serial thread is stopped and joined before the handler is cleared, so the lambda that
    // captures this cannot run once teardown has begun. The simulator is stopped last.
    void stop()
    {
        if (m_pThread) {
            m_pThread->setRunning(false);
            m_pThread->wait();
            m_pThread.reset();
        }
        MessageChannel::instance()->setEventHandler(nullptr);
        if (m_pSim)
            m_pSim->stop();
    }

    bool isRunning() const { return m_pThread != nullptr; }
    SimulatorProcess &simulator() { return *m_pSim; }

    // Sends the request and waits for its reply; nothing on a time-out.
    std::optional<Json::Value> request(Json::Value request, float fTimeoutSeconds = 15.0f)
    {
        // The wait is the channel's time-out plus 5 s. A time-out reported through onReply sets
        // bDone without a reply, so the caller still gets nullopt.
        stPending pending;
        MessageChannel::instance()->sendRequest(request, &pending, &HostSession::onReply, fTimeoutSeconds);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(fTimeoutSeconds * 1000) + 5000) {
            {
                QMutexLocker locker(&pending.mutex);
                if (pending.bDone)
                    return pending.reply;
            }
            QTest::qWait(5);
        }
        return std::nullopt;
    }

    // Notifications received so far, taken.
    QList<Json::Value> takeNotifications()
    {
        QMutexLocker locker(&m_mutex);
        // Swaps in an empty list under the lock, so no notification is taken twice or lost between
        // a read and a clear.
        return std::exchange(m_notifications, {});
    }
    // Waits until at least iCount notifications are there, then takes them all.
    QList<Json::Value> waitForNotifications(int iCount, int iTimeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        // On time-out it returns whatever has arrived, which may be fewer than iCount. Callers
        // compare the size.
        while (clock.elapsed() < iTimeoutMs) {
            {
                QMutexLocker locker(&m_mutex);
                if (m_notifications.size() >= iCount)
                    break;
            }
            QTest::qWait(10);
        }
        return takeNotifications();
    }

private:
    struct stPending
    {
        QMutex mutex; ///< guards the two fields below: written on the serial thread
        bool bDone = false;
        std::optional<Json::Value> reply;
    };

    // The static callback receives the stPending as pContext and marks it done even when the reply
    // is empty.
    static void onReply(std::unique_ptr<Json::Value> reply, void *pContext)
    {
        auto *pPending = static_cast<stPending *>(pContext);
        QMutexLocker locker(&pPending->mutex);
        if (reply)
            pPending->reply = *reply;
        pPending->bDone = true;
    }

    QTemporaryDir m_stateDir;
    std::unique_ptr<SimulatorProcess> m_pSim;
    std::unique_ptr<KVSerialCommunicationThread> m_pThread;
    QMutex m_mutex; ///< guards m_notifications: filled on the serial thread
    QList<Json::Value> m_notifications;
};

} // namespace

class TestSimPresetBank : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void builtPresetsAreValid_data();
    void builtPresetsAreValid();
    void namesCoverTheAwkwardCases();
    void buildIsRepeatable();

    void chainEditsKeepLinksOnTheirSlots_data();
    void chainEditsKeepLinksOnTheirSlots();
    void modelChangeKeepsOnlyLinksThatStillFit();
    void refusedEditsChangeNothing_data();
    void refusedEditsChangeNothing();
    void presetFromTheHostIsCompleted();

    void recallAndStoreFollowTheSystemProperties();
    void refusedRequestsLeaveTheBankAlone_data();
    void refusedRequestsLeaveTheBankAlone();
    void playerKnobChangesTheBuffer();
    void stateDirKeepsUserPresetsAndSyncId();
    void unreadableStateFileFallsBackToBuiltIns();

    void hostRequestsAreAnswered_data();
    void hostRequestsAreAnswered();
    void playerActionsReachTheHost();

private:
    // Starts the shared session on first use. A failed start is only logged, and each host test
    // checks isRunning itself.
    HostSession &session();

    KVPedalInfo m_catalogue;
    HostSession m_session;
};

void TestSimPresetBank::initTestCase()
{
    // KV_CATALOGUE_XML is a build-time macro holding the catalogue path. It is also printed on
    // failure.
    QVERIFY2(m_catalogue.loadCatalogue(QStringLiteral(KV_CATALOGUE_XML)), KV_CATALOGUE_XML);
    SimCatalogue::setPedalInfo(&m_catalogue);
    QVERIFY(SimPresetFactory::canBuild());
    // The fixture must itself pass presetFault. Otherwise the edit tests, which compare against
    // it, would prove nothing.
    QVERIFY2(presetFault(m_catalogue, fixturePreset()).isEmpty(),
             qPrintable(presetFault(m_catalogue, fixturePreset())));
}

void TestSimPresetBank::cleanupTestCase()
{
    if (m_session.isRunning()) {
        m_session.stop();
        // Checked only once the simulator has stopped, so every message it saw is counted.
        QCOMPARE(m_session.simulator().violations(), 0);
    }
    // m_catalogue goes away with this object, so SimCatalogue must not keep a pointer to it.
    SimCatalogue::setPedalInfo(nullptr);
}

void TestSimPresetBank::builtPresetsAreValid_data()
{
    QTest::addColumn<bool>("factory");
    QTest::newRow("factory") << true;
    QTest::newRow("user") << false;
}

void TestSimPresetBank::builtPresetsAreValid()
{
    QFETCH(bool, factory);
    QSet<int> chainLengths;
    int iLinkedTreadles = 0;
    for (int iIndex = 0; iIndex < SimPresetFactory::kBankSize; ++iIndex) {
        const Json::Value preset = SimPresetFactory::preset(factory, iIndex);
        const QString strFault = presetFault(m_catalogue, preset);
        QVERIFY2(strFault.isEmpty(), qPrintable(QStringLiteral("preset %1: %2").arg(iIndex).arg(strFault)));
        // One slot is the amplifier that presetFault requires, so the count excludes it and allows
        // 3 to 9 other effects.
        const int iEffects = int(preset["fxc"].size()) - 1;
        QVERIFY2(iEffects >= 3 && iEffects <= 9, qPrintable(QString::number(iEffects)));
        chainLengths.insert(iEffects);
        if (!preset["ctrls"]["treadle"]["LNK"].asString().empty())
            ++iLinkedTreadles;
    }
    // The bank is varied enough to exercise the editor: short and long chains, linked
    // and unlinked pedals.
    QVERIFY(chainLengths.contains(3) && chainLengths.contains(9));
    // More than ten presets, but not all of them, link the expression pedal.
    QVERIFY(iLinkedTreadles > 10 && iLinkedTreadles < SimPresetFactory::kBankSize);
}

void TestSimPresetBank::namesCoverTheAwkwardCases()
{
    for (bool bFactory : {true, false}) {
        const QStringList names = SimPresetFactory::presetNames(bFactory);
        QCOMPARE(names.size(), SimPresetFactory::kBankSize);
        QVERIFY(names.contains(QStringLiteral("Lead ##2")));
        QVERIFY(names.contains(QStringLiteral("Rock'n Roll")));
        // At least one name sits exactly at the 30-character limit.
        QVERIFY(std::any_of(names.cbegin(), names.cend(), [](const QString &name) { return name.size() == 30; }));
        for (const QString &strName : names) {
            // Brackets would cut the unit's messages short on the host side.
            QVERIFY2(!strName.isEmpty() && strName.size() <= 30 && !strName.contains(QLatin1Char('['))
                         && !strName.contains(QLatin1Char(']')),
                     qPrintable(strName));
        }
        // The name list must agree with the names in the built presets at a few indices, including
        // the last one, 98.
        for (int iIndex : {1, 4, 7, 98})
            QCOMPARE(str(SimPresetFactory::preset(bFactory, iIndex)["name"]), names.at(iIndex));
    }
}

void TestSimPresetBank::buildIsRepeatable()
{
    // Building the same index twice gives identical JSON, while neighbouring indices and the two
    // banks give different chains.
    QCOMPARE(SimPresetFactory::preset(true, 17), SimPresetFactory::preset(true, 17));
    QVERIFY(SimPresetFactory::preset(true, 17) != SimPresetFactory::preset(true, 18));
    QVERIFY(SimPresetFactory::preset(true, 17)["fxc"] != SimPresetFactory::preset(false, 17)["fxc"]);
}

void TestSimPresetBank::chainEditsKeepLinksOnTheirSlots_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("models");
    QTest::addColumn<QString>("links");

    // fixture: CLAS WAH, SMOOTHOD, CRYSTAL, ANALOG, HALL
    //          ctrlA=3 ctrlB=2 ctrlC=-1 ctrlVSw=0 treadle=4 altTreadle=0 lfo1=1
    QTest::newRow("move first to third") << "reorder" << "[1,2,0,3,4]" << "SMOOTHOD,CRYSTAL,CLAS WAH,ANALOG,HALL"
                                         << "ctrlA=3 ctrlB=1 ctrlC=-1 ctrlVSw=2 treadle=4 altTreadle=2 lfo1=0";
    QTest::newRow("reverse") << "reorder" << "[4,3,2,1,0]" << "HALL,ANALOG,CRYSTAL,SMOOTHOD,CLAS WAH"
                             << "ctrlA=1 ctrlB=2 ctrlC=-1 ctrlVSw=4 treadle=0 altTreadle=4 lfo1=3";
    QTest::newRow("identity") << "reorder" << "[0,1,2,3,4]" << "CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL"
                              << "ctrlA=3 ctrlB=2 ctrlC=-1 ctrlVSw=0 treadle=4 altTreadle=0 lfo1=1";
    // Deleting a slot unlinks the controllers that pointed at it (−1) and moves links above it
    // down by one. Deleting the wah at 0 takes ctrlA from 3 to 2 and treadle from 4 to 3.
    QTest::newRow("delete the wah") << "delete" << "0" << "SMOOTHOD,CRYSTAL,ANALOG,HALL"
                                    << "ctrlA=2 ctrlB=1 ctrlC=-1 ctrlVSw=-1 treadle=3 altTreadle=-1 lfo1=0";
    QTest::newRow("delete the delay") << "delete" << "3" << "CLAS WAH,SMOOTHOD,CRYSTAL,HALL"
                                      << "ctrlA=-1 ctrlB=2 ctrlC=-1 ctrlVSw=0 treadle=3 altTreadle=0 lfo1=1";
    QTest::newRow("delete the last") << "delete" << "4" << "CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG"
                                     << "ctrlA=3 ctrlB=2 ctrlC=-1 ctrlVSw=0 treadle=-1 altTreadle=0 lfo1=1";
    // Inserting at position p moves links at p or above up by one. Inserting at the front takes
    // every link up by one, and appending at 5 changes none.
    QTest::newRow("insert at the front") << "insert" << "0" << "STUDCOMP,CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL"
                                         << "ctrlA=4 ctrlB=3 ctrlC=-1 ctrlVSw=1 treadle=5 altTreadle=1 lfo1=2";
    QTest::newRow("insert in the middle") << "insert" << "2" << "CLAS WAH,SMOOTHOD,STUDCOMP,CRYSTAL,ANALOG,HALL"
                                          << "ctrlA=4 ctrlB=3 ctrlC=-1 ctrlVSw=0 treadle=5 altTreadle=0 lfo1=1";
    QTest::newRow("append") << "insert" << "5" << "CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL,STUDCOMP"
                            << "ctrlA=3 ctrlB=2 ctrlC=-1 ctrlVSw=0 treadle=4 altTreadle=0 lfo1=1";
}

void TestSimPresetBank::chainEditsKeepLinksOnTheirSlots()
{
    QFETCH(QString, operation);
    QFETCH(QString, argument);
    QFETCH(QString, models);
    QFETCH(QString, links);

    Json::Value preset = fixturePreset();
    QString strError;
    bool bDone = false;
    if (operation == QLatin1String("reorder"))
        bDone = SimPresetEditor::reorder(preset, parseJson(argument.toUtf8()), strError);
    else if (operation == QLatin1String("delete"))
        bDone = SimPresetEditor::removeComponent(preset, argument.toInt(), strError);
    else
        bDone = SimPresetEditor::insertComponent(preset, argument.toInt(), component("STUDCOMP"), strError);
    QVERIFY2(bDone, qPrintable(strError));
    QCOMPARE(chainModels(preset), models);
    QCOMPARE(linkSlots(preset), links);
    QVERIFY2(presetFault(m_catalogue, preset).isEmpty(), qPrintable(presetFault(m_catalogue, preset)));
    // What follows the slot number stays as it was.
    QVERIFY(str(preset["ctrls"]["treadle"]["LNK"]).isEmpty()
            || str(preset["ctrls"]["treadle"]["LNK"]).endsWith(QLatin1String("/fx/RVB LEVL")));
    QCOMPARE(preset["ctrls"]["treadle"]["MAX"].asInt(), 40);
}

void TestSimPresetBank::modelChangeKeepsOnlyLinksThatStillFit()
{
    Json::Value preset = fixturePreset();
    QString strError;
    // ctrlC and the treadle are first linked into slot 1 as well, so the model change below
    // affects three links: these two and lfo1 on TONE.
    Json::Value links = parseJson(R"({"ctrlC": {"LNK": "../../fxc/1/ENABLE"},
                                      "treadle": {"LNK": "../../fxc/1/fx/LEVEL"}})");
    QVERIFY2(SimPresetEditor::setControllers(preset, links, strError), qPrintable(strError));

    // The plain distortion has GAIN and LEVEL but no TONE; the old knob values that
    // fit are kept, the rest start at the new model's defaults.
    Json::Value replacement = preset["fxc"]["1"];
    replacement["fx"]["name"] = "PLUSDIST";
    replacement["fx"]["LEVEL"] = 77;
    replacement["ENABLE"] = 0;
    // The replacement keeps the old slot's values where the new model has the parameter. LEVEL 77
    // and ENABLE 0 are taken from it, while TONE and OVERDRIV are dropped because PLUSDIST lacks
    // them.
    QVERIFY2(SimPresetEditor::changeComponent(preset, 1, replacement, strError), qPrintable(strError));

    const Json::Value &slot = preset["fxc"]["1"];
    QCOMPARE(str(slot["fx"]["name"]), QStringLiteral("PLUSDIST"));
    QCOMPARE(slot["fx"]["LEVEL"].asInt(), 77);
    QCOMPARE(slot["ENABLE"].asInt(), 0);
    QVERIFY(!slot["fx"].isMember("TONE") && !slot["fx"].isMember("OVERDRIV") && slot["fx"].isMember("GAIN"));
    // lfo1 was linked to TONE, which PLUSDIST lacks, so its link is cleared. The links to LEVEL
    // and ENABLE still fit and stay.
    QCOMPARE(str(preset["ctrls"]["lfo1"]["LNK"]), QString());
    QCOMPARE(str(preset["ctrls"]["treadle"]["LNK"]), QStringLiteral("../../fxc/1/fx/LEVEL"));
    QCOMPARE(str(preset["ctrls"]["ctrlC"]["LNK"]), QStringLiteral("../../fxc/1/ENABLE"));
    QVERIFY2(presetFault(m_catalogue, preset).isEmpty(), qPrintable(presetFault(m_catalogue, preset)));
}

void TestSimPresetBank::refusedEditsChangeNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");

    // These paths are relative to the preset, with no "preset/" prefix, unlike the paths in unit
    // messages.
    QTest::newRow("unknown parameter") << "set" << "fxc/1/fx/WOBBLE" << "5";
    QTest::newRow("value above its maximum") << "set" << "fxc/0/fx/WAH LEVL" << "19";
    QTest::newRow("negative value") << "set" << "fxc/3/fx/TIME" << "-1";
    QTest::newRow("text for a knob") << "set" << "fxc/3/fx/TIME" << "\"400\"";
    QTest::newRow("unknown cabinet") << "set" << "fxc/2/fx/CABINET" << "99";
    QTest::newRow("model through a property") << "set" << "fxc/2/fx/name" << "\"MODERN\"";
    // The fixture has slots 0 to 4, so 5 is past the chain. "01" names an existing slot but not in
    // plain decimal form, and must also be refused.
    QTest::newRow("slot past the chain") << "set" << "fxc/5/ENABLE" << "1";
    QTest::newRow("slot not in decimal") << "set" << "fxc/01/ENABLE" << "1";
    QTest::newRow("ENABLE 2") << "set" << "fxc/1/ENABLE" << "2";
    QTest::newRow("name of 31 characters") << "set" << "name" << "\"1234567890123456789012345678901\"";
    QTest::newRow("level above 99") << "set" << "PRS LEVL" << "100";
    QTest::newRow("link to a missing slot") << "set" << "ctrls/treadle/LNK" << "\"../../fxc/7/fx/LEVEL\"";
    QTest::newRow("link to a missing parameter") << "set" << "ctrls/lfo1/LNK" << "\"../../fxc/3/fx/DECAY\"";
    QTest::newRow("link to an unlinkable parameter") << "set" << "ctrls/treadle/LNK" << "\"../../fxc/2/fx/CABINET\"";
    // Foot switches have no range, so a MIN on ctrlA is refused.
    QTest::newRow("range on a foot switch") << "set" << "ctrls/ctrlA/MIN" << "3";
    QTest::newRow("LFO wave shape 3") << "set" << "ctrls/lfo1/WAVEFORM" << "3";
    QTest::newRow("unknown controller") << "controllers" << "" << R"({"ctrlD": {"LNK": ""}})";
    // setControllers applies all members or none: the valid ctrlC link must not be applied when
    // the treadle's link is bad.
    QTest::newRow("one bad member spoils all")
        << "controllers" << "" << R"({"ctrlC": {"LNK": "../../fxc/1/ENABLE"}, "treadle": {"LNK": "x"}})";
    // For insert the value is a model name wrapped as {"fx": {"name": ...}}. The fixture already
    // has an amplifier and a wah.
    QTest::newRow("second amplifier") << "insert" << "2" << "MODERN";
    QTest::newRow("second wah") << "insert" << "5" << "DEEP WAH";
    QTest::newRow("cabinet as an effect") << "insert" << "5" << "4X12 VNT";
    QTest::newRow("unknown model") << "insert" << "5" << "NOSUCH";
    QTest::newRow("insert past the end") << "insert" << "6" << "STUDCOMP";
    // For change the value is passed through component(). HALL's family is already on slot 4.
    QTest::newRow("model change to a family present") << "change" << "1" << "HALL";
    QTest::newRow("model change past the chain") << "change" << "5" << "STUDCOMP";
    QTest::newRow("order too short") << "reorder" << "" << "[0,1,2,3]";
    QTest::newRow("order repeats a slot") << "reorder" << "" << "[0,1,2,3,3]";
    QTest::newRow("order names a missing slot") << "reorder" << "" << "[0,1,2,3,5]";
    QTest::newRow("delete past the chain") << "delete" << "5" << "";
    QTest::newRow("delete -1") << "delete" << "-1" << "";
}

void TestSimPresetBank::refusedEditsChangeNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(QString, value);

    Json::Value preset = fixturePreset();
    const Json::Value before = preset;
    QString strError;
    bool bDone = true;
    if (operation == QLatin1String("set"))
        bDone = SimPresetEditor::setValue(preset, path, parseJson(value.toUtf8()), strError);
    else if (operation == QLatin1String("controllers"))
        bDone = SimPresetEditor::setControllers(preset, parseJson(value.toUtf8()), strError);
    else if (operation == QLatin1String("insert"))
        bDone = SimPresetEditor::insertComponent(preset, path.toInt(),
                                                 parseJson(QStringLiteral("{\"fx\": {\"name\": \"%1\"}}").arg(value).toUtf8()),
                                                 strError);
    else if (operation == QLatin1String("change"))
        bDone = SimPresetEditor::changeComponent(preset, path.toInt(), component(value.toLatin1().constData()), strError);
    else if (operation == QLatin1String("reorder"))
        bDone = SimPresetEditor::reorder(preset, parseJson(value.toUtf8()), strError);
    else
        bDone = SimPresetEditor::removeComponent(preset, path.toInt(), strError);
    QVERIFY(!bDone);
    QVERIFY(!strError.isEmpty());
    // A refusal must leave the whole preset exactly as it was, not just the targeted member.
    QCOMPARE(preset, before);
}

void TestSimPresetBank::presetFromTheHostIsCompleted()
{
    // As the editor sends a preset: an unlinked controller as an empty object, the
    // acoustic amplifier's "no cabinet" left out, and parameters left out entirely.
    Json::Value sent = fixturePreset();
    // The amplifier slot is replaced by DREAD AC with only GAIN given, so its other parameters,
    // including CABINET, must be filled in.
    sent["fxc"]["2"] = parseJson(R"({"fx": {"name": "DREAD AC", "GAIN": 12}, "ENABLE": 1})");
    sent["ctrls"]["treadle"] = Json::Value(Json::objectValue);
    sent["ctrls"].removeMember("lfo1");
    Json::Value kept;
    QString strError;
    QVERIFY2(SimPresetEditor::normalizePreset(sent, kept, strError), qPrintable(strError));
    QVERIFY2(presetFault(m_catalogue, kept).isEmpty(), qPrintable(presetFault(m_catalogue, kept)));
    QCOMPARE(kept["fxc"]["2"]["fx"]["GAIN"].asInt(), 12);
    QVERIFY(kept["fxc"]["2"]["fx"].isMember("CABINET"));
    QCOMPARE(str(kept["ctrls"]["treadle"]["LNK"]), QString());
    // The missing lfo1 is created with its range members set to 0.
    QCOMPARE(kept["ctrls"]["lfo1"]["SPEED"].asInt(), 0);

    // A preset object that is not one is refused whole.
    for (const char *pszBroken : {R"({"fxc": {"0": {"fx": {"name": "CRYSTAL"}}, "2": {"fx": {"name": "HALL"}}}})",
                                  R"({"fxc": {"0": {"fx": {"name": "HALL"}}, "1": {"fx": {"name": "ROOM"}}}})",
                                  R"({"name": 5})", R"(["name"])"}) {
        QVERIFY2(!SimPresetEditor::normalizePreset(parseJson(pszBroken), kept, strError), pszBroken);
    }
}

void TestSimPresetBank::recallAndStoreFollowTheSystemProperties()
{
    stBankUnit bank;
    SimUnit &unit = bank.unit;
    SimPresetBank *pBank = bank.pBank;
    // A fresh bank starts with user preset 0 in the buffer, and LAST PRES 0.
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 0);
    QCOMPARE(pBank->editBuffer(), pBank->userPreset(0));

    // "mc" copies from the path in element 2 to the path in element 3. Here it recalls factory 4
    // into the buffer.
    unit.dispatch(message({"mc", 1, "banks/factory/4", "preset"}));
    QCOMPARE(pBank->editBuffer(), SimPresetFactory::preset(true, 4));
    // Factory slot n is reported as 99 + n, so factory 4 gives 103. Later factory 0 gives 99.
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 103);
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 0);

    unit.dispatch(message({"sp", 2, "preset/name", "Rock'n Roll ##3"}));
    unit.dispatch(message({"sp", 3, "preset/PRS LEVL", 12}));
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 1);
    // Storing the buffer into user 98 makes that the loaded preset and clears the dirty flag.
    unit.dispatch(message({"mc", 4, "preset", "banks/user/98"}));
    QCOMPARE(str(pBank->userPreset(98)["name"]), QStringLiteral("Rock'n Roll ##3"));
    QCOMPARE(pBank->userPreset(98)["PRS LEVL"].asInt(), 12);
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 98);
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 0);
    // The factory preset itself is untouched.
    QCOMPARE(pBank->factoryPreset(4), SimPresetFactory::preset(true, 4));

    // Recalling discards the buffer's edits; the stored copy stays.
    unit.dispatch(message({"dc", 5, "preset/fxc/0"}));
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 1);
    unit.dispatch(message({"mc", 6, "banks/user/98", "preset"}));
    QCOMPARE(pBank->editBuffer(), pBank->userPreset(98));
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 0);

    // A whole preset loaded into the buffer differs from the unit's stored copy.
    Json::Value load(Json::objectValue);
    load["preset"] = fixturePreset();
    // An "ssc" on the empty path with a "preset" member replaces the whole buffer. LAST PRES is
    // left unchanged.
    unit.dispatch(message({"ssc", 7, "", load}));
    QCOMPARE(chainModels(pBank->editBuffer()), QStringLiteral("CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL"));
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 1);
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 98);

    // Restore writes user slots without touching the buffer.
    Json::Value restore(Json::objectValue);
    restore["3"] = SimPresetFactory::preset(true, 60);
    // An "ssc" on banks/user takes a map from slot number to preset.
    unit.dispatch(message({"ssc", 8, "banks/user", restore}));
    QCOMPARE(pBank->userPreset(3), SimPresetFactory::preset(true, 60));
    QCOMPARE(chainModels(pBank->editBuffer()), QStringLiteral("CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL"));
}

void TestSimPresetBank::refusedRequestsLeaveTheBankAlone_data()
{
    QTest::addColumn<QString>("request");

    // User slots run from 0 to 98, so 99 is past the end.
    QTest::newRow("recall user 99") << R"(["mc", 1, "banks/user/99", "preset"])";
    QTest::newRow("recall a parameter") << R"(["mc", 1, "banks/user/2/name", "preset"])";
    QTest::newRow("store into the factory bank") << R"(["mc", 1, "preset", "banks/factory/3"])";
    QTest::newRow("store without a slot") << R"(["mc", 1, "preset", "banks/user"])";
    QTest::newRow("write into a bank slot") << R"(["sp", 1, "banks/user/3/name", "x"])";
    QTest::newRow("restore slot 99") << R"(["ssc", 1, "banks/user", {"99": {"name": "x"}}])";
    // Restore applies all slots or none: the good slot 2 must not be written because slot 3 is
    // bad.
    QTest::newRow("restore with one bad preset")
        << R"(["ssc", 1, "banks/user", {"2": {"name": "x"}, "3": {"fxc": {"0": {"fx": {"name": "NOSUCH"}}}}}])";
    QTest::newRow("load without the preset member") << R"(["ssc", 1, "", {"name": "x"}])";
    QTest::newRow("add at two positions")
        << R"(["ssc", 1, "preset/fxc", {"0": {"fx": {"name": "STUDCOMP"}}, "1": {"fx": {"name": "EQ"}}}])";
    QTest::newRow("delete without a slot") << R"(["dc", 1, "preset/fxc"])";
    QTest::newRow("reorder a slot") << R"(["shc", 1, "preset/fxc/0", [0]])";
}

void TestSimPresetBank::refusedRequestsLeaveTheBankAlone()
{
    QFETCH(QString, request);
    stBankUnit bank;
    SimUnit &unit = bank.unit;
    SimPresetBank *pBank = bank.pBank;
    // Baseline: user 1 recalled, clean. Each refused request below must leave the buffer, every
    // user slot, LAST PRES and the dirty flag unchanged.
    unit.dispatch(message({"mc", 0, "banks/user/1", "preset"}));
    const Json::Value buffer = pBank->editBuffer();
    QVector<Json::Value> users;
    for (int iIndex = 0; iIndex < SimPresetFactory::kBankSize; ++iIndex)
        users.append(pBank->userPreset(iIndex));

    unit.dispatch(parseJson(request.toUtf8()));
    QCOMPARE(pBank->editBuffer(), buffer);
    for (int iIndex = 0; iIndex < SimPresetFactory::kBankSize; ++iIndex)
        QCOMPARE(pBank->userPreset(iIndex), users.at(iIndex));
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 1);
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 0);
}

void TestSimPresetBank::playerKnobChangesTheBuffer()
{
    stBankUnit bank;
    SimUnit &unit = bank.unit;
    SimPresetBank *pBank = bank.pBank;
    Json::Value load(Json::objectValue);
    load["preset"] = fixturePreset();
    unit.dispatch(message({"ssc", 1, "", load}));
    // Stored into user 10, so the dirty flag starts clear before the knob turns.
    unit.dispatch(message({"mc", 2, "preset", "banks/user/10"}));
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 0);

    // Paths with blanks, the value as the last word.
    QCOMPARE(unit.control(QStringLiteral("knob preset/fxc/0/fx/WAH LEVL 17")), QStringLiteral("ok"));
    QCOMPARE(pBank->editBuffer()["fxc"]["0"]["fx"]["WAH LEVL"].asInt(), 17);
    QCOMPARE(unit.property("system/PRESETDIRTY").asInt(), 1);
    QCOMPARE(unit.control(QStringLiteral("knob preset/ctrls/lfo1/SPEED 185")), QStringLiteral("ok"));
    QCOMPARE(pBank->editBuffer()["ctrls"]["lfo1"]["SPEED"].asInt(), 185);
    QVERIFY(unit.control(QStringLiteral("knob preset/fxc/0/fx/WAH LEVL 19")).startsWith(QLatin1String("error")));
    // A line with no value is refused, and so is a value of 19, above WAH LEVL's maximum. Neither
    // may change the 17 already set.
    QVERIFY(unit.control(QStringLiteral("knob preset/fxc/0/fx/WAH LEVL")).startsWith(QLatin1String("error")));
    QCOMPARE(pBank->editBuffer()["fxc"]["0"]["fx"]["WAH LEVL"].asInt(), 17);

    QCOMPARE(unit.control(QStringLiteral("store 11")), QStringLiteral("ok"));
    QCOMPARE(pBank->userPreset(11), pBank->editBuffer());
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 11);
    // Recalling factory 0 shows as 99. A refused recall of factory 99 leaves LAST PRES unchanged.
    QCOMPARE(unit.control(QStringLiteral("recall factory 0")), QStringLiteral("ok"));
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 99);
    QVERIFY(unit.control(QStringLiteral("recall factory 99")).startsWith(QLatin1String("error")));
    QCOMPARE(unit.property("system/LAST PRES").asInt(), 99);

    // The printing commands give the JSON the unit holds, on one line.
    const QString strUser = unit.control(QStringLiteral("user 11"));
    // Printing commands answer "ok " followed by the JSON on one line, so mid(3) yields parseable
    // text.
    QVERIFY(strUser.startsWith(QLatin1String("ok {")) && !strUser.contains(QLatin1Char('\n')));
    QCOMPARE(parseJson(strUser.mid(3).toUtf8()), pBank->userPreset(11));
    // "preset" prints the buffer, which after recalling factory 0 equals the built factory preset
    // 0.
    QCOMPARE(parseJson(unit.control(QStringLiteral("preset")).mid(3).toUtf8()), SimPresetFactory::preset(true, 0));
}

void TestSimPresetBank::stateDirKeepsUserPresetsAndSyncId()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strStateDir = dir.filePath(QStringLiteral("state"));
    {
        stBankUnit bank(strStateDir);
        SimUnit &unit = bank.unit;
        SimPresetBank *pBank = bank.pBank;
        unit.dispatch(message({"mc", 1, "banks/factory/2", "preset"}));
        unit.dispatch(message({"sp", 2, "preset/name", "Kept ##1"}));
        unit.dispatch(message({"mc", 3, "preset", "banks/user/42"}));
        Json::Value restore(Json::objectValue);
        restore["0"] = fixturePreset();
        unit.dispatch(message({"ssc", 4, "banks/user", restore}));
        unit.dispatch(message({"sp", 5, "system/SYNC", "0123456789ABCDEF0123456789ABCDEF"}));
        QCOMPARE(str(unit.property("system/SYNC")), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        QVERIFY(QFile::exists(pBank->stateFilePath()));
    }
    stBankUnit bank(strStateDir);
    SimUnit &unit = bank.unit;
    SimPresetBank *pBank = bank.pBank;
    QCOMPARE(str(pBank->userPreset(42)["name"]), QStringLiteral("Kept ##1"));
    QCOMPARE(pBank->userPreset(42)["fxc"], SimPresetFactory::preset(true, 2)["fxc"]);
    QCOMPARE(chainModels(pBank->userPreset(0)), QStringLiteral("CLAS WAH,SMOOTHOD,CRYSTAL,ANALOG,HALL"));
    // A unit that starts from a state file loads its user 0 into the buffer, here the restored
    // fixture.
    QCOMPARE(pBank->editBuffer(), pBank->userPreset(0));
    // Slots that were never written keep the built-in user presets.
    QCOMPARE(pBank->userPreset(41), SimPresetFactory::preset(false, 41));
    QCOMPARE(str(unit.property("system/SYNC")), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
}

void TestSimPresetBank::unreadableStateFileFallsBackToBuiltIns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("kv740-sim-state.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A truncated JSON object that cannot be parsed.
    file.write("{\"SYNC\": \"AB\", \"user\": {\"0\": ");
    file.close();

    stBankUnit bank(dir.path());
    SimUnit &unit = bank.unit;
    SimPresetBank *pBank = bank.pBank;
    QCOMPARE(pBank->stateFilePath(), file.fileName());
    for (int iIndex : {0, 50, 98})
        QCOMPARE(pBank->userPreset(iIndex), SimPresetFactory::preset(false, iIndex));
    // An unreadable file gives built-in user presets and an empty SYNC, not a partial load.
    QCOMPARE(str(unit.property("system/SYNC")), QString());

    // The next change writes a whole, readable file again.
    unit.dispatch(message({"mc", 1, "preset", "banks/user/5"}));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json::Value state = parseJson(file.readAll());
    QCOMPARE(state["user"]["5"], pBank->editBuffer());
    // The rewritten file holds every user slot, not just the one that changed.
    QCOMPARE(int(state["user"].size()), SimPresetFactory::kBankSize);
}

HostSession &TestSimPresetBank::session()
{
    if (!m_session.isRunning()) {
        QString strError;
        if (!m_session.start(strError))
            qWarning("%s", qPrintable(strError));
    }
    return m_session;
}

void TestSimPresetBank::hostRequestsAreAnswered_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");        ///< the reply's command word
    QTest::addColumn<QString>("member");       ///< "rcr": the one member of element 3
    QTest::addColumn<QString>("value");        ///< "rpr": element 3; "rcr": the member's "name"; as JSON
    QTest::addColumn<QString>("notification"); ///< the notification that follows, word and path

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const QString strFixture = QString::fromStdString(Json::writeString(builder, fixturePreset()));

    // One session, row after row, as an editor would drive it.
    QTest::newRow("read the buffer") << R"(["rc", 0, "preset"])" << "rcr" << "preset" << "" << "";
    QTest::newRow("read a user slot") << R"(["rc", 0, "banks/user/4"])" << "rcr" << "4" << R"("Rock'n Roll")" << "";
    QTest::newRow("read a factory slot") << R"(["rc", 0, "banks/factory/5"])" << "rcr" << "5" << R"("Lead ##2")" << "";
    QTest::newRow("read the expression pedal") << R"(["rc", 0, "preset/ctrls/treadle"])" << "rcr" << "treadle" << "" << "";
    QTest::newRow("read a user name") << R"(["rp", 0, "banks/user/1/name"])" << "rpr" << "" << R"("Lead ##2")" << "";
    QTest::newRow("read a 30-character name") << R"(["rp", 0, "banks/user/7/name"])" << "rpr" << ""
                                              << R"("Midnight Cathedral Swell Pad 3")" << "";
    QTest::newRow("system stays the system's") << R"(["rc", 0, "system"])" << "rcr" << "system" << "" << "";
    QTest::newRow("loaded preset at start") << R"(["rp", 0, "system/LAST PRES"])" << "rpr" << "" << "0" << "";
    QTest::newRow("load a whole preset") << QStringLiteral(R"(["ssc", 0, "", {"preset": %1}])").arg(strFixture)
                                         << "ack" << "" << "" << "";
    QTest::newRow("loading makes it dirty") << R"(["rp", 0, "system/PRESETDIRTY"])" << "rpr" << "" << "1" << "";
    QTest::newRow("set the level") << R"(["sp", 0, "preset/PRS LEVL", 42])" << "ack" << "" << "" << "";
    QTest::newRow("set a missing parameter") << R"(["sp", 0, "preset/fxc/0/fx/NOSUCH", 1])" << "nack" << "" << "" << "";
    // Only chain reorders, deletions and additions, and "mc" copies, are expected to send a
    // notification to the subscribed host. Property writes and model changes send none.
    QTest::newRow("reorder") << R"(["shc", 0, "preset/fxc", [1, 0, 2, 3, 4]])" << "ack" << "" << "" << "nsc";
    QTest::newRow("delete") << R"(["dc", 0, "preset/fxc/4"])" << "ack" << "" << "" << "ndc";
    QTest::newRow("append") << R"(["ssc", 0, "preset/fxc", {"fx": {"name": "STUDCOMP"}, "ENABLE": 1}])" << "ack" << ""
                            << "" << "nac";
    QTest::newRow("insert at 1") << R"(["ssc", 0, "preset/fxc", {"1": {"fx": {"name": "EQ"}, "ENABLE": 0}}])" << "ack"
                                 << "" << "" << "nac";
    QTest::newRow("add a second wah") << R"(["ssc", 0, "preset/fxc", {"fx": {"name": "DEEP WAH"}}])" << "nack" << ""
                                      << "" << "";
    QTest::newRow("change a model") << R"(["ssc", 0, "preset/fxc/2", {"fx": {"name": "DEEP WAH"}, "ENABLE": 1}])"
                                    << "ack" << "" << "" << "";
    QTest::newRow("change a model, wrapped") << R"(["ssc", 0, "preset/fxc/4", {"4": {"fx": {"name": "DIGITAL"}}}])"
                                             << "ack" << "" << "" << "";
    QTest::newRow("change to an unknown model") << R"(["ssc", 0, "preset/fxc/4", {"fx": {"name": "NOSUCH"}}])"
                                                << "nack" << "" << "" << "";
    QTest::newRow("read the changed slot") << R"(["rp", 0, "preset/fxc/2/fx/name"])" << "rpr" << "" << R"("DEEP WAH")"
                                           << "";
    QTest::newRow("assign a foot switch") << R"(["ssc", 0, "preset/ctrls", {"ctrlC": {"LNK": "../../fxc/3/ENABLE"}}])"
                                          << "ack" << "" << "" << "";
    QTest::newRow("read the foot switch") << R"(["rp", 0, "preset/ctrls/ctrlC/LNK"])" << "rpr" << ""
                                          << R"("../../fxc/3/ENABLE")" << "";
    QTest::newRow("link to a missing slot") << R"(["sp", 0, "preset/ctrls/lfo1/LNK", "../../fxc/9/fx/LEVEL"])" << "nack"
                                            << "" << "" << "";
    // A store's "cm" notification carries "preset", its source, as its path. A recall carries the
    // bank path it read from.
    QTest::newRow("store") << R"(["mc", 0, "preset", "banks/user/8"])" << "ack" << "" << "" << "cm preset";
    QTest::newRow("stored preset is loaded") << R"(["rp", 0, "system/LAST PRES"])" << "rpr" << "" << "8" << "";
    QTest::newRow("store cleans") << R"(["rp", 0, "system/PRESETDIRTY"])" << "rpr" << "" << "0" << "";
    QTest::newRow("stored name") << R"(["rp", 0, "banks/user/8/name"])" << "rpr" << "" << R"("Fixture")" << "";
    QTest::newRow("recall user") << R"(["mc", 0, "banks/user/4", "preset"])" << "ack" << "" << "" << "cm banks/user/4";
    QTest::newRow("recalled name") << R"(["rp", 0, "preset/name"])" << "rpr" << "" << R"("Rock'n Roll")" << "";
    QTest::newRow("recall factory") << R"(["mc", 0, "banks/factory/0", "preset"])" << "ack" << "" << ""
                                    << "cm banks/factory/0";
    QTest::newRow("factory preset is 99 on") << R"(["rp", 0, "system/LAST PRES"])" << "rpr" << "" << "99" << "";
    QTest::newRow("store into the factory bank") << R"(["mc", 0, "preset", "banks/factory/1"])" << "nack" << "" << ""
                                                 << "";
    QTest::newRow("restore one user preset")
        << QStringLiteral(R"(["ssc", 0, "banks/user", {"9": %1}])").arg(strFixture) << "ack" << "" << "" << "";
    QTest::newRow("restored name") << R"(["rp", 0, "banks/user/9/name"])" << "rpr" << "" << R"("Fixture")" << "";
    QTest::newRow("read past the bank") << R"(["rc", 0, "banks/user/99"])" << "nack" << "" << "" << "";
    QTest::newRow("write the sync id") << R"(["sp", 0, "system/SYNC", "00AA"])" << "ack" << "" << "" << "";
    QTest::newRow("read the sync id") << R"(["rp", 0, "system/SYNC"])" << "rpr" << "" << R"("00AA")" << "";
}

void TestSimPresetBank::hostRequestsAreAnswered()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QString, member);
    QFETCH(QString, value);
    QFETCH(QString, notification);

    HostSession &host = session();
    QVERIFY(host.isRunning());
    // The previous row must have left no notifications unread, so each row sees only what its own
    // request caused.
    QVERIFY(host.takeNotifications().isEmpty());
    const std::optional<Json::Value> answer = host.request(parseJson(request.toUtf8()));
    QVERIFY2(answer.has_value(), "no reply");
    QCOMPARE(str((*answer)[0]), reply);
    if (reply == QLatin1String("rcr")) {
        const Json::Value &component = (*answer)[3];
        QVERIFY(component.isObject() && component.size() == 1);
        QVERIFY2(component.isMember(member.toStdString()), qPrintable(QString::fromStdString(component.toStyledString())));
        if (!value.isEmpty())
            QCOMPARE(component[member.toStdString()]["name"], parseJson(value.toUtf8()));
    } else if (reply == QLatin1String("rpr")) {
        QCOMPARE((*answer)[3], parseJson(value.toUtf8()));
    }

    if (notification.isEmpty()) {
        // Waits briefly so a stray notification would have time to arrive and fail the check.
        QTest::qWait(50);
        QVERIFY(host.takeNotifications().isEmpty());
        return;
    }
    const QList<Json::Value> notifications = host.waitForNotifications(1);
    QCOMPARE(notifications.size(), 1);
    const QStringList expected = notification.split(QLatin1Char(' '));
    QCOMPARE(str(notifications.first()[0]), expected.first());
    // A notification's path is element 2, and it is compared only when the row names one.
    if (expected.size() > 1)
        QCOMPARE(str(notifications.first()[2]), expected.at(1));
}

void TestSimPresetBank::playerActionsReachTheHost()
{
    HostSession &host = session();
    QVERIFY(host.isRunning());
    // Clears anything left by earlier tests before the player's actions.
    host.takeNotifications();
    SimulatorProcess &sim = host.simulator();

    // Player actions go to the simulator process over its control interface. Each must reach the
    // host as a notification without any host request.
    QCOMPARE(sim.control(QStringLiteral("recall user 12")), QStringLiteral("ok"));
    QList<Json::Value> notifications = host.waitForNotifications(1);
    QCOMPARE(notifications.size(), 1);
    QCOMPARE(str(notifications.first()[0]), QStringLiteral("cm"));
    QCOMPARE(str(notifications.first()[2]), QStringLiteral("banks/user/12"));

    Json::Value load(Json::objectValue);
    load["preset"] = fixturePreset();
    const std::optional<Json::Value> loaded = host.request(message({"ssc", 0, "", load}));
    QVERIFY(loaded && str((*loaded)[0]) == QLatin1String("ack"));
    QCOMPARE(sim.control(QStringLiteral("knob preset/fxc/0/fx/WAH LEVL 9")), QStringLiteral("ok"));
    notifications = host.waitForNotifications(1);
    QCOMPARE(notifications.size(), 1);
    // A knob turn arrives as "np" with the path in element 2 and the new value in element 3.
    QCOMPARE(notifications.first()[0].asString(), std::string("np"));
    QCOMPARE(notifications.first()[2].asString(), std::string("preset/fxc/0/fx/WAH LEVL"));
    QCOMPARE(notifications.first()[3].asInt(), 9);
    const std::optional<Json::Value> level = host.request(message({"rp", 0, "preset/fxc/0/fx/WAH LEVL"}));
    QVERIFY(level && (*level)[3].asInt() == 9);

    QCOMPARE(sim.control(QStringLiteral("store 20")), QStringLiteral("ok"));
    notifications = host.waitForNotifications(1);
    QCOMPARE(notifications.size(), 1);
    QCOMPARE(str(notifications.first()[2]), QStringLiteral("preset"));
    const std::optional<Json::Value> stored = host.request(message({"rc", 0, "banks/user/20"}));
    QVERIFY(stored && (*stored)[3]["20"]["fxc"]["0"]["fx"]["WAH LEVL"].asInt() == 9);

    // A burst arrives whole and in order.
    const int iBurst = 50;
    // A burst of 50 "np" notifications for PRS LEVL with values 0 to 49. They must arrive complete
    // and in order through the serial link, so the wait allows up to 30 s.
    QCOMPARE(sim.control(QStringLiteral("burst %1 preset/PRS LEVL").arg(iBurst)), QStringLiteral("ok"));
    notifications = host.waitForNotifications(iBurst, 30000);
    QCOMPARE(notifications.size(), iBurst);
    for (int i = 0; i < iBurst; ++i) {
        QCOMPARE(str(notifications.at(i)[2]), QStringLiteral("preset/PRS LEVL"));
        QCOMPARE(notifications.at(i)[3].asInt(), i);
    }

    // Each of these control words makes the simulator send a notification of the same name.
    for (const char *pszWord : {"nac", "nsc", "ndc"}) {
        QCOMPARE(sim.control(QLatin1String(pszWord)), QStringLiteral("ok"));
        notifications = host.waitForNotifications(1);
        QCOMPARE(notifications.size(), 1);
        QCOMPARE(notifications.first()[0].asString(), std::string(pszWord));
    }
}

// A QCoreApplication is needed here because qWait and the serial thread rely on its event loop,
// but no GUI is.
QTEST_GUILESS_MAIN(TestSimPresetBank)
#include "tst_simpresetbank.moc"
