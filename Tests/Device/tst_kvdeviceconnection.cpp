// The connection wiring shared by the editor and kv740ctl, against kv740-sim on a pty:
// the steps it reports, the points where it waits for the user, and an orderly end.

#include "cfirmwareupdate.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdeviceconnection.h"
#include "kvfirmwareimage.h"
#include "kvfirmwareupdatejob.h"
#include "kvpreferences.h"
#include "loopbackhttpserver.h"
#include "simulatorprocess.h"
#include "vavupdater.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Path the loopback server answers on. initTestCase points KV740_UPDATE_URL at it, and
// offerWaitsForTheAnswer places the update targets XML there.
const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");

// Every step the connection reports, in order, as short words.
class StepRecorder
{
public:
    // Each signal is connected with m_guard as the context object. When the recorder is destroyed,
    // m_guard goes with it and Qt drops these connections, so the lambdas that capture this never
    // run on a dead recorder.
    explicit StepRecorder(KVDeviceConnection &connection)
    {
        QObject::connect(&connection, &KVDeviceConnection::deviceDetected, &m_guard, [this] { m_steps << "detected"; });
        // The one boolean of stateReceived picks between two words, so a unit that needs firmware
        // and one that does not leave different traces.
        QObject::connect(&connection, &KVDeviceConnection::stateReceived, &m_guard,
                         [this](bool bUpdate) { m_steps << (bUpdate ? "state:update" : "state:ok"); });
        QObject::connect(&connection, &KVDeviceConnection::firmwareUpdateRequired, &m_guard,
                         [this] { m_steps << "firmware"; });
        QObject::connect(&connection, &KVDeviceConnection::updateOffered, &m_guard,
                         [this](QString fwVersion) { m_steps << "offer:" + fwVersion; });
        QObject::connect(&connection, &KVDeviceConnection::subscribed, &m_guard, [this] { m_steps << "subscribed"; });
        QObject::connect(&connection, &KVDeviceConnection::syncIdReceived, &m_guard, [this] { m_steps << "syncid"; });
        QObject::connect(&connection, &KVDeviceConnection::cacheReused, &m_guard, [this] { m_steps << "reused"; });
        QObject::connect(&connection, &KVDeviceConnection::cacheRebuilt, &m_guard, [this] { m_steps << "rebuilt"; });
        QObject::connect(&connection, &KVDeviceConnection::syncIdWritten, &m_guard, [this] { m_steps << "written"; });
        QObject::connect(&connection, &KVDeviceConnection::userPresetNamesLoaded, &m_guard,
                         [this] { m_steps << "names"; });
        QObject::connect(&connection, &KVDeviceConnection::ready, &m_guard, [this] { m_steps << "ready"; });
        // A reason of the connection's own is part of the step; the others' texts are not.
        QObject::connect(&connection, &KVDeviceConnection::failed, &m_guard, [this](QString strReason) {
            // section(" (", 0, 0) keeps everything before the first " (", so "A: B (C" becomes "A:
            // B". A reason without " (" is kept whole.
            m_steps << (strReason.contains(QLatin1String("did not tell its state"))
                            ? QStringLiteral("failed:") + strReason.section(QLatin1String(" ("), 0, 0)
                            : QStringLiteral("failed"));
        });
    }
    // Joined with commas, in the same form as the expected-steps strings in the test data. No
    // steps gives an empty string.
    QString text() const { return m_steps.join(QLatin1Char(',')); }

private:
    // Only a lifetime anchor for the connections above; it has no other use.
    QObject m_guard;
    QStringList m_steps;
};

} // namespace

// Runs KVDeviceConnection against a started simulator. Every case shares the temporary home and
// the loopback HTTP server set up once in initTestCase.
class TestKVDeviceConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void steps_data();
    void steps();
    void offerWaitsForTheAnswer();
    void flashSubscribesAgain_data();
    void flashSubscribesAgain();
    void shutdownSendsTheStoreAndUnsubscribes();

private:
    // Becomes HOME and the XDG base for the whole run, so preferences and the database are written
    // here instead of the user's own files.
    QTemporaryDir m_home;
    // Serves the update targets file. Its URL exists only after start() succeeds.
    LoopbackHttpServer m_server;
};

void TestKVDeviceConnection::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Turns off default debug output so the test log shows only results.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // These variables are set before the database is opened below, so the database is created
    // under the temporary home.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    // The proxy variables are cleared so the run does not depend on the caller's environment.
    for (const char *pName : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(pName);
    QVERIFY(m_server.start());
    // The URL can be taken only after the server has started, so this line must follow
    // m_server.start().
    qputenv("KV740_UPDATE_URL", m_server.url(TargetsPath).toString().toUtf8());
    CFirmwareUpdate::setApplicationVersion(QStringLiteral("1.0"));
    // The database is opened once for all cases, and its tables stay for later rows. This matters
    // to the two library rows.
    QVERIFY(KVDatabaseManager::instance()->openDatabase());
    KVDatabaseManager::instance()->createTable();
}

// Closes the database opened in initTestCase.
void TestKVDeviceConnection::cleanupTestCase()
{
    KVDatabaseManager::instance()->close();
}

