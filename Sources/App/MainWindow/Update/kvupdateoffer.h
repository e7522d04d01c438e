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
    static QString installText()
    {
        return QStringLiteral("Do you want to close the application and install the new version?");
    }

    /// "Update" (true) or "Cancel" (false).
    static bool askOffer(QWidget *pParent, const QString &strTitle, const QString &strText);
    static EraseChoice askEraseWarning(QWidget *pParent);
    /// Yes (true) or No.
    static bool askInstall(QWidget *pParent);
};

#endif // KVUPDATEOFFER_H
