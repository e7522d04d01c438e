#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvmainwidget.h"
#include "kvmainwindow.h"
#include "kvpaths.h"
#include "kvpresettransfer.h"
#include "kvtoolbar.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include <memory>

// The progress dialog's Cancel in the editor on kv740-sim, clicked as a user would.
// A preset the unit never answers holds each transfer at a known place, so the click
// always lands mid-way; the cancel then takes effect at that request's time-out.
// With KV_SCREENSHOT_DIR set, the dialog is photographed before and after the click.
class TestKVTransferCancelView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void factoryReadCancelledAtFirstStart();
    void backupCancelledFromTheDialog();
    void dialogGivingWayStopsNothing();
    void closeDuringBackupClosesOnceItEnds();

private:
    bool openEditor(const QStringList &simArguments, bool bWaitReady);
    bool waitReady();
    /// The open progress dialog once it shows at least iPercent.
    QProgressDialog *dialogAt(int iPercent);
    void screenshot(QWidget *pWidget, const QString &strName);

    std::unique_ptr<ShellTestHome> m_pHome;
    QTemporaryDir m_stateDir;
    std::unique_ptr<SimulatorProcess> m_pSim;
    KVMainWindow *m_pWindow = nullptr;
};

void TestKVTransferCancelView::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    QVERIFY(m_stateDir.isValid());
}

void TestKVTransferCancelView::cleanup()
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

bool TestKVTransferCancelView::openEditor(const QStringList &simArguments, bool bWaitReady)
{
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--state-dir"), m_stateDir.path()} +
                                                simArguments);
    if (!m_pSim->start())
        return false;
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    if (!m_pWindow->initialize())
        return false;
    // Photographs show the editor's own look, as main() sets it.
    QFile styleSheet(QStringLiteral(":/skin/KV740App.qss"));
    if (!qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR") && styleSheet.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    m_pWindow->finishSplashTimer();
    return !bWaitReady || waitReady();
}

bool TestKVTransferCancelView::waitReady()
{
    for (int i = 0; i < 1800 && m_pWindow->connection()->step() != KVDeviceConnection::Ready; ++i)
        QTest::qWait(100);
    return m_pWindow->connection()->step() == KVDeviceConnection::Ready;
}

QProgressDialog *TestKVTransferCancelView::dialogAt(int iPercent)
{
    for (int i = 0; i < 600; ++i) {
        QProgressDialog *pDialog = m_pWindow->mainWidget()->progressDialog();
        if (pDialog && pDialog->isVisible() && pDialog->value() >= iPercent)
            return pDialog;
        QTest::qWait(100);
    }
    return nullptr;
}

void TestKVTransferCancelView::screenshot(QWidget *pWidget, const QString &strName)
{
    const QString strFolder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (!strFolder.isEmpty())
        pWidget->grab().save(strFolder + QLatin1Char('/') + strName);
}

void TestKVTransferCancelView::factoryReadCancelledAtFirstStart()
{
    QVERIFY(openEditor({QStringLiteral("--fault"), QStringLiteral("silent:banks/factory/20")}, false));
    KVMainWidget *pMain = m_pWindow->mainWidget();
    QProgressDialog *pDialog = dialogAt(20);
    QVERIFY(pDialog);
    QCOMPARE(pMain->operation(), KVMainWidget::FactoryRead);
    QCOMPARE(pDialog->labelText(), KVMainWidget::factoryReadText());
    auto *pCancel = pDialog->findChild<QPushButton *>(QStringLiteral("KVProgressCancel"));
    QVERIFY(pCancel && pCancel->isVisible());
    QTest::mouseClick(pCancel, Qt::LeftButton);
    QCOMPARE(pDialog->labelText(), KVMainWidget::cancellingText());
    QVERIFY(!pCancel->isEnabled());

    // The editor goes on to read the user names and becomes ready; the outcome stays
    // on screen in a box while the next dialog takes the place of the first.
    const QString strOutcome = QStringLiteral("Loading factory presets cancelled: presets 1-20 were read, 21-99 were "
                                              "not. They are read again at the next connection.");
    QVERIFY(waitReady());
    QCOMPARE(pMain->lastMessage(), strOutcome);
    QStringList boxes;
    for (QMessageBox *pBox : m_pWindow->findChildren<QMessageBox *>(QStringLiteral("KVFailureBox"))) {
        boxes << pBox->text();
        screenshot(pBox, QStringLiteral("cancel-outcome-box.png"));
    }
    QCOMPARE(boxes, QStringList{strOutcome});
    QCOMPARE(KVDatabaseManager::instance()->countPresetsOfType(PresetTypeFactory), 20);
    QCOMPARE(KVDatabaseManager::instance()->countPresetsOfType(PresetTypeUser), 99);
}

