#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvmainwidget.h"
#include "kvmainwindow.h"
#include "kvsyncfile.h"
#include "kvtoolbar.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// The editor's window on kv740-sim over a pty: the hand-shake on screen, the firmware
// warning, a refused restore, and closing with a modified preset.
class TestKVMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void handshakeShownOnScreen();
    void firmwareWarningWhenUnitNeedsFirmware();
    void refusedStateShownInTheToolBar();
    void restoreRefusedBeforeAnythingIsSent();
    void closeWithModifiedPresetAndCancelKeepsWindow();
    void closeWithQuickStoreReachesUnit();

private:
    /// Starts the simulator and an editor on it; true once the hand-shake is over.
    bool openEditor(const QStringList &simArguments = {}, bool bWaitReady = true);
    int cachedUserRows();
    void makePresetDirty(int iLevel);

    std::unique_ptr<ShellTestHome> m_pHome;
    QTemporaryDir m_stateDir; ///< the unit keeps its sync id across the simulators of this test
    std::unique_ptr<SimulatorProcess> m_pSim;
    KVMainWindow *m_pWindow = nullptr;
};

void TestKVMainWindow::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    QVERIFY(m_stateDir.isValid());
}

bool TestKVMainWindow::openEditor(const QStringList &simArguments, bool bWaitReady)
{
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--state-dir"), m_stateDir.path()} +
                                                simArguments);
    if (!m_pSim->start()) {
        qWarning("%s", qPrintable(m_pSim->errorString()));
        return false;
    }
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    if (!m_pWindow->initialize())
        return false;
    if (m_pWindow->toolbar()->statusText() != QLatin1String("Disconnected") ||
        m_pWindow->toolbar()->backupAction()->isEnabled() || m_pWindow->toolbar()->restoreAction()->isEnabled())
        return false;
    QSignalSpy presetShown(KVCommunicationManager::instance(),
                           qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI));
    m_pWindow->finishSplashTimer();
    if (!bWaitReady)
        return true;
    // A first start reads all factory presets from the unit: about 20 s at the line rate.
    // Ready is followed by the loaded preset, which the tests edit.
    for (int i = 0; i < 1800 && (m_pWindow->connection()->step() != KVDeviceConnection::Ready || presetShown.isEmpty());
         ++i)
        QTest::qWait(100);
    return m_pWindow->connection()->step() == KVDeviceConnection::Ready && !presetShown.isEmpty();
}

void TestKVMainWindow::cleanup()
{
    if (m_pWindow) {
        BoxAnswerer no(QStringLiteral("No"), {}, QStringLiteral("KVClosePrompt"));
        m_pWindow->close();
        delete m_pWindow;
        m_pWindow = nullptr;
    }
    KVFileChooser::setChooser({});
    if (m_pSim)
        QVERIFY(m_pSim->stop());
    m_pSim.reset();
}

