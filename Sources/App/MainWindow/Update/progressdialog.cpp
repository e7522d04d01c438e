/*
 * A modal dialog that follows a firmware update job or an update check. It shows the status text,
 * a busy animation until byte counts arrive, then a percent bar, and a flash warning once flashing
 * begins. The dialog cannot be closed by Escape, the close button or reject() until m_bFinished is
 * set. finish() sets it and swaps Cancel for OK, and the done() paths set it too. The OK and
 * Cancel exits re-enable the main window, and OK also emits syncPresets when the last failure
 * message asked for a sync.
 */
#include "progressdialog.h"

#include "kvfirmwareupdatejob.h"
#include "kvserialcommunicationthread.h"
#include "kvupdatecheck.h"
#include "kvtrace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

/// An update dialog disables the main window while it runs; every way out enables it again.
void enableMainWindow()
{
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (pWidget->objectName() == QLatin1String("KVMainWindow"))
            pWidget->setEnabled(true);
    }
}

} // namespace

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent)
    , m_pLabel(new QLabel(this))
    , m_pBusy(new QLabel(this))
    , m_pMovie(new QMovie(QStringLiteral(":/images/progress.gif"), QByteArray(), this))
    , m_pBar(new QProgressBar(this))
    , m_pWarningIcon(new QLabel(this))
    , m_pWarningText(new QLabel(warningText(), this))
    , m_pOkButton(new QPushButton(tr("OK"), this))
    , m_pCancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("KVProgressDialog"));
    // The constructor starts in its busy state: the animation runs while the bar, OK and the
    // warning stay hidden.
    setModal(true);
    setMinimumWidth(420);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(QStringLiteral("QDialog{color:black;}"));

    m_pLabel->setWordWrap(true);
    m_pLabel->setAlignment(Qt::AlignCenter);
    m_pLabel->setAccessibleName(QStringLiteral("Status"));
    m_pBusy->setMovie(m_pMovie);
    m_pBusy->setAlignment(Qt::AlignCenter);
    m_pBusy->setAccessibleName(QStringLiteral("Busy"));
    m_pBar->setRange(0, 100);
    m_pBar->setTextVisible(true);
    m_pBar->setAccessibleName(QStringLiteral("Progress"));
    m_pWarningIcon->setObjectName(QStringLiteral("KVWarningIcon"));
    m_pWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    m_pWarningText->setWordWrap(true);
    m_pOkButton->setObjectName(QStringLiteral("OkProgress"));
    m_pCancelButton->setObjectName(QStringLiteral("CancelProgress"));

    auto *pWarning = new QHBoxLayout;
    pWarning->addWidget(m_pWarningIcon);
    pWarning->addWidget(m_pWarningText, 1);
    auto *pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_pOkButton);
    pButtons->addWidget(m_pCancelButton);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(16, 16, 16, 12);
    pLayout->addWidget(m_pLabel);
    pLayout->addWidget(m_pBusy);
    pLayout->addWidget(m_pBar);
    pLayout->addLayout(pWarning);
    pLayout->addLayout(pButtons);

    connect(m_pOkButton, &QPushButton::clicked, this, &ProgressDialog::onAccept);
    connect(m_pCancelButton, &QPushButton::clicked, this, &ProgressDialog::onCancelClicked);

    m_pBar->hide();
    m_pOkButton->hide();
    showWarning(false);
    m_pMovie->start();
}

void ProgressDialog::follow(KVFirmwareUpdateJob *pJob)
{
    // Only the job variant stores m_pJob, so Cancel can stop a job but never an update check.
    m_pJob = pJob;
    connect(pJob, &KVFirmwareUpdateJob::statusChanged, this, &ProgressDialog::onUpdateText);
    connect(pJob, &KVFirmwareUpdateJob::progress, this, &ProgressDialog::onProgress);
    // On success the dialog closes at once. On failure it stays open with the job's dialog text
    // and an OK button, and no sync is requested.
    connect(pJob, &KVFirmwareUpdateJob::finished, this, [this, pJob](bool bSucceeded) {
        if (bSucceeded)
            onOperationFinished(0, true);
        else
            onOperationFinished(pJob->dialogText(), false);
    });
}

