#include "kvmainwindow.h"

#include "ampcabinetlayout.h"
#include "cfirmwareupdate.h"
#include "footswitchlayout.h"
#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdeviceconnection.h"
#include "kvfirmwareupdatejob.h"
#include "kvglobaleventfilter.h"
#include "kvlogger.h"
#include "kvmainwidget.h"
#include "kvmytonesdockwidget.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpresetopener.h"
#include "kvpresettransfer.h"
#include "kvserialcommunicationthread.h"
#include "kvsplashscreen.h"
#include "kvstompboxandexpressionwidget.h"
#include "kvtitlewidget.h"
#include "kvtoolbar.h"
#include "kvtrace.h"
#include "kvupdateoffer.h"
#include "pedallayout.h"
#include "progressdialog.h"
#include "vavupdater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

KVMainWindow *s_pMainWindow = nullptr;
bool s_bResourceRegistered = false;

const char *const kMessageBoxStyle = "QMessageBox{color:black;}";

/// The downloads folder goes on every start, not on close: the installer the editor has
/// just opened runs from it after the editor closed. A symbolic link in its place is
/// removed as a link: whatever it points to is not ours to delete.
void removeDownloadsFolder()
{
    const QString strPath = KVPaths::downloadsFolder();
    const QFileInfo info(strPath);
    if (info.isSymLink()) {
        QFile::remove(strPath);
        return;
    }
    if (info.exists())
        QDir(strPath).removeRecursively();
}

QDockWidget *makeDock(const QString &strTitle, QWidget *pContent, QWidget *parent)
{
    auto *pDock = new QDockWidget(strTitle, parent);
    pDock->setObjectName(strTitle);
    pDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    pDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    pDock->setContextMenuPolicy(Qt::PreventContextMenu);
    pDock->setTitleBarWidget(new QWidget(pDock));
    pDock->setFixedHeight(220);
    pDock->setWidget(pContent);
    return pDock;
}

} // namespace

KVMainWindow *KVMainWindow::mainWindow()
{
    return s_pMainWindow;
}

QRect KVMainWindow::windowGeometry(const QRect &available, const QSize &designed, const QMargins &frame)
{
    const QRect inner = available.marginsRemoved(frame);
    const QSize size = designed.boundedTo(inner.size()).expandedTo(QSize(1, 1));
    QRect geometry(QPoint(), size);
    geometry.moveCenter(inner.center());
    // Centring an odd remainder can leave a pixel outside; the top left is what must show.
    geometry.moveLeft(qBound(inner.left(), geometry.left(), qMax(inner.left(), inner.right() - size.width() + 1)));
    geometry.moveTop(qBound(inner.top(), geometry.top(), qMax(inner.top(), inner.bottom() - size.height() + 1)));
    return geometry;
}

void KVMainWindow::fitToScreen()
{
    QScreen *pScreen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                  : QGuiApplication::primaryScreen();
    if (!pScreen)
        return;
    const QMargins frame = windowHandle() && isVisible() ? windowHandle()->frameMargins() : QMargins();
    const QRect geometry = windowGeometry(pScreen->availableGeometry(), QSize(kWidth, kHeight), frame);
    // The content keeps its designed size; a smaller screen scrolls it, every control
    // still within reach.
    setFixedSize(geometry.size());
    move(geometry.topLeft() - QPoint(frame.left(), frame.top()));
}

void KVMainWindow::showEvent(QShowEvent *pEvent)
{
    QMainWindow::showEvent(pEvent);
    // The frame is known only once the window is on screen.
    fitToScreen();
}

KVMainWindow::KVMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    KV_ENTER();
    s_pMainWindow = this;
    setWindowTitle(QStringLiteral("Orrel Librarian"));
    setFocusPolicy(Qt::StrongFocus);
    m_strBackupFolder = KVPaths::backupFolder();
    QDir().mkpath(m_strBackupFolder);
    KV_EXIT();
}

KVMainWindow::~KVMainWindow()
{
    s_pMainWindow = nullptr;
    if (m_pSplash)
        delete m_pSplash;
    // Joins the serial thread.
    delete m_pConnection;
    m_pConnection = nullptr;
    // The area views are process-wide; they leave the window rather than die with it.
    for (QWidget *pView : {static_cast<QWidget *>(PedalLayout::instance()),
                           static_cast<QWidget *>(AmpCabinetLayout::instance()),
                           static_cast<QWidget *>(FootSwitchLayout::instance())})
        pView->setParent(nullptr);
    KV_DEBUG("MainWindow Destroyed");
}

