#ifndef KVTOOLBAR_H
#define KVTOOLBAR_H

#include <QPointer>
#include <QToolBar>

#include <functional>

class KVBackupVerifier;
class KVDeviceConnection;
class KVMainWidget;
class KVMainWindow;
class KVPresetTransfer;
class KVSafetySnapshot;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;

// The strip at the top of the window: the connection state, Backup, Restore, Settings
// and Help. It shows each step of the hand-shake that KVDeviceConnection runs (the
// waiting box, the firmware warning, failures) and clears the views when the unit goes
// or the library tab changes.
class KVToolbar : public QToolBar
{
    Q_OBJECT
public:
    static QString waitText() { return QStringLiteral("Please wait while getting device status..."); }
    static QString restoreQuestionText()
    {
        return QStringLiteral("The user presets in the device will be overwritten. Click Restore to continue.");
    }
    static QString verifyReadText() { return QStringLiteral("Reading the user presets to compare..."); }
    /// The user manual's address: the stored setting "ManualUrl", else our page.
    static QString userManualUrl();

    KVToolbar(KVMainWindow *pWindow, KVMainWidget *pMainWidget, KVPresetTransfer *pTransfer);

    /// Every signal of the connection that the tool bar shows, wired in this one place.
    void setConnection(KVDeviceConnection *pConnection);

    bool isConnected() const { return m_bConnected; }
    QString statusText() const;
    QAction *backupAction() const { return m_pBackup; }
    QAction *restoreAction() const { return m_pRestore; }
    QAction *verifyAction() const { return m_pVerify; }
    QMenu *backupMenu() const { return m_pBackupMenu; }
    /// "File": preset files and presets opened without the unit (filled by the window).
    QAction *fileAction() const { return m_pFile; }
    QMenu *fileMenu() const { return m_pFileMenu; }
    /// The snapshot kept before the last restore or firmware update, "" when none.
    QString lastSnapshotPath() const { return m_strSnapshotPath; }
    QAction *settingsAction() const { return m_pSettings; }
    QPushButton *helpButton() const { return m_pHelp; }
    QMenu *helpMenu() const { return m_pHelpMenu; }
    QMessageBox *waitBox() const { return m_pWaitBox; }

    /// The backup flow: a file is chosen and the bank backed up into it, with progress.
    /// fnEnded, when given, is called once at its end: true when the file was written.
    void startBackup(std::function<void(bool)> fnEnded = {});
    /// Before a firmware update erases the user presets: the erase warning with its
    /// snapshot check box, then the backup or snapshot chosen there, with progress, and
    /// where the snapshot was kept. fnDone is called once: true when the update may start.
    void confirmFirmwareErase(QWidget *pParent, std::function<void(bool)> fnDone);

public slots:
    void onCurrentStateInfo();
    void ShowSettingsDialog();
    void showHelpMenu();
    void showUserManual();
    void showAbout();
    void onBackupClicked();
    void onRestoreClicked();
    void onVerifyBackupClicked();
    void setObjectNameForActionWidget(QAction *pAction, QString strObjName);
    void onDeviceDetected();
    void onDeviceRemoved();
    void onTabSelectionChanged(int iType);
    void onFirmwareUpdateComplete();
    void onApplicationUpdateComplete();
    void onFirmwareUpdateRequired(QString strMessage);
    void onConnectionFailed(QString strReason);
    void onStatusChanged(QString strStatus);
    /// The unit's port cannot be opened: a short text, and why and what to do as its tool tip.
    void onPortUnavailable(int iCause, QString strShort, QString strDetail);

private:
    /// Empties the editors; bUserList also empties the library's user list.
    void clearViews(bool bUserList);
    void closeWaitBox();
    /// Keeps a safety snapshot, with progress; fnEnded gets its path, or "" and the reason.
    void takeSnapshot(std::function<void(QString strPath, QString strReason)> fnEnded);
    void endBackup(bool bWritten);
    void endSnapshot(const QString &strPath, const QString &strReason);
    void startRestore(const QString &strPath);
    void onRestoreEnded(bool bSuccess);
    void offerRollBack(const QString &strFailure);
    /// The unit went during a restore: what was written, told at once, and the roll back.
    void tellRestoreInterrupted();
    /// The roll back kept for the unit's return, offered once it is back and the session
    /// has ended the interrupted restore.
    void offerPendingRollBack();
    static QString writtenText(int iWritten);
    void onVerifyFinished();

    KVMainWindow *m_pWindow;
    KVMainWidget *m_pMainWidget;
    KVPresetTransfer *m_pTransfer;
    KVDeviceConnection *m_pConnection = nullptr;
    QLabel *m_pLogo;
    QLabel *m_pStatus;
    QAction *m_pFile;
    QMenu *m_pFileMenu;
    QAction *m_pBackup;
    QAction *m_pRestore;
    QAction *m_pVerify;
    QMenu *m_pBackupMenu;
    KVSafetySnapshot *m_pSnapshot;
    KVBackupVerifier *m_pVerifier;
    QString m_strVerifyPath;      ///< the backup being verified
    QString m_strSnapshotPath;    ///< kept before the restore that runs or ran last
    QString m_strUpdateSnapshotPath; ///< kept before the firmware update that runs or ran last
    QString m_strRestoringPath;   ///< the file of the restore that runs
    QAction *m_pSettings;
    QPushButton *m_pHelp;
    QMenu *m_pHelpMenu;
    QPointer<QMessageBox> m_pWaitBox;
    QString m_strBackupFolder;
    bool m_bConnected = false;
    bool m_bRestoring = false; ///< a restore runs on the unit
    bool m_bRollingBack = false; ///< the restore that runs puts a snapshot back
    /// The interrupted restore was told at the removal; the session's own end of it, which
    /// follows after its time-out, is not told again.
    bool m_bRestoreInterrupted = false;
    QString m_strPendingRollBack; ///< snapshot to offer back once the unit returns
    /// What follows the backup or snapshot that runs, when a flow of the tool bar's own
    /// started it (the erase warning's Backup, a restore's snapshot); called once.
    std::function<void(bool)> m_fnAfterBackup;
    std::function<void(QString, QString)> m_fnAfterSnapshot;
};

#endif // KVTOOLBAR_H
