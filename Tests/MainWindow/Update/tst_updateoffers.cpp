// The editor's update offers against a real update server on 127.0.0.1 that signs its
// document, with the editor on kv740-sim over a pty: Check Now in the settings dialog,
// the firmware offer, the erase warning with Update / Backup / Cancel, the application
// offer and the installer box, each answered as a user would, by clicking.

#include "cfirmwareupdate.h"
#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvfirmwareimage.h"
#include "kvmainwindow.h"
#include "kvpaths.h"
#include "kvpreferences.h"
#include "kvsettingsdialog.h"
#include "kvtoolbar.h"
#include "kvupdateoffer.h"
#include "loopbackhttpserver.h"
#include "progressdialog.h"
#include "kvserialcommunicationthread.h"
#include "shelltestsupport.h"
#include "simulatorprocess.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");
const QString ImagePath = QStringLiteral("/fw/KV740-99.99.VtxBin");
const QString InstallerPath = QStringLiteral("/app/OrrelSetup-9.9.exe");
const QString NewFirmware = QStringLiteral("99.99.0.0");

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// One modal dialog as the test met it.
struct SeenBox
{
    QString strName;
    QString strTitle;
    QString strText;
};

// Answers the modal dialogs that come up, one after another, as a user would: for each
// step it waits for a modal dialog other than the one answered before that shows a
// button with the step's caption ("Title|Caption": only in a dialog of that title),
// notes what the dialog said and clicks the button ("Title|": notes it, clicks nothing).
class BoxScript : public QObject
{
public:
    explicit BoxScript(const QStringList &buttons)
        : m_buttons(buttons)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxScript::poll);
        m_timer.start(50);
    }
    bool done() const { return m_seen.size() == m_buttons.size(); }
    const QList<SeenBox> &seen() const { return m_seen; }
    /// What was answered and what is up now, for a failure message.
    QString report() const
    {
        QStringList lines;
        for (const SeenBox &box : m_seen)
            lines << QStringLiteral("answered %1 \"%2\": %3").arg(box.strName, box.strTitle, box.strText);
        if (QWidget *pModal = QApplication::activeModalWidget()) {
            QStringList buttons;
            for (QAbstractButton *pButton : pModal->findChildren<QAbstractButton *>())
                buttons << pButton->text() + (pButton->isVisible() ? QString() : QStringLiteral(" (hidden)"));
            QString strText;
            if (auto *pProgress = qobject_cast<ProgressDialog *>(pModal))
                strText = pProgress->text();
            else if (auto *pBox = qobject_cast<QMessageBox *>(pModal))
                strText = pBox->text();
            lines << QStringLiteral("up now %1 \"%2\" [%3]: %4")
                         .arg(pModal->objectName(), pModal->windowTitle(), buttons.join(QLatin1String(", ")), strText);
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    void poll()
    {
        auto *pDialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (done() || !pDialog || (pDialog == m_pLast && pDialog->isVisible() && m_bLastStillUp))
            return;
        const QStringList step = m_buttons.at(m_seen.size()).split(QLatin1Char('|'));
        const QString strButton = step.constLast();
        if (step.size() > 1 && pDialog->windowTitle() != step.constFirst())
            return;
        // The settings dialog is the test's own to close, and no step cancels a running
        // check: on a slow machine both are up, with their Cancel, before what a step means.
        if (qobject_cast<KVSettingsDialog *>(pDialog)
            || (qobject_cast<ProgressDialog *>(pDialog) && strButton == QLatin1String("Cancel")))
            return;
        if (strButton.isEmpty()) {
            // "Title|": only noted, the dialog closes itself.
            m_seen << SeenBox{pDialog->objectName(), pDialog->windowTitle(), QString()};
            m_pLast = pDialog;
            m_bLastStillUp = true;
            return;
        }
        for (QAbstractButton *pButton : pDialog->findChildren<QAbstractButton *>()) {
            // Standard buttons carry a mnemonic ("&No").
            if (QString(pButton->text()).remove(QLatin1Char('&')) != strButton || !pButton->isVisible())
                continue;
            SeenBox box{pDialog->objectName(), pDialog->windowTitle(), QString()};
            // With KV_SCREENSHOT_DIR set, each dialog is saved as it is answered.
            const QString strShots = QString::fromLocal8Bit(qgetenv("KV_SCREENSHOT_DIR"));
            if (!strShots.isEmpty())
                pDialog->grab().save(QStringLiteral("%1/%2.png").arg(strShots, pDialog->objectName()));
            if (auto *pMessageBox = qobject_cast<QMessageBox *>(pDialog))
                box.strText = pMessageBox->text();
            else if (auto *pProgress = qobject_cast<ProgressDialog *>(pDialog))
                box.strText = pProgress->text();
            m_seen << box;
            m_pLast = pDialog;
            m_bLastStillUp = true;
            QTest::mouseClick(pButton, Qt::LeftButton);
            m_bLastStillUp = pDialog == QApplication::activeModalWidget();
            return;
        }
    }

    QStringList m_buttons;
    QList<SeenBox> m_seen;
    QPointer<QDialog> m_pLast;
    bool m_bLastStillUp = false;
    QTimer m_timer;
};

} // namespace

