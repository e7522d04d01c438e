#ifndef KVMYTONESWIDGET_H
#define KVMYTONESWIDGET_H

#include "kvdevicedata.h"
#include "stpresetdata.h"

#include <json/json.h>

#include <QHash>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class KVCommunicationManager;
class KVSqlTableModel;
class KVWidgetForAllPresets;
class QLabel;
class QLineEdit;
class QMessageBox;
class QTabWidget;

// The preset library panel: the unit's user and factory presets from the cache, in the
// tabs "User" and "Factory". A click loads a preset on the unit, after the switch prompt
// when the loaded preset has unstored edits; user presets are renamed in place, copied
// and pasted. Every change to a preset goes through the session; the cache rows follow
// what the unit confirmed. Without a unit the lists show the last unit's presets as last
// known, and a click opens the cached preset offline.
class KVMyTonesWidget : public QWidget
{
    Q_OBJECT
public:
    /// Answers of the store prompts, in the order of their buttons.
    enum StoreAnswer { QuickStore, StoreNew, No, Cancel };
    Q_ENUM(StoreAnswer)

    explicit KVMyTonesWidget(QWidget *parent = nullptr);

    KVWidgetForAllPresets *userView() const { return m_pUserView; }
    KVWidgetForAllPresets *factoryView() const { return m_pFactoryView; }
    QTabWidget *tabWidget() const { return m_pTabs; }
    /// The search field above the tabs, and the count of what it matches ("12 of 99").
    QLineEdit *searchField() const { return m_pSearchField; }
    QLabel *searchCount() const { return m_pSearchCount; }
    bool hasCopiedPreset() const { return !m_copiedPreset.isNull(); }
    /// "Last known state": shown while the lists are the cache of a unit that is not here.
    QLabel *cachedNote() const { return m_pCachedNote; }
    /// Asked before a click leaves a preset open offline; true when it may be left.
    void setLeaveOfflineCheck(std::function<bool()> fnCheck) { m_fnMayLeaveOffline = std::move(fnCheck); }
    /// A preset of the library in words: "user preset 12".
    static QString presetWords(int iType, int iPresetIndex);
    /// Where a cached preset lives, in the title's words: "cached user preset 12".
    static QString cachedSource(int iType, int iPresetIndex);

    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

    /// The switch and close prompts; strPresetName names the modified preset. A factory
    /// preset has no Quick Store: it can only be stored as a new user preset.
    StoreAnswer showPresetEditedDialog(const QString &strPresetName, bool bClosing = false, bool bFactory = false);

signals:
    void tabSelectionChanged(int iType);
    /// The loaded preset was renamed in place: the title bar shows the new name.
    void presetNameEdited(QString strPresetName);

public slots:
    /// Empties the user list and forgets the loaded preset (bUserPreset: a removal, a
    /// restore, a failed load). A tab change (false) leaves both lists as they are.
    void clearUI(bool bUserPreset);
    void onDeviceDetected();
    void onDeviceRemoved();

    void onUpdatePresetUI(QVariant value, int iFirst, int iSecond);
    void onMoveToPresetOnDevice(int iPresetIndex, bool bIsUserPreset, QString strPresetName);
    void onUpdatePresetIndex(int iPresetIndex, bool bIsUserPreset);
    /// The one receiver of the session's record of a store under a new name or into a
    /// bank slot: it rewrites the cached row, then the view.
    void onUpdateUIAfterSaveNew(stPresetData preset, bool bFromBank);
    void onLoadUserPresetNamesOnSync();
    void onUpdatePresetName(QString strPresetName, int iPresetIndex);
    void onSelectTabWithIndex(int iTab);
    void onUpdateDbWithNewName(QString strPresetName, int iPresetIndex);
    void onDismissPresetEditedDialog();
    void onCopyClicked();
    void onPasteClicked();
    /// Selects the rows of one kind again (1 user, 3 factory).
    void refreshPresets(int iType);

private slots:
    void onCurrentTabChanged(int iTab);
    void onUpdateCurrentPreset(int iType, int iPresetNumber, QString strPresetName, bool bFromLibrary);
    void onStoreFinished(bool bSuccess, QString strReason);
    void onHideProgressDialog(bool bSuccess);
    void onEditPresetName(int iPresetIndex);
    void onPresetNameEdited(int iPresetIndex, QString strPresetName);
    void onSearchTextChanged(const QString &strText);
    void onUserPresetRead(int iSlot, bool bOk, QString strPresetText);
    void onUserPresetWritten(int iSlot, bool bOk, QString strName);
    void showMatchCount();

private:
    // What the panel waits for from the unit before it goes on.
    enum class Pending { None, StoreThenSwitch, PasteLoad, PasteStore };

    KVWidgetForAllPresets *viewOfType(int iType) const;
    KVWidgetForAllPresets *currentView() const;
    bool isLoaded(int iType, int iPresetIndex) const;
    /// Opens the cached preset without the unit; says why not when it cannot.
    void openCached(int iType, int iPresetIndex);
    /// Keeps the cache's copy of a user preset the unit loaded unchanged.
    void cacheLoadedPreset(KVDeviceDataPtr pData);
    void switchTo(int iPresetIndex, bool bIsUserPreset);
    void restoreSelection();
    void finishPending();
    void updateButtons();
    void showFailure(const QString &strText, const QString &strTitle = QStringLiteral("Store preset"));
    bool askStoreNew();
    /// The loaded preset differs from what its slot stores: the session's mark for a user
    /// preset, a comparison with the cached preset for a factory one (never marked).
    bool loadedPresetModified() const;
    /// A preset of the cache as an object (factory rows carry theirs), or null.
    static Json::Value cachedPreset(int iType, int iPresetIndex);

    KVCommunicationManager *m_pSession;
    KVSqlTableModel *m_pUserModel;
    KVSqlTableModel *m_pFactoryModel;
    QTabWidget *m_pTabs;
    KVWidgetForAllPresets *m_pUserView;
    KVWidgetForAllPresets *m_pFactoryView;
    QMessageBox *m_pPrompt = nullptr;
    QLineEdit *m_pSearchField;
    QLabel *m_pSearchCount;
    QLabel *m_pCachedNote;
    std::function<bool()> m_fnMayLeaveOffline;

    bool m_bConnected = false;
    bool m_bChangingTab = false; ///< inside the emit of tabSelectionChanged
    int m_iLoadedType = 0;   ///< kind of the preset the unit last reported loaded; 0 none
    int m_iLoadedIndex = -1;
    Json::Value m_copiedPreset; ///< null while nothing is copied
    int m_iCopyIndex = -1;      ///< user slot being read for Copy, or -1
    QHash<int, QString> m_pendingRenames; ///< user slots being read for a rename, to their new names
    bool m_bRenamedUnstored = false;      ///< the loaded preset's row shows a name the slot does not hold yet

    Pending m_ePending = Pending::None;
    int m_iPendingIndex = -1;
    bool m_bPendingUser = false;
};

#endif // KVMYTONESWIDGET_H
