#ifndef KVMAINWINDOW_H
#define KVMAINWINDOW_H

#include "kvsplashscreen.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

class CFirmwareUpdate;
class KVDeviceConnection;
class KVMainWidget;
class KVMyTonesDockWidget;
class KVPresetTransfer;
class KVStompBoxAndExpressionWidget;
class KVTitleWidget;
class KVToolbar;
class ProgressDialog;
class QDockWidget;

// The editor's one window: the library panel on the left, and the tool bar, title bar,
// amplifier and cabinet, signal chain board and controllers stacked on the right. It
// owns the connection to the unit, offers the updates the worker finds, and closes in
// order: the unit confirms a store asked for on the way out before anything is torn down.
class KVMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 1262;
    static constexpr int kHeight = 690;
    static constexpr int kSplashMs = 4000;

    static KVMainWindow *mainWindow();
    static QString closePromptText()
    {
        return QStringLiteral(
            "The user preset has been modified. Do you want to store the changes before closing the application?");
    }
    /// The top-left corner for a window of the given size on a screen.
    static QPoint windowPosition(const QRect &screen, const QRect &available, const QSize &window);

    explicit KVMainWindow(QWidget *parent = nullptr);
    ~KVMainWindow() override;

    void showSplashScreen(const QString &strText, bool bBlockClicks);
    /// Builds the window and every singleton; false when start-up has to stop.
    bool initialize();

    QString backupFolder() const { return m_strBackupFolder; }
    KVSplashScreen *splashScreen() const { return m_pSplash; }
    KVToolbar *toolbar() const { return m_pToolbar; }
    KVTitleWidget *titleWidget() const { return m_pTitle; }
    KVMainWidget *mainWidget() const { return m_pMainWidget; }
    KVMyTonesDockWidget *myTonesDock() const { return m_pMyTones; }
    KVStompBoxAndExpressionWidget *controllerWidget() const { return m_pControllers; }
    KVDeviceConnection *connection() const { return m_pConnection; }
    KVPresetTransfer *presetTransfer() const { return m_pTransfer; }
    bool isDeviceDetected() const { return m_bDeviceDetected; }
    /// A close waits for the unit to confirm the store chosen in the close prompt.
    bool isWaitingForStore() const { return m_bWaitingForStore; }

signals:
    void applicationUpdateCheckComplete();
    void firmwareUpdateCheckComplete();

public slots:
    void appExit();
    void finishSplashTimer();
    void onNewVersions(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl);
    void onDeviceDetected();
    void onAppDownLoadFinished(QString installer);
    void onBackUpComplete();
    /// The unit's answer to a store: a close waiting for it goes on, or stays with the reason.
    void onStoreFinished(bool bSuccess, QString strReason);

protected:
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void buildWindow();
    void connectEditors();
    ProgressDialog *openUpdateProgress(const QString &strTitle);
    void startFirmwareDownload(ProgressDialog *pDialog);

    QPointer<KVSplashScreen> m_pSplash;
    KVDeviceConnection *m_pConnection = nullptr;
    CFirmwareUpdate *m_pUpdater = nullptr;
    bool m_bDeviceDetected = false;
    bool m_bWaitingForStore = false;
    bool m_bStoreConfirmed = false;
    bool m_bClosing = false;
    QString m_strBackupFolder;
    QDateTime m_splashStart;

    KVToolbar *m_pToolbar = nullptr;
    KVTitleWidget *m_pTitle = nullptr;
    KVMainWidget *m_pMainWidget = nullptr;
    QDockWidget *m_pPedalBoardDock = nullptr;
    QDockWidget *m_pAmpCabDock = nullptr;
    KVMyTonesDockWidget *m_pMyTones = nullptr;
    KVStompBoxAndExpressionWidget *m_pControllers = nullptr;
    KVPresetTransfer *m_pTransfer = nullptr;
};

#endif // KVMAINWINDOW_H
