/*
 * Implements the EQ slider's geometry. handleWidth scales the handle image to the control's
 * height. handleRect places the handle along the travel, which is the width minus the handle.
 * pointerValue maps a pointer x back over the same travel, offset by half a handle so the handle
 * centres under the pointer. paintEvent stretches the track over the control and draws the handle
 * scaled into handleRect.
 */
#include "kveqslider.h"

#include "kvpixmapstore.h"

#include <QPainter>

KVEQSlider::KVEQSlider(const QString &strHandlePath, const QString &strTrackPath, QWidget *parent)
    : KVValueSlider(parent)
    , m_strHandlePath(strHandlePath)
    , m_strTrackPath(strTrackPath)
{
    setObjectName(QStringLiteral("KVEQSlider"));
    setOrientation(Qt::Horizontal);
    setCursor(Qt::SizeHorCursor);
}

int KVEQSlider::handleWidth() const
{
    const QPixmap handle = KVPixmapStore::pixmap(m_strHandlePath);
    if (handle.isNull() || handle.height() == 0)
        return qMax(4, height() * 2 / 3);
    // Keeps the image's aspect: a 20×40 handle in a 30 px tall control is 15 px wide, and never
    // narrower than 4 px.
    return qMax(4, handle.width() * height() / handle.height());
}

QRect KVEQSlider::handleRect() const
{
    const int iHandle = handleWidth();
    const int iTravel = qMax(0, width() - iHandle);
    const int iSpan = maximum() - minimum();
    // Example: range 0–100, width 215, handle 15 gives a travel of 200, so value 25 puts the left
    // edge at 50; an empty range pins the handle at 0.
    const int iLeft = iSpan > 0 ? (value() - minimum()) * iTravel / iSpan : 0;
    return QRect(iLeft, 0, iHandle, height());
}

int KVEQSlider::pointerValue(const QPoint &position) const
{
    const int iHandle = handleWidth();
    return KVSliderHandler::valueAtPosition(position.x(), iHandle / 2, qMax(1, width() - iHandle), minimum(), maximum(), false);
}

void KVEQSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), KVPixmapStore::pixmap(m_strTrackPath));
    const QRect handle = handleRect();
    painter.drawPixmap(handle, KVPixmapStore::pixmap(m_strHandlePath, handle.size()));
    paintFocusMark(painter);
}