class TestUpdateOffers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firmwareUpToDate();
    void firmwareOfferDeclined_data();
    void firmwareOfferDeclined();
    void applicationOfferAndInstallerReady();
    void firmwareOfferAcceptedFlashesTheUnit_data();
    void firmwareOfferAcceptedFlashesTheUnit();
    void backupFirstCancelledEndsTheOffer();

private:
    void serveDocument(const QString &strFirmwareVersion);
    /// Clicks Check Now of the settings dialog while the script answers what follows.
    void checkNow(const char *pButtonName, BoxScript &script, const std::function<void()> &beforeClose = {});
    int requestsOf(const QString &strPath) const;

    std::unique_ptr<ShellTestHome> m_pHome;
    std::unique_ptr<SimulatorProcess> m_pSim;
    LoopbackHttpServer m_server;
    KVMainWindow *m_pWindow = nullptr;
    QByteArray m_image;
    QByteArray m_installer;
    QString m_strFlashOut;
    int m_iImageDownloads = 0;
};

void TestUpdateOffers::initTestCase()
{
    m_pHome = std::make_unique<ShellTestHome>();
    QVERIFY(m_pHome->isValid());
    QVERIFY(m_server.start());
    qputenv("KV740_UPDATE_URL", m_server.url(TargetsPath).toString().toUtf8());
    // No check at start-up: every check here is the user's.
    KVPreferences *pPreferences = KVPreferences::instance();
    pPreferences->setManualUpdate(true);
    pPreferences->setAppManualUpdate(true);
    pPreferences->save();
    CFirmwareUpdate::setApplicationVersion(QStringLiteral("1.0.0"));

    QByteArray data(9000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    m_image = KVFirmwareImage::build(0, {{0x00020000, data}});
    m_installer = QByteArray("MZ installer of the next version");
    m_server.setFile(ImagePath, m_image);
    m_server.setFile(InstallerPath, m_installer);

    m_strFlashOut = m_pHome->path() + QStringLiteral("/flashed.VtxBin");
    m_pSim = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--flash-out"), m_strFlashOut});
    QVERIFY2(m_pSim->start(), qPrintable(m_pSim->errorString()));
    m_pWindow = new KVMainWindow;
    m_pWindow->showSplashScreen(QString(), true);
    QVERIFY(m_pWindow->initialize());
    m_pWindow->finishSplashTimer();
    QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->connection()->step() == KVDeviceConnection::Ready, 180000);
    QVERIFY(!KVCommunicationManager::currentFirmwareVersion().isEmpty());
}

