#ifndef KVUPDATEOFFER_H
#define KVUPDATEOFFER_H

#include <QString>

class QWidget;

// The question boxes around an update: the offer of a newer firmware or application,
// the warning that flashing erases the unit's presets, and the installer ready to run.
// Each box is closed (as declined) when the unit goes while it is open.
class KVUpdateOffer
{
public:
    enum EraseChoice { EraseUpdate, EraseBackup, EraseCancel };

    static QString firmwareOfferText(const QString &strCurrent, const QString &strNew);
    static QString applicationOfferText(const QString &strCurrent, const QString &strNew);
    static QString eraseWarningText()
    {
        return QStringLiteral("Updating your device will erase all user presets and settings.  We recommend backing "
                              "up your device before updating.");
    }
    static QString snapshotKeptText(const QString &strPath)
    {
        return QStringLiteral("A safety snapshot of the user presets was kept in:\n%1\n\nRestore it after the update "
                              "to get them back.")
            .arg(strPath);
    }
    /// The end of a firmware update: the version the unit runs now (if it told it) and,
    /// when one was kept, where the safety snapshot of the user presets is.
    static QString updateDoneText(const QString &strVersion, const QString &strSnapshotPath);
    static QString installText()
    {
        return QStringLiteral("Do you want to close the application and install the new version?");
    }

    /// "Update" (true) or "Cancel" (false).
    static bool askOffer(QWidget *pParent, const QString &strTitle, const QString &strText);
    /// With pKeepSnapshot, a check box (ticked) offers the safety snapshot; its state
    /// is returned there.
    static EraseChoice askEraseWarning(QWidget *pParent, bool *pKeepSnapshot = nullptr);
    /// Yes (true) or No.
    static bool askInstall(QWidget *pParent);
    /// Opens the update's end (window-modal, deleted on close) and returns at once.
    static void showUpdateDone(QWidget *pParent, const QString &strVersion, const QString &strSnapshotPath);
};

#endif // KVUPDATEOFFER_H
