/*
 * Builds the main window's tool bar: a connection status label, a File menu, Backup with a Verify
 * menu, Restore, Settings and a Help button. It follows a KVDeviceConnection's signals to show the
 * unit's state and to enable Backup and Restore. It also drives KVPresetTransfer, KVSafetySnapshot
 * and KVBackupVerifier, showing their progress in the main widget. Backup, restore, snapshot and
 * roll back are asynchronous: each waits for the transfer's name load through afterNameLoad, and a
 * stored completion callback is taken once and run from the event loop. m_bRestoring,
 * m_bRollingBack and m_bRestoreInterrupted, together with the snapshot and pending paths, decide
 * whether a failed, cancelled or interrupted restore offers to put the snapshot back.
 */
#include "kvtoolbar.h"

#include "ampcabinetlayout.h"
#include "kvbackupfile.h"
#include "kvbackupverifier.h"
#include "kvbackupverifydialog.h"
#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvmainwidget.h"
#include "kvmainwindow.h"
#include "kvmytonesdockwidget.h"
#include "kvpaths.h"
#include "kvportaccess.h"
#include "kvpresettransfer.h"
#include "kvsafetysnapshot.h"
#include "kvserialcommunicationthread.h"
#include "kvsettingsdialog.h"
#include "kvstompboxandexpressionwidget.h"
#include "kvtitlewidget.h"
#include "kvtrace.h"
#include "kvupdateoffer.h"
#include "pedallayout.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <utility>

namespace {

// Applied to every message box here so that its text is black.
const char *const kMessageBoxStyle = "QMessageBox{color:black;}";

// Gives the first line of the status tool tip for a step; Disconnected and any step not listed
// give an empty string.
QString stepText(KVDeviceConnection::Step eStep)
{
    switch (eStep) {
    case KVDeviceConnection::Detected:
    case KVDeviceConnection::AwaitingState:
        return QStringLiteral("Getting device status");
    case KVDeviceConnection::FirmwareUpdateRequired:
        return QStringLiteral("The device needs new firmware");
    case KVDeviceConnection::CheckingUpdates:
        return QStringLiteral("Checking for updates");
    case KVDeviceConnection::OfferOpen:
        return QStringLiteral("Update offered");
    case KVDeviceConnection::Subscribing:
        return QStringLiteral("Subscribing to the device");
    case KVDeviceConnection::Synchronising:
        return QStringLiteral("Synchronising presets");
    case KVDeviceConnection::Ready:
        return QStringLiteral("Ready");
    case KVDeviceConnection::Failed:
        return QStringLiteral("Connection failed");
    case KVDeviceConnection::Disconnected:
    default:
        return QString();
    }
}

} // namespace

// The manual's address is read from ManualUrl in the Settings group, with a built-in address when
// that key is unset.
QString KVToolbar::userManualUrl()
{
    QSettings settings(QStringLiteral("Vantric"), QStringLiteral("KV 740"));
    settings.beginGroup(QStringLiteral("Settings"));
    return settings.value(QStringLiteral("ManualUrl"), QStringLiteral("https://www.vantric.com/orrel/manual"))
        .toString();
}

