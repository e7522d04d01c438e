// The splash screen, the tool bar logo and the busy animation.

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

QImage KVArtworkPainter::splash()
{
    // No transparent fill is needed, because the opaque gradient below covers every pixel.
    QImage image(600, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    beginPainter(p);
    QLinearGradient g(0, 0, 0, 360);
    g.setColorAt(0, QColor(0x2a, 0x2c, 0x31));
    g.setColorAt(1, QColor(0x12, 0x13, 0x15));
    p.fillRect(image.rect(), g);
    // A row of pedals in the family colours.
    const int types[] = {EffectWah, EffectCompressor, EffectDistortion, EffectMod, EffectDelay, EffectReverb, EffectEQ};
    for (int i = 0; i < 7; ++i) {
        // Seven 46-wide bodies 62 apart run from x 88 to 506, which leaves about equal margins on
        // the 600-wide image.
        const QRectF r(88 + i * 62, 190, 46, 76);
        QLinearGradient pg(r.topLeft(), r.bottomLeft());
        pg.setColorAt(0, familyColour(types[i]).lighter(125));
        pg.setColorAt(1, familyColour(types[i]).darker(140));
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.setBrush(pg);
        p.drawRoundedRect(r, 5, 5);
        // Knob pointers step from -60 to +90 degrees, 25 degrees apart.
        knobFace(p, r.center() - QPointF(0, 18), 9, -60 + i * 25, false);
        p.setBrush(QColor(200, 200, 205));
        p.drawEllipse(r.center() + QPointF(0, 20), 7, 7);
    }
    // Signal wave.
    QPainterPath wave;
    wave.moveTo(30, 150);
    for (int x = 30; x <= 570; x += 3)
        wave.lineTo(x, 150 + 14 * qSin(x / 18.0) * qExp(-qPow((x - 300) / 220.0, 2)));
    p.setPen(QPen(kAccent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(QColor(245, 245, 245));
    p.setFont(font(40, true));
    p.drawText(QRectF(0, 48, 600, 52), Qt::AlignCenter, QStringLiteral("Orrel Librarian"));
    p.setPen(QColor(190, 190, 196));
    p.setFont(font(16, false));
    p.drawText(QRectF(0, 98, 600, 24), Qt::AlignCenter, QStringLiteral("Editor and librarian for the KV740"));
    p.setPen(QColor(140, 140, 146));
    p.setFont(font(11, false));
    p.drawText(QRectF(0, 320, 600, 20), Qt::AlignCenter, QStringLiteral("VANTRIC"));
    return image;
}

QImage KVArtworkPainter::logo()
{
    // The logo starts transparent, unlike the splash, so it can sit on any tool bar colour.
    QImage image = blank(160, 40);
    QPainter p(&image);
    beginPainter(p);
    QPainterPath mark;
    // A V-shaped mark 24 wide and 24 tall, drawn as a round-capped stroke left of the text.
    mark.moveTo(6, 8);
    mark.lineTo(18, 32);
    mark.lineTo(30, 8);
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.setPen(QColor(235, 235, 238));
    p.setFont(font(20, true));
    p.drawText(QRectF(38, 0, 122, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VANTRIC"));
    return image;
}

QList<QImage> KVArtworkPainter::busyFrames()
{
    QList<QImage> frames;
    const int iDots = 12;
    // Twelve frames, one per dot position; in frame f, dot f is the leading one.
    for (int f = 0; f < iDots; ++f) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(kBoard);
        QPainter p(&image);
        beginPainter(p);
        for (int i = 0; i < iDots; ++i) {
            const qreal a = qDegreesToRadians(360.0 * i / iDots - 90);
            // Age counts how far a dot trails the leader; in frame 2, dot 5 has age 9.
            const int iAge = (f - i + iDots) % iDots; // 0 = the leading dot
            QColor c = kAccent;
            // Each step of age removes 24 from the alpha, with a floor at 40; age 9 gives 39,
            // which becomes 40.
            c.setAlpha(qMax(40, 255 - iAge * 24));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // Dots sit on a ring of radius 16 about the centre, and the leader is drawn larger
            // than the rest.
            p.drawEllipse(QPointF(24 + 16 * qCos(a), 24 + 16 * qSin(a)), iAge == 0 ? 4.2 : 3.4, iAge == 0 ? 4.2 : 3.4);
        }
        frames << image;
    }
    return frames;
}
