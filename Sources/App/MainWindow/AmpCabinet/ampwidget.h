#ifndef AMPWIDGET_H
#define AMPWIDGET_H

#include "stampedaldata.h"

#include <QFrame>
#include <QMap>
#include <QPoint>

class KVValueLabel;
class QAbstractSlider;
class QLabel;
class QPixmap;

// The amplifier of the loaded preset: its face (572 x 194) with one knob per parameter
// at the parameter's place. A click opens the amplifier picker; dragging it hands the
// amplifier to a foot switch ("AMPPEDAL").
class ampWidget : public QFrame
{
    Q_OBJECT
public:
    explicit ampWidget(QWidget *parent = nullptr);

    /// Shows the amplifier with its values; nothing is sent.
    void setAmp(const stAmpPedalData &amp);
    /// Back to "Add new amplifier".
    void clearAmp();
    bool hasAmp() const { return m_bHasAmp; }
    const stAmpPedalData &amp() const { return m_amp; }
    /// One parameter as the unit reports it: the knob moves, nothing is sent.
    void setParameterValue(const QString &strParameter, int iValue);
    /// Keeps the record in step with a value the editor itself changed.
    void storeParameterValue(const QString &strParameter, int iValue);
    QAbstractSlider *knob(const QString &strParameter) const { return m_knobs.value(strParameter); }
    /// The POWER lamp printed on the face: lit while the amplifier is on, dark in bypass.
    void setPowerLamp(bool bOn);
    bool isPowerLampOn() const { return m_bPowerOn; }
    QLabel *powerLamp() const { return m_pPowerLamp; }

    static const char *const kMimeFormat; ///< "AMPPEDAL"

signals:
    void clicked();
    /// A knob turned by the user: raw value and the parameter's path (its sliderValueChanged).
    void knobValueChanged(int iValue, QString strPath);

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void mouseMoveEvent(QMouseEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;

private:
    void removeKnobs();
    void startDrag();

    stAmpPedalData m_amp;
    bool m_bHasAmp = false;
    void placePowerLamp();
    QString valueText(const QString &strParameter, int iValue) const;
    void showPlainCaption(const QString &strParameter, int iValue);
    static QPixmap plainFace(const QString &strDeviceName);

    QLabel *m_pFace = nullptr;
    QLabel *m_pPowerLamp = nullptr; ///< covers the printed lamp while bypassed
    bool m_bPowerOn = true;
    KVValueLabel *m_pValueLabel = nullptr; ///< raised beside the knob that changes
    QMap<QString, QAbstractSlider *> m_knobs; ///< by parameter address
    QMap<QString, QLabel *> m_captions;       ///< an unknown model's names and raw values, by address
    QPoint m_pressPos;
    bool m_bPressed = false;
};

#endif // AMPWIDGET_H