// Builds the widgets in tool bar order, then wires the transfer, snapshot and verifier signals.
// Backup and Restore stay disabled until onDeviceDetected.
KVToolbar::KVToolbar(KVMainWindow *pWindow, KVMainWidget *pMainWidget, KVPresetTransfer *pTransfer)
    : QToolBar(QStringLiteral("Toolbar"), pWindow)
    , m_pWindow(pWindow)
    , m_pMainWidget(pMainWidget)
    , m_pTransfer(pTransfer)
    , m_pLogo(new QLabel(this))
    , m_pStatus(new QLabel(QStringLiteral("Disconnected"), this))
    , m_pFileMenu(new QMenu(this))
    , m_pBackupMenu(new QMenu(this))
    , m_pSnapshot(new KVSafetySnapshot(KVCommunicationManager::instance(), this))
    , m_pVerifier(new KVBackupVerifier(KVCommunicationManager::instance(), this))
    , m_pHelp(new QPushButton(this))
    , m_pHelpMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("KVMainWindowToolBar"));
    setMovable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMinimumHeight(30);
    m_strBackupFolder = KVPaths::backupFolder();
    // The backup folder is created up front, so every file chooser here opens in a folder that
    // exists.
    QDir().mkpath(m_strBackupFolder);

    m_pLogo->setObjectName(QStringLiteral("AppLogo"));
    m_pLogo->setPixmap(QPixmap(QStringLiteral(":/images/Menu/vantric_logo.png")));
    m_pLogo->setAccessibleName(QStringLiteral("Vantric"));
    addWidget(m_pLogo);
    m_pStatus->setObjectName(QStringLiteral("KVToolbarStatus"));
    m_pStatus->setStyleSheet(QStringLiteral("QLabel{font: bold;}"));
    m_pStatus->setAccessibleName(QStringLiteral("Connection"));
    m_pStatus->setContentsMargins(8, 0, 0, 0);
    addWidget(m_pStatus);
    auto *pSpacer = new QWidget(this);
    pSpacer->setObjectName(QStringLiteral("KVToolbarWidgetSpacer"));
    pSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(pSpacer);
    setObjectNameForActionWidget(addSeparator(), QStringLiteral("KVToolBarSeparator"));

    // Works with or without a unit: a preset file opens offline.
    m_pFile = addAction(QStringLiteral("&File"));
    m_pFile->setToolTip(QStringLiteral("Preset files"));
    m_pFileMenu->setObjectName(QStringLiteral("KVFileMenu"));
    m_pFile->setMenu(m_pFileMenu);
    setObjectNameForActionWidget(m_pFile, QStringLiteral("KVToolbarFile"));
    // InstantPopup opens the File menu at once on a click, because the action has no slot of its
    // own.
    if (auto *pButton = qobject_cast<QToolButton *>(widgetForAction(m_pFile)))
        pButton->setPopupMode(QToolButton::InstantPopup);
    setObjectNameForActionWidget(addSeparator(), QStringLiteral("KVToolBarSeparator"));

    m_pBackup = addAction(QStringLiteral("&Backup"), this, &KVToolbar::onBackupClicked);
    m_pBackup->setToolTip(QStringLiteral("Backup"));
    m_pBackup->setEnabled(false);
    setObjectNameForActionWidget(m_pBackup, QStringLiteral("KVToolbarBackup"));
    // The arrow beside Backup: a backup made before can be checked against the unit.
    m_pBackupMenu->setObjectName(QStringLiteral("KVBackupMenu"));
    m_pBackupMenu->addAction(QStringLiteral("Backup..."), this, &KVToolbar::onBackupClicked);
    m_pVerify = m_pBackupMenu->addAction(QStringLiteral("Verify backup..."), this, &KVToolbar::onVerifyBackupClicked);
    m_pVerify->setObjectName(QStringLiteral("KVToolbarVerifyBackup"));
    m_pBackup->setMenu(m_pBackupMenu);
    // MenuButtonPopup splits the button: its main part runs onBackupClicked, and its arrow opens
    // the menu with Verify.
    if (auto *pButton = qobject_cast<QToolButton *>(widgetForAction(m_pBackup)))
        pButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_pRestore = addAction(QStringLiteral("&Restore"), this, &KVToolbar::onRestoreClicked);
    m_pRestore->setToolTip(QStringLiteral("Restore"));
    m_pRestore->setEnabled(false);
    setObjectNameForActionWidget(m_pRestore, QStringLiteral("KVToolbarRestore"));
    setObjectNameForActionWidget(addSeparator(), QStringLiteral("KVToolBarSeparator"));
    m_pSettings = addAction(QStringLiteral("Settings"), this, &KVToolbar::ShowSettingsDialog);
    m_pSettings->setToolTip(QStringLiteral("Settings"));
    setObjectNameForActionWidget(m_pSettings, QStringLiteral("KVToolbarSettings"));
    setObjectNameForActionWidget(addSeparator(), QStringLiteral("KVToolBarSeparator"));

    m_pHelp->setObjectName(QStringLiteral("KVToolbarPushButtonHelp"));
    m_pHelp->setText(QStringLiteral("Help"));
    m_pHelp->setToolTip(QStringLiteral("Help"));
    m_pHelp->setAccessibleName(QStringLiteral("Help"));
    m_pHelp->setFlat(true);
    addWidget(m_pHelp);
    // A tool bar's buttons take no focus by default: Backup, Restore and Settings could not
    // be reached from the keyboard at all.
    for (QAction *pAction : {m_pFile, m_pBackup, m_pRestore, m_pSettings}) {
        if (QWidget *pButton = widgetForAction(pAction))
            pButton->setFocusPolicy(Qt::TabFocus);
    }
    // StrongFocus, unlike the tool buttons' TabFocus, also takes focus on a click.
    m_pHelp->setFocusPolicy(Qt::StrongFocus);
    m_pHelpMenu->setObjectName(QStringLiteral("KVHelpMenu"));
    m_pHelpMenu->addAction(QStringLiteral("Orrel Help"), this, &KVToolbar::showUserManual);
    m_pHelpMenu->addAction(QStringLiteral("About Orrel "), this, &KVToolbar::showAbout);
    // The Help button is a plain push button with no menu attached; showHelpMenu pops the menu up
    // below it.
    connect(m_pHelp, &QPushButton::clicked, this, &KVToolbar::showHelpMenu);

    connect(m_pTransfer, &KVPresetTransfer::backupProgress, m_pMainWidget,
            [this](int iPercent) { m_pMainWidget->onProgressUpdateForBackUpOrRestore(QString(), iPercent, true); });
    connect(m_pTransfer, &KVPresetTransfer::restoreProgress, m_pMainWidget,
            [this](int iPercent) { m_pMainWidget->onProgressUpdateForBackUpOrRestore(QString(), iPercent, false); });
    // Hides the progress and lets a flow waiting on this backup, such as the firmware erase, go on
    // with true.
    connect(m_pTransfer, &KVPresetTransfer::backupFinished, m_pMainWidget, [this] {
        m_pMainWidget->onHideProgressDialog();
        endBackup(true);
    });
    connect(m_pTransfer, &KVPresetTransfer::restoreFinished, m_pMainWidget, [this] { onRestoreEnded(true); });
    connect(m_pTransfer, &KVPresetTransfer::backupFailed, m_pMainWidget, [this] {
        m_pMainWidget->onBackUpOrRestoreFailed(true);
        endBackup(false);
    });
    // Handles three cases: an interrupt already reported by tellRestoreInterrupted, a part-way
    // failure with a snapshot to offer, and every other failure through onRestoreEnded.
    connect(m_pTransfer, &KVPresetTransfer::restoreFailed, m_pMainWidget, [this](QString strMessage) {
        // tellRestoreInterrupted already told the user and stored the pending roll back. The flag
        // is cleared, and offerPendingRollBack shows the offer only if the unit is already Ready
        // again.
        if (m_bRestoreInterrupted) {
            m_bRestoreInterrupted = false;
            m_pWindow->myTonesDock()->myTonesWidget()->clearUI(true);
            offerPendingRollBack();
            return;
        }
        // A refused file changed nothing; a restore that stopped half-way left the views
        // stale and, with a snapshot, can be undone.
        const bool bPartWay = m_bRestoring;
        if (bPartWay)
            m_pWindow->myTonesDock()->myTonesWidget()->clearUI(true);
        // No offer during a roll back, or a failed roll back would offer itself again with the
        // same snapshot.
        if (bPartWay && !m_bRollingBack && !m_strSnapshotPath.isEmpty()) {
            // Cleared here because onRestoreEnded, which normally clears it, is skipped on this
            // path.
            m_bRestoring = false;
            m_pMainWidget->onHideProgressDialog();
            offerRollBack(strMessage);
            return;
        }
        onRestoreEnded(false);
    });

    connect(m_pSnapshot, &KVSafetySnapshot::progress, m_pMainWidget,
            [this](int iPercent) { m_pMainWidget->onProgressDialogUpdate(KVSafetySnapshot::progressText(), iPercent); });
    // Both outcomes end in endSnapshot: a path on success, a reason on failure.
    connect(m_pSnapshot, &KVSafetySnapshot::finished, this, [this](QString strPath) { endSnapshot(strPath, QString()); });
    connect(m_pSnapshot, &KVSafetySnapshot::failed, this, [this](QString strReason) { endSnapshot(QString(), strReason); });
    connect(m_pVerifier, &KVBackupVerifier::progress, m_pMainWidget,
            [this](int iPercent) { m_pMainWidget->onProgressDialogUpdate(verifyReadText(), iPercent); });
    connect(m_pVerifier, &KVBackupVerifier::finished, this, &KVToolbar::onVerifyFinished);
    connect(m_pVerifier, &KVBackupVerifier::failed, m_pMainWidget, [this](QString strReason) {
        m_pMainWidget->onHideProgressDialog();
        m_pMainWidget->onShowMessageBox(QStringLiteral("The backup could not be verified.\n%1").arg(strReason));
    });
    // A cancelled backup ends the flow that asked for it too: left waiting, it kept the
    // update offer open and a later backup of the user's own would have started the flash.
    connect(m_pTransfer, &KVPresetTransfer::backupCancelled, m_pMainWidget, [this](QString strOutcome) {
        m_pMainWidget->onTransferCancelled(strOutcome);
        endBackup(false);
    });
    // Unlike restoreFailed, the user list is cleared even when no restore had started, and both
    // restore flags are reset here.
    connect(m_pTransfer, &KVPresetTransfer::restoreCancelled, m_pMainWidget, [this](QString strOutcome) {
        if (m_bRestoreInterrupted) {
            m_bRestoreInterrupted = false;
            m_pWindow->myTonesDock()->myTonesWidget()->clearUI(true);
            offerPendingRollBack();
            return;
        }
        // As a restore that failed part-way: stale views, and with a snapshot the bank can be put back.
        m_pWindow->myTonesDock()->myTonesWidget()->clearUI(true);
        // Example: a restore with a snapshot cancelled part-way gives bOffer true and a roll back
        // offer. The same cancel during a roll back gives false and only reports the outcome.
        const bool bOffer = m_bRestoring && !m_bRollingBack && !m_strSnapshotPath.isEmpty();
        m_bRestoring = false;
        m_bRollingBack = false;
        if (!bOffer) {
            m_pMainWidget->onTransferCancelled(strOutcome);
            return;
        }
        m_pMainWidget->onHideProgressDialog();
        offerRollBack(strOutcome);
    });
}

