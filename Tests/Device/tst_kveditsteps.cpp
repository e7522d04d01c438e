// The undo steps of the session: every kind of edit is recorded once, with its name; its
// undo reaches kv740-sim over the pty as the inverse request and leaves the unit and the
// model as they were before the edit, its redo as they were after. Headless cases: a
// drag merges into one step, changes from the unit are not steps, and the history is
// reset by another preset, a store and a new unit.
#include "editortestfixture.h"
#include "kvcommunicationmanager.h"
#include "kveditstep.h"
#include "kvpedalinfo.h"
#include "sessionharness.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// The preset object's edit-relevant members, as text: chain and controllers.
QString chainAndControllers(const Json::Value &preset)
{
    // Checks the undo steps that KVCommunicationManager records, in two settings. In the first,
    // the fixture runs a live simulated unit. initTestCase must start that unit before the
    // data-driven case, because it also sets the shared m_pManager that every row uses. In the
    // second, the headless cases each build their own SessionHarness and drive its sends with tick
    // and reply by hand. Every case catches steps through an editRecorded spy and replays the
    // KVEditStepPtr payload with applyEditStep, where true undoes and false redoes. States are
    // compared as the compact JSON text of the chain, the controllers and the preset level.
    Json::Value part(Json::objectValue);
    part["fxc"] = preset["fxc"];
    part["ctrls"] = preset["ctrls"];
    part["PRS LEVL"] = preset["PRS LEVL"];
    // FastWriter ends its output with a newline, and trimmed drops it, so texts from the unit and
    // from the model compare equal. A member that is absent is written as null, so two presets
    // match only if all three members match.
    return QString::fromStdString(Json::FastWriter().write(part)).trimmed();
}

// "sp preset/fxc/2/fx/TIME" for a sent request's compact text.
QString summary(const QString &strMessage)
{
    // A request is compact JSON such as ["sp",4,"preset/fxc/2/fx/TIME",500]: element 0 is the
    // command and element 2 the path, which gives "sp preset/fxc/2/fx/TIME". Comments are not
    // kept, and the id and the value are not used.
    Json::Value message;
    Json::Reader().parse(strMessage.toStdString(), message, false);
    return QString::fromStdString(message[0].asString() + " " + message[2].asString());
}

} // namespace

// The data-driven case shares one simulated unit across all rows, through m_fixture and
// m_pManager. The headless cases use nothing from these members.
class TestKVEditSteps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void undoSendsTheInverse_data();
    void undoSendsTheInverse();

    void dragMergesIntoOneStep();
    void changesFromTheUnitAreNotSteps();
    void historyResets_data();
    void historyResets();
    void noStepsWithoutAUnit();

private:
    void edit(const QString &strEdit);
    static Json::Value startPreset();

    // A throwaway home directory, so that whatever the session writes during the run stays out of
    // the real one.
    QTemporaryDir m_home;
    EditorTestFixture m_fixture;
    // Null until initTestCase succeeds; each case that uses it depends on that order.
    KVCommunicationManager *m_pManager = nullptr;
};

void TestKVEditSteps::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Both variables are set before the catalogue loads and the unit starts, so anything those
    // steps write lands under the temporary directory.
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    // If the catalogue or the unit fails to load, the verify aborts initTestCase and with it the
    // whole run.
    QVERIFY(KVPedalInfo::instance()->loadCatalogue(QStringLiteral(KV_CATALOGUE_PATH)));
    QVERIFY(m_fixture.startUnit());
    m_pManager = m_fixture.manager();
}

void TestKVEditSteps::cleanupTestCase()
{
    // Unsubscribing first and then waiting 300 ms lets the traffic that is still in flight settle
    // before the unit is stopped.
    m_pManager->unsubscribe();
    QTest::qWait(300);
    QVERIFY(m_fixture.stopUnit());
}

