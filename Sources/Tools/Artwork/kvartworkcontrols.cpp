// The controls drawn over the pedals and amplifiers: knob strips, switches, sliders, LEDs.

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

// Paints one horizontal filmstrip of square frames, one per knob position. Frame i is centred at x
// = i * iSize + iSize / 2, and the pointer angle sweeps evenly from -135 to +135 degrees across
// the strip.
QImage KVArtworkPainter::knobStrip(const QString &strKnobType)
{
    const int iFrames = KVPedalInfo::knobStripFrameCount(strKnobType);
    // k-01 frames are 48 px and k-03 frames 44 px. Any other type gets 32 px.
    const int iSize = strKnobType == QLatin1String("k-01") ? 48 : strKnobType == QLatin1String("k-03") ? 44 : 32;
    QImage image = blank(iFrames * iSize, iSize);
    QPainter p(&image);
    beginPainter(p);
    for (int i = 0; i < iFrames; ++i) {
        // qMax(1, iFrames - 1) avoids a division by zero for a one-frame strip and puts the last
        // frame exactly on +135. With 61 frames, frame 30 gets -135 + 270 * 30 / 60 = 0.
        const qreal dAngle = -135.0 + 270.0 * i / qMax(1, iFrames - 1);
        // The radius leaves 1.5 px inside each square, and the final flag is true only for k-03.
        knobFace(p, QPointF(i * iSize + iSize / 2.0, iSize / 2.0), iSize / 2.0 - 1.5, dAngle,
                 strKnobType == QLatin1String("k-03"));
    }
    return image;
}

QImage KVArtworkPainter::pushButton(bool bOn)
{
    QImage image = blank(26, 16);
    QPainter p(&image);
    beginPainter(p);
    const QRectF rect(1, 1, 24, 14);
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    // Amber when on and dark grey when off, each darker toward the bottom.
    g.setColorAt(0, bOn ? QColor(255, 214, 120) : QColor(90, 90, 96));
    g.setColorAt(1, bOn ? QColor(210, 130, 20) : QColor(40, 40, 44));
    p.setPen(QPen(QColor(10, 10, 10), 1));
    p.setBrush(g);
    p.drawRoundedRect(rect, 4, 4);
    // Only the lit button gets the pale highlight line near its top.
    if (bOn) {
        p.setPen(QPen(QColor(255, 255, 220, 160), 1));
        p.drawLine(QPointF(5, 3.5), QPointF(21, 3.5));
    }
    return image;
}

QImage KVArtworkPainter::slideSwitch(bool bRight)
{
    QImage image = blank(30, 14);
    QPainter p(&image);
    beginPainter(p);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(QColor(30, 30, 32));
    p.drawRoundedRect(QRectF(0.5, 2.5, 29, 9), 4, 4);
    // The knob fills the left or right half of the 30 px track: x 1 to 15 for left, x 15 to 29 for
    // right.
    const QRectF knob(bRight ? 15 : 1, 0.5, 14, 13);
    QLinearGradient g(knob.topLeft(), knob.bottomLeft());
    g.setColorAt(0, QColor(240, 80, 70));
    g.setColorAt(1, QColor(150, 20, 20));
    p.setBrush(g);
    p.drawRoundedRect(knob, 3, 3);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(knob.left() + 4 + i * 3, 3.5), QPointF(knob.left() + 4 + i * 3, 10.5));
    return image;
}