void KVToolbar::setConnection(KVDeviceConnection *pConnection)
{
    m_pConnection = pConnection;
    // Qt::UniqueConnection keeps a repeat call with the same connection from linking these member
    // slots twice.
    connect(pConnection, &KVDeviceConnection::statusChanged, this, &KVToolbar::onStatusChanged, Qt::UniqueConnection);
    connect(pConnection, &KVDeviceConnection::stateReceived, this, &KVToolbar::onCurrentStateInfo,
            Qt::UniqueConnection);
    connect(pConnection, &KVDeviceConnection::firmwareUpdateRequired, this, &KVToolbar::onFirmwareUpdateRequired,
            Qt::UniqueConnection);
    connect(pConnection, &KVDeviceConnection::failed, this, &KVToolbar::onConnectionFailed, Qt::UniqueConnection);
    // The status's tool tip: the step, and the unit's firmware once it is known.
    const auto showStep = [this](KVDeviceConnection::Step eStep) {
        QString strTip = stepText(eStep);
        const QString strVersion = KVCommunicationManager::currentFirmwareVersion();
        // Example: step Ready with a known firmware 1.2 gives "Ready" then "Firmware 1.2" on a
        // second line; Disconnected never shows a version.
        if (eStep != KVDeviceConnection::Disconnected && !strVersion.isEmpty())
            strTip += QStringLiteral("\nFirmware %1").arg(strVersion);
        m_pStatus->setToolTip(strTip);
    };
    connect(pConnection, &KVDeviceConnection::stepChanged, this, showStep);
    // A finished firmware update says so, with the new version and the safety snapshot.
    connect(pConnection, &KVDeviceConnection::firmwareUpdated, this, [this, pConnection, showStep](QString strVersion) {
        // The step is shown again so that the tool tip picks up the new firmware version.
        showStep(pConnection->step());
        // m_strUpdateSnapshotPath is set by confirmFirmwareErase and is empty when no snapshot was
        // made for this update.
        KVUpdateOffer::showUpdateDone(window(), strVersion, m_strUpdateSnapshotPath);
    });
    // Each time the unit becomes ready, a roll back left by an interrupted restore may be offered.
    connect(pConnection, &KVDeviceConnection::ready, this, &KVToolbar::offerPendingRollBack, Qt::UniqueConnection);
    connect(pConnection, &KVDeviceConnection::portUnavailable, this, &KVToolbar::onPortUnavailable,
            Qt::UniqueConnection);
}

