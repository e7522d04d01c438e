/*
 * Drives KVCommunicationManager through SessionHarness with no serial link. The harness records
 * each request the manager would send, and the test answers it by calling the stored reply handler
 * with a hand-made reply, or with null for a timeout. The scheduler tick is called by hand. Most
 * tests first load the harness's four-slot chain preset (wah, distortion, delay, amplifier), then
 * check what goes out and in which tick, which signals fire, and what the device-data snapshot
 * holds afterwards. KVDeviceHandshake is tested on the same harness, and data-driven rows cover
 * pure helpers such as firmware-version text and link-slot parsing.
 */
#include "kvbackupfile.h"
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "sessionharness.h"

#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// The session's queues, model operations, reply handlers and hand-shake with a driven
// tick and hand-made replies.
class TestKVCommunicationManager : public QObject
{
    Q_OBJECT

private slots:
    void twentyKnobValuesInOneTickSendOneSp();
    void twoPathsGoOutInTwoTicksInTheOrderMade();
    void timeoutReopensScheduler();
    void lastSelectedPresetWinsWithinOneTick();
    void userSevenRecallShowsEight();
    void threeAddNoticesReloadOnce();
    void dirtyMarking_data();
    void dirtyMarking();
    void parameterNoticeEmitsTheRightSignal_data();
    void parameterNoticeEmitsTheRightSignal();
    void movingZeroToTwoRelinksEveryController();
    void deletingTreadleSlotUnlinksTreadle();
    void addingPlacesComponentAndSendsIt();
    void storeAsNew_data();
    void storeAsNew();
    void storeOnlyWhenDirty();
    void everyStoreFinishesOnce_data();
    void everyStoreFinishesOnce();
    void editingOperationsGoOutOnTheTick_data();
    void editingOperationsGoOutOnTheTick();
    void modelChangeMovesTheCurrentAmplifier();
    void lostFramesAreSentAgain_data();
    void lostFramesAreSentAgain();
    void transfersWithoutUnitEndAtOnce();
    void restoreRefusalSaysWhatWasWritten();
    void bulkTransfersWaitForTheNameLoad();
    void malformedPresetsChangeNothing_data();
    void malformedPresetsChangeNothing();
    void versionTimeoutStillSubscribes();
    void backupOfNinetyNineReportsHundredOnce();
    void backupRefusalFailsInsteadOfLeavingAGap();
    void restoreRefusesBadFiles_data();
    void restoreRefusesBadFiles();
    void presetObjectRoundTrip();
    void presetForDeviceDropsUnsetCabinet();
    void presetsTheUnitWouldRefuseAreNotSent_data();
    void presetsTheUnitWouldRefuseAreNotSent();
    void nameLoadTimeoutResetsCounter();
    void handshake_data();
    void handshake();
    void subscriptionRefusalFailsOnce();
    void stateTimeoutRepeatsRequest();
    void versionText_data();
    void versionText();
    void linkSlot_data();
    void linkSlot();
};

// Builds a parameter notice ["np", 1, path, value], the shape dispatchNotification takes for a
// value change reported by the unit.
static Json::Value np(const QString &strPath, int iValue)
{
    Json::Value n(Json::arrayValue);
    n.append("np");
    n.append(1);
    n.append(strPath.toStdString());
    n.append(iValue);
    return n;
}

// Builds a bare notice [word, 1] with an optional third argument, such as the path of a recalled
// preset for "cm".
static Json::Value notice(const char *pWord, const char *pArgument = nullptr)
{
    Json::Value n(Json::arrayValue);
    n.append(pWord);
    n.append(1);
    if (pArgument)
        n.append(pArgument);
    return n;
}

// An "rcr" reply to "rc preset" carries the preset under the "preset" key, so this wraps it that
// way.
static Json::Value rcrPreset(const Json::Value &preset)
{
    Json::Value object(Json::objectValue);
    object["preset"] = preset;
    return object;
}

void TestKVCommunicationManager::twentyKnobValuesInOneTickSendOneSp()
{
    SessionHarness h;
    h.loadChain();
    // The values go 0, 5, …, 95, all on one path before any tick; only the last, 95, may go out.
    for (int i = 0; i < 20; ++i)
        h.manager.onSliderValueChanged(i * 5, QStringLiteral("preset/fxc/2/fx/TIME"));
    h.tick();
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.summary(0), QStringLiteral("sp preset/fxc/2/fx/TIME"));
    QCOMPARE(h.sent.at(0).message[3].asInt(), 95);
    // A knob value is sent with a 15 second timeout.
    QCOMPARE(h.sent.at(0).timeout, 15.0f);
    h.reply(0, "ack");
    h.tick();
    // After the ack no stale earlier value of the same path is sent.
    QCOMPARE(h.sent.size(), 1); // nothing more of the knob
}

void TestKVCommunicationManager::twoPathsGoOutInTwoTicksInTheOrderMade()
{
    SessionHarness h;
    h.manager.onSliderValueChanged(1, QStringLiteral("preset/fxc/1/fx/TONE"));
    h.manager.onSliderValueChanged(2, QStringLiteral("preset/fxc/0/fx/WAH LEVL"));
    // The later value 3 replaces the pending 1 for TONE but keeps TONE's place ahead of WAH LEVL.
    h.manager.onSliderValueChanged(3, QStringLiteral("preset/fxc/1/fx/TONE"));
    h.tick();
    // A second tick sends nothing, because only one request is out at a time.
    h.tick(); // nothing while the first is unanswered
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.summary(0), QStringLiteral("sp preset/fxc/1/fx/TONE"));
    QCOMPARE(h.sent.at(0).message[3].asInt(), 3);
    h.reply(0, "nack"); // a refusal reopens the outbox too
    // The nack releases the outbox, but the next value still waits for the next tick rather than
    // leaving inside the reply handler.
    QCOMPARE(h.sent.size(), 1); // a value waits for the tick
    h.tick();
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(h.summary(1), QStringLiteral("sp preset/fxc/0/fx/WAH LEVL"));
}

void TestKVCommunicationManager::timeoutReopensScheduler()
{
    SessionHarness h;
    h.manager.setPresetLevel(50);
    h.manager.setUsbRecord(3);
    h.tick();
    h.tick();
    QCOMPARE(h.sent.size(), 1);
    // A null reply is a timeout, and like an answer it lets the next queued request out on the
    // following tick.
    h.timeOut(0);
    h.tick();
    QCOMPARE(h.sent.size(), 2);
}

void TestKVCommunicationManager::lastSelectedPresetWinsWithinOneTick()
{
    SessionHarness h;
    QSignalSpy selected(&h.manager, &KVCommunicationManager::userPresetSelected);
    h.manager.selectPreset(3, true);
    // Within one tick the later selection replaces the earlier one, so only factory preset 5 is
    // recalled, as "mc banks/factory/5" with "preset" as the target. userPresetSelected still
    // fires for each call, the last with false.
    h.manager.selectPreset(5, false);
    h.tick();
    h.reply(0, "ack");
    h.tick();
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.summary(0), QStringLiteral("mc banks/factory/5"));
    QCOMPARE(h.sent.at(0).message[3].asString(), std::string("preset"));
    QCOMPARE(selected.size(), 2);
    QCOMPARE(selected.last().at(0).toBool(), false);
}