Json::Value TestKVEditSteps::startPreset()
{
    // The five components sit at indices 0 to 4. The edit table addresses them by those indices: 0
    // the wah, 1 the drive, 2 the delay and 3 the amplifier.
    Json::Value preset = EditorTestFixture::preset(
        QStringLiteral("Undo"), {QStringLiteral("CLAS WAH"), QStringLiteral("SMOOTHOD"), QStringLiteral("DIGITAL"),
                                 QStringLiteral("CRYSTAL"), QStringLiteral("ROOM")});
    // TIME starts at 500, so the knob edit to 1200 is a real change. The three links give the
    // link, unlink and footswitch rows a controllers member that differs after the edit.
    preset["fxc"]["2"]["fx"]["TIME"] = 500;
    preset["ctrls"]["treadle"]["LNK"] = "../../fxc/0/fx/PEDAL";
    preset["ctrls"]["treadle"]["MIN"] = 10;
    preset["ctrls"]["treadle"]["MAX"] = 90;
    preset["ctrls"]["lfo1"]["LNK"] = "../../fxc/1/fx/OVERDRIV";
    preset["ctrls"]["ctrlA"]["LNK"] = "../../fxc/2/ENABLE";
    return preset;
}

// Maps a row's data tag to exactly one editing call, so each tag must match a row name in
// undoSendsTheInverse_data. QVERIFY and QFAIL here return only from this helper, but the failure
// they record still fails the row.
void TestKVEditSteps::edit(const QString &strEdit)
{
    KVCommunicationManager &m = *m_pManager;
    if (strEdit == QLatin1String("knob"))
        m.onSliderValueChanged(1200, QStringLiteral("preset/fxc/2/fx/TIME"));
    else if (strEdit == QLatin1String("switch"))
        m.onSliderValueChanged(0, QStringLiteral("preset/fxc/1/ENABLE"));
    else if (strEdit == QLatin1String("amplifier knob"))
        m.onSliderValueChanged(80, QStringLiteral("preset/fxc/3/fx/GAIN"));
    else if (strEdit == QLatin1String("cabinet"))
        m.onSliderValueChanged(4, QStringLiteral("preset/fxc/3/fx/CABINET"));
    else if (strEdit == QLatin1String("wah level"))
        m.setWahLevel(3);
    else if (strEdit == QLatin1String("preset level"))
        m.setPresetLevel(20);
    else if (strEdit == QLatin1String("expression range"))
        m.setTreadleMax(60);
    else if (strEdit == QLatin1String("lfo speed"))
        m.setLfoSpeed(70);
    else if (strEdit == QLatin1String("move"))
        QVERIFY(m.moveComponent(0, 2));
    else if (strEdit == QLatin1String("add"))
        QVERIFY(m.addComponent(QStringLiteral("CHORUS"), 1));
    else if (strEdit == QLatin1String("remove"))
        QVERIFY(m.deleteComponent(2));
    else if (strEdit == QLatin1String("model"))
        QVERIFY(m.changeComponentModel(2, QStringLiteral("TAPE")));
    else if (strEdit == QLatin1String("amplifier model"))
        QVERIFY(m.changeComponentModel(3, QStringLiteral("MODERN")));
    else if (strEdit == QLatin1String("link expression"))
        m.linkTreadle(QStringLiteral("../../fxc/2/fx/REPEATS"));
    else if (strEdit == QLatin1String("unlink lfo"))
        m.unlinkController(QStringLiteral("lfo1"));
    else if (strEdit == QLatin1String("footswitch"))
        m.assignFootswitch(QStringLiteral("B"), 1);
    else
        QFAIL("unknown edit");
}

