// Offline editing in the session: a preset opened without the unit takes every editing
// operation and its undo, sends nothing (with or without a unit), ignores what the unit
// says, and reaches the unit only when sent, ending offline once the unit has taken it.
#include "kvcommunicationmanager.h"
#include "kveditstep.h"
#include "sessionharness.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The members an edit may change, as compact text.
QString editable(const Json::Value &preset)
{
    // Checks offline editing through openOffline on a SessionHarness, where the test decides when
    // requests go out and what the unit answers, and bConnected says whether a unit is present.
    // Offline status is read from isOffline and from the offlineChanged signal, whose arguments
    // are the new flag and the preset's name. Edits, undo and redo must change only the model,
    // which is compared as the compact text of the name, the level, the chain and the controllers.
    // sendOfflineToUnit sends one "ssc " request carrying the whole preset. The session leaves
    // offline only once that request is acked and the follow-up PRESETDIRTY read is answered.
    Json::Value part(Json::objectValue);
    for (const char *pMember : {"name", "PRS LEVL", "fxc", "ctrls"})
        part[pMember] = preset[pMember];
    return QString::fromStdString(Json::FastWriter().write(part)).trimmed();
}

// What went out first, for a failure message.
QString firstSent(const SessionHarness &harness)
{
    // Returns empty when nothing was sent, so the failure message never indexes an empty list.
    return harness.sent.isEmpty() ? QString() : harness.summary(0);
}

} // namespace

class TestKVOfflineSession : public QObject
{
    Q_OBJECT

private slots:
    void editsChangeTheModelAndSendNothing_data();
    void editsChangeTheModelAndSendNothing();
    void unitNewsLeaveTheModelAlone();
    void invalidPresetIsNotOpened();
    void storeIsRefusedOffline();
    void sendToUnitEndsOfflineOnlyWhenTaken();
    void leavingReadsTheUnitsPreset();
};

void TestKVOfflineSession::editsChangeTheModelAndSendNothing_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("unitConnected");
    // Each of the ten edits runs twice, giving 20 rows: once with no unit and once with a
    // connected unit that must still receive nothing.
    const QStringList edits = {QStringLiteral("knob"),   QStringLiteral("level"),  QStringLiteral("move"),
                               QStringLiteral("delete"), QStringLiteral("add"),    QStringLiteral("model"),
                               QStringLiteral("link"),   QStringLiteral("unlink"), QStringLiteral("footswitch"),
                               QStringLiteral("range")};
    for (const QString &strEdit : edits) {
        QTest::addRow("%s, no unit", qPrintable(strEdit)) << strEdit << false;
        QTest::addRow("%s, unit kept waiting", qPrintable(strEdit)) << strEdit << true;
    }
}