void KVToolbar::onPortUnavailable(int iCause, QString strShort, QString strDetail)
{
    // Once the unit is connected, port reports no longer overwrite the status.
    if (m_bConnected)
        return;
    // Why the unit is not connected replaces "Disconnected" until it is, or until its port is gone.
    m_pStatus->setText(iCause == KVPortAccess::NoProblem ? QStringLiteral("Disconnected") : strShort);
    m_pStatus->setToolTip(strDetail);
    m_pStatus->setAccessibleDescription(strDetail);
}

QString KVToolbar::statusText() const
{
    return m_pStatus->text();
}

void KVToolbar::setObjectNameForActionWidget(QAction *pAction, QString strObjName)
{
    if (QWidget *pWidget = widgetForAction(pAction)) {
        pWidget->setObjectName(strObjName);
        // The accessible name falls back to the object name when the action has no tool tip, as
        // with the separators.
        pWidget->setAccessibleName(pAction->toolTip().isEmpty() ? strObjName : pAction->toolTip());
    }
}

void KVToolbar::onStatusChanged(QString strStatus)
{
    m_pStatus->setText(strStatus);
}

// Enables the transfer actions and shows a window-modal wait box without buttons. The box stays
// until the state arrives, a firmware warning comes up, or the connection fails.
void KVToolbar::onDeviceDetected()
{
    KV_ENTER();
    m_pBackup->setEnabled(true);
    m_pRestore->setEnabled(true);
    KVCommunicationManager::setFirstConnection(true);
    m_bConnected = true;
    m_pStatus->setText(QStringLiteral("Connected"));
    m_pStatus->setAccessibleDescription(QString());
    // Any earlier wait box is removed first, so at most one is tracked.
    closeWaitBox();
    m_pWaitBox = new QMessageBox(QMessageBox::Information, QString(), waitText(), QMessageBox::NoButton, window());
    m_pWaitBox->setObjectName(QStringLiteral("KVWaitBox"));
    m_pWaitBox->setStyleSheet(QLatin1String(kMessageBoxStyle));
    m_pWaitBox->setStandardButtons(QMessageBox::NoButton);
    m_pWaitBox->setWindowModality(Qt::WindowModal);
    m_pWaitBox->setAttribute(Qt::WA_DeleteOnClose);
    m_pWaitBox->show();
    KV_EXIT();
}

void KVToolbar::closeWaitBox()
{
    if (m_pWaitBox) {
        // A message box without buttons ignores close(): hidden and deleted instead.
        m_pWaitBox->hide();
        m_pWaitBox->deleteLater();
        m_pWaitBox = nullptr;
    }
}

void KVToolbar::onCurrentStateInfo()
{
    closeWaitBox();
}

void KVToolbar::onFirmwareUpdateRequired(QString strMessage)
{
    closeWaitBox();
    QMessageBox box(QMessageBox::Warning, QString(), strMessage, QMessageBox::NoButton, window());
    box.setObjectName(QStringLiteral("KVFirmwareWarning"));
    box.setStyleSheet(QLatin1String(kMessageBoxStyle));
    box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box.exec();
    // Runs only after the modal warning has been dismissed.
    ShowSettingsDialog();
}

