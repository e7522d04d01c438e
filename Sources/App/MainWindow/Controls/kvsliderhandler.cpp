/*
 * Pure integer mappings between values, film-strip frames and pointer positions, plus the state of
 * one drag and a wheel remainder. press() records the start point and the value that dragTo()
 * measures from, so press() must come before dragTo() for each drag. The remainder lives as long
 * as the handler, so wheel fractions carry over from one event to the next.
 */
#include "kvsliderhandler.h"

#include <QtGlobal>

#include <cmath>

namespace {

// Truncating a fraction times the range must not lose a step to rounding: 50/99*99 is
// 49.999... in binary floating point, and a press without movement would move the knob.
constexpr double kTruncSlack = 1e-9;

} // namespace

int KVSliderHandler::frameForValue(int iValue, int iMinimum, int iMaximum, int iFrames)
{
    // An empty or inverted range, or a strip of one frame, shows frame 0; this also keeps the
    // division below off a zero divisor.
    if (iMaximum <= iMinimum || iFrames <= 1)
        return 0;
    const int iClamped = qBound(iMinimum, iValue, iMaximum);
    // Example: range 0...99, 100 frames, value 50 gives 99 * 50 / 99, which may come out just
    // under 50; the slack lifts it to frame 50.
    return int(double(iFrames - 1) * double(iClamped - iMinimum) / double(iMaximum - iMinimum) + kTruncSlack);
}

int KVSliderHandler::valueForDrag(int iPressedValue, int iMinimum, int iMaximum, int iPressedY, int iCurrentY,
                                  int iPixelsPerRange)
{
    if (iMaximum <= iMinimum || iPixelsPerRange <= 0)
        return iMinimum;
    const double dRange = iMaximum - iMinimum;
    // Example: pressed value 50 in 0...100, a drag 40 px up at 200 px per range gives 0.5 + 0.2 =
    // 0.7, so 70. Dragging far below the start clamps the fraction to 0, the minimum.
    const double dFraction = qBound(0.0,
                                    (qBound(iMinimum, iPressedValue, iMaximum) - iMinimum) / dRange +
                                        double(iPressedY - iCurrentY) / iPixelsPerRange,
                                    1.0);
    return iMinimum + int(std::floor(dFraction * dRange + kTruncSlack));
}

int KVSliderHandler::valueAtPosition(int iPosition, int iStart, int iLength, int iMinimum, int iMaximum, bool bInverted)
{
    if (iMaximum <= iMinimum || iLength <= 0)
        return iMinimum;
    double dFraction = qBound(0.0, double(iPosition - iStart) / iLength, 1.0);
    if (bInverted)
        dFraction = 1.0 - dFraction;
    // lround rounds halves away from zero: three quarters of a 0...10 range gives 7.5, so 8;
    // inverted it gives 0.25, 2.5, so 3.
    return iMinimum + int(std::lround(dFraction * (iMaximum - iMinimum)));
}

int KVSliderHandler::stepped(int iValue, int iSteps, int iMinimum, int iMaximum)
{
    // The sum is taken in 64 bits so that a value near INT_MAX plus a step cannot overflow before
    // the clamp.
    const qint64 iNew = qint64(iValue) + iSteps;
    return int(qBound<qint64>(iMinimum, iNew, iMaximum));
}

void KVSliderHandler::press(const QPoint &position, int iValue)
{
    m_bPressed = true;
    m_pressedPosition = position;
    m_iPressedValue = iValue;
}

int KVSliderHandler::dragTo(const QPoint &position, int iMinimum, int iMaximum) const
{
    return valueForDrag(m_iPressedValue, iMinimum, iMaximum, m_pressedPosition.y(), position.y());
}

int KVSliderHandler::wheelSteps(int iAngleDelta)
{
    m_iWheelRemainder += iAngleDelta;
    // Integer division truncates toward zero and the remainder keeps its sign: two deltas of 60
    // give 0 and then 1 step, while -180 gives -1 step and leaves -60.
    const int iSteps = m_iWheelRemainder / 120;
    m_iWheelRemainder -= iSteps * 120;
    return iSteps;
}