void TestKVCommunicationManager::userSevenRecallShowsEight()
{
    SessionHarness h;
    QSignalSpy selected(&h.manager, &KVCommunicationManager::userPresetSelected);
    QSignalSpy refreshed(&h.manager, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    // A "cm" notice for user preset 7 marks a user preset as selected at once and queues a reload
    // of the preset with "rc preset".
    h.manager.dispatchNotification(notice("cm", "banks/user/7"));
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).toBool(), true);
    h.tick();
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.summary(0), QStringLiteral("rc preset"));
    h.replyValue(0, "rcr", rcrPreset(SessionHarness::chainPreset()));
    QCOMPARE(refreshed.size(), 1);
    // Worked example: index 7 is shown one-based as "8. Lead", and the level 70 comes from "PRS
    // LEVL".
    QCOMPARE(refreshed.at(0).at(0).toString(), QStringLiteral("8. Lead"));
    QCOMPARE(refreshed.at(0).at(1).toInt(), 70);
    const KVDeviceData data = h.manager.deviceDataSnapshot();
    QCOMPARE(data.components.size(), 4);
    QCOMPARE(data.components.at(3)->effectType, int(EffectAmp));
    // The amplifier in slot 3 brings its cabinet as one extra component.
    QCOMPARE(data.extraComponents.size(), 1); // the amplifier's cabinet
    // The treadle link "../../fxc/0/fx/PEDAL" puts the treadle on slot 0.
    QCOMPARE(data.treadleSlot, 0);
    // ctrlA links slot 2's ENABLE and gives that slot mask 1; ctrlB links slot 0's ENABLE and
    // gives mask 2.
    QCOMPARE(data.components.at(2)->footswitchMask, 1);
    QCOMPARE(data.components.at(0)->footswitchMask, 2);
}

void TestKVCommunicationManager::threeAddNoticesReloadOnce()
{
    SessionHarness h;
    for (int i = 0; i < 3; ++i)
        h.manager.dispatchNotification(notice("nac"));
    // Four ticks, each acking the request it sent if any, give any further reloads a chance to
    // appear; three notices must still give exactly one "rc preset".
    for (int i = 0; i < 4; ++i) {
        h.tick();
        if (h.sent.size() > i)
            h.reply(i, "ack");
    }
    int iReloads = 0;
    for (int i = 0; i < h.sent.size(); ++i)
        iReloads += h.summary(i) == QLatin1String("rc preset");
    QCOMPARE(iReloads, 1);
}

void TestKVCommunicationManager::dirtyMarking_data()
{
    QTest::addColumn<bool>("bIsUser");
    QTest::addColumn<int>("iExpected");
    QTest::newRow("user preset, marked once") << true << 1;
    QTest::newRow("factory preset, never") << false << 0;
}

void TestKVCommunicationManager::dirtyMarking()
{
    QFETCH(bool, bIsUser);
    QFETCH(int, iExpected);
    SessionHarness h;
    h.loadChain(bIsUser);
    QSignalSpy dirty(&h.manager, &KVCommunicationManager::presetDirty);
    QSignalSpy wahLevel(&h.manager, &KVCommunicationManager::WahLevelValueChanged);
    // Two notices for the same value each emit WahLevelValueChanged, but a user preset is marked
    // dirty only on its first change. A factory preset is never marked dirty, whatever changes.
    h.manager.dispatchNotification(np(QStringLiteral("preset/fxc/0/fx/WAH LEVL"), 40));
    h.manager.dispatchNotification(np(QStringLiteral("preset/fxc/0/fx/WAH LEVL"), 41));
    h.manager.onSliderValueChanged(3, QStringLiteral("preset/fxc/2/fx/TIME"));
    h.manager.setPresetLevel(10);
    QCOMPARE(wahLevel.size(), 2);
    QCOMPARE(wahLevel.at(0).at(0).toInt(), 40);
    QCOMPARE(dirty.size(), iExpected);
    if (iExpected) {
        QCOMPARE(dirty.at(0).at(0).toBool(), true);
        // The dirty signal carries the preset's name, "Lead", from the chain preset.
        QCOMPARE(dirty.at(0).at(1).toString(), QStringLiteral("Lead"));
    }
    QCOMPARE(h.manager.isPresetDirty(), bIsUser);
    // The model mirrors what the unit reported: a file saved now holds it.
    QCOMPARE(h.manager.buildPresetObject()["fxc"]["0"]["fx"]["WAH LEVL"].asInt(), 41);
}

void TestKVCommunicationManager::parameterNoticeEmitsTheRightSignal_data()
{
    QTest::addColumn<QString>("strPath");
    QTest::addColumn<QString>("strSignal");
    // Slot 3 holds the amplifier, so its knob goes to ampKnobValueChanged with the parameter name
    // only.
    QTest::newRow("amplifier knob") << "preset/fxc/3/fx/GAIN" << "amp GAIN";
    // PEDAL of slot 0, the wah, goes to wahPedalValueChanged instead of the generic knob signal.
    QTest::newRow("wah pedal") << "preset/fxc/0/fx/PEDAL" << "wahPedal";
    // Any other slot's parameter, including its ENABLE switch, goes to pedalKnobValueChanged with
    // the parameter name and the slot path.
    QTest::newRow("delay knob") << "preset/fxc/2/fx/TIME" << "pedal TIME preset/fxc/2";
    QTest::newRow("slot switch") << "preset/fxc/1/ENABLE" << "pedal ENABLE preset/fxc/1";
    // A system path with no handler emits nothing, shown by an empty expected string.
    QTest::newRow("footswitch mode ignored") << "system/FSWMODE" << "";
    QTest::newRow("usb record") << "system/USB REC" << "usbRecord";
}

void TestKVCommunicationManager::parameterNoticeEmitsTheRightSignal()
{
    QFETCH(QString, strPath);
    QFETCH(QString, strSignal);
    SessionHarness h;
    h.loadChain();
    QStringList seen;
    // The connections are made with guard as context, and guard is destroyed before h. The
    // lambdas, which capture seen by reference, can therefore never run after the test ends.
    QObject guard;
    connect(&h.manager, &KVCommunicationManager::ampKnobValueChanged, &guard,
            [&](int, QString strName) { seen << QStringLiteral("amp ") + strName; });
    connect(&h.manager, &KVCommunicationManager::wahPedalValueChanged, &guard, [&](int) { seen << "wahPedal"; });
    connect(&h.manager, &KVCommunicationManager::pedalKnobValueChanged, &guard,
            [&](int, QString strName, QString strSlot) { seen << QStringLiteral("pedal %1 %2").arg(strName, strSlot); });
    connect(&h.manager, &KVCommunicationManager::UpdateUsbRecord, &guard, [&](int) { seen << "usbRecord"; });
    QSignalSpy dirty(&h.manager, &KVCommunicationManager::presetDirty);
    h.manager.dispatchNotification(np(strPath, 1));
    QCOMPARE(seen.join(QLatin1Char(',')), strSignal);
    // Only paths under "preset/" mark the loaded user preset dirty; system paths never do.
    QCOMPARE(dirty.size(), strPath.startsWith(QLatin1String("preset/")) ? 1 : 0);
}

