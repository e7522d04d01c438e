#include "kvfocusframe.h"

#include <QPainter>
#include <QWidget>

void KVFocusFrame::paint(QPainter &painter, const QRect &rect, int iRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A soft halo under a sharp line, so the mark reads on light and dark faces alike.
    painter.setPen(QPen(QColor(0xf0, 0xa8, 0x30, 90), 4));
    painter.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), iRadius, iRadius);
    painter.setPen(QPen(QColor(0xf0, 0xa8, 0x30), 1.6));
    painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), iRadius, iRadius);
    painter.restore();
}

bool KVFocusFrame::isShown(const QWidget *pWidget) const
{
    return m_bFromKeyboard && pWidget->hasFocus();
}