// strText is the step's expected name, and strInverse is the command and path of the first change
// the undo sends. Structural edits are undone by sending back a whole list, "ssc preset/fxc" or
// "ssc preset/ctrls". An add is undone by deleting at the index it was added at, "dc
// preset/fxc/1".
void TestKVEditSteps::undoSendsTheInverse_data()
{
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("strInverse");
    QTest::newRow("knob") << "TIME on Clear Echo" << "sp preset/fxc/2/fx/TIME";
    QTest::newRow("switch") << "ON/OFF on Smooth Drive" << "sp preset/fxc/1/ENABLE";
    QTest::newRow("amplifier knob") << "GAIN on Crystal Clean" << "sp preset/fxc/3/fx/GAIN";
    QTest::newRow("cabinet") << "CABINET on Crystal Clean" << "sp preset/fxc/3/fx/CABINET";
    QTest::newRow("wah level") << "LEVEL on Classic Sweep" << "sp preset/fxc/0/fx/WAH LEVL";
    QTest::newRow("preset level") << "Preset level" << "sp preset/PRS LEVL";
    QTest::newRow("expression range") << "MAX of Expression" << "sp preset/ctrls/treadle/MAX";
    QTest::newRow("lfo speed") << "SPEED of LFO" << "sp preset/ctrls/lfo1/SPEED";
    QTest::newRow("move") << "Move Classic Sweep" << "shc preset/fxc";
    QTest::newRow("add") << "Add Wide Chorus" << "dc preset/fxc/1";
    QTest::newRow("remove") << "Remove Clear Echo" << "ssc preset/fxc";
    QTest::newRow("model") << "Clear Echo to Tape Loop" << "ssc preset/fxc/2";
    QTest::newRow("amplifier model") << "Crystal Clean to Modern Lead" << "ssc preset/fxc/3";
    QTest::newRow("link expression") << "Link Expression to REPEATS on Clear Echo" << "ssc preset/ctrls";
    QTest::newRow("unlink lfo") << "Unlink LFO" << "ssc preset/ctrls";
    QTest::newRow("footswitch") << "Footswitch B on Smooth Drive" << "ssc preset/ctrls";
}

void TestKVEditSteps::undoSendsTheInverse()
{
    QFETCH(QString, strText);
    QFETCH(QString, strInverse);
    // Every row reloads the same start preset, so no row depends on an earlier one.
    QVERIFY(m_fixture.loadPreset(startPreset()));
    const QString strBefore = chainAndControllers(m_fixture.unitPreset());

    // The spy is made just before the edit, so exactly one step must come from that single call.
    QSignalSpy recorded(m_pManager, &KVCommunicationManager::editRecorded);
    edit(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(recorded.size(), 1);
    const KVEditStepPtr pStep = recorded.at(0).at(0).value<KVEditStepPtr>();
    QCOMPARE(pStep->strText, strText);
    // strAfter is what the unit holds and strModelAfter is what the model holds. Redo is checked
    // against each of them separately.
    QVERIFY(m_fixture.waitIdle());
    const QString strAfter = chainAndControllers(m_fixture.unitPreset());
    const QString strModelAfter = chainAndControllers(m_pManager->buildPresetObject());
    // Without this check, an edit that changed nothing would pass the undo comparison trivially.
    QVERIFY(strAfter != strBefore);

    // qOverload picks the refreshUI overload that takes (KVDeviceDataPtr, int). The spy checks
    // that the undo refreshed the screen.
    QSignalSpy refreshed(m_pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI));
    // Clearing here leaves only the undo's own traffic to inspect.
    m_fixture.clearSent();
    QVERIFY(m_pManager->applyEditStep(*pStep, true));
    QVERIFY(m_fixture.waitIdle());
    // The first change sent is the inverse; reads of the unit's state may come between.
    QStringList changes = m_fixture.sent();
    // Reads (rp) and their ("rc") requests are dropped by prefix, since sent messages are compact
    // JSON text, leaving only the changes.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const QString &strMessage) {
                                     return strMessage.startsWith(QLatin1String("[\"rp\""))
                                         || strMessage.startsWith(QLatin1String("[\"rc\""));
                                 }),
                  changes.end());
    QVERIFY(!changes.isEmpty());
    QCOMPARE(summary(changes.first()), strInverse);
    QCOMPARE(chainAndControllers(m_fixture.unitPreset()), strBefore);
    // The model (and so the screen) holds what the unit holds.
    QCOMPARE(chainAndControllers(m_pManager->buildPresetObject()), strBefore);
    QVERIFY(!refreshed.isEmpty());
    QCOMPARE(recorded.size(), 1); // applying a step is not a new step

    // Passing false redoes the step, which must bring the unit back to its edited state.
    QVERIFY(m_pManager->applyEditStep(*pStep, false));
    QVERIFY(m_fixture.waitIdle());
    QCOMPARE(chainAndControllers(m_fixture.unitPreset()), strAfter);
    QCOMPARE(chainAndControllers(m_pManager->buildPresetObject()), strModelAfter);
    QCOMPARE(recorded.size(), 1);
}

