#ifndef PROGRESSDIALOG_H
#define PROGRESSDIALOG_H

#include <QDialog>
#include <QPointer>

class KVFirmwareUpdateJob;
class KVUpdateCheck;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;

// The dialog of a firmware or application update: the job's status text, a busy
// animation or a progress bar, the do-not-disconnect warning while flashing, and OK
// once the operation is over. It cannot be closed while the operation runs.
class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    static QString warningText() { return QStringLiteral("WARNING: Do not disconnect device during update."); }
    static QString disconnectedText()
    {
        return QStringLiteral("Update Failed : Device is disconnected. Please close Orrel Librarian. Cycle the power "
                              "on the device, check the USB connection and then restart Orrel Librarian.");
    }

    explicit ProgressDialog(QWidget *parent = nullptr);

    /// Shows the job's status and progress; its end closes the dialog on success, or
    /// shows why it failed with OK. Cancel stops the job while it downloads and is
    /// hidden once it flashes.
    void follow(KVFirmwareUpdateJob *pJob);
    /// The check's end: an offer closes the dialog (the offer takes over), anything
    /// else is shown with OK.
    void follow(KVUpdateCheck *pCheck);

    QString text() const;

signals:
    void syncPresets();

public slots:
    void onUpdateText(QString strText);
    void onProgress(qint64 iTotalBytes, qint64 iSentBytes);
    void onOperationFinished(int iCode, bool bClose);
    void onOperationFinished(QString strMessage, bool bSyncRequired);
    void onAccept();
    void onCancelClicked();

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;
    void reject() override;

private:
    void showWarning(bool bVisible);
    void finish();

    QLabel *m_pLabel;
    QLabel *m_pBusy;
    QMovie *m_pMovie;
    QProgressBar *m_pBar;
    QLabel *m_pWarningIcon;
    QLabel *m_pWarningText;
    QPushButton *m_pOkButton;
    QPushButton *m_pCancelButton;
    QPointer<KVFirmwareUpdateJob> m_pJob; ///< the job followed, if any
    bool m_bSyncRequired = false;
    bool m_bFinished = false;
};

#endif // PROGRESSDIALOG_H
