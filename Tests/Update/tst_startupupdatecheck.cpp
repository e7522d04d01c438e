// The update check of a fresh connection, plugged into the real hand-shake: the
// serial thread and session against kv740-sim, the update checks against the
// loopback server. The stored schedule decides whether the server is asked at all;
// an offer holds the subscription until it is settled.

#include "cfirmwareupdate.h"
#include "kvcommunicationmanager.h"
#include "kvdevicehandshake.h"
#include "kvpreferences.h"
#include "kvserialcommunicationthread.h"
#include "kvstartupupdatecheck.h"
#include "loopbackhttpserver.h"
#include "simulatorprocess.h"
#include "updatetestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Path of the update-targets document on the loopback server: initTestCase points the update URL
// environment variable at it, and connection() serves the document there in the rows whose server
// is up.
const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");

} // namespace

// Qt Test runs initTestCase once, then each slot, and feeds each data-driven slot one row at a
// time from its _data twin.
class TestStartupUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isCheckDue_data();
    void isCheckDue();
    void connection_data();
    void connection();

private:
    QTemporaryDir m_home;
    // One server serves every row. Its routes are cleared at the start of each connection() row,
    // so a document served for one row is never seen by the next.
    LoopbackHttpServer m_server;
};

// Runs before any check is built, so every check in the rows asks this loopback server and
// compares against application version 1.0.
void TestStartupUpdateCheck::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
    QVERIFY(m_server.start());
    qputenv("KV740_UPDATE_URL", m_server.url(TargetsPath).toString().toUtf8());
    CFirmwareUpdate::setApplicationVersion(QStringLiteral("1.0"));
}

void TestStartupUpdateCheck::isCheckDue_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("monthly");
    // A negative value becomes a null QDateTime, which isCheckDue reads as "never checked".
    QTest::addColumn<int>("daysAgo"); // -1: never checked
    QTest::addColumn<bool>("due");

    // "never" is the manual schedule, which is never due. The monthly pair pins the boundary: 29
    // days is not yet due and 30 days is due, so the limit includes the thirtieth day.
    QTest::newRow("never") << true << false << -1 << false;
    QTest::newRow("on startup") << false << false << 1 << true;
    QTest::newRow("monthly, never checked") << false << true << -1 << true;
    QTest::newRow("monthly, 29 days") << false << true << 29 << false;
    QTest::newRow("monthly, 30 days") << false << true << 30 << true;
}

void TestStartupUpdateCheck::isCheckDue()
{
    QFETCH(bool, manual);
    QFETCH(bool, monthly);
    QFETCH(int, daysAgo);
    QFETCH(bool, due);
    // A fixed moment makes the subtraction exact: with daysAgo 30 the last check lies exactly 30
    // days before now, right on the boundary.
    const QDateTime now(QDate(2026, 12, 12), QTime(12, 0));
    QCOMPARE(KVStartupUpdateCheck::isCheckDue(manual, monthly, daysAgo < 0 ? QDateTime() : now.addDays(-daysAgo), now),
             due);
}

void TestStartupUpdateCheck::connection_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("monthly");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<bool>("offered");

    // "offered" is expected only when the schedule asks and the server is up. The last row shows
    // that start-up still reaches subscription with no server.
    QTest::newRow("on startup: firmware offered") << false << false << -1 << true << true;
    QTest::newRow("never: the server is not asked") << true << false << -1 << true << false;
    QTest::newRow("monthly, checked 3 days ago") << false << true << 3 << true << false;
    QTest::newRow("monthly, checked 40 days ago") << false << true << 40 << true << true;
    QTest::newRow("server unreachable: start-up goes on") << false << false << -1 << false << false;
}

