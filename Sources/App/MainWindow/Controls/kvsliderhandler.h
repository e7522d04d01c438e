#ifndef KVSLIDERHANDLER_H
#define KVSLIDERHANDLER_H

#include <QPoint>

// The interaction maths of the knobs and sliders, apart from any painting, so that each
// formula has one home and a test without a screen. A handler keeps the state of one
// press-and-drag and of a wheel that turns in fractions of a notch.
class KVSliderHandler
{
public:
    static constexpr int kPixelsPerRange = 200; ///< a knob's whole range per 200 px of vertical drag

    /// Film-strip frame of a value: trunc((frames - 1) * (value - min) / (max - min)),
    /// value clamped to the range; 0 for an empty range.
    static int frameForValue(int iValue, int iMinimum, int iMaximum, int iFrames);

    /// Knob value after a vertical drag from iPressedY to iCurrentY (up raises): the
    /// fraction of the pressed value plus (pressed y - current y) / iPixelsPerRange,
    /// clamped to 0 ... 1, truncated to a whole step.
    static int valueForDrag(int iPressedValue, int iMinimum, int iMaximum, int iPressedY, int iCurrentY,
                            int iPixelsPerRange = kPixelsPerRange);

    /// Slider value under the pointer: iPosition along a track of iLength pixels starting
    /// at iStart, rounded to the nearest step; bInverted for a vertical track whose top is
    /// the maximum.
    static int valueAtPosition(int iPosition, int iStart, int iLength, int iMinimum, int iMaximum, bool bInverted);

    /// iValue moved by iSteps steps of 1, no wrap.
    static int stepped(int iValue, int iSteps, int iMinimum, int iMaximum);

    // Drag state of one knob.
    void press(const QPoint &position, int iValue);
    bool isPressed() const { return m_bPressed; }
    int dragTo(const QPoint &position, int iMinimum, int iMaximum) const;
    void release() { m_bPressed = false; }

    /// Whole notches in a wheel event's angle delta (120 per notch); fractions of
    /// high-resolution wheels add up across events.
    int wheelSteps(int iAngleDelta);

private:
    bool m_bPressed = false;
    QPoint m_pressedPosition;
    int m_iPressedValue = 0;
    int m_iWheelRemainder = 0;
};

#endif // KVSLIDERHANDLER_H