void TestKVOfflineSession::editsChangeTheModelAndSendNothing()
{
    QFETCH(QString, edit);
    QFETCH(bool, unitConnected);
    SessionHarness harness;
    harness.bConnected = unitConnected;
    KVCommunicationManager &session = harness.manager;
    QSignalSpy offline(&session, &KVCommunicationManager::offlineChanged);
    QVERIFY(session.openOffline(SessionHarness::chainPreset(), QStringLiteral("Lead.kv740p")));
    QCOMPARE(offline.size(), 1);
    // The second argument of offlineChanged is the name that was passed to openOffline.
    QCOMPARE(offline.at(0).at(1).toString(), QStringLiteral("Lead.kv740p"));
    QVERIFY(session.isOffline());
    // A preset that has just been opened is not yet dirty.
    QVERIFY(!session.isPresetDirty());
    const QString strOpened = editable(session.buildPresetObject());

    QSignalSpy recorded(&session, &KVCommunicationManager::editRecorded);
    // These tags are not the other test's tags. There is no else branch, so an unknown tag makes
    // no edit and the row fails at the recorded-step count.
    if (edit == QLatin1String("knob"))
        session.onSliderValueChanged(700, QStringLiteral("preset/fxc/2/fx/TIME"));
    else if (edit == QLatin1String("level"))
        session.setPresetLevel(40);
    else if (edit == QLatin1String("move"))
        QVERIFY(session.moveComponent(0, 2));
    else if (edit == QLatin1String("delete"))
        QVERIFY(session.deleteComponent(2));
    else if (edit == QLatin1String("add"))
        QVERIFY(session.addComponent(QStringLiteral("DIGITAL"), 1));
    else if (edit == QLatin1String("model"))
        QVERIFY(session.changeComponentModel(1, QStringLiteral("DIGITAL")));
    else if (edit == QLatin1String("link"))
        session.linkLfo(QStringLiteral("../../fxc/2/fx/TIME"));
    else if (edit == QLatin1String("unlink"))
        session.unlinkController(QStringLiteral("treadle"));
    else if (edit == QLatin1String("footswitch"))
        session.assignFootswitch(QStringLiteral("C"), 1);
    else if (edit == QLatin1String("range"))
        session.setTreadleMax(60);
    // Three ticks give the outbox every chance to send, so the empty check that follows means
    // something.
    for (int i = 0; i < 3; ++i)
        harness.tick();

    QVERIFY2(harness.sent.isEmpty(), qPrintable(firstSent(harness)));
    QCOMPARE(recorded.size(), 1);
    const QString strEdited = editable(session.buildPresetObject());
    QVERIFY(strEdited != strOpened);
    QVERIFY(session.isPresetDirty());

    // Undo and redo work on the model alone.
    const KVEditStepPtr pStep = recorded.at(0).at(0).value<KVEditStepPtr>();
    // Undo and then redo must each return true and reproduce the opened and the edited text
    // exactly, without sending anything or recording a step.
    QVERIFY(session.applyEditStep(*pStep, true));
    QCOMPARE(editable(session.buildPresetObject()), strOpened);
    QVERIFY(session.applyEditStep(*pStep, false));
    QCOMPARE(editable(session.buildPresetObject()), strEdited);
    harness.tick();
    QVERIFY(harness.sent.isEmpty());
    QCOMPARE(recorded.size(), 1);
}

void TestKVOfflineSession::unitNewsLeaveTheModelAlone()
{
    SessionHarness harness;
    KVCommunicationManager &session = harness.manager;
    // The name is a free label; this test never reads it back.
    QVERIFY(session.openOffline(SessionHarness::chainPreset(), QStringLiteral("cached user preset 12")));
    session.onSliderValueChanged(700, QStringLiteral("preset/fxc/2/fx/TIME"));
    const QString strEdited = editable(session.buildPresetObject());
    QSignalSpy reset(&session, &KVCommunicationManager::editHistoryReset);

    // A unit arrives, the user turns its knobs and recalls another preset on it.
    session.resetSession();
    Json::Value value(Json::arrayValue);
    value.append("sp");
    value.append(1);
    value.append("preset/fxc/2/fx/TIME");
    value.append(100);
    session.dispatchNotification(value);
    Json::Value recall(Json::arrayValue);
    recall.append("cm");
    recall.append(2);
    recall.append("banks/user/5");
    session.dispatchNotification(recall);
    Json::Value chain(Json::arrayValue);
    chain.append("nsc");
    chain.append(3);
    chain.append("preset/fxc");
    session.dispatchNotification(chain);
    harness.tick();

    // All of the unit's news is ignored: the edited model, the offline state and the silent outbox
    // all stay as they were.
    QCOMPARE(editable(session.buildPresetObject()), strEdited);
    QVERIFY(session.isOffline());
    QCOMPARE(reset.size(), 0);
    QVERIFY2(harness.sent.isEmpty(), qPrintable(firstSent(harness)));
}

void TestKVOfflineSession::invalidPresetIsNotOpened()
{
    SessionHarness harness;
    harness.bConnected = false;
    Json::Value preset = SessionHarness::chainPreset();
    // A preset level of 5000 is rejected. Nothing is opened, no offlineChanged is emitted, and the
    // model keeps no components.
    preset["PRS LEVL"] = 5000;
    QSignalSpy offline(&harness.manager, &KVCommunicationManager::offlineChanged);
    QVERIFY(!harness.manager.openOffline(preset, QStringLiteral("Broken.kv740p")));
    QVERIFY(!harness.manager.isOffline());
    QVERIFY(harness.manager.lastError().startsWith(QStringLiteral("The preset cannot be opened: ")));
    QCOMPARE(offline.size(), 0);
    QVERIFY(harness.manager.deviceDataSnapshot().components.isEmpty());
}