void TestStartupUpdateCheck::connection()
{
    QFETCH(bool, manual);
    QFETCH(bool, monthly);
    QFETCH(int, daysAgo);
    QFETCH(bool, serverUp);
    QFETCH(bool, offered);

    KVPreferences *pPreferences = KVPreferences::instance();
    // Resets, then sets the firmware and application schedules alike and saves them, so the stored
    // schedule the connection reads belongs to this row alone.
    pPreferences->reset();
    pPreferences->setManualUpdate(manual);
    pPreferences->setMonthlyUpdate(monthly);
    pPreferences->setAppManualUpdate(manual);
    pPreferences->setAppMonthlyUpdate(monthly);
    // Measured from the present moment, because these rows run the live check. 3 and 40 days lie
    // far from the 30-day line, so a slow run cannot push a row across it.
    const QDateTime lastChecked = daysAgo < 0 ? QDateTime() : QDateTime::currentDateTime().addDays(-daysAgo);
    pPreferences->setLastCheckedDate(lastChecked);
    pPreferences->setAppLastCheckedDate(lastChecked);
    pPreferences->save();

    m_server.clearRoutes();
    // The only expected offer is firmware 1.2.4.0. The application revision 0.0.1 is older than
    // the 1.0 set in initTestCase, so it never turns into an offer.
    if (serverUp)
        m_server.setFile(TargetsPath,
                         "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\">"
                         "<Product Name=\"KV740\"><Revisions><Revision Version=\"1.2.4.0\" ImageUrl=\"http://x/fw\"/>"
                         "</Revisions></Product><Product Name=\"Orrel\"><Revisions><Revision Version=\"0.0.1\" "
                         "WinImageUrl=\"http://x/app\"/></Revisions></Product></Family></UpdateTargets>",
                         "text/xml");
    // The request log accumulates over all rows on the shared server, so only this row's increase
    // is compared at the end.
    const int iRequestsBefore = m_server.requestedTargets().size();

    SimulatorProcess sim({"--version", "0x01020304"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    KVDeviceHandshake handshake(pSession);
    KVStartupUpdateCheck check(&handshake);
    QStringList offers;
    // Records version and URL of each offer. The last two handler arguments are ignored.
    check.setOfferHandler([&offers](QString fwVersion, QString fwUrl, QString, QString) {
        offers << fwVersion + " " + fwUrl;
    });
    QSignalSpy subscribed(&handshake, &KVDeviceHandshake::subscribed);

    UpdateTestSupport::LinkThread link;
    // The serial thread's detection and removal signals drive the hand-shake, which runs the
    // update check before subscribing.
    connect(&link.thread(), &KVSerialCommunicationThread::deviceDetected, &handshake,
            &KVDeviceHandshake::onDeviceDetected);
    connect(&link.thread(), &KVSerialCommunicationThread::deviceRemoved, &handshake,
            &KVDeviceHandshake::onDeviceRemoved);
    link.start();

    // An offer holds the hand-shake in CheckingUpdates. The one-second wait shows it does not move
    // on by itself before onOfferSettled is called.
    if (offered) {
        QTRY_COMPARE_WITH_TIMEOUT(offers.size(), 1, 30000);
        QCOMPARE(offers.first(), QStringLiteral("1.2.4.0 http://x/fw"));
        // The unit waits for the user's answer before it is subscribed.
        QTest::qWait(1000);
        QCOMPARE(handshake.state(), KVDeviceHandshake::CheckingUpdates);
        QCOMPARE(subscribed.count(), 0);
        check.onOfferSettled();
    }
    // Every row ends with exactly one subscription, the unreachable-server row included.
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, 30000);
    QCOMPARE(offers.size(), offered ? 1 : 0);
    // Repeats the schedule rule for the live rows. For example, "monthly, checked 3 days ago" has
    // monthly true and daysAgo 3, so bAsked is false and no request is expected.
    const bool bAsked = !manual && (!monthly || daysAgo < 0 || daysAgo >= 30);
    // Firmware, then application: two documents when the schedule asks for both, each
    // followed by its signature when the server is up.
    QCOMPARE(m_server.requestedTargets().size() - iRequestsBefore, bAsked ? (serverUp ? 4 : 2) : 0);
    // After a completed hand-shake the session no longer counts as a first connection.
    QVERIFY(!KVCommunicationManager::firstConnection());
    // The link stops before the simulator it talks to.
    QVERIFY(link.stop());
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestStartupUpdateCheck)
#include "tst_startupupdatecheck.moc"
