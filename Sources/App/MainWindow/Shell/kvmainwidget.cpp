#include "kvmainwidget.h"

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvdeviceconnection.h"
#include "kvtrace.h"
#include "pedallayout.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QVBoxLayout>

KVMainWidget::KVMainWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KVMainWidget"));
    setAcceptDrops(true);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(PedalLayout::instance());
}

void KVMainWidget::showProgress(Operation eOperation, const QString &strText, int iPercent, const QString &strTitle)
{
    // Another operation gets a dialog of its own; an outcome still shown moves into a box.
    if (m_pProgress && m_eOperation != eOperation)
        onHideProgressDialog();
    if (m_pProgress && m_eState == Ended)
        return; // a late report of the cancelled operation
    if (!m_pProgress) {
        m_eOperation = eOperation;
        m_eState = Running;
        m_pProgress = new QProgressDialog(strText, QString(), 0, 100, window());
        m_pProgress->setObjectName(QStringLiteral("KVProgressDialog"));
        m_pProgress->setStyleSheet(QStringLiteral("QProgressDialog{color:black;}"));
        // Not modal: a modal dialog would block the window's close button, which then did
        // nothing at all. The editor is disabled instead while the operation runs. Started
        // from a modal dialog (Settings), it must be modal itself, or that dialog blocks its
        // Cancel button.
        m_pProgress->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
        setEditorEnabled(false);
        m_pProgress->setMinimumDuration(0);
        m_pProgress->setAutoClose(false);
        m_pProgress->setAutoReset(false);
        m_pProgress->setMinimumWidth(420);
        m_pProgress->setAttribute(Qt::WA_DeleteOnClose);
        auto *pLabel = new QLabel(m_pProgress);
        pLabel->setWordWrap(true);
        pLabel->setAlignment(Qt::AlignCenter);
        m_pProgress->setLabel(pLabel);
        if (eOperation == Import || eOperation == NoOperation) {
            m_pProgress->setCancelButton(nullptr);
        } else {
            m_pCancelButton = new QPushButton(QStringLiteral("Cancel"), m_pProgress);
            m_pCancelButton->setObjectName(QStringLiteral("KVProgressCancel"));
            m_pCancelButton->setAccessibleName(QStringLiteral("Cancel"));
            m_pProgress->setCancelButton(m_pCancelButton);
            // QProgressDialog hides itself on Cancel; here Cancel asks the transfer to stop,
            // and the dialog stays until the transfer says how far it got.
            QObject::disconnect(m_pProgress, SIGNAL(canceled()), m_pProgress, SLOT(cancel()));
            connect(m_pProgress, &QProgressDialog::canceled, this, &KVMainWidget::onCancelClicked);
        }
        m_pProgress->installEventFilter(this);
    }
    m_pProgress->setWindowTitle(strTitle);
    if (m_eState == Running) {
        m_pProgress->setLabelText(strText);
        m_pProgress->setAccessibleName(strText);
    }
    m_pProgress->show();
    // A modal progress dialog runs queued events inside setValue: a later report may
    // already have closed it when setValue returns.
    m_pProgress->setValue(qBound(0, iPercent, 100));
    if (iPercent >= 100)
        onHideProgressDialog();
}

void KVMainWidget::onCancelClicked()
{
    if (!m_pProgress)
        return;
    if (m_eState == Ended) {
        closeProgress(); // the button reads OK once the outcome is shown
        return;
    }
    if (m_eState == Cancelling)
        return;
    bool bStopping = false;
    switch (m_eOperation) {
    case FactoryRead:
        bStopping = KVDatabaseManager::instance()->cancelFactoryRead();
        break;
    case UserNames:
    case Backup:
    case Restore:
        bStopping = KVCommunicationManager::instance()->cancelTransfer();
        break;
    default:
        break;
    }
    // Nothing left to stop: the transfer's own end report closes the dialog.
    if (!bStopping)
        return;
    m_eState = Cancelling;
    m_pProgress->setLabelText(cancellingText());
    m_pProgress->setAccessibleName(cancellingText());
    if (m_pCancelButton)
        m_pCancelButton->setEnabled(false);
}

void KVMainWidget::onTransferCancelled(QString strOutcome)
{
    m_strLastMessage = strOutcome;
    KV_LOG("%s", qPrintable(strOutcome));
    if (!m_pProgress || m_eState != Cancelling || !m_pCancelButton) {
        showBox(strOutcome, false);
        return;
    }
    m_eState = Ended;
    m_pProgress->setLabelText(strOutcome);
    m_pProgress->setAccessibleName(strOutcome);
    m_pCancelButton->setText(QStringLiteral("OK"));
    m_pCancelButton->setAccessibleName(QStringLiteral("OK"));
    m_pCancelButton->setEnabled(true);
    m_pCancelButton->setFocus();
}

