#ifndef AMPCABINETLAYOUT_H
#define AMPCABINETLAYOUT_H

#include "kvdevicedata.h"
#include "stcabinetinfo.h"

#include <QWidget>

class ampWidget;
class cabinetWidget;
class KVAmplifiersWidget;
class KVCabinetsWidget;
class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;
class QSlider;

// The amplifier and cabinet editor: the amplifier with its knobs, its on/bypass button
// and LED, the cabinet, and the preset level. It mirrors the session's model; every
// change the user makes goes to KVCommunicationManager, every change from the unit is
// shown with the controls' signals blocked. One per process.
class AmpCabinetLayout : public QWidget
{
    Q_OBJECT
public:
    static AmpCabinetLayout *instance();

    ampWidget *amplifierView() const { return m_pAmp; }
    cabinetWidget *cabinetView() const { return m_pCabinet; }
    QPushButton *onBypassButton() const { return m_pOnButton; }
    /// The On/Bypass lever between its captions; a click toggles like the button.
    QAbstractButton *onBypassLever() const;
    QSlider *presetLevelSlider() const { return m_pLevel; }
    KVAmplifiersWidget *amplifierPicker() const { return m_pAmpPicker; }
    KVCabinetsWidget *cabinetPicker() const { return m_pCabinetPicker; }
    /// The LED the on/bypass button carries as its icon.
    bool isLedOn() const { return m_bLedOn; }

    /// Amplifiers that take no cabinet.
    static bool isAcousticAmp(const QString &strAddress);

signals:
    void ampKnobValueChanged(int iValue, QString strPath);
    void ampOnBypassClicked(int iValue, QString strPath);
    void cabinetValueChanged(int iValue, QString strPath);

public slots:
    void onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel);
    void onAmpModelChanged(KVComponentPtr pAmp, bool bFromDevice);
    void updateCabinetFromPopUp(KVComponentPtr pCabinetData, bool bFromDevice);
    void onCabinetModelChanged(KVComponentPtr pCabinet);
    void showValue(int iValue);
    void onAmpOnButtonClicked(bool bOn);
    void onAmpOnButtonToggledFromDevice(bool bOn);
    void onAmpModelUpdatedOnDevice();
    void onAmpDeletedFromPopUp();
    void onFootSwitchClicked(int iType, int iValue);
    void onPresetLevelChangedFromDevice(int iLevel);
    /// One amplifier parameter changed on the unit ("ENABLE" moves the on/bypass button).
    void onAmpKnobValueChangedFromDevice(int iValue, QString strParameter);
    void onShowAmplifierPicker();
    void onShowCabinetPicker();
    void clearUI();

private:
    AmpCabinetLayout();
    void showAmp(const stAmpPedalData &amp);
    void showNoAmp();
    void setOnState(bool bOn, bool bEnabled);
    void setPresetLevelSilently(int iLevel);
    void showAcousticMessage();
    /// The cabinet whose catalogue id the amplifier's "CABINET" holds, applied as the unit's.
    void applyCabinetOfAmp(const stAmpPedalData &amp);
    QString enablePath() const;

    ampWidget *m_pAmp = nullptr;
    cabinetWidget *m_pCabinet = nullptr;
    QPushButton *m_pOnButton = nullptr;
    QToolButton *m_pToggle = nullptr;
    QSlider *m_pLevel = nullptr;
    KVAmplifiersWidget *m_pAmpPicker = nullptr;
    KVCabinetsWidget *m_pCabinetPicker = nullptr;
    bool m_bLedOn = false;
};

#endif // AMPCABINETLAYOUT_H