void TestKVCommunicationManager::movingZeroToTwoRelinksEveryController()
{
    SessionHarness h;
    h.loadChain();
    QSignalSpy treadle(&h.manager, &KVCommunicationManager::treadleLinkChangedOnDevice);
    // The move goes out at once as "shc preset/fxc", with no tick needed.
    QVERIFY(h.manager.moveComponent(0, 2));
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.summary(0), QStringLiteral("shc preset/fxc"));
    // The order lists, for each new slot, the old slot that moves into it. Moving 0 to 2 gives
    // [1,2,0,3]: distortion to 0, delay to 1, wah to 2, amplifier stays at 3.
    QCOMPARE(QString::fromStdString(Json::FastWriter().write(h.sent.at(0).message[3])).trimmed(),
             QStringLiteral("[1,2,0,3]"));
    const KVDeviceData data = h.manager.deviceDataSnapshot();
    // Every link follows its component: treadle 0 to 2, lfo 1 to 0, ctrlA 2 to 1, ctrlB 0 to 2.
    // The raw controllers object is rewritten as well as the parsed links.
    QCOMPARE(data.treadleLink, QStringLiteral("../../fxc/2/fx/PEDAL"));
    QCOMPARE(data.treadleSlot, 2);
    QCOMPARE(data.lfoLink, QStringLiteral("../../fxc/0/fx/OVERDRIV"));
    QCOMPARE(data.ctrlALink, QStringLiteral("../../fxc/1/ENABLE"));
    QCOMPARE(data.ctrlBLink, QStringLiteral("../../fxc/2/ENABLE"));
    QCOMPARE(data.controllers["treadle"]["LNK"].asString(), std::string("../../fxc/2/fx/PEDAL"));
    // Each component's slot number and every parameter path are renumbered to its new position.
    for (int i = 0; i < data.components.size(); ++i) {
        QCOMPARE(data.components.at(i)->slot, i);
        for (const stParamData &param : data.components.at(i)->params)
            QVERIFY2(param.path.startsWith(QStringLiteral("preset/fxc/%1/").arg(i)), qPrintable(param.path));
    }
    QCOMPARE(data.components.at(2)->address, QStringLiteral("CLAS WAH"));
    // The wah keeps ctrlB's footswitch mask 2 after the move.
    QCOMPARE(data.components.at(2)->footswitchMask, 2);
    QCOMPARE(h.manager.wahSlotPath(), QStringLiteral("preset/fxc/2"));
    QCOMPARE(treadle.size(), 1);
    // The treadle change is signalled once, with the wah's effect type as second argument.
    QCOMPARE(treadle.at(0).at(1).toInt(), int(EffectWah));
}

void TestKVCommunicationManager::deletingTreadleSlotUnlinksTreadle()
{
    SessionHarness h;
    h.loadChain();
    QSignalSpy deleted(&h.manager, &KVCommunicationManager::wahPedalDeleted);
    // Slot 0 holds the wah with the treadle and ctrlB linked to it, so both are unlinked: slot -1,
    // empty link, and an empty treadle object in the controllers.
    QVERIFY(h.manager.deleteComponent(0));
    QCOMPARE(deleted.size(), 1);
    const KVDeviceData data = h.manager.deviceDataSnapshot();
    QCOMPARE(data.treadleLink, QString());
    QCOMPARE(data.treadleSlot, -1);
    QCOMPARE(data.ctrlBSlot, -1);
    QVERIFY(data.controllers["treadle"].isObject() && data.controllers["treadle"].empty());
    // Links to later slots shift down by one: the lfo moves from slot 1 to 0 and ctrlA from 2 to
    // 1.
    QCOMPARE(data.lfoLink, QStringLiteral("../../fxc/0/fx/OVERDRIV"));
    QCOMPARE(data.ctrlALink, QStringLiteral("../../fxc/1/ENABLE"));
    QCOMPARE(data.ctrlCSlot, -1); // unlinked before, still unlinked
    QCOMPARE(data.components.size(), 3);
    QCOMPARE(h.sent.size(), 1); // a change leaves at once when nothing is ahead of it
    QCOMPARE(h.summary(0), QStringLiteral("dc preset/fxc/0"));
}

void TestKVCommunicationManager::addingPlacesComponentAndSendsIt()
{
    SessionHarness h;
    h.loadChain();
    // Deleting the delay in slot 2 leaves ctrlA unlinked. Adding ANALOG at 1 then pushes the
    // distortion from 1 to 2, which the lfo link follows. The wah at 0 keeps the treadle.
    QVERIFY(h.manager.deleteComponent(2));
    QVERIFY(h.manager.addComponent(QStringLiteral("ANALOG"), 1));
    const KVDeviceData data = h.manager.deviceDataSnapshot();
    QCOMPARE(data.components.at(1)->address, QStringLiteral("ANALOG"));
    QCOMPARE(data.components.at(1)->slotPath, QStringLiteral("preset/fxc/1"));
    QCOMPARE(data.lfoLink, QStringLiteral("../../fxc/2/fx/OVERDRIV")); // the distortion moved up
    QCOMPARE(data.ctrlCSlot, -1); // an unlinked controller does not follow the new component
    QCOMPARE(data.treadleSlot, 0);
    // Acking whatever goes out over four ticks lets the queued requests drain. The last one is the
    // full chain as "ssc preset/fxc", with the new component in slot "1" and an integer ENABLE.
    for (int i = 0; i < 4; ++i) {
        h.tick();
        if (h.sent.size() > i)
            h.reply(i, "ack");
    }
    QCOMPARE(h.summary(h.sent.size() - 1), QStringLiteral("ssc preset/fxc"));
    const Json::Value &object = h.sent.last().message[3];
    QCOMPARE(object["1"]["fx"]["name"].asString(), std::string("ANALOG"));
    QVERIFY(object["1"]["ENABLE"].isInt());
}

void TestKVCommunicationManager::storeAsNew_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<QStringList>("expected");
    // With an unchanged name only the move "mc preset" is sent. A new name is first set with "sp
    // preset/name", and the move follows only after that is acked.
    QTest::newRow("same name") << "Lead" << QStringList{"mc preset"};
    QTest::newRow("new name") << "Solo" << QStringList{"sp preset/name", "mc preset"};
}

void TestKVCommunicationManager::storeAsNew()
{
    QFETCH(QString, strName);
    QFETCH(QStringList, expected);
    SessionHarness h;
    h.loadChain();
    QSignalSpy saved(&h.manager, &KVCommunicationManager::updateDbAfterSaveNew);
    h.manager.storeAsNew(12, strName);
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(h.sent.size(), i + 1); // the "mc" waits for the name's "ack"
        QCOMPARE(h.summary(i), expected.at(i));
        h.reply(i, "ack");
    }
    // The store moves the edited preset to "banks/user/12" for index 12.
    QCOMPARE(h.sent.last().message[3].asString(), std::string("banks/user/12"));
    QCOMPARE(saved.size(), 1);
    const stPresetData record = saved.at(0).at(0).value<stPresetData>();
    QCOMPARE(record.name, strName);
    QCOMPARE(record.index, 12);
    QCOMPARE(record.level, 70);
    QCOMPARE(record.valid, 1);
    QVERIFY(record.presetText.contains(QStringLiteral("\"%1\"").arg(strName)));
    // The saved record repeats the new name, the index, level 70, valid 1 and a preset text that
    // contains the name; the second argument is false.
    QCOMPARE(saved.at(0).at(1).toBool(), false);
}

void TestKVCommunicationManager::storeOnlyWhenDirty()
{
    SessionHarness h;
    h.loadChain();
    QSignalSpy dirty(&h.manager, &KVCommunicationManager::presetDirty);
    // A clean preset is not stored, so nothing is sent.
    h.manager.onSavePresetClicked();
    QCOMPARE(h.sent.size(), 0);
    h.manager.setPresetLevel(60);
    h.manager.onSavePresetClicked();
    // The edit still waiting for the scheduler reaches the unit before the store.
    QCOMPARE(h.sent.size(), 0);
    int iStore = -1;
    // Up to six ticks, acking everything that is not the store, until "mc preset" appears. The
    // level change must be the first request.
    for (int i = 0; i < 6 && iStore < 0; ++i) {
        h.tick();
        if (h.sent.size() == i + 1 && h.summary(i) == QLatin1String("mc preset"))
            iStore = i;
        else if (h.sent.size() == i + 1)
            h.reply(i, "ack");
    }
    QVERIFY(iStore > 0);
    QCOMPARE(h.summary(0), QStringLiteral("sp preset/PRS LEVL"));
    // loadChain loads user preset 4 by default, so the quick store targets "banks/user/4".
    QCOMPARE(h.sent.at(iStore).message[3].asString(), std::string("banks/user/4"));
    QCOMPARE(dirty.size(), 2);
    // Dirty is signalled twice: set by the level change, then cleared once the store finishes.
    QCOMPARE(dirty.at(1).at(0).toBool(), false);
}

