#ifndef KVSETTINGSDIALOG_H
#define KVSETTINGSDIALOG_H

#include <QDateTime>
#include <QDialog>

class KVButton;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

// The preferences: language and the update schedules (stored on OK), the unit's USB
// record level and playback mix (written to the unit at once), Check Now for firmware
// and application, Reset to Defaults, and a firmware update from a chosen file behind
// a Control-click on the firmware Check Now.
class KVSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRecordMax = 36;
    static constexpr int kMixMax = 100;

    /// "-12" for position 0, "24" for 36.
    static QString recordLabel(int iPosition);
    /// The USB and unit shares of a mix position, each 0 to 100.
    static void mixShares(int iPosition, int &iUsbShare, int &iUnitShare);
    static QString mixToolTip(int iPosition);
    static QString modifiedText() { return QStringLiteral("Preferences were modified?"); }
    static QString modifiedInformativeText()
    {
        return QStringLiteral("Changes were made to the Preferences. Do you wish to keep these changes?");
    }

    explicit KVSettingsDialog(QWidget *parent = nullptr);

    bool isModified() const { return m_bModified; }
    QSlider *recordSlider() const { return m_pRecordSlider; }
    QSlider *mixSlider() const { return m_pMixSlider; }
    QString recordText() const;
    QString mixUsbText() const;
    QString mixUnitText() const;

public slots:
    void updateDialog();
    void checkForFirmwareUpdate();
    void checkForApplicationUpdate();
    void changeLanguage(int index);
    void setManualUpdate();
    void setStartupUpdate();
    void setMonthlyUpdate();
    void setAppManualUpdate();
    void setAppStartupUpdate();
    void setAppMonthlyUpdate();
    void resetToDefaults();
    void onReject();
    void onAccept();
    void onUSBRecordValueChanged(int iPosition);
    void onUSBMixValueChanged(int iPosition);
    void onCurrentFirmwareVersion(QString strVersion);
    void onUpdateUsbInfo(int usbMix, int usbRecord);
    void onUpdateUsbRecord(int iValue);
    void onUpdateUsbPlayBack(int iValue);
    void onFirmwareUpdateFromFile();

protected:
    void reject() override;

private:
    void loadWorkingCopy();
    void refreshLabels();
    void requestStateIfFirmwareMissing();
    void runCheck(bool bFirmware);
    /// Asks for a ".VtxBin" file and flashes it, with progress (the erase was confirmed).
    void flashFromFile();

    // Working copy of the preferences.
    int m_iLanguage = 0;
    bool m_bManual = false;
    bool m_bMonthly = false;
    bool m_bAppManual = false;
    bool m_bAppMonthly = false;
    QDateTime m_lastChecked;
    QDateTime m_appLastChecked;
    int m_iUsbRecord = 12;
    int m_iUsbMix = 50;
    int m_iUsbRecordAtOpen = 12;
    int m_iUsbMixAtOpen = 50;
    /// The unit has reported the level: Cancel may put it back. Until then the dialog
    /// shows the last known value and Cancel sends nothing.
    bool m_bUnitRecordKnown = false;
    bool m_bUnitMixKnown = false;
    bool m_bRecordMoved = false; ///< the user moved the slider since the dialog opened
    bool m_bMixMoved = false;
    QString m_strFirmwareVersion;
    bool m_bModified = false;

    QComboBox *m_pLanguage;
    QRadioButton *m_pNever;
    QRadioButton *m_pOnStartup;
    QRadioButton *m_pMonthly;
    KVButton *m_pCheckFirmware;
    QRadioButton *m_pAppNever;
    QRadioButton *m_pAppOnStartup;
    QRadioButton *m_pAppMonthly;
    QPushButton *m_pCheckApplication;
    QSlider *m_pRecordSlider;
    QLabel *m_pRecordLabel;
    QSlider *m_pMixSlider;
    QLabel *m_pMixUsbLabel;
    QLabel *m_pMixUnitLabel;
    QPushButton *m_pReset;
};

#endif // KVSETTINGSDIALOG_H