void TestKVEditSteps::dragMergesIntoOneStep()
{
    // The headless harness has no unit process: the test drives each send with tick and answers it
    // with reply.
    SessionHarness harness;
    harness.loadChain();
    QSignalSpy recorded(&harness.manager, &KVCommunicationManager::editRecorded);
    for (int iValue = 501; iValue <= 540; ++iValue)
        harness.manager.onSliderValueChanged(iValue, QStringLiteral("preset/fxc/2/fx/TIME"));
    harness.manager.onSliderValueChanged(7, QStringLiteral("preset/fxc/1/fx/OVERDRIV"));
    // Each of the 41 calls records its own step: 40 for the drag from 501 to 540 plus one for
    // OVERDRIV. Folding them together is left to whoever owns the history, through mergeWith.
    QCOMPARE(recorded.size(), 41);

    KVEditStep drag = *recorded.at(0).at(0).value<KVEditStepPtr>();
    for (int i = 1; i < 40; ++i)
        QVERIFY(drag.mergeWith(*recorded.at(i).at(0).value<KVEditStepPtr>()));
    // The merged step keeps the first step's before value, the chain's 500, and the last step's
    // after value, 540.
    QCOMPARE(drag.iBefore, 500);
    QCOMPARE(drag.iAfter, 540);
    // Another control is another step.
    QVERIFY(!drag.mergeWith(*recorded.at(40).at(0).value<KVEditStepPtr>()));

    // The merged step undoes the whole drag in one request.
    for (int i = 0; i < 10 && harness.manager.hasPendingRequests(); ++i) {
        harness.tick();
        harness.reply(harness.sent.size() - 1, "ack");
    }
    harness.sent.clear();
    QVERIFY(harness.manager.applyEditStep(drag, true));
    harness.tick();
    QCOMPARE(harness.sent.size(), 1);
    QCOMPARE(harness.summary(0), QStringLiteral("sp preset/fxc/2/fx/TIME"));
    // Element 3 of the request is its value, the TIME held before the drag.
    QCOMPARE(harness.sent.at(0).message[3].asInt(), 500);
}

void TestKVEditSteps::changesFromTheUnitAreNotSteps()
{
    SessionHarness harness;
    harness.loadChain();
    QSignalSpy recorded(&harness.manager, &KVCommunicationManager::editRecorded);
    QSignalSpy reset(&harness.manager, &KVCommunicationManager::editHistoryReset);
    // Notifications share the layout [command, id, path, value]; the nsc chain notice carries no
    // path.
    Json::Value knob(Json::arrayValue);
    knob.append("np");
    knob.append(0);
    knob.append("preset/fxc/2/fx/TIME");
    knob.append(300);
    harness.manager.dispatchNotification(knob);
    Json::Value level(Json::arrayValue);
    level.append("np");
    level.append(0);
    level.append("preset/PRS LEVL");
    level.append(30);
    harness.manager.dispatchNotification(level);
    Json::Value chain(Json::arrayValue);
    chain.append("nsc");
    chain.append(0);
    harness.manager.dispatchNotification(chain);
    // A preset level of 30 shows the notices were applied to the model, yet they record no step.
    QCOMPARE(harness.manager.deviceDataSnapshot().presetLevel, 30);
    QCOMPARE(recorded.size(), 0);
    QCOMPARE(reset.size(), 0); // a change on the unit leaves the history as it was
}

void TestKVEditSteps::historyResets_data()
{
    QTest::addColumn<QString>("strEvent");
    QTest::newRow("preset recalled on the unit") << "recall";
    QTest::newRow("preset stored on the unit") << "unit store";
    QTest::newRow("quick store confirmed") << "quick store";
    QTest::newRow("library preset loaded") << "library";
    QTest::newRow("unit detected") << "detected";
}

