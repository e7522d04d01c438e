#ifndef KVEQSLIDER_H
#define KVEQSLIDER_H

#include "kvvalueslider.h"

// The equaliser's horizontal level slider: a handle image over a track image, both
// stretched to the control's height. Pressing or dragging puts the handle under the
// pointer (left = minimum); wheel and keys step by 1.
class KVEQSlider : public KVValueSlider
{
    Q_OBJECT
public:
    KVEQSlider(const QString &strHandlePath, const QString &strTrackPath, QWidget *parent = nullptr);

    /// The handle's rectangle for the current value, in the control's coordinates.
    QRect handleRect() const;

protected:
    int pointerValue(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    int handleWidth() const;

    QString m_strHandlePath;
    QString m_strTrackPath;
};

#endif // KVEQSLIDER_H