// Each value names one store path and the unit's state around it. QuickStoreClean has no edit,
// QuickStoreUnplugged is disconnected before the click, and QuickStoreGone and
// StoreToBankUnplugged lose the unit after the store is queued.
enum StoreOperation { QuickStore, QuickStoreClean, QuickStoreUnplugged, QuickStoreGone, StoreAsNewName, StoreToBank, StoreToBankUnplugged };

void TestKVCommunicationManager::everyStoreFinishesOnce_data()
{
    QTest::addColumn<int>("iOperation");
    QTest::addColumn<QStringList>("replies"); // answers to the store's requests, in order
    QTest::addColumn<bool>("bSuccess");
    QTest::addColumn<int>("iDirtyAfter"); // -1: not checked

    // Each reply in the list answers one store request in order: quick store and store to bank
    // send one request, and store-as sends the name and then the move.
    QTest::newRow("quick store taken") << int(QuickStore) << QStringList{"ack"} << true << 0;
    QTest::newRow("quick store refused keeps the edit") << int(QuickStore) << QStringList{"nack"} << false << 1;
    QTest::newRow("quick store timed out keeps the edit") << int(QuickStore) << QStringList{"timeout"} << false << 1;
    // Nothing dirty means nothing is sent, yet the store still finishes, and as a success.
    QTest::newRow("quick store with nothing to store") << int(QuickStoreClean) << QStringList{} << true << 0;
    // Without a unit no request is sent, the store fails and the edit stays dirty.
    QTest::newRow("quick store without unit") << int(QuickStoreUnplugged) << QStringList{} << false << 1;
    QTest::newRow("store-as taken") << int(StoreAsNewName) << QStringList{"ack", "ack"} << true << -1;
    QTest::newRow("store-as name refused") << int(StoreAsNewName) << QStringList{"nack"} << false << -1;
    QTest::newRow("store-as move timed out") << int(StoreAsNewName) << QStringList{"ack", "timeout"} << false << -1;
    QTest::newRow("store to bank taken") << int(StoreToBank) << QStringList{"ack"} << true << -1;
    QTest::newRow("store to bank refused") << int(StoreToBank) << QStringList{"nack"} << false << -1;
    QTest::newRow("store to bank never sent") << int(StoreToBankUnplugged) << QStringList{} << false << -1;
    QTest::newRow("quick store never sent") << int(QuickStoreGone) << QStringList{} << false << -1;
}

void TestKVCommunicationManager::everyStoreFinishesOnce()
{
    QFETCH(int, iOperation);
    QFETCH(QStringList, replies);
    QFETCH(bool, bSuccess);
    QFETCH(int, iDirtyAfter);
    SessionHarness h;
    h.loadChain();
    QSignalSpy finished(&h.manager, &KVCommunicationManager::storeFinished);
    QSignalSpy saved(&h.manager, &KVCommunicationManager::updateDbAfterSaveNew);
    // Every case but the clean one edits the level first, so the preset is dirty before the store.
    if (iOperation != QuickStoreClean)
        h.manager.setPresetLevel(60);
    switch (iOperation) {
    // Disconnected before the click, then handled like a quick store.
    case QuickStoreUnplugged:
        h.bConnected = false;
        Q_FALLTHROUGH();
    case QuickStore:
    case QuickStoreClean:
    case QuickStoreGone:
        h.manager.onSavePresetClicked();
        break;
    case StoreAsNewName:
        h.manager.storeAsNew(30, QStringLiteral("Other"));
        break;
    case StoreToBank:
    case StoreToBankUnplugged:
        QVERIFY(h.manager.storeModelToBank(30));
        break;
    }
    // The unit goes away after the store was queued but before any tick could send it; the store
    // must still finish, and fail.
    if (iOperation == StoreToBankUnplugged || iOperation == QuickStoreGone) {
        h.bConnected = false;
        h.manager.resetSession(); // the unit went away before the queued store left
    }
    // Drive the scheduler; requests that are not the store's own get a plain answer.
    int iAnswered = 0;
    // Up to 40 ticks, stopping as soon as storeFinished fires.
    for (int iTick = 0; iTick < 40 && finished.isEmpty(); ++iTick) {
        h.tick();
        for (; iAnswered < h.sent.size(); ++iAnswered) {
            const QString strSummary = h.summary(iAnswered);
            // Queries such as the dirty check are answered 0, and the level edit is acked; neither
            // uses the row's replies.
            if (strSummary.startsWith(QLatin1String("rp "))) {
                h.replyValue(iAnswered, "rpr", 0);
                continue;
            }
            if (strSummary.startsWith(QLatin1String("sp preset/PRS"))) {
                h.reply(iAnswered, "ack");
                continue;
            }
            // A store request beyond the row's list fails here and names the request.
            QVERIFY2(!replies.isEmpty(), qPrintable(strSummary));
            const QString strReply = replies.takeFirst();
            if (strReply == QLatin1String("timeout"))
                h.timeOut(iAnswered);
            else
                h.reply(iAnswered, qPrintable(strReply));
        }
    }
    // Ten more ticks with nothing answered; storeFinished must still have fired exactly once.
    for (int i = 0; i < 10; ++i)
        h.tick(); // nothing may finish it twice
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), bSuccess);
    // The error text is empty exactly when the store succeeded.
    QCOMPARE(finished.at(0).at(1).toString().isEmpty(), bSuccess);
    QVERIFY(replies.isEmpty());
    if (iOperation == StoreAsNewName || iOperation == StoreToBank)
        QCOMPARE(saved.size(), bSuccess ? 1 : 0);
    if (iDirtyAfter >= 0)
        QCOMPARE(h.manager.isPresetDirty(), iDirtyAfter == 1);
}

void TestKVCommunicationManager::editingOperationsGoOutOnTheTick_data()
{
    QTest::addColumn<QString>("strOperation");
    QTest::addColumn<QString>("strExpected"); // the request the operation leads to
    QTest::addColumn<bool>("bDirty");

    QTest::newRow("link treadle") << "linkTreadle" << "sp preset/ctrls/treadle/LNK" << true;
    QTest::newRow("link lfo") << "linkLfo" << "sp preset/ctrls/lfo1/LNK" << true;
    QTest::newRow("unlink ctrlA") << "unlinkController" << "sp preset/ctrls/ctrlA/LNK" << true;
    QTest::newRow("assign footswitch") << "assignFootswitch" << "ssc preset/ctrls" << true;
    QTest::newRow("change model") << "changeComponentModel" << "ssc preset/fxc/1" << true;
    // Writing the model into a user bank slot leaves the current preset's dirty state alone, so
    // this row expects no dirty signal.
    QTest::newRow("store to bank") << "storeModelToBank" << "ssc banks/user" << false;
    QTest::newRow("treadle min") << "setTreadleMin" << "sp preset/ctrls/treadle/MIN" << true;
    QTest::newRow("treadle max") << "setTreadleMax" << "sp preset/ctrls/treadle/MAX" << true;
    QTest::newRow("alt treadle min") << "setAltTreadleMin" << "sp preset/ctrls/altTreadle/MIN" << true;
    QTest::newRow("alt treadle max") << "setAltTreadleMax" << "sp preset/ctrls/altTreadle/MAX" << true;
    QTest::newRow("lfo min") << "setLfoMin" << "sp preset/ctrls/lfo1/MIN" << true;
    QTest::newRow("lfo max") << "setLfoMax" << "sp preset/ctrls/lfo1/MAX" << true;
    QTest::newRow("lfo speed") << "setLfoSpeed" << "sp preset/ctrls/lfo1/SPEED" << true;
    QTest::newRow("lfo waveform") << "setLfoWaveform" << "sp preset/ctrls/lfo1/WAVEFORM" << true;
}

