/*
 * Implements the shared drawing helpers, each working on a QPainter that the caller owns. weave
 * and covering set a clip and undo it with save and restore. The other drawing helpers leave the
 * pen and brush as they last set them, so a caller sets its own before drawing. The colour helpers
 * derive shifted shades and a lightness test from a base colour, and the font helpers build
 * pixel-sized fonts without hinting. covering seeds its speckle with a fixed value, so every run
 * gives the same pixels.
 */
#include "kvartworkprimitives.h"

#include "kvparameterdisplay.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace KVArtworkPrimitives {


QImage blank(int iWidth, int iHeight)
{
    // A new QImage holds uninitialised data, so the transparent fill is what makes the canvas
    // start clear.
    QImage image(iWidth, iHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void beginPainter(QPainter &p)
{
    // Called on each new painter, since render hints belong to the painter and not to the image.
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont font(qreal dPixels, bool bBold, bool bItalic, const QString &strFamily)
{
    QFont f(strFamily);
    // Rounds to whole pixels and keeps at least 1, so 0.3 gives 1.
    f.setPixelSize(qMax(1, qRound(dPixels)));
    f.setBold(bBold);
    f.setItalic(bItalic);
    // Asks the font engine not to snap glyph outlines to the pixel grid.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void fittedText(QPainter &p, const QRectF &rect, const QString &strText, int iMaxPixels, int iMinPixels,
                bool bBold, bool bItalic, const QString &strFamily)
{
    QFont f = font(iMaxPixels, bBold, bItalic, strFamily);
    // Tries each size from the largest down and stops at the first that fits; with 14 down to 9
    // and a fit at 11, 11 is used, and if none fits the font stays at iMinPixels.
    for (int iPixels = iMaxPixels; iPixels >= iMinPixels; --iPixels) {
        f.setPixelSize(iPixels);
        if (QFontMetricsF(f).horizontalAdvance(strText) <= rect.width())
            break;
    }
    p.setFont(f);
    // Eliding handles text still too wide at the smallest size; text that fits is returned
    // unchanged.
    const QString strShown = QFontMetricsF(f).elidedText(strText, Qt::ElideRight, rect.width());
    p.drawText(rect, Qt::AlignCenter, strShown);
}

QColor variant(const QColor &colour, int iVariant)
{
    int h, s, v, a;
    colour.getHsv(&h, &s, &v, &a);
    // Only saturated colours get the hue shift of -6 to +6 degrees, so greys keep their hue as it
    // is.
    if (s > 40)
        h = (h + ((iVariant % 5) - 2) * 3 + 360) % 360; // small enough to stay in the family
    // Brightness moves by -12, 0 or +12 and is clamped; variant 7 gives a zero hue shift and a
    // zero brightness shift, so it returns the base colour.
    v = qBound(0, v + ((iVariant % 3) - 1) * 12, 255);
    return QColor::fromHsv(h, s, v, a);
}

bool isLight(const QColor &colour)
{
    // Lightness runs from 0 to 255, so only colours in roughly the upper two fifths count as
    // light.
    return colour.lightness() > 150;
}

void screw(QPainter &p, const QPointF &centre, qreal dRadius)
{
    // The gradient's centre is pulled up and left so the highlight reads as light from above.
    QRadialGradient g(centre - QPointF(dRadius / 3, dRadius / 3), dRadius * 1.4);
    g.setColorAt(0, QColor(235, 235, 235));
    g.setColorAt(1, QColor(90, 90, 95));
    p.setPen(QPen(QColor(40, 40, 40, 180), 0.6));
    p.setBrush(g);
    p.drawEllipse(centre, dRadius, dRadius);
    p.setPen(QPen(QColor(60, 60, 60), 0.9));
    // The screw slot is a slightly tilted line across about 60 percent of the radius on each side.
    p.drawLine(centre + QPointF(-dRadius * 0.6, dRadius * 0.3), centre + QPointF(dRadius * 0.6, -dRadius * 0.3));
}

void controlWell(QPainter &p, const QRectF &rect, bool bRound)
{
    // The well grows 2 pixels at the sides, 1 at the top and 3 at the bottom, so the shadow falls
    // mostly below the control.
    const QRectF well = rect.adjusted(-2, -1, 2, 3);
    p.setPen(Qt::NoPen);
    if (bRound) {
        // The round well fades to fully transparent at its edge, so it blends into any panel
        // colour.
        QRadialGradient g(well.center(), well.width() / 2);
        g.setColorAt(0.0, QColor(0, 0, 0, 150));
        g.setColorAt(0.8, QColor(0, 0, 0, 90));
        g.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setBrush(g);
        p.drawEllipse(well);
    } else {
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawRoundedRect(well, 3, 3);
    }
}

void weave(QPainter &p, const QRectF &rect, const QColor &base, int iSpacing)
{
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, base);
    const QColor light = base.lighter(125);
    const QColor dark = base.darker(140);
    // Starting at minus the height lets diagonals that begin left of the rect still cross its
    // lower-left corner; the clip trims every line to the rect.
    for (qreal d = -rect.height(); d < rect.width(); d += iSpacing) {
        p.setPen(QPen(light, 1));
        p.drawLine(QPointF(rect.left() + d, rect.bottom()), QPointF(rect.left() + d + rect.height(), rect.top()));
        p.setPen(QPen(dark, 1));
        p.drawLine(QPointF(rect.left() + d + iSpacing / 2.0, rect.top()),
                   QPointF(rect.left() + d + iSpacing / 2.0 + rect.height(), rect.bottom()));
    }
    p.restore();
}

void covering(QPainter &p, const QRectF &rect, qreal dRadius, const QColor &base)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base.darker(130));
    p.setPen(QPen(base.darker(200), 1));
    p.setBrush(g);
    // The gradient body and border are drawn before the clip, so the outline is not cut.
    p.drawRoundedRect(rect, dRadius, dRadius);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, dRadius, dRadius);
    p.setClipPath(clip);
    // A fixed seed with a linear congruential step makes the speckle identical on every run.
    quint32 seed = 12345;
    p.setPen(Qt::NoPen);
    // About one speckle per 18 square pixels, e.g. 1000 for a 180 by 100 rect.
    for (int i = 0; i < int(rect.width() * rect.height() / 18); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Uses the bits above the lowest eight, whose period in this kind of generator is longer
        // than that of the low bits.
        const qreal x = rect.left() + (seed >> 8) % int(rect.width());
        seed = seed * 1103515245u + 12345u;
        const qreal y = rect.top() + (seed >> 8) % int(rect.height());
        // Bit 8 of the second step picks a faint light or a darker speck.
        p.setBrush((seed & 0x100) ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 30));
        p.drawRect(QRectF(x, y, 1, 1));
    }
    p.restore();
}