void TestKVTransferCancelView::backupCancelledFromTheDialog()
{
    QVERIFY(openEditor({}, true));
    QCOMPARE(m_pSim->control(QStringLiteral("fault silent:banks/user/40")), QStringLiteral("ok"));
    const QString strChosen = m_pHome->path() + QStringLiteral("/mine.kv740b");
    KVFileChooser::setChooser([&](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
        return strChosen;
    });
    m_pWindow->toolbar()->backupAction()->trigger();
    KVMainWidget *pMain = m_pWindow->mainWidget();
    QProgressDialog *pDialog = dialogAt(40);
    QVERIFY(pDialog);
    QCOMPARE(pMain->operation(), KVMainWidget::Backup);
    QCOMPARE(pDialog->labelText(), KVMainWidget::backupText());
    QCOMPARE(pDialog->styleSheet(), QStringLiteral("QProgressDialog{color:black;}"));
    auto *pCancel = pDialog->findChild<QPushButton *>(QStringLiteral("KVProgressCancel"));
    QVERIFY(pCancel && pCancel->isVisible());
    QCOMPARE(pCancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(pCancel->accessibleName(), QStringLiteral("Cancel"));
    screenshot(pDialog, QStringLiteral("progress-cancel.png"));

    // Escape does what Cancel does: the dialog stays until the backup has stopped.
    QTest::keyClick(pDialog, Qt::Key_Escape);
    QVERIFY(pDialog->isVisible());
    QCOMPARE(pDialog->labelText(), KVMainWidget::cancellingText());
    QVERIFY(!pCancel->isEnabled());
    QTest::mouseClick(pCancel, Qt::LeftButton); // disabled: nothing happens twice
    // The editor is not held up meanwhile: a change made on the unit still reaches the session.
    QCOMPARE(m_pSim->control(QStringLiteral("knob preset/PRS LEVL 41")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(KVCommunicationManager::instance()->deviceDataSnapshot().presetLevel, 41, 15000);
    QCOMPARE(pDialog->labelText(), KVMainWidget::cancellingText());

    const QString strOutcome =
        QStringLiteral("Backup cancelled: presets 1-40 were read, 41-99 were not. No backup file was written.");
    QTRY_COMPARE_WITH_TIMEOUT(pDialog->labelText(), strOutcome, 30000);
    QCOMPARE(pCancel->text(), QStringLiteral("OK"));
    QVERIFY(pCancel->isEnabled());
    QCOMPARE(pDialog->accessibleName(), strOutcome);
    screenshot(pDialog, QStringLiteral("progress-cancelled.png"));
    QCOMPARE(pMain->lastMessage(), strOutcome);
    QVERIFY(!QFileInfo::exists(strChosen));
    QVERIFY(!QFileInfo::exists(KVPaths::stagingFolder()));

    QTest::mouseClick(pCancel, Qt::LeftButton);
    QTRY_VERIFY(!pMain->progressDialog());
    QVERIFY(m_pWindow->toolbar()->backupAction()->isEnabled());
}

// The dialog of one operation closes when the next one's opens; that close is not a
// Cancel, so the transfer that has just started runs to its end.
void TestKVTransferCancelView::dialogGivingWayStopsNothing()
{
    QVERIFY(openEditor({}, true));
    const QString strChosen = m_pHome->path() + QStringLiteral("/after-names.kv740b");
    KVFileChooser::setChooser([&](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
        return strChosen;
    });
    KVMainWidget *pMain = m_pWindow->mainWidget();
    pMain->onShowProgressDialogForUserPresetNames();
    QPointer<QProgressDialog> pNames = pMain->progressDialog();
    QVERIFY(pNames && pNames->isVisible());

    QSignalSpy finished(m_pWindow->presetTransfer(), &KVPresetTransfer::backupFinished);
    m_pWindow->toolbar()->backupAction()->trigger();
    QCOMPARE(pMain->operation(), KVMainWidget::Backup);
    QVERIFY(pMain->progressDialog() != pNames);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(!pMain->lastMessage().contains(QLatin1String("cancelled")), qPrintable(pMain->lastMessage()));
    QVERIFY(QFileInfo(strChosen).size() > 0);
}

// The window's close button while a backup runs (the window system's close, which a modal
// dialog would swallow): the editor says it closes once the backup has ended, and does.
void TestKVTransferCancelView::closeDuringBackupClosesOnceItEnds()
{
    QVERIFY(openEditor({}, true));
    QCOMPARE(m_pSim->control(QStringLiteral("fault silent:banks/user/40")), QStringLiteral("ok"));
    const QString strChosen = m_pHome->path() + QStringLiteral("/on-close.kv740b");
    KVFileChooser::setChooser([&](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
        return strChosen;
    });
    m_pWindow->toolbar()->backupAction()->trigger();
    QVERIFY(dialogAt(40));
    QVERIFY(!m_pWindow->windowHandle()->close());
    QMessageBox *pBox = nullptr;
    QTRY_VERIFY((pBox = m_pWindow->findChild<QMessageBox *>(QStringLiteral("KVCloseDuringTransferBox"))) &&
                pBox->isVisible());
    QCOMPARE(pBox->text(), KVMainWindow::closeDuringTransferText(true));
    screenshot(pBox, QStringLiteral("close-during-backup.png"));
    QAbstractButton *pWait = nullptr;
    for (QAbstractButton *pButton : pBox->buttons()) {
        if (pButton->text() == QLatin1String("Close When Done"))
            pWait = pButton;
    }
    QVERIFY(pWait);
    QTest::mouseClick(pWait, Qt::LeftButton);
    QVERIFY(m_pWindow->isVisible());
    QVERIFY(m_pWindow->closesAfterTransfer());
    // The unit answers again: the backup's request is sent again and the backup completes.
    QCOMPARE(m_pSim->control(QStringLiteral("fault clear")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->isVisible(), 90000);
    QVERIFY(QFileInfo::exists(strChosen));
}

QTEST_MAIN(TestKVTransferCancelView)
#include "tst_kvtransfercancelview.moc"