void KVMainWindow::showSplashScreen(const QString &strText, bool bBlockClicks)
{
    if (!s_bResourceRegistered)
        s_bResourceRegistered = QResource::registerResource(KVPaths::resourceFilePath());
    if (m_pSplash)
        m_pSplash->close();
    const QPixmap pixmap(QStringLiteral(":/images/Splash/Vantric_SplashScreen.png"));
    m_pSplash = new KVSplashScreen(pixmap, strText, bBlockClicks);
    m_pSplash->setStyleSheet(QStringLiteral("color: white;"));
    if (bBlockClicks)
        m_pSplash->setWindowFlags(m_pSplash->windowFlags() | Qt::WindowStaysOnTopHint);
    m_pSplash->show();
}

bool KVMainWindow::initialize()
{
    KV_ENTER();
    installEventFilter(KVGlobalEventFilter::instance());
    removeDownloadsFolder();
    KVParameterDisplay::buildDisplayTables();
    fitToScreen();
    KVPedalInfo::instance()->loadCatalogue();
    m_splashStart = QDateTime::currentDateTime();
    KV_DEBUG("Application path: %s", qPrintable(KVPaths::applicationPath()));
    KVLogger::initialize();

    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    pDatabase->openDatabase();
    pDatabase->createTable();
    // The cached user rows stay: they are the last unit's presets, shown and opened
    // without it; the synchronisation replaces them when a unit connects.

    setObjectName(QStringLiteral("KVMainWindow"));
    m_pTransfer = new KVPresetTransfer(KVCommunicationManager::instance(), pDatabase, this);
    buildWindow();

    m_pConnection = new KVDeviceConnection(this);
    m_pConnection->setMode(KVDeviceConnection::Library);
    m_pConnection->setUpdateCheckEnabled(true);
    m_pConnection->setPromptsUser(true);
    m_pToolbar->setConnection(m_pConnection);
    m_pMainWidget->setConnection(m_pConnection);
    m_pOpener = new KVPresetOpener(this, m_pTitle, m_pConnection);
    m_pOpener->fillMenu(m_pToolbar->fileMenu());
    m_pTitle->setPresetTransfer(m_pTransfer);
    m_pMyTones->myTonesWidget()->setLeaveOfflineCheck([this] { return m_pOpener->mayLeaveOffline(); });
    setAcceptDrops(true);
    connectEditors();

    const qint64 iElapsed = m_splashStart.msecsTo(QDateTime::currentDateTime());
    QTimer::singleShot(iElapsed < kSplashMs ? int(kSplashMs - iElapsed) : 0, this, &KVMainWindow::finishSplashTimer);

    VAVUpdater::instance(); // on this thread, whose event loop runs the flasher's pauses
    // The start-up check's offers come from the connection, Check Now's from the
    // settings dialog: each check is heard only by whoever started it.
    connect(m_pConnection, &KVDeviceConnection::updateOffered, this, &KVMainWindow::onNewVersions,
            Qt::UniqueConnection);
    KV_EXIT();
    return true;
}

