#ifndef KVSPECIALSLIDER_H
#define KVSPECIALSLIDER_H

#include "kvvalueslider.h"

// The vertical volume slider of the volume pedal (and the wah views): a level bar that
// fills from the bottom up to the handle, over a track; top = maximum. Pressing or
// dragging puts the handle under the pointer; wheel and keys step by 1. Emits
// volumeSliderValueChanged instead of sliderValueChanged.
class KVSpecialSlider : public KVValueSlider
{
    Q_OBJECT
public:
    KVSpecialSlider(const QString &strHandlePath, const QString &strTrackPath, const QString &strLevelPath,
                    QWidget *parent = nullptr);

    QRect handleRect() const;

signals:
    void volumeSliderValueChanged(int iValue, QString strPath);

protected:
    void emitParameterChange(int iValue) override;
    int pointerValue(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    int handleHeight() const;

    QString m_strHandlePath;
    QString m_strTrackPath;
    QString m_strLevelPath;
};

#endif // KVSPECIALSLIDER_H
