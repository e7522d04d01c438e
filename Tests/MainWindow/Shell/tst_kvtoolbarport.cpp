// The editor's tool bar while the unit's port is held by another program: a few words
// in place of "Disconnected", why and what to do in the tool tip, and "Connected" once
// the port comes free.

#include "kvdeviceconnection.h"
#include "kvmainwindow.h"
#include "kvtoolbar.h"
#include "portholder.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QLabel>
#include <QMessageBox>
#include <QtTest>

// The status label is found by the object name "KVToolbarStatus".
class TestKVToolbarPort : public QObject
{
    Q_OBJECT
private slots:
    void portInUseShownUntilItComesFree();
};

void TestKVToolbarPort::portInUseShownUntilItComesFree()
{
    ShellTestHome home;
    QVERIFY(home.isValid());
    // The simulator provides the port path. The holder opens that path first, so the editor finds
    // it taken.
    SimulatorProcess sim({QStringLiteral("--state"), QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    PortHolder holder;
    QVERIFY(holder.hold(sim.linkPath()));

    auto *pWindow = new KVMainWindow;
    pWindow->showSplashScreen(QString(), true);
    QVERIFY(pWindow->initialize());
    auto *pStatus = pWindow->toolbar()->findChild<QLabel *>(QStringLiteral("KVToolbarStatus"));
    QVERIFY(pStatus);
    QSignalSpy detected(pWindow->connection(), &KVDeviceConnection::deviceDetected);
    pWindow->finishSplashTimer();

    // While the port is held, the label reads "KV740 port in use". The tool tip names the holder
    // with its pid, and the accessible description repeats it.
    QTRY_COMPARE_WITH_TIMEOUT(pStatus->text(), QStringLiteral("KV740 port in use"), 20000);
    QVERIFY2(pStatus->toolTip().contains(QStringLiteral("another program holds it: ")), qPrintable(pStatus->toolTip()));
    QVERIFY2(pStatus->toolTip().contains(QStringLiteral("(pid %1)").arg(holder.pid())), qPrintable(pStatus->toolTip()));
    QCOMPARE(pStatus->accessibleDescription(), pStatus->toolTip());

    QVERIFY(holder.release());
    // Releasing the port lets the editor connect. Exactly one deviceDetected is expected, after
    // which the holder wording is gone and the description is empty.
    QTRY_COMPARE_WITH_TIMEOUT(detected.count(), 1, 20000);
    QCOMPARE(pStatus->text(), QStringLiteral("Connected"));
    QVERIFY2(!pStatus->toolTip().contains(QStringLiteral("holds it")), qPrintable(pStatus->toolTip()));
    QVERIFY(pStatus->accessibleDescription().isEmpty());

    // Answers "No" to the "KVClosePrompt" box that close raises.
    BoxAnswerer no(QStringLiteral("No"), {}, QStringLiteral("KVClosePrompt"));
    pWindow->close();
    delete pWindow;
    QVERIFY(sim.stop());
}

int main(int argc, char *argv[])
{
    // When started with the holder's arguments, this binary only holds the port and returns,
    // instead of running the test.
    if (PortHolder::isHolderCall(argc, argv))
        return PortHolder::holdPort(argc, argv);
    QApplication app(argc, argv);
    TestKVToolbarPort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvtoolbarport.moc"