void KVMainWindow::buildWindow()
{
    setDockOptions(QMainWindow::DockOptions());
    setDockNestingEnabled(false);

    m_pMainWidget = new KVMainWidget;
    m_pToolbar = new KVToolbar(this, m_pMainWidget, m_pTransfer);

    m_pTitle = new KVTitleWidget(this);
    m_pTitle->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_pTitle->setAllowedAreas(Qt::TopDockWidgetArea);
    m_pTitle->setFixedHeight(40);
    m_pTitle->setContextMenuPolicy(Qt::PreventContextMenu);
    if (!m_pTitle->titleBarWidget())
        m_pTitle->setTitleBarWidget(new QWidget(m_pTitle));

    m_pPedalBoardDock = makeDock(QStringLiteral("PedalBoard"), m_pMainWidget, this);
    m_pAmpCabDock = makeDock(QStringLiteral("AmpCab"), AmpCabinetLayout::instance(), this);

    m_pMyTones = new KVMyTonesDockWidget(this);
    m_pMyTones->setWindowTitle(QStringLiteral("MyTones"));
    m_pMyTones->setObjectName(QStringLiteral("KVMainWindowRightPanelDockWidget"));
    m_pMyTones->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_pMyTones->setAllowedAreas(Qt::LeftDockWidgetArea);
    m_pMyTones->setContextMenuPolicy(Qt::PreventContextMenu);
    m_pMyTones->setMinimumWidth(195);
    m_pMyTones->setMaximumWidth(195);
    if (!m_pMyTones->titleBarWidget())
        m_pMyTones->setTitleBarWidget(new QWidget(m_pMyTones));
    if (!m_pMyTones->widget())
        m_pMyTones->setWidget(m_pMyTones->myTonesWidget());

    m_pControllers = new KVStompBoxAndExpressionWidget(this);
    m_pControllers->setFixedHeight(170);

    auto *pCentral = new QWidget;
    pCentral->setObjectName(QStringLiteral("KVCentralWidget"));
    pCentral->setFixedSize(kWidth, kHeight);
    auto *pRow = new QHBoxLayout(pCentral);
    pRow->setContentsMargins(0, 0, 0, 0);
    pRow->setSpacing(0);
    auto *pColumn = new QVBoxLayout;
    pColumn->setContentsMargins(0, 0, 0, 0);
    pColumn->setSpacing(0);
    pColumn->addWidget(m_pToolbar);
    pColumn->addWidget(m_pTitle);
    pColumn->addWidget(m_pAmpCabDock);
    pColumn->addWidget(m_pPedalBoardDock);
    pColumn->addWidget(m_pControllers);
    pRow->addWidget(m_pMyTones);
    pRow->addLayout(pColumn, 1);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setObjectName(QStringLiteral("KVMainScrollArea"));
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setWidgetResizable(false);
    m_pScroll->setWidget(pCentral);
    setCentralWidget(m_pScroll);
}