void TestKVDeviceConnection::steps_data()
{
    // mode and finalStep are stored as int and cast back in steps(). steps is the comma-joined
    // trace that StepRecorder gives.
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("promptsUser");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("finalStep");

    const int iSession = KVDeviceConnection::Session;
    QTest::newRow("session") << QStringList() << iSession << false << "detected,state:ok,subscribed,ready"
                             << int(KVDeviceConnection::Ready);
    // This row and the next depend on their order. The first run builds the cache ("rebuilt"). The
    // second finds it in the same database and reports "reused".
    QTest::newRow("library: cache read, then reused")
        << QStringList() << int(KVDeviceConnection::Library) << false
        << "detected,state:ok,subscribed,syncid,rebuilt,written,names,ready" << int(KVDeviceConnection::Ready);
    QTest::newRow("library: second connection reuses the cache")
        << QStringList() << int(KVDeviceConnection::Library) << false
        << "detected,state:ok,subscribed,syncid,reused,written,names,ready" << int(KVDeviceConnection::Ready);
    // The same unit state, 3, appears in both rows. Whether the user can be asked decides between
    // Failed and a stop at FirmwareUpdateRequired.
    QTest::newRow("firmware needed, nobody to ask: failure")
        << QStringList{"--state", "3"} << iSession << false << "detected,state:update,firmware,failed"
        << int(KVDeviceConnection::Failed);
    QTest::newRow("firmware needed, the user is asked: it waits")
        << QStringList{"--state", "3"} << iSession << true << "detected,state:update,firmware"
        << int(KVDeviceConnection::FirmwareUpdateRequired);
    // The state is answered, but the refused subscription ends the connection before "subscribed".
    QTest::newRow("subscription refused") << QStringList{"--fault", "nack:sbs"} << iSession << false
                                          << "detected,state:ok,failed" << int(KVDeviceConnection::Failed);
    // Asked again as after a time-out, then the reason ends the connection.
    QTest::newRow("state refused") << QStringList{"--fault", "nack:STATE"} << iSession << true
                                   << "detected,failed:The unit did not tell its state: The unit refused the request."
                                   << int(KVDeviceConnection::Failed);
    // Only reasons containing "did not tell its state" carry their text into the trace. That is
    // how these two rows tell a refusal from an unexpected answer.
    QTest::newRow("state answered without a value")
        << QStringList{"--fault", "bare:STATE"} << iSession << true
        << "detected,failed:The unit did not tell its state: The unit sent an unexpected answer."
        << int(KVDeviceConnection::Failed);
}

// The simulator is started first, then the connection is configured and watched by the recorder,
// and only then started.
void TestKVDeviceConnection::steps()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, mode);
    QFETCH(bool, promptsUser);
    QFETCH(QString, steps);
    QFETCH(int, finalStep);

    SimulatorProcess sim(simArguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    KVDeviceConnection connection;
    // Casts the int column back to the mode enum.
    connection.setMode(KVDeviceConnection::Mode(mode));
    connection.setPromptsUser(promptsUser);
    StepRecorder recorder(connection);
    connection.start();
    // Waits up to 60 s for the step given in the row, whether it is a success, a failure or a wait
    // for the user.
    QTRY_COMPARE_WITH_TIMEOUT(int(connection.step()), finalStep, 60000);
    // Nothing further comes on its own.
    QTest::qWait(500);
    QCOMPARE(recorder.text(), steps);
    // Shutdown must succeed and leave the connection stopped in every row, including a failed
    // connection or one waiting at the firmware prompt.
    QVERIFY(connection.shutdown());
    QVERIFY(!connection.isStarted());
    QVERIFY(sim.stop());
    // The simulator counts protocol violations it saw. Zero means the connection kept to the
    // protocol throughout.
    QCOMPARE(sim.violations(), 0);
}

