#ifndef KVTITLEWIDGET_H
#define KVTITLEWIDGET_H

#include <QDockWidget>
#include <QString>

class KVChangesButton;
class KVCommunicationManager;
class KVMyTonesWidget;
class KVPresetTransfer;
class KVUndoHistory;
class QHBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;

// The title bar above the editors: the loaded preset as "8. Name" ("*" once it has
// unstored edits), its level, and the store, import and save-to-file commands. A preset
// open without the unit is titled by where it lives and that it is not on the unit
// ("Lead.kv740p* · no unit connected"). Values from the unit are shown with the
// controls' signals blocked.
class KVTitleWidget : public QDockWidget
{
    Q_OBJECT
public:
    static QString titleStyleSheet()
    {
        return QStringLiteral("QLabel{color:white; font-size:26px; font:bold; font-family:Helvetica;}");
    }

    explicit KVTitleWidget(QWidget *parent = nullptr);

    /// Shows the library panel's in-place renames in the title.
    void attachLibrary(KVMyTonesWidget *pLibrary);
    /// Save to File writes through the transfer's export, as every preset file is written.
    void setPresetTransfer(KVPresetTransfer *pTransfer);
    /// The title of a preset open offline: where it lives, its edit mark, whether a unit is there.
    static QString offlineTitle(const QString &strSource, bool bDirty, bool bUnitConnected);

    /// The whole title, as the tool tip and screen readers give it.
    QString titleText() const;
    QSlider *levelSlider() const { return m_pLevelSlider; }
    QPushButton *quickStoreButton() const { return m_pQuickStoreButton; }
    QPushButton *storeNewButton() const { return m_pStoreNewButton; }
    QPushButton *importButton() const { return m_pImportButton; }
    QPushButton *saveToFileButton() const { return m_pSaveToFileButton; }
    /// What differs from the stored version of a modified preset.
    KVChangesButton *changesButton() const { return m_pChangesButton; }
    QString presetFolder() const { return m_strPresetFolder; }
    KVUndoHistory *undoHistory() const { return m_pUndoHistory; }
    QPushButton *undoButton() const { return m_pUndoButton; }
    QPushButton *redoButton() const { return m_pRedoButton; }

    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

signals:
    /// A preset file is on its way to the unit; the session's hideProgressDialog ends it.
    void importStarted();

public slots:
    void showValue(int iValue);
    void onRefreshUI(QString strPresetName, int iPresetLevel, bool bUserPreset);
    void onStorePresetClicked();
    /// Asks for a file (and before replacing one) and writes the preset; false when
    /// cancelled or the write failed (the reason shown).
    bool saveToFile();
    void onSaveToFileClicked();
    void onImportClicked();
    void onSaveNewClicked();
    void onPresetNameEdited(QString strPresetName);
    void onPresetDirty(bool bDirty, QString strPresetName);
    void onDeviceDetected();
    void onDeviceRemoved();
    void onUserPresetSelected(bool bUserPreset);
    void onOfflineChanged(bool bOffline, QString strSource);
    void clearUI();

private:
    void setTitle(const QString &strTitle);
    /// A title wider than its place ends in "…"; the tool tip holds all of it.
    void showTitle();
    /// "8. Old*" with "New" gives "8. New*".
    void retitle(const QString &strPresetName);
    void updateButtons();
    void showFailure(const QString &strTitle, const QString &strText);
    // Undo and redo: the history, its two buttons and its window-wide shortcuts.
    void addUndoButtons(QHBoxLayout *pLayout, QWidget *pContent);
    void updateUndoButtons();

    /// Edits reach the model: a unit is connected or a preset is open offline.
    bool canEdit() const { return m_bConnected || m_bOffline; }

    KVCommunicationManager *m_pSession;
    KVPresetTransfer *m_pTransfer = nullptr;
    QLabel *m_pTitleLabel;
    QLabel *m_pOfflineLabel; ///< offline: whether the preset is on a unit, beside its source
    QFrame *m_pLevelFrame;
    QSlider *m_pLevelSlider;
    QPushButton *m_pQuickStoreButton;
    QPushButton *m_pStoreNewButton;
    QPushButton *m_pImportButton;
    QPushButton *m_pSaveToFileButton;
    KVUndoHistory *m_pUndoHistory = nullptr;
    QPushButton *m_pUndoButton = nullptr;
    QPushButton *m_pRedoButton = nullptr;
    KVChangesButton *m_pChangesButton;
    QString m_strTitle;
    QString m_strPresetFolder;
    bool m_bConnected = false;
    bool m_bHasPreset = false;
    bool m_bDirty = false;
    bool m_bOffline = false;
    QString m_strOfflineSource;
};

#endif // KVTITLEWIDGET_H