bool KVMainWidget::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // The type first: a dialog being destroyed still sends events, and is no longer one.
    if (!qobject_cast<QProgressDialog *>(pWatched) || pWatched != m_pProgress)
        return QWidget::eventFilter(pWatched, pEvent);
    // Escape and the window's close button do what the dialog's button does; without
    // this the dialog would hide while its transfer went on.
    const bool bEscape = pEvent->type() == QEvent::KeyPress
                         && static_cast<QKeyEvent *>(pEvent)->key() == Qt::Key_Escape;
    if (bEscape || pEvent->type() == QEvent::Close) {
        pEvent->ignore();
        if (m_pCancelButton && m_pCancelButton->isEnabled())
            onCancelClicked();
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void KVMainWidget::onProgressDialogUpdate(QString strText, int iPercent)
{
    showProgress(m_eOperation, strText, iPercent);
}

void KVMainWidget::onProgressDialogUpdateForLoadingPresets(QString strText, int iPercent)
{
    showProgress(FactoryRead, strText.isEmpty() ? factoryReadText() : strText, iPercent);
}

void KVMainWidget::setEditorEnabled(bool bEnabled)
{
    // The window's content, not the window: its title bar, and so its close button, stay.
    if (auto *pWindow = qobject_cast<QMainWindow *>(window()); pWindow && pWindow->centralWidget())
        pWindow->centralWidget()->setEnabled(bEnabled);
}

void KVMainWidget::setConnection(KVDeviceConnection *pConnection)
{
    m_pConnection = pConnection;
}

bool KVMainWidget::handshakeReportsFailure() const
{
    return m_pConnection && m_pConnection->step() == KVDeviceConnection::Synchronising;
}

void KVMainWidget::onLoadingPresetFailed()
{
    onHideProgressDialog();
    if (!handshakeReportsFailure())
        onShowMessageBox(factoryReadFailedText());
}

void KVMainWidget::onProgressUpdateForBackUpOrRestore(QString strText, int iPercent, bool bIsBackUp)
{
    Q_UNUSED(strText)
    showProgress(bIsBackUp ? Backup : Restore, bIsBackUp ? backupText() : restoreText(), iPercent);
}

void KVMainWidget::onBackUpOrRestoreFailed(bool bIsBackUp)
{
    onHideProgressDialog();
    onShowMessageBox(bIsBackUp ? QStringLiteral("Presets back up failed.") : QStringLiteral("Restoring presets failed."));
}

void KVMainWidget::onShowProgressDialogForUserPresetNames()
{
    showProgress(UserNames, userNamesText(), 0);
}

void KVMainWidget::onProgressUpdateForUserPresetNames(int iPercent)
{
    showProgress(UserNames, userNamesText(), iPercent);
}

void KVMainWidget::onHideProgressDialog()
{
    // An outcome the user has not acknowledged yet is kept in a box.
    if (m_pProgress && m_eState == Ended)
        showBox(m_pProgress->labelText(), false);
    closeProgress();
}

void KVMainWidget::closeProgress()
{
    if (m_pProgress) {
        // QProgressDialog reports its close as canceled(); closed from here it is no
        // Cancel click, and would stop the transfer that has just begun.
        m_pProgress->removeEventFilter(this);
        disconnect(m_pProgress, nullptr, this, nullptr);
        m_pProgress->close();
        m_pProgress = nullptr;
        setEditorEnabled(true);
    }
    m_eOperation = NoOperation;
    m_eState = Running;
}

void KVMainWidget::onShowMessageBox(QString strText)
{
    m_strLastMessage = strText;
    KV_LOG("%s", qPrintable(strText));
    showBox(strText, true);
}

int KVMainWidget::openBoxCount() const
{
    int iCount = 0;
    for (QWidget *pWidget : QApplication::topLevelWidgets())
        iCount += pWidget->objectName() == QLatin1String("KVFailureBox") && pWidget->isVisible();
    return iCount;
}

void KVMainWidget::showBox(const QString &strText, bool bWarning)
{
    // One failure, one box: the same words reported twice (the session and the hand-shake
    // both tell a refused subscription) are shown once.
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        auto *pBox = qobject_cast<QMessageBox *>(pWidget);
        if (pBox && pBox->isVisible() && pBox->text() == strText)
            return;
    }
    auto *pBox = new QMessageBox(bWarning ? QMessageBox::Warning : QMessageBox::Information,
                                 QStringLiteral("Orrel Librarian"), strText, QMessageBox::Ok, window());
    pBox->setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setObjectName(QStringLiteral("KVFailureBox"));
    // Shown without a nested loop: failures arrive from queued signals at any time.
    pBox->open();
}

void KVMainWidget::onLoadingPresetsFailed()
{
    onHideProgressDialog();
    if (!handshakeReportsFailure())
        onShowMessageBox(userNamesFailedText());
}

void KVMainWidget::onShowImportProgress()
{
    showProgress(Import, importText(), 0, QStringLiteral("Importing preset"));
    m_pProgress->setMaximum(0); // busy: an import has no steps to count
}

void KVMainWidget::onDeviceDetected()
{
    m_strLastMessage.clear();
}

void KVMainWidget::onDeviceRemoved()
{
    onHideProgressDialog();
}

void KVMainWidget::dragEnterEvent(QDragEnterEvent *pEvent)
{
    // Pedals only: a file dragged here goes on to the window, which opens it.
    if (pEvent->mimeData()->hasFormat(QStringLiteral("PedalDragAndDrop")))
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

void KVMainWidget::dropEvent(QDropEvent *pEvent)
{
    if (pEvent->mimeData()->hasFormat(QStringLiteral("PedalDragAndDrop"))) {
        pEvent->setDropAction(Qt::MoveAction);
        pEvent->accept();
        return;
    }
    pEvent->ignore();
}