void TestKVEditSteps::historyResets()
{
    QFETCH(QString, strEvent);
    SessionHarness harness;
    harness.loadChain();
    // One edit first, so there is history that could be reset.
    harness.manager.onSliderValueChanged(9, QStringLiteral("preset/fxc/1/fx/OVERDRIV"));
    QSignalSpy reset(&harness.manager, &KVCommunicationManager::editHistoryReset);
    if (strEvent == QLatin1String("recall") || strEvent == QLatin1String("unit store")) {
        // A cm notice with a bank path counts as a recall, and one with path "preset" as a store
        // on the unit.
        Json::Value notice(Json::arrayValue);
        notice.append("cm");
        notice.append(0);
        notice.append(strEvent == QLatin1String("recall") ? "banks/user/7" : "preset");
        harness.manager.dispatchNotification(notice);
    } else if (strEvent == QLatin1String("quick store")) {
        harness.manager.onSavePresetClicked();
        // The outbox sends what was queued before the store first.
        auto storeSent = [&harness] {
            return !harness.sent.isEmpty() && harness.summary(harness.sent.size() - 1) == QLatin1String("mc preset");
        };
        for (int i = 0; i < 10 && !storeSent(); ++i) {
            if (!harness.sent.isEmpty())
                harness.reply(harness.sent.size() - 1, "ack");
            harness.tick();
        }
        QCOMPARE(harness.summary(harness.sent.size() - 1), QStringLiteral("mc preset"));
        QCOMPARE(reset.size(), 0); // not before the unit confirms it
        harness.reply(harness.sent.size() - 1, "ack");
    } else if (strEvent == QLatin1String("library")) {
        // The library preset goes in line behind the earlier knob edit. Its request shows as "ssc
        // ", a command with an empty path.
        QVERIFY(harness.manager.sendPresetToDevice(SessionHarness::chainPreset(), 5));
        // In line behind the knob turned before it.
        for (int i = 0; i < 10 && (harness.sent.isEmpty() || harness.summary(harness.sent.size() - 1) != "ssc "); ++i) {
            if (!harness.sent.isEmpty())
                harness.reply(harness.sent.size() - 1, "ack");
            harness.tick();
        }
        QCOMPARE(harness.summary(harness.sent.size() - 1), QStringLiteral("ssc "));
        harness.reply(harness.sent.size() - 1, "ack");
    } else {
        harness.manager.resetSession();
    }
    // Each event must reset the history exactly once, and only after the unit has acked where it
    // is asked to.
    QCOMPARE(reset.size(), 1);
}

void TestKVEditSteps::noStepsWithoutAUnit()
{
    SessionHarness harness;
    harness.loadChain();
    // This edit, made before the spy exists, is not counted.
    harness.manager.onSliderValueChanged(9, QStringLiteral("preset/fxc/1/fx/OVERDRIV"));
    QSignalSpy recorded(&harness.manager, &KVCommunicationManager::editRecorded);
    harness.manager.onSliderValueChanged(10, QStringLiteral("preset/fxc/1/fx/OVERDRIV"));
    QCOMPARE(recorded.size(), 1);
    const KVEditStepPtr pStep = recorded.at(0).at(0).value<KVEditStepPtr>();
    harness.bConnected = false;
    // With the unit gone, the edit still changes the model to 11, as checked below, but records no
    // step.
    harness.manager.onSliderValueChanged(11, QStringLiteral("preset/fxc/1/fx/OVERDRIV"));
    QCOMPARE(recorded.size(), 1);
    // Undo without a unit does nothing and says so: the history is forgotten by its owner.
    harness.sent.clear();
    // The step recorded while connected is refused: applyEditStep returns false, nothing is sent,
    // and the model keeps 11 rather than going back to 9.
    QVERIFY(!harness.manager.applyEditStep(*pStep, true));
    harness.tick();
    QVERIFY(harness.sent.isEmpty());
    QCOMPARE(harness.manager.deviceDataSnapshot().parameterByPath(QStringLiteral("preset/fxc/1/fx/OVERDRIV"))->value,
             11);
}

QTEST_GUILESS_MAIN(TestKVEditSteps)
#include "tst_kveditsteps.moc"
