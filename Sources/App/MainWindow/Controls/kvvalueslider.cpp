/*
 * Shared behaviour of the knob and the sliders on top of QAbstractSlider. A user change reaches
 * setValue(), then QAbstractSlider emits valueChanged, which goes to emitParameterChange();
 * subclasses choose the signal there. sliderChange() shows the value label on every change.
 * setValueFromDevice() blocks signals, so only the label and the repaint follow. Mouse input
 * records the press in m_handler, and pointerValue() turns each position into a value.
 */
#include "kvvalueslider.h"

#include "kvvaluelabel.h"

#include <QKeyEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QWheelEvent>

KVValueSlider::KVValueSlider(QWidget *parent)
    : QAbstractSlider(parent)
{
    // Step and page step are both 1, so every key, wheel and base-class step moves by one.
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    // Routed through a virtual so the volume slider can emit its own signal; blocked signals skip
    // it.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int iValue) { emitParameterChange(iValue); });
}

void KVValueSlider::setValueLabel(KVValueLabel *pLabel, TextFunction text)
{
    m_pValueLabel = pLabel;
    m_text = std::move(text);
}

void KVValueSlider::setValueFromDevice(int iValue)
{
    // Blocks valueChanged, so no parameter signal goes out, but sliderChange() is still called and
    // still shows the label.
    const QSignalBlocker blocker(this);
    setValue(iValue);
}

void KVValueSlider::emitParameterChange(int iValue)
{
    emit sliderValueChanged(iValue, m_strPath);
}

void KVValueSlider::sliderChange(SliderChange change)
{
    QAbstractSlider::sliderChange(change);
    // Shown for every value change, from the user or from the unit, once a label and a text
    // function are attached.
    if (change == SliderValueChange && m_pValueLabel && m_text)
        m_pValueLabel->showText(m_text(value()), geometry());
    update();
}

void KVValueSlider::wheelEvent(QWheelEvent *event)
{
    // QAbstractSlider would move several steps per notch (the desktop's scroll lines).
    int iDelta = event->angleDelta().y();
    // A purely horizontal wheel or trackpad gesture counts as well; inverted deltas, such as
    // natural scrolling, are flipped back.
    if (iDelta == 0)
        iDelta = event->angleDelta().x();
    if (event->inverted())
        iDelta = -iDelta;
    // 120 units make a step, and smaller deltas accumulate in the handler until they add up to
    // one.
    const int iSteps = m_handler.wheelSteps(iDelta);
    if (iSteps != 0)
        setValue(KVSliderHandler::stepped(value(), iSteps, minimum(), maximum()));
    event->accept();
}

void KVValueSlider::paintFocusMark(QPainter &painter, int iRadius) const
{
    if (m_focusFrame.isShown(this))
        KVFocusFrame::paint(painter, rect(), iRadius);
}

void KVValueSlider::focusInEvent(QFocusEvent *event)
{
    m_focusFrame.focusIn(event->reason());
    QAbstractSlider::focusInEvent(event);
    update();
}

void KVValueSlider::focusOutEvent(QFocusEvent *event)
{
    QAbstractSlider::focusOutEvent(event);
    update();
}

void KVValueSlider::keyPressEvent(QKeyEvent *event)
{
    // On the first key press the focus frame is told, and the widget repaints to show the mark.
    if (!m_focusFrame.isShown(this)) {
        m_focusFrame.keyPressed();
        update();
    }
    int iSteps = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_PageUp: iSteps = 1; break;
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_PageDown: iSteps = -1; break;
    // Home and End jump to the ends and skip the stepping below.
    case Qt::Key_Home: setValue(minimum()); return;
    case Qt::Key_End: setValue(maximum()); return;
    // Other keys go to QAbstractSlider, which may ignore them for the parent.
    default: QAbstractSlider::keyPressEvent(event); return;
    }
    setValue(KVSliderHandler::stepped(value(), iSteps, minimum(), maximum()));
    event->accept();
}

int KVValueSlider::pointerValue(const QPoint &position) const
{
    return m_handler.dragTo(position, minimum(), maximum());
}

void KVValueSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Recorded before setValue(): for the knob, pointerValue() at the pressed point returns the
    // pressed value, so a press without movement leaves the knob still, while the sliders jump to
    // the pointer.
    m_handler.press(event->pos(), value());
    setSliderDown(true);
    setValue(pointerValue(event->pos()));
    event->accept();
}

void KVValueSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a recorded left press, such as hovering, pass on to the parent.
    if (!m_handler.isPressed()) {
        event->ignore();
        return;
    }
    setValue(pointerValue(event->pos()));
    event->accept();
}

void KVValueSlider::mouseReleaseEvent(QMouseEvent *event)
{
    // The handler is reset only when it was pressed, so a stray release leaves the slider-down
    // state alone.
    if (m_handler.isPressed()) {
        m_handler.release();
        setSliderDown(false);
    }
    event->accept();
}
