#ifndef KVMAINWINDOW_H
#define KVMAINWINDOW_H

#include "kvsplashscreen.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class KVDeviceConnection;
class KVFirmwareUpdateJob;
class KVMainWidget;
class KVMyTonesDockWidget;
class KVPresetOpener;
class KVPresetTransfer;
class KVStompBoxAndExpressionWidget;
class KVTitleWidget;
class KVToolbar;
class ProgressDialog;
class QDockWidget;
class QScrollArea;

// The editor's one window: the library panel on the left, and the tool bar, title bar,
// amplifier and cabinet, signal chain board and controllers stacked on the right. It
// owns the connection to the unit, offers the updates its checks find, and closes in
// order: the unit confirms a store asked for on the way out before anything is torn down.
class KVMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 1262;
    static constexpr int kHeight = 690;
    static constexpr int kSplashMs = 4000;

    static KVMainWindow *mainWindow();
    /// Where the window goes on a screen's available area: the designed size where it fits
    /// (less the window frame), else the area; centred, never outside it.
    static QRect windowGeometry(const QRect &available, const QSize &designed, const QMargins &frame = QMargins());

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
    /// Preset files and cached presets opened without the unit.
    KVPresetOpener *presetOpener() const { return m_pOpener; }
    bool isDeviceDetected() const { return m_bDeviceDetected; }
    /// A close waits for the unit to confirm the store chosen in the close prompt.
    bool isWaitingForStore() const { return m_bWaitingForStore; }
    /// A close asked for during a backup or restore waits for its end.
    bool closesAfterTransfer() const { return m_bCloseAfterTransfer; }
    static QString closeDuringTransferText(bool bBackup);

signals:
    void applicationUpdateCheckComplete();
    void firmwareUpdateCheckComplete();

public slots:
    void finishSplashTimer();
    void onNewVersions(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl);
    void onDeviceDetected();
    /// The unit's answer to a store: a close waiting for it goes on, or stays with the reason.
    void onStoreFinished(bool bSuccess, QString strReason);

    /// Sizes and places the window on the screen it is on (the frame counted once known).
    void fitToScreen();
    /// The tool bar's and title bar's controls in the order Tab visits them.
    QList<QWidget *> keyboardOrder() const;
    /// The scroll area that holds the designed-size content.
    QScrollArea *scrollArea() const { return m_pScroll; }

protected:
    void closeEvent(QCloseEvent *pEvent) override;
    /// A preset file dragged from the desktop opens offline.
    void dragEnterEvent(QDragEnterEvent *pEvent) override;
    void dragMoveEvent(QDragMoveEvent *pEvent) override;
    void dropEvent(QDropEvent *pEvent) override;
    void showEvent(QShowEvent *pEvent) override;

private:
    void buildWindow();
    void connectEditors();
    void setKeyboardOrder();
    /// Starts the job under a progress dialog of its own; fnEnded hears its one end.
    void runUpdateJob(KVFirmwareUpdateJob *pJob, const QString &strTitle, std::function<void(bool)> fnEnded = {});
    void onInstallerReady(const QString &strInstaller);
    /// The close button while a backup or restore runs: close when it ends, or stop it.
    void askCloseDuringTransfer();
    void onTransferEnded();

    QPointer<KVSplashScreen> m_pSplash;
    KVDeviceConnection *m_pConnection = nullptr;
    bool m_bDeviceDetected = false;
    bool m_bWaitingForStore = false;
    bool m_bStoreConfirmed = false;
    bool m_bClosing = false;
    bool m_bCloseAfterTransfer = false;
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
    KVPresetOpener *m_pOpener = nullptr;
    QScrollArea *m_pScroll = nullptr;
};

#endif // KVMAINWINDOW_H