void TestUpdateOffers::cleanupTestCase()
{
    if (m_pWindow) {
        BoxAnswerer no(QStringLiteral("No"), {}, QStringLiteral("KVClosePrompt"));
        m_pWindow->close();
        delete m_pWindow;
        // The installer fetched by applicationOfferAndInstallerReady outlives the close:
        // an installer the editor opened runs from it after the editor has gone.
        QVERIFY(QFile::exists(KVPaths::downloadsFolder() + QStringLiteral("/AppImage/OrrelSetup-9.9.exe")));
    }
    KVFileChooser::setChooser({});
    if (m_pSim)
        QVERIFY(m_pSim->stop());
}

void TestUpdateOffers::init()
{
    serveDocument(NewFirmware);
}

void TestUpdateOffers::serveDocument(const QString &strFirmwareVersion)
{
    m_server.setFile(TargetsPath,
                     "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product Name=\"KV740\"><Revisions>"
                     "<Revision Version=\"" + strFirmwareVersion.toUtf8() + "\" ImageUrl=\"" +
                         m_server.url(ImagePath).toEncoded() + "\" Sha256=\"" + sha256Hex(m_image) +
                         "\"/></Revisions></Product><Product Name=\"Orrel\"><Revisions><Revision Version=\"9.9\" "
                         "WinImageUrl=\"" + m_server.url(InstallerPath).toEncoded() + "\" Sha256=\"" +
                         sha256Hex(m_installer) + "\"/></Revisions></Product></Family></UpdateTargets>",
                     "text/xml");
}

void TestUpdateOffers::checkNow(const char *pButtonName, BoxScript &script, const std::function<void()> &beforeClose)
{
    KVSettingsDialog dialog(m_pWindow);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *pCheck = dialog.findChild<QPushButton *>(QString::fromLatin1(pButtonName));
    QVERIFY(pCheck);
    // The click returns once the check's progress dialog has closed; the offer and
    // whatever it leads to follow from the event loop.
    QTest::mouseClick(pCheck, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.report()), 60000);
    if (beforeClose)
        beforeClose();
    // Closed as the user would, with its Cancel button (nothing in it was changed).
    for (QAbstractButton *pButton : dialog.findChildren<QAbstractButton *>()) {
        if (pButton->text() == QLatin1String("Cancel") && pButton->isVisible()) {
            QTest::mouseClick(pButton, Qt::LeftButton);
            break;
        }
    }
    QTRY_VERIFY(!dialog.isVisible());
}

int TestUpdateOffers::requestsOf(const QString &strPath) const
{
    int iCount = 0;
    for (const QString &strTarget : m_server.requestedTargets())
        iCount += QUrl(strTarget).path() == strPath ? 1 : 0;
    return iCount;
}

void TestUpdateOffers::firmwareUpToDate()
{
    serveDocument(KVCommunicationManager::currentFirmwareVersion());
    BoxScript script({QStringLiteral("OK")});
    checkNow("KVCheckFirmwareButton", script);
    QCOMPARE(script.seen().first().strTitle, QStringLiteral("Firmware Update"));
    QCOMPARE(script.seen().first().strText, QStringLiteral("Device firmware is up to date."));
}

void TestUpdateOffers::firmwareOfferDeclined_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("offer cancelled") << QStringList{QStringLiteral("Cancel")};
    QTest::newRow("erase warning cancelled") << QStringList{QStringLiteral("Update"), QStringLiteral("Cancel")};
}