void KVToolbar::onConnectionFailed(QString strReason)
{
    closeWaitBox();
    KV_LOG("connection failed: %s", qPrintable(strReason));
    // The reason stays in the tool bar after the box is gone.
    m_pStatus->setToolTip(stepText(KVDeviceConnection::Failed) + QStringLiteral(": ") + strReason);
    // A message box appears only after onDeviceDetected; before that the reason is only in the
    // tool tip and the log.
    if (m_bConnected)
        m_pMainWidget->onShowMessageBox(strReason);
}

void KVToolbar::onFirmwareUpdateComplete()
{
    // Settles the update offer only while it is open; in any other step this does nothing.
    if (m_pConnection && m_pConnection->step() == KVDeviceConnection::OfferOpen)
        m_pConnection->settleUpdateOffer();
}

void KVToolbar::onApplicationUpdateComplete()
{
    // As for the firmware update: this does nothing unless the offer is open.
    if (m_pConnection && m_pConnection->step() == KVDeviceConnection::OfferOpen)
        m_pConnection->settleUpdateOffer();
}

void KVToolbar::onDeviceRemoved()
{
    KV_ENTER();
    m_bConnected = false;
    m_pBackup->setEnabled(false);
    m_pRestore->setEnabled(false);
    m_pLogo->setPixmap(QPixmap(QStringLiteral(":/images/Menu/vantric_logo.png")));
    m_pStatus->setText(QStringLiteral("Disconnected"));
    m_pStatus->setToolTip(QString());
    m_pStatus->setAccessibleDescription(QString());
    closeWaitBox();
    // A flow waiting for its backup hears now; the session ends the backup itself only
    // after its request's time-out.
    endBackup(false);
    // Only a restore in progress is reported; tellRestoreInterrupted also keeps its snapshot as
    // the pending roll back.
    if (m_bRestoring)
        tellRestoreInterrupted();
    // The cached user rows are the synchroniser's to drop; the views follow here.
    clearViews(true);
    KV_EXIT();
}

// bUserList decides whether the user preset list is cleared as well as the editors.
void KVToolbar::clearViews(bool bUserList)
{
    m_pWindow->myTonesDock()->myTonesWidget()->clearUI(bUserList);
    // A preset open offline is nobody's but the user's: it stays until closed.
    if (KVCommunicationManager::instance()->isOffline())
        return;
    PedalLayout::instance()->clearUI();
    AmpCabinetLayout::instance()->clearUI();
    m_pWindow->titleWidget()->clearUI();
    m_pWindow->controllerWidget()->clearUI();
}

void KVToolbar::onTabSelectionChanged(int iType)
{
    Q_UNUSED(iType)
    // Each tab keeps its list and choice; only the editors follow the other tab.
    clearViews(false);
}

void KVToolbar::ShowSettingsDialog()
{
    KVSettingsDialog dialog(window());
    dialog.exec();
}

void KVToolbar::showHelpMenu()
{
    // Pops the menu up at the button's lower left corner, mapped to global coordinates.
    m_pHelpMenu->popup(m_pHelp->mapToGlobal(QPoint(0, m_pHelp->height())));
}

void KVToolbar::showUserManual()
{
    QDesktopServices::openUrl(QUrl(userManualUrl()));
}

void KVToolbar::showAbout()
{
    QString strText;
    QFile file(QStringLiteral(":/config/about.txt"));
    // A missing or unreadable about file leaves the text empty, so the splash screen shows without
    // its label.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        strText = QTextStream(&file).readAll();
    // Logs the last five characters of the about text's first line.
    KV_DEBUG("Version is : %s", qPrintable(strText.section(QLatin1Char('\n'), 0, 0).right(5)));
    // false lets clicks through, so a click outside the text closes the about box.
    m_pWindow->showSplashScreen(strText, false);
}

// fnEnded, if given, gets false at once when the chooser is cancelled, no unit is connected, or
// the transfer refuses. Otherwise it is stored and called through endBackup.
void KVToolbar::startBackup(std::function<void(bool)> fnEnded)
{
    const QString strPath = KVFileChooser::getSaveFileName(window(), m_strBackupFolder, QStringLiteral("*.kv740b"));
    if (strPath.isEmpty() || !m_bConnected) {
        if (fnEnded)
            fnEnded(false);
        return;
    }
    // The session reads the bank's names after a connection and after a failed restore,
    // and refuses a backup meanwhile: it starts once the read is over.
    m_pTransfer->afterNameLoad(this, [this, strPath, fnEnded] {
        // This default reason covers a unit that went away during the name read, when the transfer
        // is never asked.
        QString strError = QStringLiteral("no device is connected");
        if (!m_bConnected || !m_pTransfer->startBackup(strPath, &strError)) {
            KV_LOG("backup not started: %s", qPrintable(strError));
            if (fnEnded)
                fnEnded(false);
            return;
        }
        // Stored only after the start succeeded; endBackup takes it out again.
        m_fnAfterBackup = fnEnded;
        m_pMainWidget->onProgressUpdateForBackUpOrRestore(QString(), 0, true);
    });
}

void KVToolbar::endBackup(bool bWritten)
{
    // The flow goes on from the event loop, not inside the signal that ended the backup:
    // what follows may open a dialog of its own.
    if (const std::function<void(bool)> fnAfter = std::exchange(m_fnAfterBackup, {}))
        QTimer::singleShot(0, this, [fnAfter, bWritten] { fnAfter(bWritten); });
}