void ProgressDialog::follow(KVUpdateCheck *pCheck)
{
    connect(pCheck, &KVUpdateCheck::finished, this, [this, pCheck] {
        // Only a Newer outcome counts as success and closes the dialog so the offer can follow.
        // Any other outcome shows its reason.
        if (pCheck->outcome() == KVUpdateCheck::Newer)
            onOperationFinished(0, true);
        else
            onOperationFinished(pCheck->reason(), false);
    });
}

QString ProgressDialog::text() const
{
    return m_pLabel->text();
}

void ProgressDialog::showWarning(bool bVisible)
{
    m_pWarningIcon->setVisible(bVisible);
    m_pWarningText->setVisible(bVisible);
}

void ProgressDialog::finish()
{
    m_bFinished = true;
    m_pMovie->stop();
    m_pBusy->hide();
    m_pBar->hide();
    m_pCancelButton->hide();
    m_pOkButton->show();
    m_pOkButton->setDefault(true);
}

void ProgressDialog::onUpdateText(QString strText)
{
    m_pLabel->setText(strText);
    // The status text is compared with the job's updating text to detect the flash phase. Hiding
    // Cancel here is what leaves the dialog closable only after finish().
    if (strText == KVFirmwareUpdateJob::updatingText()) {
        showWarning(true);
        // A flash under way cannot be stopped.
        m_pCancelButton->hide();
    }
}

void ProgressDialog::onProgress(qint64 iTotalBytes, qint64 iSentBytes)
{
    // Until both counts are positive, the animation stands in for the bar. For example, 512 of
    // 2048 bytes sent gives int(51200 / 2048) = 25 percent.
    if (iTotalBytes <= 0 || iSentBytes <= 0) {
        m_pBar->hide();
        m_pBusy->show();
        m_pMovie->start();
        return;
    }
    m_pMovie->stop();
    m_pBusy->hide();
    m_pBar->show();
    m_pBar->setValue(int(iSentBytes * 100 / iTotalBytes));
}

// The int argument is ignored. bClose=false falls through to finish(), which leaves the dialog
// open with OK.
void ProgressDialog::onOperationFinished(int, bool bClose)
{
    m_pMovie->stop();
    m_pBusy->hide();
    m_pBar->hide();
    if (bClose) {
        // What follows (an offer, the installer box) takes over from this dialog.
        m_bFinished = true;
        done(0);
    } else {
        finish();
    }
}

void ProgressDialog::onOperationFinished(QString strMessage, bool bSyncRequired)
{
    // A true flag here makes the later OK click emit syncPresets.
    m_bSyncRequired = bSyncRequired;
    showWarning(false);
    m_pLabel->setText(strMessage);
    m_pLabel->setAlignment(Qt::AlignCenter);
    finish();
}

void ProgressDialog::onAccept()
{
    enableMainWindow();
    if (m_bSyncRequired)
        emit syncPresets();
    m_bFinished = true;
    done(0);
}

void ProgressDialog::onCancelClicked()
{
    // While the job can still be cancelled, the dialog stays open. The job's finished signal then
    // goes through the failure path and shows OK.
    if (m_pJob && m_pJob->canCancel()) {
        // The job's end says it was cancelled, with OK.
        m_pJob->cancel();
        return;
    }
    enableMainWindow();
    // With the unit still connected, Cancel simply closes the dialog. Without it, the dialog stays
    // open to explain the disconnect.
    if (KVSerialCommunicationThread::isDeviceConnected()) {
        m_bFinished = true;
        accept();
        return;
    }
    QFont font = m_pLabel->font();
    font.setPixelSize(12);
    font.setBold(false);
    m_pLabel->setFont(font);
    m_pLabel->setText(disconnectedText());
    finish();
}

void ProgressDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // Escape is swallowed so QDialog does not turn it into a reject.
    if (pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void ProgressDialog::closeEvent(QCloseEvent *pEvent)
{
    // The window's close button is refused while an operation runs.
    if (!m_bFinished) {
        pEvent->ignore();
        return;
    }
    QDialog::closeEvent(pEvent);
}

void ProgressDialog::reject()
{
    // Escape, closeEvent and reject() all block until finished, so the dialog cannot close while
    // an operation runs.
    if (m_bFinished)
        QDialog::reject();
}