void TestUpdateOffers::firmwareOfferDeclined()
{
    QFETCH(QStringList, buttons);
    const int iImageRequests = requestsOf(ImagePath);
    BoxScript script(buttons);
    checkNow("KVCheckFirmwareButton", script);

    const SeenBox offer = script.seen().first();
    QCOMPARE(offer.strName, QStringLiteral("KvMessageBox"));
    QCOMPARE(offer.strTitle, QStringLiteral("Firmware Update"));
    QCOMPARE(offer.strText, KVUpdateOffer::firmwareOfferText(KVCommunicationManager::currentFirmwareVersion(), NewFirmware));
    if (buttons.size() > 1)
        QCOMPARE(script.seen().at(1).strText, KVUpdateOffer::eraseWarningText());
    // Declined: no image is fetched and the link stays live.
    QTest::qWait(500);
    QCOMPARE(requestsOf(ImagePath), iImageRequests);
    QVERIFY(!KVSerialCommunicationThread::instance()->isPaused());
    QVERIFY(KVSerialCommunicationThread::isDeviceConnected());
}

void TestUpdateOffers::applicationOfferAndInstallerReady()
{
    QSignalSpy settled(m_pWindow, &KVMainWindow::applicationUpdateCheckComplete);
    BoxScript script({QStringLiteral("Update"), QStringLiteral("No")});
    checkNow("KVCheckApplicationButton", script);

    QCOMPARE(script.seen().at(0).strName, QStringLiteral("KvMessageBox"));
    QCOMPARE(script.seen().at(0).strTitle, QStringLiteral("Application Update"));
    QCOMPARE(script.seen().at(0).strText, KVUpdateOffer::applicationOfferText(QStringLiteral("1.0.0"), QStringLiteral("9.9")));
    QCOMPARE(script.seen().at(1).strName, QStringLiteral("KVMessageBox"));
    QCOMPARE(script.seen().at(1).strTitle, QStringLiteral("Application Update"));
    QCOMPARE(script.seen().at(1).strText, KVUpdateOffer::installText());
    QCOMPARE(requestsOf(InstallerPath), 1);
    // "No" keeps the editor open and lets the start-up go on.
    QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, 30000);
    QVERIFY(m_pWindow->isVisible());
}

void TestUpdateOffers::firmwareOfferAcceptedFlashesTheUnit_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("update") << QStringLiteral("Update");
    QTest::newRow("backup first") << QStringLiteral("Backup");
}