void KVMainWindow::connectEditors()
{
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    AmpCabinetLayout *pAmpCab = AmpCabinetLayout::instance();
    FootSwitchLayout *pFootSwitches = FootSwitchLayout::instance();
    KVMyTonesWidget *pMyTones = m_pMyTones->myTonesWidget();
    const auto unique = Qt::UniqueConnection;

    connect(pAmpCab, &AmpCabinetLayout::ampOnBypassClicked, pSession, &KVCommunicationManager::onSliderValueChanged,
            unique);
    connect(pAmpCab, &AmpCabinetLayout::cabinetValueChanged, pSession, &KVCommunicationManager::onSliderValueChanged,
            unique);
    connect(pFootSwitches, &FootSwitchLayout::footSwitchClicked, pAmpCab, &AmpCabinetLayout::onFootSwitchClicked,
            unique);
    connect(pSession, &KVCommunicationManager::footSwitchAssignmentChanged, pFootSwitches,
            &FootSwitchLayout::onFootSwitchAssignmentChangedFromDevice, unique);
    connect(pDatabase, &KVDatabaseManager::updateProgressDialog, m_pMainWidget,
            &KVMainWidget::onProgressDialogUpdateForLoadingPresets, unique);
    connect(pDatabase, &KVDatabaseManager::loadPresetFailed, m_pMainWidget, &KVMainWidget::onLoadingPresetFailed,
            unique);
    connect(pMyTones, &KVMyTonesWidget::tabSelectionChanged, m_pToolbar, &KVToolbar::onTabSelectionChanged, unique);
    connect(pMyTones, &KVMyTonesWidget::tabSelectionChanged, PedalLayout::instance(),
            &PedalLayout::onTabSelectionChanged, unique);

    connect(m_pConnection, &KVDeviceConnection::deviceDetected, m_pToolbar, &KVToolbar::onDeviceDetected, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceDetected, this, &KVMainWindow::onDeviceDetected, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceDetected, m_pMainWidget, &KVMainWidget::onDeviceDetected, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceDetected, pMyTones, &KVMyTonesWidget::onDeviceDetected, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceDetected, m_pTitle, &KVTitleWidget::onDeviceDetected, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceRemoved, m_pToolbar, &KVToolbar::onDeviceRemoved, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceRemoved, m_pMainWidget, &KVMainWidget::onDeviceRemoved, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceRemoved, pMyTones, &KVMyTonesWidget::onDeviceRemoved, unique);
    connect(m_pConnection, &KVDeviceConnection::deviceRemoved, m_pTitle, &KVTitleWidget::onDeviceRemoved, unique);

    // The long operations' progress and failures.
    connect(pSession, &KVCommunicationManager::showProgressDialogForPresetName, m_pMainWidget,
            &KVMainWidget::onShowProgressDialogForUserPresetNames, unique);
    connect(pSession, &KVCommunicationManager::updateProgressDialogForPresetName, m_pMainWidget,
            &KVMainWidget::onProgressUpdateForUserPresetNames, unique);
    connect(pSession, &KVCommunicationManager::loadingPresetsFailed, m_pMainWidget,
            &KVMainWidget::onLoadingPresetsFailed, unique);
    connect(pSession, &KVCommunicationManager::loadingPresetsCancelled, m_pMainWidget,
            &KVMainWidget::onTransferCancelled, unique);
    connect(pDatabase, &KVDatabaseManager::loadPresetCancelled, m_pMainWidget, &KVMainWidget::onTransferCancelled,
            unique);
    connect(m_pTitle, &KVTitleWidget::importStarted, m_pMainWidget, &KVMainWidget::onShowImportProgress, unique);
    connect(pSession, &KVCommunicationManager::hideProgressDialog, m_pMainWidget, &KVMainWidget::onHideProgressDialog,
            unique);
    setKeyboardOrder();

    // What the session has to tell the user (a refused preset, a store without a unit).
    // Told a moment later, so a box the starter of the operation opens with the same words
    // (a store that fails is also reported to whoever waits for it) is the one shown.
    connect(pSession, &KVCommunicationManager::showMessageBox, m_pMainWidget, [this](QString strText) {
        QTimer::singleShot(0, m_pMainWidget, [this, strText] { m_pMainWidget->onShowMessageBox(strText); });
    });

    // The title bar's and the amplifier area's preset level show one value: a move of
    // either goes to the session once, and the other follows without sending it again.
    auto *pTitleLevel = m_pTitle->findChild<QSlider *>(QStringLiteral("KVTitleVolumeSlider"));
    auto *pAmpLevel = pAmpCab->findChild<QSlider *>(QStringLiteral("KVVolumeSlider"));
    if (pTitleLevel && pAmpLevel) {
        auto follow = [](QSlider *pFollower) {
            return [pFollower](int iValue) {
                const QSignalBlocker blocker(pFollower);
                pFollower->setValue(iValue);
                pFollower->setToolTip(QString::number(iValue));
            };
        };
        connect(pTitleLevel, &QSlider::valueChanged, pAmpLevel, follow(pAmpLevel));
        connect(pAmpLevel, &QSlider::valueChanged, pTitleLevel, follow(pTitleLevel));
    }
    m_pTitle->attachLibrary(pMyTones);

    connect(this, &KVMainWindow::applicationUpdateCheckComplete, m_pToolbar, &KVToolbar::onApplicationUpdateComplete,
            unique);
    connect(this, &KVMainWindow::firmwareUpdateCheckComplete, m_pToolbar, &KVToolbar::onFirmwareUpdateComplete, unique);
    connect(pSession, &KVCommunicationManager::storeFinished, this, &KVMainWindow::onStoreFinished, unique);
    // A change the unit refused: the board is read back from the unit; the box says what went.
    connect(pSession, &KVCommunicationManager::changeRefused, m_pMainWidget, &KVMainWidget::onShowMessageBox, unique);
    for (auto pSignal : {&KVPresetTransfer::backupFailed, &KVPresetTransfer::backupCancelled,
                         &KVPresetTransfer::restoreFailed, &KVPresetTransfer::restoreCancelled})
        connect(m_pTransfer, pSignal, this, &KVMainWindow::onTransferEnded);
    connect(m_pTransfer, &KVPresetTransfer::backupFinished, this, &KVMainWindow::onTransferEnded);
    connect(m_pTransfer, &KVPresetTransfer::restoreFinished, this, &KVMainWindow::onTransferEnded);
}

QList<QWidget *> KVMainWindow::keyboardOrder() const
{
    // Left to right as they are drawn: the tool bar's commands, then the title bar's.
    QList<QWidget *> order;
    for (QAction *pAction : {m_pToolbar->fileAction(), m_pToolbar->backupAction(), m_pToolbar->restoreAction(),
                             m_pToolbar->settingsAction()})
        order << m_pToolbar->widgetForAction(pAction);
    order << m_pToolbar->helpButton();
    for (const char *pszName : {"KVUndoButton", "KVRedoButton", "KVTitleVolumeSlider", "KVChangesButton",
                                "KVQuickSaveButton", "KVStoreNewButton", "KVImportButton", "KVSaveToFileButton"})
        order << m_pTitle->findChild<QWidget *>(QString::fromLatin1(pszName));
    order.removeAll(nullptr);
    return order;
}