int TestKVMainWindow::cachedUserRows()
{
    QSqlQuery query(KVDatabaseManager::instance()->database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM presets WHERE type=1")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void TestKVMainWindow::makePresetDirty(int iLevel)
{
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(pSession->isUserPreset(), 30000);
    pSession->onSliderValueChanged(iLevel, QStringLiteral("preset/PRS LEVL"));
    QVERIFY(pSession->isPresetDirty());
}

void TestKVMainWindow::handshakeShownOnScreen()
{
    QVERIFY(openEditor());
    KVToolbar *pToolbar = m_pWindow->toolbar();
    QCOMPARE(pToolbar->statusText(), QStringLiteral("Connected"));
    QVERIFY(pToolbar->backupAction()->isEnabled());
    QVERIFY(pToolbar->restoreAction()->isEnabled());
    QVERIFY(!pToolbar->waitBox());
    QVERIFY(m_pWindow->isVisible());
    // The unit holds the sync id the editor wrote beside its cache, and it sends
    // notifications only to a subscribed host.
    const std::optional<QString> storedId = KVSyncFile::read();
    QVERIFY(storedId.has_value() && !storedId->isEmpty());
    QCOMPARE(m_pSim->control(QStringLiteral("property system/SYNC")),
             QStringLiteral("ok \"%1\"").arg(*storedId));
    QCOMPARE(m_pSim->control(QStringLiteral("notify [\"np\",0,\"system/USB REC\",12]")), QStringLiteral("ok"));
    QCOMPARE(cachedUserRows(), 99);
    // The loaded user preset, unchanged, is cached whole, so it opens without the unit.
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    QVERIFY(pSession->isUserPreset());
    Json::Value cached;
    QTRY_COMPARE(KVDatabaseManager::instance()->cachedPreset(PresetTypeUser, pSession->presetNumber().toInt(), cached),
                 KVDatabaseManager::Cached);
    QCOMPARE(QString::fromStdString(cached["name"].asString()), pSession->currentPresetName());

    QCOMPARE(m_pSim->control(QStringLiteral("unplug")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pToolbar->statusText(), QStringLiteral("Disconnected"), 15000);
    QVERIFY(!pToolbar->backupAction()->isEnabled());
    QVERIFY(!pToolbar->restoreAction()->isEnabled());
    // The unit's presets stay cached as the last known state, to open without it.
    QCOMPARE(cachedUserRows(), 99);
}

void TestKVMainWindow::firmwareWarningWhenUnitNeedsFirmware()
{
    QString strWarning;
    BoxAnswerer warning(QStringLiteral("Ok"), [&strWarning](QDialog *pDialog) {
        if (auto *pBox = qobject_cast<QMessageBox *>(pDialog))
            strWarning = pBox->text();
    });
    // The settings dialog follows the warning, so the user can start the update.
    BoxAnswerer settings(QStringLiteral("Cancel"), {}, QStringLiteral("KVSettingsDialog"));
    QVERIFY(openEditor({QStringLiteral("--state"), QStringLiteral("1")}, false));
    QTRY_VERIFY_WITH_TIMEOUT(settings.answered(), 30000);
    QVERIFY(warning.answered());
    QCOMPARE(strWarning,
             QStringLiteral("Device does not have updated Firmware and checking for updates is recommended."));
    QCOMPARE(m_pWindow->connection()->step(), KVDeviceConnection::FirmwareUpdateRequired);
}

// A unit that answers the state request with "nack": asked again, then the hand-shake
// ends, and the tool bar says why.
void TestKVMainWindow::refusedStateShownInTheToolBar()
{
    const QString strReason = QStringLiteral("The unit did not tell its state: The unit refused the request.");
    QVERIFY(openEditor({QStringLiteral("--fault"), QStringLiteral("nack:STATE")}, false));
    QTRY_COMPARE_WITH_TIMEOUT(m_pWindow->connection()->step(), KVDeviceConnection::Failed, 30000);
    QMessageBox *pBox = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((pBox = m_pWindow->findChild<QMessageBox *>(QStringLiteral("KVFailureBox"))), 10000);
    QVERIFY2(pBox->text().startsWith(strReason), qPrintable(pBox->text()));
    QTest::mouseClick(pBox->button(QMessageBox::Ok), Qt::LeftButton);
    auto *pStatus = m_pWindow->findChild<QLabel *>(QStringLiteral("KVToolbarStatus"));
    QVERIFY(pStatus);
    QVERIFY2(pStatus->toolTip().startsWith(QStringLiteral("Connection failed: ") + strReason),
             qPrintable(pStatus->toolTip()));
}

void TestKVMainWindow::restoreRefusedBeforeAnythingIsSent()
{
    QVERIFY(openEditor());
    const QString strUserBefore = m_pSim->control(QStringLiteral("user 0"));
    QCOMPARE(cachedUserRows(), 99);

    // Two records of which the second is cut off: not a backup this editor wrote.
    const QString strBroken = m_pHome->path() + QStringLiteral("/broken.kv740b");
    QFile file(strBroken);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("{\n   \"name\" : \"ONE\"\n}\n##{\n   \"name\" : \"TW");
    file.close();
    KVFileChooser::setChooser([&](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
        return strBroken;
    });
    BoxAnswerer restore(QStringLiteral("Restore"));
    m_pWindow->toolbar()->restoreAction()->trigger();
    QVERIFY(restore.answered());
    QCOMPARE(m_pWindow->mainWidget()->lastMessage(), QStringLiteral("Restoring presets failed."));
    QCOMPARE(cachedUserRows(), 99);
    QTest::qWait(1500); // three scheduler ticks: nothing may follow either
    QCOMPARE(m_pSim->control(QStringLiteral("user 0")), strUserBefore);
}

void TestKVMainWindow::closeWithModifiedPresetAndCancelKeepsWindow()
{
    QVERIFY(openEditor());
    makePresetDirty(40);
    QString strPrompt;
    BoxAnswerer cancel(QStringLiteral("Cancel"), [&strPrompt](QDialog *pDialog) {
        if (auto *pBox = qobject_cast<QMessageBox *>(pDialog))
            strPrompt = pBox->text();
    });
    QVERIFY(!m_pWindow->close());
    QVERIFY(cancel.answered());
    QCOMPARE(strPrompt, QStringLiteral("The user preset has been modified. Do you want to store the changes before "
                                       "closing the application?"));
    QVERIFY(m_pWindow->isVisible());
    QVERIFY(KVDatabaseManager::instance()->database().isOpen());
    QCOMPARE(cachedUserRows(), 99);
    QVERIFY(KVCommunicationManager::instance()->isPresetDirty());
    QCOMPARE(m_pWindow->toolbar()->statusText(), QStringLiteral("Connected"));
}

void TestKVMainWindow::closeWithQuickStoreReachesUnit()
{
    QVERIFY(openEditor());
    makePresetDirty(77);
    const int iSlot = KVCommunicationManager::instance()->presetNumber().toInt();
    QVERIFY(!m_pSim->control(QStringLiteral("user %1").arg(iSlot)).contains(QLatin1String("\"PRS LEVL\":77")));

    BoxAnswerer store(QStringLiteral("Quick Store"));
    QVERIFY(!m_pWindow->close()); // the window waits for the unit's answer
    QVERIFY(store.answered());
    QVERIFY(m_pWindow->isWaitingForStore() || !m_pWindow->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->isVisible(), 30000);
    // The unit took the edit before the editor let go of it.
    QVERIFY2(m_pSim->control(QStringLiteral("user %1").arg(iSlot)).contains(QLatin1String("\"PRS LEVL\":77")),
             qPrintable(m_pSim->control(QStringLiteral("user %1").arg(iSlot))));
}

QTEST_MAIN(TestKVMainWindow)
#include "tst_kvmainwindow.moc"
