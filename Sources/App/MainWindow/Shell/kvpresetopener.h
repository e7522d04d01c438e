#ifndef KVPRESETOPENER_H
#define KVPRESETOPENER_H

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class KVCommunicationManager;
class KVDeviceConnection;
class KVTitleWidget;
class QAction;
class QMenu;

class QWidget;

// Opens presets to edit without the unit: a preset file (File > Open, a file dropped on
// the window, the command line) in the session's offline mode, and keeps the user's
// offline edits from being lost. When a unit is there, or arrives, it offers to send the
// preset into the unit's edit buffer; nothing of it is sent before that choice.
class KVPresetOpener : public QObject
{
    Q_OBJECT
public:
    KVPresetOpener(QWidget *pWindow, KVTitleWidget *pTitle, KVDeviceConnection *pConnection);

    /// Fills the window's File menu: Open, Send to Unit, Close Offline Preset.
    void fillMenu(QMenu *pMenu);
    QAction *openAction() const { return m_pOpen; }
    QAction *sendAction() const { return m_pSend; }
    QAction *closeAction() const { return m_pClose; }
    /// The offer made when a unit and an offline preset meet; null while none is open.
    QMessageBox *offerBox() const { return m_pOffer; }

    /// Opens a preset file offline; false, with the reason shown, when it cannot.
    bool openFile(const QString &strPath);
    /// A preset file path among dropped or given URLs, or empty.
    static QString presetFileOf(const QList<QUrl> &urls);
    /// Before the preset open offline is left: its unsaved changes saved to a file, let
    /// go, or kept (false: stay).
    bool mayLeaveOffline();

    static QString sendButtonText() { return QStringLiteral("Send to unit"); }
    static QString keepButtonText() { return QStringLiteral("Keep editing offline"); }
    static QString showUnitButtonText() { return QStringLiteral("Show the unit's preset"); }

public slots:
    void onOpenClicked();
    /// The hand-shake is over: an offline preset is offered to the unit.
    void onUnitReady();
    void onUnitRemoved();

private:
    void offerToUnit();
    void sendToUnit();
    void updateActions();
    void showFailure(const QString &strText);
    void onOfflineChanged(bool bOffline, const QString &strSource);

    QWidget *m_pWindow;
    KVTitleWidget *m_pTitle;
    KVDeviceConnection *m_pConnection;
    KVCommunicationManager *m_pSession;
    QAction *m_pOpen;
    QAction *m_pSend;
    QAction *m_pClose;
    QPointer<QMessageBox> m_pOffer;
    QString m_strFolder;
    bool m_bUnitReady = false;
};

#endif // KVPRESETOPENER_H
