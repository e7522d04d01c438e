#include "kvmainwidget.h"

#include "kvtrace.h"
#include "pedallayout.h"

#include <QDragEnterEvent>
#include <QDropEvent>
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

void KVMainWidget::showProgress(const QString &strText, int iPercent, const QString &strTitle)
{
    if (!m_pProgress) {
        m_pProgress = new QProgressDialog(strText, QString(), 0, 100, window());
        m_pProgress->setObjectName(QStringLiteral("KVProgressDialog"));
        m_pProgress->setStyleSheet(QStringLiteral("QProgressDialog{color:black;}"));
        m_pProgress->setWindowModality(Qt::WindowModal);
        m_pProgress->setMinimumDuration(0);
        m_pProgress->setAutoClose(false);
        m_pProgress->setAutoReset(false);
        m_pProgress->setMinimumWidth(360);
        // The transfers under these dialogs cannot be stopped half-way on the unit's side.
        m_pProgress->setCancelButton(nullptr);
        m_pProgress->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pProgress->setWindowTitle(strTitle);
    m_pProgress->setLabelText(strText);
    m_pProgress->setAccessibleName(strText);
    m_pProgress->show();
    // A modal progress dialog runs queued events inside setValue: a later report may
    // already have closed it when setValue returns.
    m_pProgress->setValue(qBound(0, iPercent, 100));
    if (iPercent >= 100)
        onHideProgressDialog();
}

void KVMainWidget::onProgressDialogUpdate(QString strText, int iPercent)
{
    showProgress(strText, iPercent);
}

void KVMainWidget::onProgressDialogUpdateForLoadingPresets(QString strText, int iPercent)
{
    showProgress(strText.isEmpty() ? factoryReadText() : strText, iPercent);
}

void KVMainWidget::onLoadingPresetFailed()
{
    onHideProgressDialog();
    onShowMessageBox(factoryReadFailedText());
}

void KVMainWidget::onProgressUpdateForBackUpOrRestore(QString strText, int iPercent, bool bIsBackUp)
{
    Q_UNUSED(strText)
    showProgress(bIsBackUp ? backupText() : restoreText(), iPercent);
}

void KVMainWidget::onBackUpOrRestoreFailed(bool bIsBackUp)
{
    onHideProgressDialog();
    onShowMessageBox(bIsBackUp ? QStringLiteral("Presets back up failed.") : QStringLiteral("Restoring presets failed."));
}

void KVMainWidget::onShowProgressDialogForUserPresetNames()
{
    showProgress(userNamesText(), 0);
}

void KVMainWidget::onProgressUpdateForUserPresetNames(int iPercent)
{
    showProgress(userNamesText(), iPercent);
}

void KVMainWidget::onHideProgressDialog()
{
    if (m_pProgress) {
        m_pProgress->close();
        m_pProgress = nullptr;
    }
}

void KVMainWidget::onShowMessageBox(QString strText)
{
    m_strLastMessage = strText;
    KV_LOG("%s", qPrintable(strText));
    auto *pBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Orrel Librarian"), strText, QMessageBox::Ok,
                                 window());
    pBox->setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setObjectName(QStringLiteral("KVFailureBox"));
    // Shown without a nested loop: failures arrive from queued signals at any time.
    pBox->open();
}

void KVMainWidget::onLoadingPresetsFailed()
{
    onHideProgressDialog();
    onShowMessageBox(userNamesFailedText());
}

void KVMainWidget::onShowImportProgress()
{
    showProgress(importText(), 0, QStringLiteral("Importing preset"));
    m_pProgress->setMaximum(0); // busy: an import has no steps to count
}

void KVMainWidget::onImportFailed()
{
    onHideProgressDialog();
    onShowMessageBox(importFailedText());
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
    pEvent->acceptProposedAction();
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