void KVMainWindow::setKeyboardOrder()
{
    const QList<QWidget *> order = keyboardOrder();
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void KVMainWindow::finishSplashTimer()
{
    // Shown first: QSplashScreen::finish waits up to a second for the window to appear,
    // and a window not yet shown held the start-up for that whole second.
    show();
    if (m_pSplash) {
        m_pSplash->finish(this);
        delete m_pSplash;
    }
    if (m_pConnection && !m_pConnection->isStarted())
        m_pConnection->start();
}

void KVMainWindow::onDeviceDetected()
{
    m_bDeviceDetected = true;
}

void KVMainWindow::runUpdateJob(KVFirmwareUpdateJob *pJob, const QString &strTitle, std::function<void(bool)> fnEnded)
{
    auto *pDialog = new ProgressDialog(this);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->setWindowTitle(strTitle);
    pDialog->follow(pJob);
    connect(pJob, &KVFirmwareUpdateJob::finished, this, [pJob, fnEnded](bool bSucceeded) {
        pJob->deleteLater();
        if (fnEnded)
            fnEnded(bSucceeded);
    });
    pDialog->open();
    pJob->start();
}

void KVMainWindow::onNewVersions(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl)
{
    const bool bFirmware = !fwVersion.isEmpty() && !fwUrl.isEmpty();
    const bool bApplication = !bFirmware && !appVersion.isEmpty() && !appUrl.isEmpty();
    if (!bFirmware && !bApplication)
        return;
    const QString strTitle = bFirmware ? QStringLiteral("Firmware Update") : QStringLiteral("Application Update");
    const QString strText =
        bFirmware ? KVUpdateOffer::firmwareOfferText(KVCommunicationManager::firmwareUpdateRequired()
                                                         ? QStringLiteral("0")
                                                         : KVCommunicationManager::currentFirmwareVersion(),
                                                     fwVersion)
                  : KVUpdateOffer::applicationOfferText(CFirmwareUpdate::applicationVersion(), appVersion);
    const bool bAccepted = KVUpdateOffer::askOffer(this, strTitle, strText);
    auto settle = [this, bFirmware] {
        if (bFirmware)
            emit firmwareUpdateCheckComplete();
        else
            emit applicationUpdateCheckComplete();
    };
    if (!bAccepted) {
        settle();
        return;
    }
    if (bApplication) {
        // The installer box settles the check once it is answered; a failed download at once.
        auto *pJob = KVFirmwareUpdateJob::downloadInstaller(QUrl::fromUserInput(appUrl), this);
        runUpdateJob(pJob, QStringLiteral("Downloading application..."), [this, pJob, settle](bool bSucceeded) {
            if (bSucceeded)
                onInstallerReady(pJob->filePath());
            else
                settle();
        });
        return;
    }
    // The hand-shake waits for the offer to be settled, a declined one included; an
    // accepted one once the update has ended, so nothing else talks to the unit meanwhile.
    const auto flash = [this, fwUrl, settle](bool bGoAhead) {
        if (!bGoAhead) {
            settle();
            return;
        }
        runUpdateJob(KVFirmwareUpdateJob::downloadFirmware(QUrl::fromUserInput(fwUrl), this),
                     QStringLiteral("Downloading firmware..."), [settle](bool) { settle(); });
    };
    // A unit that waits for firmware holds no presets to lose.
    if (KVCommunicationManager::firmwareUpdateRequired())
        flash(true);
    else
        m_pToolbar->confirmFirmwareErase(this, flash);
}

void KVMainWindow::onInstallerReady(const QString &strInstaller)
{
    // The job has checked the installer's digest before it reports it.
    if (KVUpdateOffer::askInstall(this)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(strInstaller));
        close();
        return;
    }
    emit applicationUpdateCheckComplete();
}

void KVMainWindow::onStoreFinished(bool bSuccess, QString strReason)
{
    if (!m_bWaitingForStore)
        return;
    m_bWaitingForStore = false;
    setEnabled(true);
    if (!bSuccess) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), strReason, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("KVStoreFailedBox"));
        box.setStyleSheet(QLatin1String(kMessageBoxStyle));
        box.exec();
        return;
    }
    m_bStoreConfirmed = true;
    close();
}

QString KVMainWindow::closeDuringTransferText(bool bBackup)
{
    return bBackup ? QStringLiteral("A backup of the user presets is running. The editor closes once it has ended.")
                   : QStringLiteral("A restore of the user presets is running. The editor closes once it has ended.");
}

