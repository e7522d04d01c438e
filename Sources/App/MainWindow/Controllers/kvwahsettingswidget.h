/*
 * Declares the Wah Settings page. The knob and label accessors expose the child controls the
 * widget creates. hasWah reflects the presence last set by refresh, clearUI or the wah added and
 * deleted signals. The public slots fall into two groups: those fed with device values, which only
 * update the display, and the valueChanged handlers, which also send the value to the device.
 * setWahPresent, showKnob and valueText are the private helpers behind both groups.
 */
#ifndef KVWAHSETTINGSWIDGET_H
#define KVWAHSETTINGSWIDGET_H

#include "kvdevicedata.h"

#include <QWidget>

// Forward declarations suffice because the class stores only pointers to these types.
class QAbstractSlider;
class QLabel;

// The "Wah Settings" page: the pedal's alternative range ("altTreadle" minimum and
// maximum), the wah's level and its pedal position. Disabled while the chain has no wah.
class KVWahSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KVWahSettingsWidget(QWidget *parent = nullptr);

    QAbstractSlider *minKnob() const { return m_pMinKnob; }
    QAbstractSlider *maxKnob() const { return m_pMaxKnob; }
    QAbstractSlider *levelKnob() const { return m_pLevelKnob; }
    QAbstractSlider *pedalKnob() const { return m_pPedalKnob; }
    QLabel *levelLabel() const { return m_pLevelLabel; }
    // While this is false, the knobs are disabled and their labels carry no value text.
    bool hasWah() const { return m_bHasWah; }

    void refresh(const KVDeviceData &data);

public slots:
    void onUpdateWahInfo(int iPedal, int iLevel);
    void onUpdateMinMax(QString strLink, int iMin, int iMax);
    void onLinkChangedOnDevice(QString strLink);
    void onMinChangedOnDevice(QString strLink, int iValue);
    void onMaxChangedOnDevice(QString strLink, int iValue);
    void onMinValueChanged(int iValue);
    void onMaxValueChanged(int iValue);
    void onPedalValueChanged(int iValue);
    void onWahPedalValueChangedFromDevice(int iValue);
    void onLevelChanged(int iValue);
    void onWahLevelValueChanged(int iValue);
    void onWahPedalDeleted();
    void onWahPedalAdded();
    void onUpdateAltTreadleProperies(QString strLink, int iMin, int iMax);
    void clearUI();

private:
    void setWahPresent(bool bPresent);
    void showKnob(QAbstractSlider *pKnob, QLabel *pLabel, int iValue);
    QString valueText(QAbstractSlider *pKnob, int iValue) const;

    // Written only by setWahPresent; showKnob reads it to decide whether a label gets text.
    bool m_bHasWah = false;
    QAbstractSlider *m_pMinKnob = nullptr;
    QAbstractSlider *m_pMaxKnob = nullptr;
    QAbstractSlider *m_pLevelKnob = nullptr;
    QAbstractSlider *m_pPedalKnob = nullptr;
    QLabel *m_pMinLabel = nullptr;
    QLabel *m_pMaxLabel = nullptr;
    QLabel *m_pLevelLabel = nullptr;
    QLabel *m_pPedalLabel = nullptr;
};

#endif // KVWAHSETTINGSWIDGET_H