void KVToolbar::onBackupClicked()
{
    // A backup the user starts carries no callback, so its end only updates the progress dialog.
    startBackup();
}

// The user confirms, with a snapshot check box, and chooses a file. The restore then starts
// directly, or only after a snapshot has been written.
void KVToolbar::onRestoreClicked()
{
    KV_ENTER();
    bool bSnapshot = true;
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Restore presets"), restoreQuestionText(),
                        QMessageBox::Yes | QMessageBox::Cancel, window());
        box.setObjectName(QStringLiteral("KVRestoreBox"));
        box.setStyleSheet(QLatin1String(kMessageBoxStyle));
        // Wide enough for the check box's line; its height follows the check box.
        box.setMinimumSize(400, 100);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Restore"));
        box.setDefaultButton(QMessageBox::Yes);
        auto *pCheck = new QCheckBox(KVSafetySnapshot::choiceText());
        pCheck->setObjectName(QStringLiteral("KVSnapshotCheck"));
        pCheck->setChecked(true);
        pCheck->setAccessibleName(KVSafetySnapshot::choiceText());
        pCheck->setToolTip(QStringLiteral("Backs up the 99 user presets into %1 before the restore, so that they "
                                          "can be put back; the ten newest snapshots are kept.")
                               .arg(KVSafetySnapshot::folder()));
        box.setCheckBox(pCheck);
        box.exec();
        // Cancel, or closing the box, ends the restore here.
        if (box.clickedButton() != box.button(QMessageBox::Yes))
            return;
        bSnapshot = pCheck->isChecked();
    }
    const QString strPath = KVFileChooser::getOpenFileName(window(), QStringLiteral("Select a backup file to load presets"),
                                                           m_strBackupFolder, QStringLiteral("Files (*.kv740b)"));
    QFile file(strPath);
    // An empty choice or a file that cannot be opened ends here without a message.
    if (strPath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    file.close();
    // Each new restore starts with no snapshot and not as a roll back, so state from an earlier
    // restore cannot prompt an offer.
    m_strSnapshotPath.clear();
    m_bRollingBack = false;
    // A file that cannot be restored is refused (startRestore reports it) before the
    // snapshot costs a read of the whole bank.
    QList<Json::Value> records;
    QString strError;
    // With no snapshot wanted, or a file KVBackupFile cannot read, the restore goes ahead without
    // a snapshot; startRestore then refuses a bad file through restoreFailed.
    if (!bSnapshot || !KVBackupFile::read(strPath, records, strError)) {
        m_pTransfer->afterNameLoad(this, [this, strPath] { startRestore(strPath); });
        return;
    }
    // A failed snapshot stops the restore with its reason; on success the path is kept for a roll
    // back offer.
    takeSnapshot([this, strPath](QString strSnapshot, QString strReason) {
        if (strSnapshot.isEmpty()) {
            m_pMainWidget->onShowMessageBox(
                QStringLiteral("The restore was not started: no safety snapshot of the user presets could be made.\n%1")
                    .arg(strReason));
            return;
        }
        m_strSnapshotPath = strSnapshot;
        startRestore(strPath);
    });
    KV_EXIT();
}

void KVToolbar::startRestore(const QString &strPath)
{
    // The whole file is checked before the cache, the views or the unit are touched;
    // a refusal is reported through restoreFailed.
    if (!m_pTransfer->startRestore(strPath))
        return;
    // m_bRestoring is set only after the transfer accepted the file, so restoreFailed for a
    // refused file sees bPartWay false and leaves the views alone.
    m_strRestoringPath = strPath;
    m_bRestoring = true;
    clearViews(true);
    m_pMainWidget->onProgressUpdateForBackUpOrRestore(QString(), 0, false);
}

// fnEnded gets an empty path and a reason when the snapshot cannot start; otherwise it is stored
// and endSnapshot calls it.
void KVToolbar::takeSnapshot(std::function<void(QString strPath, QString strReason)> fnEnded)
{
    // As a backup, the snapshot waits for the session's read of the names.
    m_pTransfer->afterNameLoad(this, [this, fnEnded] {
        QString strReason;
        if (!m_pSnapshot->start(&strReason)) {
            fnEnded(QString(), strReason);
            return;
        }
        m_fnAfterSnapshot = fnEnded;
        m_pMainWidget->onProgressDialogUpdate(KVSafetySnapshot::progressText(), 0);
    });
}

void KVToolbar::endSnapshot(const QString &strPath, const QString &strReason)
{
    // The session ends a snapshot whose unit went with a failure, so no transfer is left
    // behind when the flow goes on.
    m_pMainWidget->onHideProgressDialog();
    // Taken out once and run from the event loop, as in endBackup.
    if (const std::function<void(QString, QString)> fnAfter = std::exchange(m_fnAfterSnapshot, {}))
        QTimer::singleShot(0, this, [fnAfter, strPath, strReason] { fnAfter(strPath, strReason); });
}