void TestKVCommunicationManager::editingOperationsGoOutOnTheTick()
{
    QFETCH(QString, strOperation);
    QFETCH(QString, strExpected);
    QFETCH(bool, bDirty);
    SessionHarness h;
    h.loadChain();
    QSignalSpy dirty(&h.manager, &KVCommunicationManager::presetDirty);
    const QHash<QString, std::function<void()>> operations{
        {"linkTreadle", [&] { h.manager.linkTreadle(QStringLiteral("../../fxc/2/fx/TIME")); }},
        {"linkLfo", [&] { h.manager.linkLfo(QStringLiteral("../../fxc/2/fx/TIME")); }},
        {"unlinkController", [&] { h.manager.unlinkController(QStringLiteral("ctrlA")); }},
        {"assignFootswitch", [&] { h.manager.assignFootswitch(QStringLiteral("C"), 1); }},
        {"changeComponentModel", [&] { QVERIFY(h.manager.changeComponentModel(1, QStringLiteral("DIGITAL"))); }},
        {"storeModelToBank", [&] { QVERIFY(h.manager.storeModelToBank(9)); }},
        {"setTreadleMin", [&] { h.manager.setTreadleMin(5); }},
        {"setTreadleMax", [&] { h.manager.setTreadleMax(90); }},
        {"setAltTreadleMin", [&] { h.manager.setAltTreadleMin(5); }},
        {"setAltTreadleMax", [&] { h.manager.setAltTreadleMax(90); }},
        {"setLfoMin", [&] { h.manager.setLfoMin(5); }},
        {"setLfoMax", [&] { h.manager.setLfoMax(90); }},
        {"setLfoSpeed", [&] { h.manager.setLfoSpeed(20); }},
        {"setLfoWaveform", [&] { h.manager.setLfoWaveform(2); }},
    };
    // Every row's operation name must be a key of this table.
    operations.value(strOperation)();
    // An operation may leave at once or wait for a tick, so up to three ticks are given.
    for (int i = 0; i < 3 && h.sent.isEmpty(); ++i)
        h.tick();
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.summary(0), strExpected);
    h.reply(0, "ack");
    QCOMPARE(dirty.size(), bDirty ? 1 : 0);
    if (bDirty)
        QCOMPARE(dirty.at(0).at(0).toBool(), true);
    // After a link change is acked, at most one more request may follow: a read back of the
    // changed controller.
    QVERIFY(h.sent.size() <= 2); // a link is read back once it is taken, before anything else
    if (h.sent.size() == 2)
        QVERIFY(h.summary(1).startsWith(QLatin1String("rc preset/ctrls/")));
}

void TestKVCommunicationManager::modelChangeMovesTheCurrentAmplifier()
{
    SessionHarness h;
    h.loadChain();
    QSignalSpy amp(&h.manager, &KVCommunicationManager::ampKnobValueChanged);
    QSignalSpy pedal(&h.manager, &KVCommunicationManager::pedalKnobValueChanged);
    // Slot 3 held the amplifier; once its model becomes DIGITAL, that slot's notices must no
    // longer be treated as amplifier knobs.
    QVERIFY(h.manager.changeComponentModel(3, QStringLiteral("DIGITAL"))); // the amplifier's slot
    Json::Value notice(Json::arrayValue);
    notice.append("np");
    notice.append(0);
    notice.append("preset/fxc/3/fx/TIME");
    notice.append(300);
    h.manager.dispatchNotification(notice);
    QCOMPARE(amp.size(), 0);
    QCOMPARE(pedal.size(), 1);
    // The notice goes to pedalKnobValueChanged with slot path "preset/fxc/3" instead of to
    // ampKnobValueChanged.
    QCOMPARE(pedal.at(0).at(2).toString(), QStringLiteral("preset/fxc/3"));
}

void TestKVCommunicationManager::lostFramesAreSentAgain_data()
{
    QTest::addColumn<QString>("strTransfer");
    QTest::addColumn<int>("iTimeouts");
    QTest::addColumn<bool>("bFails");
    // Each transfer gets two rows: two lost requests are recovered, three make it fail.
    for (const char *pTransfer : {"names", "backup", "restore"}) {
        QTest::addRow("%s, two lost", pTransfer) << pTransfer << 2 << false;
        QTest::addRow("%s, three lost", pTransfer) << pTransfer << 3 << true;
    }
}

void TestKVCommunicationManager::lostFramesAreSentAgain()
{
    QFETCH(QString, strTransfer);
    QFETCH(int, iTimeouts);
    QFETCH(bool, bFails);
    SessionHarness h;
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("bank.kv740b"));
    QSignalSpy namesFailed(&h.manager, &KVCommunicationManager::loadingPresetsFailed);
    QSignalSpy bulkFailed(&h.manager, &KVCommunicationManager::backUpOrRestoreFailed);
    if (strTransfer == QLatin1String("names")) {
        // Each branch starts one transfer at user preset 0; restore first needs a file of
        // kUserBankSize records.
        h.manager.loadUserPresetNames(0);
    } else if (strTransfer == QLatin1String("backup")) {
        h.manager.setBackupFilePath(strPath);
        h.manager.resetBackupIndex();
        h.manager.backupNext(0);
    } else {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        for (int i = 0; i < KVCommunicationManager::kUserBankSize; ++i)
            file.write(KVBackupFile::recordText(SessionHarness::chainPreset()).toUtf8());
        file.close();
        QVERIFY(h.manager.restore(strPath));
    }
    const QString strFirst = h.summary(0);
    for (int i = 0; i < iTimeouts; ++i) {
        // Each timeout makes the same request go out again, with no tick needed.
        QCOMPARE(h.summary(i), strFirst); // the same request again
        h.timeOut(i);
    }
    QCOMPARE(namesFailed.size() + bulkFailed.size(), bFails ? 1 : 0);
    if (bFails) {
        // After the third loss the transfer stops: no fourth attempt, an error is set, and no
        // request is left pending.
        QCOMPARE(h.sent.size(), iTimeouts);
        QVERIFY(!h.manager.lastError().isEmpty());
        QVERIFY(!h.manager.hasPendingRequests());
        return;
    }
    // The request that got through moves the transfer on.
    QCOMPARE(h.summary(iTimeouts), strFirst);
    if (strTransfer == QLatin1String("names")) {
        h.replyValue(iTimeouts, "rpr", "Clean");
        QCOMPARE(h.summary(iTimeouts + 1), QStringLiteral("rp banks/user/1/name"));
    } else if (strTransfer == QLatin1String("backup")) {
        Json::Value object(Json::objectValue);
        object["0"] = SessionHarness::chainPreset();
        h.replyValue(iTimeouts, "rcr", object);
        QCOMPARE(h.summary(iTimeouts + 1), QStringLiteral("rc banks/user/1"));
    } else {
        h.reply(iTimeouts, "ack");
        QCOMPARE(h.summary(iTimeouts + 1), QStringLiteral("ssc banks/user"));
        // Restore sends each preset as "ssc banks/user" with an object keyed by the bank index,
        // here "1".
        QVERIFY(h.sent.at(iTimeouts + 1).message[3].isMember("1"));
    }
}

void TestKVCommunicationManager::transfersWithoutUnitEndAtOnce()
{
    SessionHarness h;
    QSignalSpy namesFailed(&h.manager, &KVCommunicationManager::loadingPresetsFailed);
    QSignalSpy bulkFailed(&h.manager, &KVCommunicationManager::backUpOrRestoreFailed);
    h.bConnected = false;
    // Without a unit the name load fails at once and sends nothing.
    h.manager.loadUserPresetNames(0);
    QCOMPARE(namesFailed.size(), 1);
    h.manager.backupNext(0);
    QCOMPARE(bulkFailed.size(), 1);
    // The first argument is true for a backup; restoreRefusesBadFiles shows false for a restore.
    QCOMPARE(bulkFailed.at(0).at(0).toBool(), true);
    QVERIFY(!h.manager.hasPendingRequests()); // the scheduler is open again
    QCOMPARE(h.sent.size(), 0);

    // A backup into a folder that cannot be written is refused before any request.
    h.bConnected = true;
    // Under /proc no file can be created, so the backup fails before any request, and the error
    // names the path.
    h.manager.setBackupFilePath(QStringLiteral("/proc/no-such-folder/bank.kv740b"));
    h.manager.backupNext(0);
    QCOMPARE(bulkFailed.size(), 2);
    QCOMPARE(h.sent.size(), 0);
    QVERIFY(h.manager.lastError().contains(QStringLiteral("/proc/no-such-folder/bank.kv740b")));
    QVERIFY(h.manager.isBulkIdle());
}

