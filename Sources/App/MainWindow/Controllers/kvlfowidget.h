/*
 * Declares the LFO page, a KVControllerLinkWidget that adds a speed knob and a waveform knob, each
 * with a value label, to the base class's link and range. refresh fills the page from a device
 * snapshot. The onUpdate and on…ChangedOnDevice slots take values pushed from the device.
 * onSpeedValueChanged and onWaveformValueChanged take the user's knob turns. The page overrides
 * writeLink, writeMin and writeMax, so those writes go through this class.
 */
#ifndef KVLFOWIDGET_H
#define KVLFOWIDGET_H

#include "kvcontrollerlinkwidget.h"

// The "LFO Link" page: the LFO ("lfo1"), its range, speed and waveform.
class KVLFOWidget : public KVControllerLinkWidget
{
    Q_OBJECT
public:
    explicit KVLFOWidget(QWidget *parent = nullptr);

    QAbstractSlider *speedKnob() const { return m_pSpeedKnob; }
    QAbstractSlider *waveformKnob() const { return m_pWaveformKnob; }
    QLabel *speedLabel() const { return m_pSpeedLabel; }
    QLabel *waveformLabel() const { return m_pWaveformLabel; }

    void refresh(const KVDeviceData &data);

    /// The rate shown for a raw speed: 0 is "0.05 Hz", 95 is "1.00 Hz", 185 is "10.00 Hz".
    static QString speedText(int iRaw);

public slots:
    // Carries the link, range, speed and waveform in one call, unlike onUpdateLFOProperty, which
    // carries only the link and range.
    void onUpdateLFOInfo(QString strLink, int iMin, int iMax, int iSpeed, int iWaveform);
    void onUpdateLFOProperty(QString strLink, int iMin, int iMax);
    void onLFOLinkChangedOnDevice(QString strLink, int iEffectType);
    void onLFOMinChangedOnDevice(QString strLink, int iValue);
    void onLFOMaxChangedOnDevice(QString strLink, int iValue);
    void onLFOSpeedChangedOnDevice(QString strLink, int iValue);
    void onLFOWaveformChangedOnDevice(QString strLink, int iValue);
    void onSpeedValueChanged(int iValue);
    void onWaveformValueChanged(int iValue);

protected:
    void writeLink(const QString &strLink) override;
    void writeMin(int iValue) override;
    void writeMax(int iValue) override;

private:
    void showSpeed(int iValue);
    void showWaveform(int iValue);

    QAbstractSlider *m_pSpeedKnob = nullptr;
    QAbstractSlider *m_pWaveformKnob = nullptr;
    QLabel *m_pSpeedLabel = nullptr;
    QLabel *m_pWaveformLabel = nullptr;
};

#endif // KVLFOWIDGET_H
