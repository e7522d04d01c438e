#ifndef KVMAINWIDGET_H
#define KVMAINWIDGET_H

#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

// The middle of the editor: it holds the signal chain board and owns the one progress
// dialog that the long preset operations share (factory read, user names, backup,
// restore, import), and the boxes that report their failures. The dialog's Cancel stops
// the running transfer at the next preset; the dialog then shows what was and was not
// done. An import is one message the unit takes whole, so its dialog has no Cancel.
class KVDeviceConnection;

class KVMainWidget : public QWidget
{
    Q_OBJECT
public:
    static QString factoryReadText() { return QStringLiteral("Loading Factory Presets From Device..."); }
    static QString backupText() { return QStringLiteral("Backing up user presets..."); }
    static QString restoreText() { return QStringLiteral("Restoring user presets..."); }
    static QString userNamesText() { return QStringLiteral("Loading user presets..."); }
    static QString importText() { return QStringLiteral("Please wait while Importing preset..."); }
    static QString factoryReadFailedText()
    {
        return QStringLiteral("Loading Presets from the device failed. Please relaunch the application.");
    }
    static QString userNamesFailedText()
    {
        return QStringLiteral(
            "Loading Presets from the device failed. Please relaunch the application or reconnect the device.");
    }
    static QString cancellingText() { return QStringLiteral("Cancelling: stopping after the preset on its way..."); }

    enum Operation { NoOperation, FactoryRead, UserNames, Backup, Restore, Import };

    explicit KVMainWidget(QWidget *parent = nullptr);

    /// The open progress dialog, or null.
    QProgressDialog *progressDialog() const { return m_pProgress; }
    /// What the open progress dialog reports.
    Operation operation() const { return m_eOperation; }
    /// The text of the last failure box shown (tests and the log).
    QString lastMessage() const { return m_strLastMessage; }
    /// Failure boxes on screen now.
    int openBoxCount() const;
    /// While the hand-shake runs, the connection reports a failed factory read or name
    /// load itself, with its reason: the main widget then only closes its dialog.
    void setConnection(KVDeviceConnection *pConnection);

public slots:
    void onProgressDialogUpdate(QString strText, int iPercent);
    void onProgressDialogUpdateForLoadingPresets(QString strText, int iPercent);
    void onLoadingPresetFailed();
    void onProgressUpdateForBackUpOrRestore(QString strText, int iPercent, bool bIsBackUp);
    void onBackUpOrRestoreFailed(bool bIsBackUp);
    void onShowProgressDialogForUserPresetNames();
    void onProgressUpdateForUserPresetNames(int iPercent);
    void onHideProgressDialog();
    void onShowMessageBox(QString strText);
    void onLoadingPresetsFailed();
    /// The title bar's import: the busy dialog until the unit has the preset.
    void onShowImportProgress();
    void onDeviceDetected();
    void onDeviceRemoved();
    /// A transfer stopped by its Cancel: the dialog shows the outcome with OK.
    void onTransferCancelled(QString strOutcome);

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;
    void dragEnterEvent(QDragEnterEvent *pEvent) override;
    void dropEvent(QDropEvent *pEvent) override;

private:
    enum DialogState { Running, Cancelling, Ended };

    void showProgress(Operation eOperation, const QString &strText, int iPercent, const QString &strTitle = QString());
    void onCancelClicked();
    void showBox(const QString &strText, bool bWarning);

    void closeProgress();
    bool handshakeReportsFailure() const;
    void setEditorEnabled(bool bEnabled);

    QPointer<QProgressDialog> m_pProgress;
    QPointer<QPushButton> m_pCancelButton;
    Operation m_eOperation = NoOperation;
    DialogState m_eState = Running;
    QString m_strLastMessage;
    QPointer<KVDeviceConnection> m_pConnection;
};

#endif // KVMAINWIDGET_H