void KVToolbar::onRestoreEnded(bool bSuccess)
{
    // Read before it is reset, to choose between the roll back text and the restore text.
    const bool bRolledBack = m_bRollingBack;
    m_bRestoring = false;
    m_bRollingBack = false;
    if (!bSuccess) {
        m_pMainWidget->onBackUpOrRestoreFailed(false);
        return;
    }
    m_pMainWidget->onHideProgressDialog();
    // Without a snapshot, a successful restore only hides the progress.
    if (m_strSnapshotPath.isEmpty())
        return;
    const QString strText =
        bRolledBack ? QStringLiteral("The user presets are back as they were before the restore.")
                    : QStringLiteral("The user presets were restored from %1.\n\nThe presets as they were before "
                                     "are kept in:\n%2")
                          .arg(QFileInfo(m_strRestoringPath).fileName(), m_strSnapshotPath);
    auto *pBox = new QMessageBox(QMessageBox::Information, QStringLiteral("Restore presets"), strText, QMessageBox::Ok,
                                 window());
    pBox->setObjectName(QStringLiteral("KVRestoreDoneBox"));
    pBox->setStyleSheet(QLatin1String(kMessageBoxStyle));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // open() starts no nested loop, and the box deletes itself once closed.
    pBox->open();
}

// With a unit present the box offers Roll Back or Keep As Is. Without one it shows only Ok, and
// its text says whether the editor offers the roll back on reconnect.
void KVToolbar::offerRollBack(const QString &strFailure)
{
    // Copied now because m_strSnapshotPath may change before the box is answered; the lambda puts
    // it back for the roll back.
    const QString strSnapshot = m_strSnapshotPath;
    // The unit counts as present only when both the tool bar's flag and the serial thread report
    // it.
    const bool bUnit = m_bConnected && KVSerialCommunicationThread::isDeviceConnected();
    QString strText = strFailure + QStringLiteral("\n\nThe user presets as they were before the restore are kept in:\n") +
                      strSnapshot + QStringLiteral("\n\n");
    if (bUnit)
        strText += QStringLiteral("Put them back now?");
    else if (!m_strPendingRollBack.isEmpty())
        strText += QStringLiteral("Reconnect the device: the editor then offers to put them back.");
    else
        strText += QStringLiteral("Reconnect the device and restore that file to put them back.");
    auto *pBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Restore presets"), strText, QMessageBox::NoButton,
                                 window());
    pBox->setObjectName(QStringLiteral("KVRollBackBox"));
    pBox->setStyleSheet(QLatin1String(kMessageBoxStyle));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *pRollBack = nullptr;
    if (bUnit) {
        pRollBack = pBox->addButton(QStringLiteral("Roll Back"), QMessageBox::AcceptRole);
        pBox->addButton(QStringLiteral("Keep As Is"), QMessageBox::RejectRole);
        pBox->setDefaultButton(pRollBack);
    } else {
        pBox->addButton(QMessageBox::Ok);
    }
    // Shown without a nested loop: the failure arrived from a queued signal.
    connect(pBox, &QMessageBox::finished, this, [this, pBox, pRollBack, strSnapshot] {
        // Nothing happens unless Roll Back was pressed and the unit is still connected when the
        // box closes.
        if (!pRollBack || pBox->clickedButton() != pRollBack || !m_bConnected)
            return;
        // Marks the next restore as a roll back: its success shows the "back as they were" text,
        // and its failure offers no further roll back.
        m_bRollingBack = true;
        m_strSnapshotPath = strSnapshot;
        // The failed restore had the names read again; the roll back follows that read.
        m_pTransfer->afterNameLoad(this, [this, strSnapshot] { startRestore(strSnapshot); });
    });
    pBox->open();
}

// Example with a total of 99: 0 gives "no preset was written", 1 gives "preset 1 was written, 2-99
// were not", 98 gives "presets 1-98 were written, 99 was not", and 99 or more gives "all 99
// presets were written".
QString KVToolbar::writtenText(int iWritten)
{
    const int iTotal = KVBackupFile::kRecordCount;
    if (iWritten <= 0)
        return QStringLiteral("no preset was written");
    if (iWritten >= iTotal)
        return QStringLiteral("all %1 presets were written").arg(iTotal);
    const QString strDone = iWritten == 1 ? QStringLiteral("preset 1 was written")
                                          : QStringLiteral("presets 1-%1 were written").arg(iWritten);
    const QString strLeft = iWritten + 1 == iTotal ? QStringLiteral("%1 was not").arg(iTotal)
                                                   : QStringLiteral("%1-%2 were not").arg(iWritten + 1).arg(iTotal);
    return strDone + QStringLiteral(", ") + strLeft;
}