// A backup of 99 copies of the harness's chain preset in dir; its path, empty if it
// could not be written.
static QString writeWholeBank(const QTemporaryDir &dir)
{
    // The file holds kUserBankSize copies of the chain preset, each written by recordText, which
    // makes a restore accept it.
    QFile file(dir.filePath(QStringLiteral("bank.kv740b")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    for (int i = 0; i < KVCommunicationManager::kUserBankSize; ++i)
        file.write(KVBackupFile::recordText(SessionHarness::chainPreset()).toUtf8());
    return file.fileName();
}

void TestKVCommunicationManager::restoreRefusalSaysWhatWasWritten()
{
    SessionHarness h;
    QTemporaryDir dir;
    const QString strBank = writeWholeBank(dir);
    QVERIFY(!strBank.isEmpty());
    QSignalSpy failed(&h.manager, &KVCommunicationManager::backUpOrRestoreFailed);
    QVERIFY(h.manager.restore(strBank));
    // Requests 0 to 59, user presets 1 to 60, are acked, and request 60, user preset 61, is
    // refused.
    for (int i = 0; i < 60; ++i)
        h.reply(i, "ack");
    h.reply(60, "nack");
    QCOMPARE(failed.size(), 1);
    // The error gives one-based preset numbers and the refusal reason, and says how far the
    // restore got before it stopped.
    QCOMPARE(h.manager.lastError(),
             QStringLiteral("User preset 61 was not written (The unit refused the request.); user presets 1 to 60 "
                            "were already restored."));
    QVERIFY(h.manager.isBulkIdle());
}

// A failed restore has the names read again; a backup or a restore asked for meanwhile
// (the roll back) is refused with the reason, and the name load goes on to the end.
void TestKVCommunicationManager::bulkTransfersWaitForTheNameLoad()
{
    SessionHarness h;
    QTemporaryDir dir;
    const QString strBank = writeWholeBank(dir);
    QVERIFY(!strBank.isEmpty());
    QSignalSpy names(&h.manager, &KVCommunicationManager::insertRowInDbForPreset);
    QSignalSpy failed(&h.manager, &KVCommunicationManager::backUpOrRestoreFailed);
    h.manager.loadUserPresetNames(0);
    // After the first name the load is in progress, so the manager is not idle for a bulk
    // transfer.
    h.replyValue(0, "rpr", "First");
    QVERIFY(!h.manager.isBulkIdle());

    // Both a restore and a backup are refused while names are read, each failing with the same
    // reason.
    QVERIFY(!h.manager.restore(strBank));
    h.manager.setBackupFilePath(dir.filePath(QStringLiteral("backup.kv740b")));
    h.manager.backupNext(0);
    QCOMPARE(failed.size(), 2);
    QCOMPARE(h.manager.lastError(), QStringLiteral("The user preset names are still being read."));
    // Only the first two name requests, for presets 0 and 1, have gone out.
    QCOMPARE(h.sent.size(), 2); // nothing but the names went out

    // Answering the remaining 98 requests completes all 99 names, after which a restore is
    // accepted.
    for (int i = 1; i < KVCommunicationManager::kUserBankSize; ++i)
        h.replyValue(i, "rpr", "Name");
    QCOMPARE(names.size(), KVCommunicationManager::kUserBankSize);
    QVERIFY(h.manager.isBulkIdle());
    QVERIFY(h.manager.restore(strBank));
}

void TestKVCommunicationManager::malformedPresetsChangeNothing_data()
{
    QTest::addColumn<QString>("strSource"); // "unit": an "rcr" reply; "row": a cached row's text
    QTest::addColumn<QString>("strPreset");
    // Each malformed preset is tried both as a unit reply to a reload and as text loaded from a
    // cached row.
    for (const char *pSource : {"unit", "row"}) {
        QTest::addRow("%s: fx is text", pSource) << pSource << R"({"name":"B","fxc":{"0":{"fx":"oops"}}})";
        QTest::addRow("%s: ctrls is a number", pSource) << pSource << R"({"name":"B","fxc":{},"ctrls":5})";
        QTest::addRow("%s: fxc is text", pSource) << pSource << R"({"name":"B","fxc":"oops"})";
        QTest::addRow("%s: name is a number", pSource) << pSource << R"({"name":7,"fxc":{}})";
        QTest::addRow("%s: controller is a list", pSource) << pSource << R"({"name":"B","fxc":{},"ctrls":{"treadle":[1]}})";
        QTest::addRow("%s: level is text", pSource) << pSource << R"({"name":"B","fxc":{},"PRS LEVL":"loud"})";
        QTest::addRow("%s: an array", pSource) << pSource << R"([1,2,3])";
    }
}

void TestKVCommunicationManager::malformedPresetsChangeNothing()
{
    QFETCH(QString, strSource);
    QFETCH(QString, strPreset);
    SessionHarness h;
    h.loadChain();
    const Json::Value before = h.manager.buildPresetObject();
    QSignalSpy boxes(&h.manager, &KVCommunicationManager::showMessageBox);
    QSignalSpy refreshed(&h.manager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI));
    Json::Value preset;
    QVERIFY(Json::Reader().parse(strPreset.toStdString(), preset, false));
    if (strSource == QLatin1String("unit")) {
        // A "nac" notice queues "rc preset". Up to three ticks let it out, and the malformed
        // preset is given as its reply.
        h.manager.dispatchNotification([] {
            Json::Value reload(Json::arrayValue);
            reload.append("nac");
            reload.append(0);
            return reload;
        }());
        for (int i = 0; i < 3 && h.sent.isEmpty(); ++i)
            h.tick();
        const int iRead = h.sent.size() - 1;
        QCOMPARE(h.summary(iRead), QStringLiteral("rc preset"));
        Json::Value object(Json::objectValue);
        object["preset"] = preset;
        h.replyValue(iRead, "rcr", object);
    } else {
        QVERIFY(!h.manager.loadPresetFromText(strPreset, 4, true));
    }
    // A rejected preset changes neither the UI nor the model; it shows one message box and sets
    // lastError.
    QCOMPARE(refreshed.size(), 0);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(!h.manager.lastError().isEmpty());
    QVERIFY(h.manager.buildPresetObject() == before);
    // The same malformed object is also refused by sendPresetToDevice.
    QVERIFY(!h.manager.sendPresetToDevice(preset, 4)); // nor is such a preset sent
}

void TestKVCommunicationManager::versionTimeoutStillSubscribes()
{
    SessionHarness h;
    KVDeviceHandshake handshake(&h.manager);
    QSignalSpy subscribed(&handshake, &KVDeviceHandshake::subscribed);
    handshake.onDeviceDetected();
    // The state reply 0 lets the handshake go on to ask for the firmware version on the next tick.
    h.replyValue(0, "rpr", 0);
    h.tick();
    QCOMPARE(h.summary(1), QStringLiteral("rp VERSION"));
    // Even when the version query times out, the subscription "sbs " is sent at once.
    h.timeOut(1);
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.summary(2), QStringLiteral("sbs "));
    h.reply(2, "ack");
    QCOMPARE(subscribed.size(), 1);
}

