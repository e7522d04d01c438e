// The board's marks and placeholders: empty slots, the amplifier marker, the drop indicator.

#include "kvartworkpainter.h"

#include "kvartworkprimitives.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"

#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

using namespace KVArtworkPrimitives;

// Paints a dashed slot with a plus sign and a caption below it. The plus is 0.28 of the shorter
// side and is raised by 0.3 of its own size. For 110 x 182: dSize = 30.8, centre (55, 81.76), and
// the caption box starts at 81.76 + 15.4 + 6 = 103.16.
QImage KVArtworkPainter::addNew(int iWidth, int iHeight, const QString &strCaption)
{
    QImage image = blank(iWidth, iHeight);
    QPainter p(&image);
    beginPainter(p);
    const QRectF frame(2, 2, iWidth - 4, iHeight - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    // The faint fill and the dashed outline share one rounded frame inset by 2 px.
    p.drawRoundedRect(frame, 8, 8);
    p.setPen(QPen(QColor(170, 170, 176), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 8, 8);
    const qreal dSize = qMin(iWidth, iHeight) * 0.28;
    const QPointF c(iWidth / 2.0, iHeight / 2.0 - dSize * 0.3);
    // The stroke is an eighth of the plus size but never below 3: 30.8 / 8 = 3.85.
    p.setPen(QPen(kAccent, qMax(3.0, dSize / 8), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c - QPointF(dSize / 2, 0), c + QPointF(dSize / 2, 0));
    p.drawLine(c - QPointF(0, dSize / 2), c + QPointF(0, dSize / 2));
    p.setPen(QColor(200, 200, 205));
    fittedText(p, QRectF(6, c.y() + dSize / 2 + 6, iWidth - 12, 18), strCaption, 13, 7);
    return image;
}

QImage KVArtworkPainter::emptyPedal()
{
    QImage image = blank(110, 182);
    QPainter p(&image);
    beginPainter(p);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1.5, Qt::DashLine));
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(2, 2, 106, 178), 8, 8);
    return image;
}

QImage KVArtworkPainter::placeholderCabinet()
{
    // A made-up record whose 2x12 type makes cabinet() draw two full-size speakers with the
    // variant 1 cloth. A translucent fill then dims the result.
    stAmpPedalData model;
    model.displayName = QStringLiteral("Cabinet");
    model.knobType = QStringLiteral("2x12");
    QImage image = cabinet(model, 1);
    QPainter p(&image);
    // This painter does not call beginPainter(); it only lays a translucent dark layer over the
    // finished cabinet.
    p.fillRect(image.rect(), QColor(30, 30, 34, 120));
    return image;
}

QImage KVArtworkPainter::ampIcon(int iWidth, int iHeight)
{
    QImage image = blank(iWidth, iHeight);
    QPainter p(&image);
    beginPainter(p);
    // One pixel of margin on each side. Below, the head takes the top 36 percent and the cabinet
    // starts at 40 percent, leaving a small gap.
    const qreal w = iWidth - 2, h = iHeight - 2;
    // Head on top of a cabinet.
    const QRectF head(1, 1, w, h * 0.36);
    const QRectF cab(1 + w * 0.04, 1 + h * 0.40, w * 0.92, h * 0.58);
    covering(p, head, 3, QColor(0x22, 0x22, 0x24));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xa8, 0x60));
    p.drawRect(QRectF(head.left() + 3, head.center().y(), head.width() - 6, head.height() * 0.35));
    p.setBrush(QColor(30, 30, 30));
    // Four dots on the head's strip, spaced a fifth of the width apart from 0.2 to 0.8.
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(head.left() + w * (0.2 + i * 0.2), head.center().y() + head.height() * 0.17), 1.3, 1.3);
    covering(p, cab, 3, QColor(0x22, 0x22, 0x24));
    weave(p, cab.adjusted(3, 3, -3, -3), QColor(0x9c, 0x88, 0x62), 3);
    return image;
}

QImage KVArtworkPainter::emptyFootSwitch()
{
    QImage image = blank(48, 80);
    QPainter p(&image);
    beginPainter(p);
    p.setPen(QPen(QColor(150, 150, 156), 1.5, Qt::DashLine));
    p.setBrush(QColor(255, 255, 255, 12));
    p.drawRoundedRect(QRectF(2, 2, 44, 76), 6, 6);
    // The unpressed 40 px foot switch is drawn into 30 x 30, horizontally centred in the 48 px
    // slot.
    p.drawImage(QRectF(9, 27, 30, 30), footSwitch(false));
    return image;
}

QImage KVArtworkPainter::dropIndicator()
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    beginPainter(p);
    QPainterPath arrow;
    // A downward triangle: a flat top edge from x 2 to 14, pointing to (8, 14).
    arrow.moveTo(2, 3);
    arrow.lineTo(14, 3);
    arrow.lineTo(8, 14);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(40, 20, 0), 1));
    p.setBrush(kAccent);
    p.drawPath(arrow);
    return image;
}