void TestKVOfflineSession::storeIsRefusedOffline()
{
    SessionHarness harness;
    QVERIFY(harness.manager.openOffline(SessionHarness::chainPreset(), QStringLiteral("Lead.kv740p")));
    harness.manager.onSliderValueChanged(700, QStringLiteral("preset/fxc/2/fx/TIME"));
    QSignalSpy finished(&harness.manager, &KVCommunicationManager::storeFinished);
    // Both store paths fail immediately. Each emits storeFinished with false and a message that
    // mentions "offline", and nothing is sent.
    harness.manager.onSavePresetClicked();
    harness.manager.storeAsNew(7, QStringLiteral("Train"));
    harness.tick();
    QCOMPARE(finished.size(), 2);
    for (const QList<QVariant> &end : finished) {
        QVERIFY(!end.at(0).toBool());
        QVERIFY(end.at(1).toString().contains(QStringLiteral("offline")));
    }
    QVERIFY(harness.sent.isEmpty());
}

void TestKVOfflineSession::sendToUnitEndsOfflineOnlyWhenTaken()
{
    SessionHarness harness;
    harness.bConnected = false;
    KVCommunicationManager &session = harness.manager;
    QVERIFY(session.openOffline(SessionHarness::chainPreset(), QStringLiteral("Lead.kv740p")));
    session.onSliderValueChanged(700, QStringLiteral("preset/fxc/2/fx/TIME"));
    const QString strEdited = editable(session.buildPresetObject());
    // Without a unit the send is refused at once.
    QVERIFY(!session.sendOfflineToUnit());

    harness.bConnected = true;
    QSignalSpy offline(&session, &KVCommunicationManager::offlineChanged);
    QSignalSpy refused(&session, &KVCommunicationManager::changeRefused);
    QVERIFY(session.sendOfflineToUnit());
    harness.tick();
    QCOMPARE(harness.sent.size(), 1);
    QCOMPARE(harness.summary(0), QStringLiteral("ssc "));
    // Element 3 holds an object whose "preset" member is the edited preset.
    QCOMPARE(editable(harness.sent.at(0).message[3]["preset"]), strEdited);

    // Refused: still offline, nothing of the edit lost, no read of the unit's preset.
    harness.reply(0, "nack");
    harness.tick();
    QCOMPARE(refused.size(), 1);
    QVERIFY(session.isOffline());
    QCOMPARE(editable(session.buildPresetObject()), strEdited);
    QCOMPARE(harness.sent.size(), 1);

    // Taken: the unit's edit buffer holds it and the session is online again.
    QVERIFY(session.sendOfflineToUnit());
    harness.tick();
    QCOMPARE(harness.sent.size(), 2);
    harness.reply(1, "ack");
    harness.tick();
    // The load asks whether the unit counts its edit buffer as changed.
    QCOMPARE(harness.summary(harness.sent.size() - 1), QStringLiteral("rp system/PRESETDIRTY"));
    // Answering the read with 0 completes the load. Only then does offlineChanged fire, once, with
    // false.
    harness.replyValue(harness.sent.size() - 1, "rpr", 0);
    QVERIFY(!session.isOffline());
    QCOMPARE(offline.size(), 1);
    QVERIFY(!offline.at(0).at(0).toBool());
    QCOMPARE(editable(session.buildPresetObject()), strEdited);
    // From now on an edit reaches the unit.
    harness.sent.clear();
    // Now online, a knob turn goes out as an "sp" request.
    session.onSliderValueChanged(600, QStringLiteral("preset/fxc/2/fx/TIME"));
    harness.tick();
    QVERIFY(!harness.sent.isEmpty());
    QCOMPARE(harness.summary(harness.sent.size() - 1), QStringLiteral("sp preset/fxc/2/fx/TIME"));
}

void TestKVOfflineSession::leavingReadsTheUnitsPreset()
{
    SessionHarness harness;
    KVCommunicationManager &session = harness.manager;
    QVERIFY(session.openOffline(SessionHarness::chainPreset(), QStringLiteral("Lead.kv740p")));
    // Leaving clears the model's components at once. The next tick sends exactly one request, a
    // read of the unit's last preset.
    session.leaveOffline();
    QVERIFY(!session.isOffline());
    QVERIFY(session.deviceDataSnapshot().components.isEmpty());
    harness.tick();
    QCOMPARE(harness.sent.size(), 1);
    QCOMPARE(harness.summary(0), QStringLiteral("rp system/LAST PRES"));
}

QTEST_GUILESS_MAIN(TestKVOfflineSession)
#include "tst_kvofflinesession.moc"