void KVToolbar::tellRestoreInterrupted()
{
    // The session ends the restore only after its request's time-out; the user hears now.
    const QString strText =
        QStringLiteral("The device was disconnected during the restore: %1.").arg(writtenText(m_pTransfer->restoredCount()));
    const bool bRollingBack = m_bRollingBack;
    m_bRestoring = false;
    m_bRollingBack = false;
    // Makes the session's later restoreFailed or restoreCancelled for this restore clear the list
    // and try the pending offer instead of reporting again.
    m_bRestoreInterrupted = true;
    m_pMainWidget->onHideProgressDialog();
    // During a roll back, or with no snapshot, the user only hears of the interruption.
    if (bRollingBack || m_strSnapshotPath.isEmpty()) {
        m_pMainWidget->onShowMessageBox(strText);
        return;
    }
    m_strPendingRollBack = m_strSnapshotPath;
    // Called from onDeviceRemoved, m_bConnected is already false, so the box has no Roll Back
    // button and says the editor offers it on reconnect.
    offerRollBack(strText);
}

void KVToolbar::offerPendingRollBack()
{
    // Waits while the session has not yet ended the interrupted restore, until the connection is
    // Ready, and while a transfer runs.
    if (m_strPendingRollBack.isEmpty() || m_bRestoreInterrupted || !m_pConnection ||
        m_pConnection->step() != KVDeviceConnection::Ready || m_pTransfer->isRunning())
        return;
    m_strSnapshotPath = m_strPendingRollBack;
    // The pending path moves into m_strSnapshotPath and is cleared, so it is offered only once.
    m_strPendingRollBack.clear();
    offerRollBack(QStringLiteral("The device is back. The restore was interrupted, so the user presets are partly "
                                 "restored."));
}

// fnDone gets true only when the erase may go ahead, and false on cancel, a failed backup or a
// failed snapshot. A chosen backup comes first, then the optional snapshot, each asynchronous.
void KVToolbar::confirmFirmwareErase(QWidget *pParent, std::function<void(bool)> fnDone)
{
    m_strUpdateSnapshotPath.clear();
    bool bSnapshot = true;
    const KVUpdateOffer::EraseChoice eChoice = KVUpdateOffer::askEraseWarning(pParent, &bSnapshot);
    if (eChoice == KVUpdateOffer::EraseCancel) {
        fnDone(false);
        return;
    }
    // QPointer: the parent may be gone by the time the snapshot ends, and the box then falls back
    // to the tool bar's window.
    const QPointer<QWidget> parent(pParent);
    const auto afterBackup = [this, parent, bSnapshot, fnDone](bool bBackedUp) {
        // A failed backup stops the erase; with no snapshot wanted, a backup that succeeded or was
        // skipped lets it go on.
        if (!bBackedUp || !bSnapshot) {
            fnDone(bBackedUp);
            return;
        }
        takeSnapshot([this, parent, fnDone](QString strPath, QString strReason) {
            auto *pBox = new QMessageBox(
                strPath.isEmpty() ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Firmware Update"),
                strPath.isEmpty() ? QStringLiteral("The update was not started: no safety snapshot of the user "
                                                   "presets could be made.\n%1")
                                        .arg(strReason)
                                  : KVUpdateOffer::snapshotKeptText(strPath),
                QMessageBox::Ok, parent ? parent.data() : window());
            pBox->setObjectName(strPath.isEmpty() ? QStringLiteral("KVSnapshotFailedBox")
                                                  : QStringLiteral("KVSnapshotKeptBox"));
            pBox->setStyleSheet(QLatin1String(kMessageBoxStyle));
            pBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pBox->setAttribute(Qt::WA_DeleteOnClose);
            // Queued: the update's own dialogs follow once the box's click has returned.
            connect(
                pBox, &QMessageBox::finished, this,
                [this, strPath, fnDone] {
                    if (!strPath.isEmpty()) {
                        // Kept both for a later roll back and for the update-done message wired in
                        // setConnection.
                        m_strSnapshotPath = strPath;
                        m_strUpdateSnapshotPath = strPath;
                    }
                    fnDone(!strPath.isEmpty());
                },
                Qt::QueuedConnection);
            pBox->open();
        });
    };
    // EraseBackup runs a backup first; any other choice that is not a cancel goes straight to the
    // snapshot step.
    if (eChoice == KVUpdateOffer::EraseBackup)
        startBackup(afterBackup);
    else
        afterBackup(true);
}

void KVToolbar::onVerifyBackupClicked()
{
    const QString strPath = KVFileChooser::getOpenFileName(window(), QStringLiteral("Select a backup file to verify"),
                                                           m_strBackupFolder, QStringLiteral("Files (*.kv740b)"));
    if (strPath.isEmpty())
        return;
    QString strError;
    // With no unit, the message says so instead of giving the verifier's error.
    if (!m_bConnected || !m_pVerifier->start(strPath, &strError)) {
        m_pMainWidget->onShowMessageBox(QStringLiteral("The backup could not be verified.\n%1")
                                            .arg(m_bConnected ? strError : QStringLiteral("No device is connected.")));
        return;
    }
    // Kept for onVerifyFinished, which shows the results for this file.
    m_strVerifyPath = strPath;
    m_pMainWidget->onProgressDialogUpdate(verifyReadText(), 0);
}

void KVToolbar::onVerifyFinished()
{
    m_pMainWidget->onHideProgressDialog();
    auto *pDialog = new KVBackupVerifyDialog(m_strVerifyPath, m_pVerifier->results(), window());
    // The dialog deletes itself once closed, and open() does not block the caller.
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->open();
}