void knobFace(QPainter &p, const QPointF &centre, qreal dRadius, qreal dAngle, bool bChickenHead)
{
    // Skirt with knurled edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    // The shadow disc sits 8 percent of the radius lower than the knob, under the skirt.
    p.drawEllipse(centre + QPointF(0, dRadius * 0.08), dRadius, dRadius);
    QRadialGradient skirt(centre - QPointF(dRadius * 0.3, dRadius * 0.3), dRadius * 1.3);
    skirt.setColorAt(0, QColor(70, 70, 74));
    skirt.setColorAt(1, QColor(14, 14, 16));
    p.setBrush(skirt);
    p.drawEllipse(centre, dRadius * 0.94, dRadius * 0.94);
    p.setPen(QPen(QColor(255, 255, 255, 28), qMax(0.6, dRadius / 22)));
    // 36 knurl ticks, one every 10 degrees, run from 80 to 92 percent of the radius.
    for (int i = 0; i < 36; ++i) {
        const qreal a = qDegreesToRadians(i * 10.0);
        p.drawLine(centre + QPointF(qCos(a), qSin(a)) * dRadius * 0.80,
                   centre + QPointF(qCos(a), qSin(a)) * dRadius * 0.92);
    }
    // Cap.
    QRadialGradient cap(centre - QPointF(dRadius * 0.25, dRadius * 0.3), dRadius * 0.8);
    if (bChickenHead) {
        cap.setColorAt(0, QColor(250, 244, 228));
        cap.setColorAt(1, QColor(170, 160, 140));
    } else {
        cap.setColorAt(0, QColor(245, 245, 248));
        cap.setColorAt(0.6, QColor(170, 172, 178));
        cap.setColorAt(1, QColor(95, 97, 104));
    }
    p.setPen(QPen(QColor(0, 0, 0, 120), 0.6));
    p.setBrush(cap);
    p.drawEllipse(centre, dRadius * 0.62, dRadius * 0.62);
    // Pointer, 0 degrees pointing up, clockwise positive.
    const qreal a = qDegreesToRadians(dAngle - 90);
    const QPointF dir(qCos(a), qSin(a));
    p.setPen(QPen(bChickenHead ? QColor(20, 20, 20) : kAccent, qMax(1.2, dRadius / 9), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + dir * dRadius * 0.12, centre + dir * dRadius * 0.86);
}

void knobScale(QPainter &p, const QPointF &centre, qreal dRadius, const QColor &colour)
{
    p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks cover -135 to +135 degrees in 27-degree steps, with the same zero-at-top
        // convention as the pointer; ticks 0, 5 and 10 are the longer ones.
        const qreal a = qDegreesToRadians(-135.0 + 27.0 * i - 90);
        const QPointF dir(qCos(a), qSin(a));
        p.drawLine(centre + dir * dRadius * 1.08, centre + dir * dRadius * (i % 5 == 0 ? 1.28 : 1.18));
    }
}

QString modelLabel(int iEffectType, const QString &strParam, const QString &strModel)
{
    // Forwards unchanged to KVParameterDisplay, so artwork labels match the names the parameter
    // display uses.
    return KVParameterDisplay::parameterLabel(iEffectType, strParam, strModel);
}

} // namespace KVArtworkPrimitives
