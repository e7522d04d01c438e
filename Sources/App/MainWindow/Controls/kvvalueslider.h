#ifndef KVVALUESLIDER_H
#define KVVALUESLIDER_H

#include "kvfocusframe.h"
#include "kvsliderhandler.h"

#include <QAbstractSlider>

#include <functional>

class KVValueLabel;

// Common ground of the knob and the two sliders: a parameter path, steps of 1 without
// wrap (arrow keys, Page Up/Down, one wheel notch = one step), a value label, the
// keyboard focus mark (KVFocusFrame), and the one way of showing a value from the unit
// without sending it back. Tab reaches every one of them.
//
// Signals: valueChanged(int) (QAbstractSlider) and the parameter signal of the subclass
// (sliderValueChanged or volumeSliderValueChanged) follow user input only, never
// setValueFromDevice(). Accessible name: setAccessibleName(parameter label); the
// accessible value is the slider value (QAbstractSlider reports every change).
class KVValueSlider : public QAbstractSlider
{
    Q_OBJECT
public:
    using TextFunction = std::function<QString(int)>;

    explicit KVValueSlider(QWidget *parent = nullptr);

    /// The parameter's property path, sent with every change.
    void setPath(const QString &strPath) { m_strPath = strPath; }
    QString path() const { return m_strPath; }

    /// Shows pLabel with strText(value) beside this control on every value change, from
    /// the user or the unit. Attach after the first value is set, so building a pedal
    /// shows nothing.
    void setValueLabel(KVValueLabel *pLabel, TextFunction text);
    KVValueLabel *valueLabel() const { return m_pValueLabel; }

    /// A value from the unit: shown (and the value label with it), nothing emitted.
    void setValueFromDevice(int iValue);

signals:
    void sliderValueChanged(int iValue, QString strPath);

protected:
    /// Emits this control's parameter signal; the volume slider emits its own.
    virtual void emitParameterChange(int iValue);
    /// The value for the pointer at position during a press: the knob's vertical drag
    /// from the pressed point by default; the sliders put the handle under the pointer.
    virtual int pointerValue(const QPoint &position) const;

    /// The keyboard focus mark; each subclass draws it last in its paintEvent (a knob
    /// with a radius of half its size: a ring).
    void paintFocusMark(QPainter &painter, int iRadius = 4) const;

    void sliderChange(SliderChange change) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    KVSliderHandler m_handler;
    KVFocusFrame m_focusFrame;

private:
    QString m_strPath;
    KVValueLabel *m_pValueLabel = nullptr;
    TextFunction m_text;
};

#endif // KVVALUESLIDER_H