void TestKVDeviceConnection::offerWaitsForTheAnswer()
{
    KVPreferences *pPreferences = KVPreferences::instance();
    // Preferences are reset and saved so that earlier cases leave no stored choice behind.
    pPreferences->reset();
    pPreferences->save();
    m_server.setFile(TargetsPath,
                     "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\">"
                     "<Product Name=\"KV740\"><Revisions><Revision Version=\"1.2.4.0\" ImageUrl=\"http://x/fw\"/>"
                     "</Revisions></Product><Product Name=\"Orrel\"><Revisions><Revision Version=\"0.0.1\" "
                     "WinImageUrl=\"http://x/app\"/></Revisions></Product></Family></UpdateTargets>",
                     "text/xml");
    SimulatorProcess sim({"--version", "0x01020304"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    KVDeviceConnection connection;
    connection.setMode(KVDeviceConnection::Session);
    connection.setUpdateCheckEnabled(true);
    connection.setPromptsUser(true);
    StepRecorder recorder(connection);
    connection.start();

    // Waits for the offer to open. Only after that is the pause after it checked.
    QTRY_COMPARE_WITH_TIMEOUT(connection.step(), KVDeviceConnection::OfferOpen, 30000);
    // The subscription waits for the user's answer.
    QTest::qWait(1000);
    QCOMPARE(connection.step(), KVDeviceConnection::OfferOpen);
    QCOMPARE(recorder.text(), QStringLiteral("detected,state:ok,offer:1.2.4.0"));
    // Answers the offer. Only then do "subscribed" and "ready" follow.
    connection.settleUpdateOffer();
    QTRY_COMPARE_WITH_TIMEOUT(connection.step(), KVDeviceConnection::Ready, 30000);
    QCOMPARE(recorder.text(), QStringLiteral("detected,state:ok,offer:1.2.4.0,subscribed,ready"));

    QVERIFY(connection.shutdown());
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKVDeviceConnection::flashSubscribesAgain_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("promptsUser");
    QTest::addColumn<QString>("stepsBefore");
    QTest::addColumn<QString>("stepsAfter");

    // The hand-shake waited at the state; the flasher's end makes it ask again.
    QTest::newRow("unit that waited for firmware")
        << QStringList{"--state", "1"} << true << "detected,state:update,firmware"
        << "detected,state:update,firmware,state:ok,subscribed,ready";
    // The unit restarts on the same port and sends its "SUBSCRIBE" notice.
    QTest::newRow("unit in use asks with its notice")
        << QStringList() << false << "detected,state:ok,subscribed,ready"
        << "detected,state:ok,subscribed,ready,subscribed,ready";
}

void TestKVDeviceConnection::flashSubscribesAgain()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, promptsUser);
    QFETCH(QString, stepsBefore);
    QFETCH(QString, stepsAfter);

    // This is static state on the communication manager, set before the simulator and connection
    // start.
    KVCommunicationManager::setIgnoreSubscribeNotice(true); // as at start-up
    SimulatorProcess sim(simArguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    KVDeviceConnection connection;
    connection.setMode(KVDeviceConnection::Session);
    connection.setPromptsUser(promptsUser);
    StepRecorder recorder(connection);
    connection.start();
    // The trace before the flash differs per row: stopped at firmware, or fully ready.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), stepsBefore, 30000);
    QTest::qWait(300);

    // Fills the payload with i * 7 truncated to char. For example, i = 37 gives 259, which is
    // stored as 3.
    QByteArray data(6000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QFile file(m_home.filePath("flash.VtxBin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The payload is written as an image with one block, in a file under the temporary home.
    file.write(KVFirmwareImage::build(0, {{0x00010000, data}}));
    file.close();
    // qOverload selects the refreshUI overload taking (QString, int, bool). The spy is created
    // before the job, so emissions during the flash are caught.
    QSignalSpy loaded(KVCommunicationManager::instance(), qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    QSignalSpy complete(VAVUpdater::instance(), &VAVUpdater::firmwareUpdateComplete);
    // The unique_ptr owns the job and deletes it when the test returns.
    std::unique_ptr<KVFirmwareUpdateJob> pJob(KVFirmwareUpdateJob::flashFile(file.fileName()));
    pJob->start();
    // First waits for the updater's completion signal, then for the job itself to finish. The
    // job's reason is shown if it did not succeed.
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(pJob->isFinished(), 30000);
    QVERIFY2(pJob->succeeded(), qPrintable(pJob->reason()));

    // Subscribed again, and the loaded preset read for the views.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), stepsAfter, 30000);
    // Shows that the loaded preset was read again after the new subscription.
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 30000);
    QCOMPARE(connection.step(), KVDeviceConnection::Ready);
    QVERIFY(connection.shutdown());
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

void TestKVDeviceConnection::shutdownSendsTheStoreAndUnsubscribes()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    KVDeviceConnection connection;
    connection.setMode(KVDeviceConnection::Session);
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    // The spy is attached before start(), so a refreshUI sent during the connection is counted.
    QSignalSpy loaded(pSession, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    connection.start();
    QTRY_COMPARE_WITH_TIMEOUT(connection.step(), KVDeviceConnection::Ready, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, 30000);
    // The simulator accepts this notification while the host is subscribed. The same command after
    // shutdown is expected to be refused.
    QVERIFY(sim.control(QStringLiteral("notify [\"np\", 0, \"system/USB REC\", 7]")).startsWith("ok"));

    // Queued for the next scheduler tick when the application closes.
    pSession->storeAsNew(40, QStringLiteral("Kept At Close"));
    // Shutdown is called straight after storeAsNew, with no event loop turn in between. It must
    // still deliver the queued store.
    QVERIFY(connection.shutdown());
    // Asks the simulator for user preset 40. This shows the store reached the unit during
    // shutdown.
    QVERIFY(sim.control(QStringLiteral("user 40")).contains(QStringLiteral("Kept At Close")));
    QCOMPARE(sim.control(QStringLiteral("notify [\"np\", 0, \"system/USB REC\", 7]")),
             QStringLiteral("error host not subscribed"));
    QVERIFY(sim.stop());
    QCOMPARE(sim.violations(), 0);
}

// Supplies main() with a QCoreApplication, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestKVDeviceConnection)
#include "tst_kvdeviceconnection.moc"
