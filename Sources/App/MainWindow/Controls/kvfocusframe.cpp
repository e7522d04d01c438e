#include "kvfocusframe.h"

#include <QPainter>
#include <QWidget>

void KVFocusFrame::paint(QPainter &painter, const QRect &rect, int iRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Amber on a dark rim: the line reads on the yellow and orange faces as on the dark.
    const QRectF frame = QRectF(rect).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor(0x1b, 0x1c, 0x1f, 220), 4));
    painter.drawRoundedRect(frame, iRadius, iRadius);
    painter.setPen(QPen(QColor(0xf0, 0xa8, 0x30), 2));
    painter.drawRoundedRect(frame, iRadius, iRadius);
    painter.restore();
}

bool KVFocusFrame::isShown(const QWidget *pWidget) const
{
    return m_bFromKeyboard && pWidget->hasFocus();
}