void TestKVCommunicationManager::backupOfNinetyNineReportsHundredOnce()
{
    SessionHarness h;
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("bank.kv740b"));
    QSignalSpy progress(&h.manager, &KVCommunicationManager::updateBackUpProgressDialog);
    QSignalSpy complete(&h.manager, &KVCommunicationManager::backUpComplete);
    h.manager.setBackupFilePath(strPath);
    h.manager.resetBackupIndex();
    h.manager.backupNext(0);
    for (int i = 0; i < 99; ++i) {
        QCOMPARE(h.sent.size(), i + 1);
        // Worked example: request i reads "rc banks/user/i", and its reply object is keyed by the
        // same index as text.
        QCOMPARE(h.summary(i), QStringLiteral("rc banks/user/%1").arg(i));
        Json::Value preset = SessionHarness::chainPreset();
        preset["name"] = QStringLiteral("P##%1").arg(i).toStdString();
        Json::Value object(Json::objectValue);
        object[std::to_string(i)] = preset;
        h.replyValue(i, "rcr", object);
    }
    QCOMPARE(h.sent.size(), 99);
    // QTRY_COMPARE spins the event loop until backUpComplete arrives.
    QTRY_COMPARE(complete.size(), 1); // the file is written on the manager's thread
    QCOMPARE(progress.size(), 99);
    // One progress report per preset, 99 in all; the 50th carries 50 and exactly one carries 100.
    QCOMPARE(progress.at(49).at(1).toInt(), 50);
    int iHundreds = 0;
    for (const auto &args : progress)
        iHundreds += args.at(1).toInt() == 100;
    QCOMPARE(iHundreds, 1);
    QCOMPARE(complete.size(), 1);
    QVERIFY(h.manager.isBulkIdle());
    QList<Json::Value> records;
    QString strError;
    QVERIFY2(KVBackupFile::read(strPath, records, strError), qPrintable(strError));
    // The file read back holds the last preset's name, so every record was written in order.
    QCOMPARE(records.at(98)["name"].asString(), std::string("P##98"));
}

void TestKVCommunicationManager::backupRefusalFailsInsteadOfLeavingAGap()
{
    SessionHarness h;
    QTemporaryDir dir;
    QSignalSpy failed(&h.manager, &KVCommunicationManager::backUpOrRestoreFailed);
    h.manager.setBackupFilePath(dir.filePath(QStringLiteral("bank.kv740b")));
    h.manager.backupNext(0);
    // A refused read ends the backup at once rather than skipping that preset: no further request,
    // one failure, bulk idle again.
    h.reply(0, "nack");
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toBool(), true);
    QVERIFY(h.manager.isBulkIdle());
}

void TestKVCommunicationManager::restoreRefusesBadFiles_data()
{
    QTest::addColumn<int>("iRecords");
    QTest::addColumn<QString>("strTail");
    // Files that would fail: 98 records, 98 and a cut record, 100 records, 98 and an unreadable
    // record, or no record at all.
    QTest::newRow("truncated") << 98 << "";
    QTest::newRow("cut inside a record") << 98 << "{\n   \"name\" : \"Hal";
    QTest::newRow("one too many") << 100 << "";
    QTest::newRow("unreadable record") << 98 << "{ not json }\n##";
    QTest::newRow("not a backup") << 0 << "hello\n";
}

void TestKVCommunicationManager::restoreRefusesBadFiles()
{
    QFETCH(int, iRecords);
    QFETCH(QString, strTail);
    SessionHarness h;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bank.kv740b")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    for (int i = 0; i < iRecords; ++i)
        file.write(KVBackupFile::recordText(SessionHarness::chainPreset()).toUtf8());
    file.write(strTail.toUtf8());
    file.close();
    QSignalSpy failed(&h.manager, &KVCommunicationManager::backUpOrRestoreFailed);
    // Each bad file is refused before any request is sent, with a single failure signal whose
    // first argument, false, marks a restore.
    QVERIFY(!h.manager.restore(file.fileName()));
    QCOMPARE(h.sent.size(), 0);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toBool(), false);
}

void TestKVCommunicationManager::presetObjectRoundTrip()
{
    SessionHarness h;
    h.loadChain();
    const Json::Value built = h.manager.buildPresetObject();
    const Json::Value original = SessionHarness::chainPreset();
    QCOMPARE(built["name"], original["name"]);
    QCOMPARE(built["PRS LEVL"], original["PRS LEVL"]);
    QCOMPARE(built["ctrls"], original["ctrls"]);
    for (const char *slot : {"0", "1", "2", "3"}) {
        QCOMPARE(built["fxc"][slot]["fx"]["name"], original["fxc"][slot]["fx"]["name"]);
        QCOMPARE(built["fxc"][slot]["ENABLE"], original["fxc"][slot]["ENABLE"]);
        // ENABLE stays on the slot and is never copied into the fx object.
        QVERIFY(!built["fxc"][slot]["fx"].isMember("ENABLE"));
    }
    QCOMPARE(built["fxc"]["2"]["fx"]["TIME"].asInt(), 500);
}

void TestKVCommunicationManager::presetForDeviceDropsUnsetCabinet()
{
    Json::Value preset = SessionHarness::chainPreset();
    // CABINET -1 is dropped from the copy for the unit, but 4 is kept; other slots come through
    // unchanged.
    preset["fxc"]["3"]["fx"]["CABINET"] = -1;
    const Json::Value forDevice = KVCommunicationManager::presetObjectForDevice(preset);
    QVERIFY(!forDevice["fxc"]["3"]["fx"].isMember("CABINET"));
    QCOMPARE(forDevice["fxc"]["2"], preset["fxc"]["2"]);
    preset["fxc"]["3"]["fx"]["CABINET"] = 4;
    QCOMPARE(KVCommunicationManager::presetObjectForDevice(preset)["fxc"]["3"]["fx"]["CABINET"].asInt(), 4);
}

void TestKVCommunicationManager::presetsTheUnitWouldRefuseAreNotSent_data()
{
    QTest::addColumn<QString>("strPath"); ///< below "fxc", "" for the preset as it is
    QTest::addColumn<QString>("strValue"); ///< JSON
    QTest::addColumn<QString>("strReason"); ///< "" when the preset is sent
    QTest::newRow("as it is") << "" << "" << "";
    // A newer unit's model: only the unit can judge it.
    QTest::newRow("unknown model") << "1/fx/name" << "\"NO SUCH\"" << "";
    // Parameters take 0 to 99 and ENABLE takes 0 to 1; a value outside the range is refused, and
    // the reason names the parameter, the model and the slot.
    QTest::newRow("value above its range") << "1/fx/OVERDRIV" << "100" << "OVERDRIV of SMOOTHOD in slot 1 is 100, outside 0 to 99";
    QTest::newRow("negative value") << "1/fx/TONE" << "-3" << "TONE of SMOOTHOD in slot 1 is -3, outside 0 to 99";
    QTest::newRow("switch neither on nor off") << "2/ENABLE" << "2" << "ENABLE of DIGITAL in slot 2 is 2, outside 0 to 1";
    // Slot 10 is past the last slot, 9. Filling slots 4 to 10 gives 11 slots against the unit's
    // 10.
    QTest::newRow("slot past the chain") << "10" << R"({"fx": {"name": "ANALOG"}, "ENABLE": 1})"
                                         << "slot 10 is past the unit's last slot, 9";
    QTest::newRow("more slots than the chain") << "4-10" << R"({"fx": {"name": "ANALOG"}, "ENABLE": 1})"
                                               << "the chain has 11 slots, the unit has 10";
}