void TestUpdateOffers::firmwareOfferAcceptedFlashesTheUnit()
{
    QFETCH(QString, choice);
    const QString strBackup = m_pHome->path() + QStringLiteral("/before-update.kv740b");
    KVFileChooser::setChooser([strBackup](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
        return strBackup;
    });
    QFile::remove(m_strFlashOut);
    QFile::remove(strBackup);

    // The offer, the erase warning, the box that tells where the safety snapshot was
    // kept, the progress dialog, which closes itself once the image is sent, and the
    // update's end with the new version and the snapshot.
    BoxScript script({QStringLiteral("Update"), choice, QStringLiteral("Firmware Update|OK"),
                      QStringLiteral("Downloading firmware...|"), QStringLiteral("Firmware Update|OK")});
    checkNow("KVCheckFirmwareButton", script);
    QCOMPARE(script.seen().at(1).strText, KVUpdateOffer::eraseWarningText());
    QCOMPARE(script.seen().at(2).strName, QStringLiteral("KVSnapshotKeptBox"));
    QCOMPARE(script.seen().at(3).strName, QStringLiteral("KVProgressDialog"));
    QCOMPARE(script.seen().at(4).strName, QStringLiteral("KVFirmwareUpdatedBox"));
    const QString strSnapshot = m_pWindow->toolbar()->lastSnapshotPath();
    QVERIFY(!strSnapshot.isEmpty());
    QCOMPARE(script.seen().at(4).strText,
             KVUpdateOffer::updateDoneText(KVCommunicationManager::currentFirmwareVersion(), strSnapshot));
    QVERIFY2(script.seen().at(4).strText.contains(QLatin1String("the unit runs firmware 01.02.03.0")),
             qPrintable(script.seen().at(4).strText));
    // The version is on show in the status's tool tip once the connection is ready again.
    QTRY_COMPARE_WITH_TIMEOUT(m_pWindow->connection()->step(), KVDeviceConnection::Ready, 60000);
    auto *pStatus = m_pWindow->findChild<QLabel *>(QStringLiteral("KVToolbarStatus"));
    QVERIFY(pStatus);
    QVERIFY2(pStatus->toolTip().endsWith(QStringLiteral("\nFirmware ") + KVCommunicationManager::currentFirmwareVersion()),
             qPrintable(pStatus->toolTip()));
    QTRY_VERIFY2_WITH_TIMEOUT(!qobject_cast<ProgressDialog *>(QApplication::activeModalWidget()),
                              qPrintable(script.report()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(m_pSim->control(QStringLiteral("flash-status")).contains(QLatin1String("bytes 9000")),
                             60000);
    // The unit refuses blocks while it restarts from the flash; the next row's update
    // is offered once it is back, as it would be to a user.
    QTRY_VERIFY_WITH_TIMEOUT(m_pSim->control(QStringLiteral("flash-status")).startsWith(QLatin1String("ok state 0 ")),
                             30000);
    QVERIFY(!KVSerialCommunicationThread::instance()->isPaused());
    QCOMPARE(requestsOf(ImagePath), ++m_iImageDownloads);
    if (choice == QLatin1String("Backup")) {
        QVERIFY(QFile::exists(strBackup));
        QVERIFY(QFileInfo(strBackup).size() > 0);
    }
    KVFileChooser::setChooser({});
}

// "Backup" in the erase warning, then Cancel in the backup's progress dialog: the offer
// ends there, nothing is flashed, and a backup the user makes later stays a backup.
void TestUpdateOffers::backupFirstCancelledEndsTheOffer()
{
    const QString strBackup = m_pHome->path() + QStringLiteral("/cancelled-before-update.kv740b");
    KVFileChooser::setChooser([strBackup](KVFileChooser::Kind, const QString &, const QString &, const QString &) {
        return strBackup;
    });
    QFile::remove(strBackup);
    const int iImageRequests = requestsOf(ImagePath);
    const QString strFlashStatus = m_pSim->control(QStringLiteral("flash-status"));

    // The unit keeps one preset to itself for a while, so the backup is still running
    // when Cancel is clicked.
    QCOMPARE(m_pSim->control(QStringLiteral("fault silent:banks/user/50")), QStringLiteral("ok"));
    BoxScript script({QStringLiteral("Update"), QStringLiteral("Backup"), QStringLiteral("Cancel")});
    checkNow("KVCheckFirmwareButton", script, [this] {
        // The progress dialog tells how far the backup got; OK closes it.
        QPushButton *pOk = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pOk = m_pWindow->findChild<QPushButton *>(QStringLiteral("KVProgressCancel"))) &&
                                     pOk->text() == QLatin1String("OK") && pOk->isEnabled(),
                                 30000);
        QTest::mouseClick(pOk, Qt::LeftButton);
    });
    QCOMPARE(script.seen().at(2).strName, QStringLiteral("KVProgressDialog"));
    QCOMPARE(m_pSim->control(QStringLiteral("fault clear")), QStringLiteral("ok"));
    QTest::qWait(500);
    QCOMPARE(requestsOf(ImagePath), iImageRequests);
    QVERIFY(!QFile::exists(strBackup));

    // The user's own backup later on.
    auto *pBackup = m_pWindow->findChild<QWidget *>(QStringLiteral("KVToolbarBackup"));
    QVERIFY(pBackup);
    QTest::mouseClick(pBackup, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(strBackup) && !m_pWindow->findChild<QProgressDialog *>(), 60000);
    QTest::qWait(1000);
    QCOMPARE(requestsOf(ImagePath), iImageRequests);
    QCOMPARE(m_pSim->control(QStringLiteral("flash-status")), strFlashStatus);
    QVERIFY(!qobject_cast<ProgressDialog *>(QApplication::activeModalWidget()));
    KVFileChooser::setChooser({});
}

QTEST_MAIN(TestUpdateOffers)
#include "tst_updateoffers.moc"