void KVMainWindow::askCloseDuringTransfer()
{
    const bool bBackup = m_pMainWidget->operation() == KVMainWidget::Backup;
    auto *pBox = new QMessageBox(QMessageBox::Question, windowTitle(), closeDuringTransferText(bBackup),
                                 QMessageBox::NoButton, this);
    pBox->setObjectName(QStringLiteral("KVCloseDuringTransferBox"));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setInformativeText(bBackup ? QStringLiteral("Stopping the backup writes no backup file.")
                                     : QStringLiteral("Stopping the restore leaves the presets written so far."));
    QPushButton *pWait = pBox->addButton(QStringLiteral("Close When Done"), QMessageBox::AcceptRole);
    QPushButton *pStop = pBox->addButton(bBackup ? QStringLiteral("Stop Backup and Close")
                                                 : QStringLiteral("Stop Restore and Close"),
                                         QMessageBox::DestructiveRole);
    pBox->addButton(QStringLiteral("Keep Open"), QMessageBox::RejectRole);
    pBox->setDefaultButton(pWait);
    connect(pBox, &QMessageBox::finished, this, [this, pBox, pWait, pStop] {
        QAbstractButton *pClicked = pBox->clickedButton();
        if (pClicked != pWait && pClicked != pStop)
            return;
        m_bCloseAfterTransfer = true;
        if (pClicked == pStop)
            KVCommunicationManager::instance()->cancelTransfer();
        // It may have ended while the question was open.
        if (!m_pTransfer->isRunning())
            onTransferEnded();
    });
    pBox->open();
}

void KVMainWindow::onTransferEnded()
{
    if (!m_bCloseAfterTransfer)
        return;
    m_bCloseAfterTransfer = false;
    // After the end's own reports have been handed out.
    QTimer::singleShot(0, this, &QWidget::close);
}

void KVMainWindow::dragEnterEvent(QDragEnterEvent *pEvent)
{
    dragMoveEvent(pEvent);
}

void KVMainWindow::dragMoveEvent(QDragMoveEvent *pEvent)
{
    if (!KVPresetOpener::presetFileOf(pEvent->mimeData()->urls()).isEmpty())
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

void KVMainWindow::dropEvent(QDropEvent *pEvent)
{
    const QString strPath = KVPresetOpener::presetFileOf(pEvent->mimeData()->urls());
    if (strPath.isEmpty()) {
        pEvent->ignore();
        return;
    }
    pEvent->acceptProposedAction();
    // After the drop has ended: the open may ask questions.
    QTimer::singleShot(0, this, [this, strPath] { m_pOpener->openFile(strPath); });
}

void KVMainWindow::closeEvent(QCloseEvent *pEvent)
{
    KV_DEBUG("Close Event");
    if (m_bWaitingForStore || m_bCloseAfterTransfer) {
        pEvent->ignore();
        return;
    }
    if (m_pTransfer && m_pTransfer->isRunning()) {
        // Closing now would leave the bank half-written or the backup unwritten: the
        // user chooses, and is told what happens.
        pEvent->ignore();
        askCloseDuringTransfer();
        return;
    }
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    if (pSession->isOffline()) {
        // Offline edits live nowhere else: saved to a file or let go, never lost unasked.
        if (!m_pOpener->mayLeaveOffline()) {
            pEvent->ignore();
            return;
        }
    } else if (!m_bStoreConfirmed && KVSerialCommunicationThread::isDeviceConnected() && pSession->isPresetDirty()) {
        // The library panel asks, with the same texts and buttons as before a switch.
        const KVMyTonesWidget::StoreAnswer answer = m_pMyTones->myTonesWidget()->showPresetEditedDialog(QString(), true);
        if (answer != KVMyTonesWidget::QuickStore && answer != KVMyTonesWidget::No) {
            pEvent->ignore();
            return;
        }
        if (answer == KVMyTonesWidget::QuickStore) {
            // The window stays until the unit has confirmed the store (onStoreFinished);
            // closing now would lose the edit.
            m_bWaitingForStore = true;
            setEnabled(false);
            pSession->onSavePresetClicked();
            pEvent->ignore();
            return;
        }
    }
    m_bStoreConfirmed = false;
    m_bClosing = true;

    KVDatabaseManager::instance()->close();
    // Unsubscribes, lets the unit take it, and joins the serial and update threads.
    if (m_pConnection)
        m_pConnection->shutdown();
    if (s_bResourceRegistered) {
        QResource::unregisterResource(KVPaths::resourceFilePath());
        s_bResourceRegistered = false;
    }
    QMainWindow::closeEvent(pEvent);
}