QImage KVArtworkPainter::toggleSwitch(bool bUp)
{
    QImage image = blank(16, 28);
    QPainter p(&image);
    beginPainter(p);
    const QPointF base(8, 14);
    QRadialGradient nut(base - QPointF(2, 2), 8);
    nut.setColorAt(0, QColor(230, 230, 230));
    nut.setColorAt(1, QColor(90, 90, 96));
    p.setPen(QPen(QColor(30, 30, 30), 0.8));
    p.setBrush(nut);
    p.drawEllipse(base, 6.5, 6.5);
    // The lever runs from the nut centre at y 14 to y 3 or y 25, almost the full height of the 28
    // px image.
    const QPointF tip(8, bUp ? 3 : 25);
    // The same segment is stroked twice, first wide and dark, then narrower and light, which
    // leaves a dark outline around a pale lever.
    p.setPen(QPen(QColor(60, 60, 60), 4.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(base, tip);
    p.setPen(QPen(QColor(225, 225, 230), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(base, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 250));
    p.drawEllipse(tip, 2.6, 2.6);
    return image;
}

QImage KVArtworkPainter::eqSliderHandle()
{
    QImage image = blank(8, 12);
    QPainter p(&image);
    beginPainter(p);
    QLinearGradient g(0, 0, 8, 0);
    g.setColorAt(0, QColor(230, 230, 235));
    g.setColorAt(1, QColor(120, 120, 128));
    p.setPen(QPen(QColor(20, 20, 20), 0.8));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 7, 11), 2, 2);
    p.setPen(QPen(kAccent, 1.4));
    p.drawLine(QPointF(4, 2.5), QPointF(4, 9.5));
    return image;
}

QImage KVArtworkPainter::eqSliderTrack()
{
    QImage image = blank(32, 12);
    QPainter p(&image);
    beginPainter(p);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(QColor(18, 18, 20));
    p.drawRoundedRect(QRectF(0.5, 4, 31, 4), 2, 2);
    p.setPen(QPen(QColor(255, 255, 255, 90), 0.8));
    // Five ticks 7 px apart at x 2 to 30. The centre one (i == 2) starts at 0.5 instead of 1.5, so
    // it stands taller.
    for (int i = 0; i <= 4; ++i)
        p.drawLine(QPointF(2 + i * 7, i == 2 ? 0.5 : 1.5), QPointF(2 + i * 7, 3));
    return image;
}

QImage KVArtworkPainter::footSwitch(bool bPressed)
{
    QImage image = blank(40, 40);
    QPainter p(&image);
    beginPainter(p);
    const QPointF c(20, 20);
    QRadialGradient base(c - QPointF(5, 5), 24);
    base.setColorAt(0, QColor(235, 235, 238));
    base.setColorAt(1, QColor(80, 80, 86));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(base);
    p.drawEllipse(c, 18, 18);
    // A pressed cap is smaller, sits 1 px lower and has its highlight moved less, so it reads as
    // pushed in.
    const qreal r = bPressed ? 10.5 : 12;
    QRadialGradient cap(c - QPointF(3, bPressed ? 1 : 4), r * 1.6);
    cap.setColorAt(0, bPressed ? QColor(170, 170, 176) : QColor(250, 250, 252));
    cap.setColorAt(1, bPressed ? QColor(70, 70, 74) : QColor(120, 120, 128));
    p.setBrush(cap);
    p.drawEllipse(c + QPointF(0, bPressed ? 1 : 0), r, r);
    return image;
}

QImage KVArtworkPainter::led(bool bOn, int iSize)
{
    // The size sets both the image and the lens: the builder asks for 12 px on pedals and 16 px on
    // the amplifier.
    QImage image = blank(iSize, iSize);
    QPainter p(&image);
    beginPainter(p);
    const QPointF c(iSize / 2.0, iSize / 2.0);
    const qreal r = iSize / 2.0 - 1;
    // Only a lit LED gets the red halo, which fades to transparent at the edge of the image.
    if (bOn) {
        QRadialGradient glow(c, r + 1);
        glow.setColorAt(0.5, QColor(255, 40, 30, 160));
        glow.setColorAt(1.0, QColor(255, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, r + 1, r + 1);
    }
    QRadialGradient body(c - QPointF(r / 3, r / 3), r);
    body.setColorAt(0, bOn ? QColor(255, 200, 190) : QColor(120, 40, 40));
    body.setColorAt(0.5, bOn ? QColor(255, 30, 20) : QColor(70, 10, 10));
    body.setColorAt(1, bOn ? QColor(170, 0, 0) : QColor(35, 5, 5));
    p.setPen(QPen(QColor(20, 20, 20), 0.8));
    p.setBrush(body);
    // The lens covers 0.72 of the radius: for 12 px, r = 5 and the lens radius is 3.6, leaving
    // room for the halo.
    p.drawEllipse(c, r * 0.72, r * 0.72);
    return image;
}

QImage KVArtworkPainter::volumeTrack()
{
    QImage image = blank(24, 92);
    QPainter p(&image);
    beginPainter(p);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(QColor(14, 14, 16));
    p.drawRoundedRect(QRectF(8.5, 2.5, 7, 87), 3, 3);
    p.setPen(QPen(QColor(255, 255, 255, 80), 0.8));
    // Eleven tick pairs 8.4 px apart, from y 4 to y 88. Every fifth one (i = 0, 5, 10) is longer,
    // reaching x 1 and 23 instead of 3 and 21.
    for (int i = 0; i <= 10; ++i) {
        const qreal y = 4 + i * 8.4;
        p.drawLine(QPointF(i % 5 ? 3 : 1, y), QPointF(6, y));
        p.drawLine(QPointF(18, y), QPointF(i % 5 ? 21 : 23, y));
    }
    return image;
}

QImage KVArtworkPainter::volumeHandle()
{
    QImage image = blank(24, 12);
    QPainter p(&image);
    beginPainter(p);
    QLinearGradient g(0, 0, 0, 12);
    g.setColorAt(0, QColor(240, 240, 244));
    g.setColorAt(1, QColor(110, 110, 118));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 11), 3, 3);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(5, 3.5 + i * 2.5), QPointF(19, 3.5 + i * 2.5));
    return image;
}

QImage KVArtworkPainter::volumeLevel()
{
    QImage image = blank(24, 92);
    QPainter p(&image);
    beginPainter(p);
    // The gradient runs from the bottom (y 90) to the top (y 2): green at the bottom, yellow at 70
    // percent, red at the top.
    QLinearGradient g(0, 90, 0, 2);
    g.setColorAt(0, QColor(40, 200, 90));
    g.setColorAt(0.7, QColor(220, 210, 40));
    g.setColorAt(1, QColor(240, 90, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(9.5, 3.5, 5, 85), 2, 2);
    return image;
}