// A preset from a file or the library is checked whole against what the unit takes, and a
// preset it would refuse is not sent: the reason names the slot and the value.
void TestKVCommunicationManager::presetsTheUnitWouldRefuseAreNotSent()
{
    QFETCH(QString, strPath);
    QFETCH(QString, strValue);
    QFETCH(QString, strReason);
    SessionHarness h;
    Json::Value preset = SessionHarness::chainPreset();
    Json::Value value;
    QVERIFY(strValue.isEmpty() || Json::Reader().parse(strValue.toStdString(), value, false));
    // "4-10" puts the same slot into every index from 4 to 10.
    if (strPath == QLatin1String("4-10")) {
        for (int i = 4; i <= 10; ++i)
            preset["fxc"][std::to_string(i)] = value;
    } else if (!strPath.isEmpty()) {
        // Walks down from "fxc" by each path part. jsoncpp's non-const operator[] creates a member
        // that is missing, so the last one is then replaced.
        Json::Value *pTarget = &preset["fxc"];
        for (const QString &strPart : strPath.split(QLatin1Char('/')))
            pTarget = &(*pTarget)[strPart.toStdString()];
        *pTarget = value;
    }
    const bool bSent = h.manager.sendPresetToDevice(preset, 4);
    if (strReason.isEmpty()) {
        QVERIFY(bSent);
        QCOMPARE(h.sent.size(), 1);
        // Refused by the unit, the change is told with the models only the unit knows.
        h.reply(0, "nack");
        // The refused preset's error names "NO SUCH" only in the unknown-model row.
        QCOMPARE(h.manager.lastError().contains(QLatin1String("NO SUCH")), strValue.contains(QLatin1String("NO SUCH")));
        return;
    }
    QVERIFY(!bSent);
    QCOMPARE(h.sent.size(), 0);
    QVERIFY2(h.manager.lastError().endsWith(strReason), qPrintable(h.manager.lastError()));
}

void TestKVCommunicationManager::nameLoadTimeoutResetsCounter()
{
    SessionHarness h;
    QSignalSpy names(&h.manager, &KVCommunicationManager::insertRowInDbForPreset);
    QSignalSpy failed(&h.manager, &KVCommunicationManager::loadingPresetsFailed);
    h.manager.loadUserPresetNames(0);
    h.replyValue(0, "rpr", "First");
    // kTransferAttempts timeouts of the request for index 1 end the load, and the error gives it
    // one-based as "user preset 2".
    for (int i = 1; i <= KVCommunicationManager::kTransferAttempts; ++i)
        h.timeOut(i);
    QCOMPARE(failed.size(), 1);
    QVERIFY(h.manager.lastError().contains(QStringLiteral("user preset 2")));
    const int iNext = h.sent.size();
    // A new load starts again from preset 0 with a fresh attempt count. Its next request, for
    // preset 1, has the normal 2 second timeout.
    h.manager.loadUserPresetNames(0);
    h.replyValue(iNext, "rpr", "Again");
    QCOMPARE(names.size(), 2);
    QCOMPARE(names.at(1).at(1).toInt(), 0);
    QCOMPARE(h.summary(iNext + 1), QStringLiteral("rp banks/user/1/name"));
    QCOMPARE(h.sent.at(iNext + 1).timeout, 2.0f);
}

void TestKVCommunicationManager::handshake_data()
{
    QTest::addColumn<int>("iState");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("bSubscribed");
    // State 0 leads to the version query and the subscription; state 3 stops after the state query
    // and asks for a firmware update.
    QTest::newRow("ready") << 0 << QStringList{"rp STATE", "rp VERSION", "sbs "} << true;
    QTest::newRow("needs firmware") << 3 << QStringList{"rp STATE"} << false;
}

void TestKVCommunicationManager::handshake()
{
    QFETCH(int, iState);
    QFETCH(QStringList, expected);
    QFETCH(bool, bSubscribed);
    SessionHarness h;
    KVDeviceHandshake handshake(&h.manager);
    QSignalSpy status(&handshake, &KVDeviceHandshake::statusChanged);
    QSignalSpy firmware(&handshake, &KVDeviceHandshake::firmwareUpdateNeeded);
    QSignalSpy subscribed(&handshake, &KVDeviceHandshake::subscribed);
    handshake.onDeviceDetected();
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Connected"));
    // Detection marks a first connection, which the version reply clears.
    QVERIFY(KVCommunicationManager::firstConnection());
    h.replyValue(0, "rpr", iState);
    h.tick();
    if (h.sent.size() > 1) {
        h.replyValue(1, "rpr", 0x1020304);
        QCOMPARE(KVCommunicationManager::currentFirmwareVersion(), QStringLiteral("01.02.03.04"));
        QVERIFY(!KVCommunicationManager::firstConnection());
        h.reply(2, "ack");
    }
    QStringList summaries;
    for (int i = 0; i < h.sent.size(); ++i)
        summaries << h.summary(i);
    QCOMPARE(summaries, expected);
    QCOMPARE(subscribed.size(), bSubscribed ? 1 : 0);
    QCOMPARE(firmware.size(), bSubscribed ? 0 : 1);
    if (!bSubscribed)
        QCOMPARE(firmware.at(0).at(0).toString(), KVDeviceHandshake::firmwareUpdateMessage());
    handshake.onDeviceRemoved();
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Disconnected"));
}

void TestKVCommunicationManager::subscriptionRefusalFailsOnce()
{
    SessionHarness h;
    KVDeviceHandshake handshake(&h.manager);
    QSignalSpy failed(&handshake, &KVDeviceHandshake::failed);
    QSignalSpy boxes(&h.manager, &KVCommunicationManager::showMessageBox);
    handshake.onDeviceDetected();
    // Not a first connection, so the handshake skips the version query and subscribes straight
    // after the state reply.
    KVCommunicationManager::setFirstConnection(false);
    h.replyValue(0, "rpr", 0);
    QCOMPARE(h.summary(1), QStringLiteral("sbs "));
    QCOMPARE(h.sent.at(1).timeout, 3.0f);
    // A refused subscription fails the handshake once, with a single message box and the Failed
    // state.
    h.reply(1, "nack");
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Failed to load presets. Please reconnect the device."));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(handshake.state(), KVDeviceHandshake::Failed);
}

void TestKVCommunicationManager::stateTimeoutRepeatsRequest()
{
    SessionHarness h;
    KVDeviceHandshake handshake(&h.manager);
    handshake.onDeviceDetected();
    // The state query has a 2 second timeout; after two timeouts the third request is still "rp
    // STATE".
    QCOMPARE(h.sent.at(0).timeout, 2.0f);
    h.timeOut(0);
    h.timeOut(1);
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.summary(2), QStringLiteral("rp STATE"));
}

void TestKVCommunicationManager::versionText_data()
{
    QTest::addColumn<qint64>("iVersion");
    QTest::addColumn<QString>("strText");
    // Each of the four bytes becomes two lowercase hex digits, separated by dots. 0xA1B2C3D4 needs
    // qint64 because it does not fit in a signed int.
    QTest::newRow("seven digits") << qint64(0x1020304) << "01.02.03.04";
    QTest::newRow("zero") << qint64(0) << "00.00.00.00";
    QTest::newRow("all digits") << qint64(0xA1B2C3D4) << "a1.b2.c3.d4";
}

void TestKVCommunicationManager::versionText()
{
    QFETCH(qint64, iVersion);
    QFETCH(QString, strText);
    QCOMPARE(KVCommunicationManager::formatFirmwareVersion(iVersion), strText);
}

void TestKVCommunicationManager::linkSlot_data()
{
    QTest::addColumn<QString>("strLink");
    QTest::addColumn<int>("iSlot");
    // The slot is the number after "fxc/"; an empty link or a non-number gives -1, and a two-digit
    // slot such as 12 is read whole.
    QTest::newRow("unlinked") << "" << -1;
    QTest::newRow("parameter") << "../../fxc/12/fx/TIME" << 12;
    QTest::newRow("switch") << "../../fxc/3/ENABLE" << 3;
    QTest::newRow("garbage") << "../../fxc/x/ENABLE" << -1;
}

void TestKVCommunicationManager::linkSlot()
{
    QFETCH(QString, strLink);
    QFETCH(int, iSlot);
    QCOMPARE(KVDeviceData::slotOfLink(strLink), iSlot);
}

QTEST_MAIN(TestKVCommunicationManager)
#include "tst_kvcommunicationmanager.moc"
