#include "kvartworkpainter.h"

#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"

#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

const QColor kBoard(0x1f, 0x20, 0x23);
const QColor kAccent(0xf0, 0xa8, 0x30);
const QString kFontFamily = QStringLiteral("DejaVu Sans");

QImage blank(int iWidth, int iHeight)
{
    QImage image(iWidth, iHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void beginPainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont font(qreal dPixels, bool bBold = true, bool bItalic = false, const QString &strFamily = kFontFamily)
{
    QFont f(strFamily);
    f.setPixelSize(qMax(1, qRound(dPixels)));
    f.setBold(bBold);
    f.setItalic(bItalic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Draws text centred in rect, shrinking the font down to iMinPixels and eliding after that.
void fittedText(QPainter &p, const QRectF &rect, const QString &strText, int iMaxPixels, int iMinPixels,
                bool bBold = true, bool bItalic = false, const QString &strFamily = kFontFamily)
{
    QFont f = font(iMaxPixels, bBold, bItalic, strFamily);
    for (int iPixels = iMaxPixels; iPixels >= iMinPixels; --iPixels) {
        f.setPixelSize(iPixels);
        if (QFontMetricsF(f).horizontalAdvance(strText) <= rect.width())
            break;
    }
    p.setFont(f);
    const QString strShown = QFontMetricsF(f).elidedText(strText, Qt::ElideRight, rect.width());
    p.drawText(rect, Qt::AlignCenter, strShown);
}

QColor variant(const QColor &colour, int iVariant)
{
    int h, s, v, a;
    colour.getHsv(&h, &s, &v, &a);
    if (s > 40)
        h = (h + ((iVariant % 5) - 2) * 3 + 360) % 360; // small enough to stay in the family
    v = qBound(0, v + ((iVariant % 3) - 1) * 12, 255);
    return QColor::fromHsv(h, s, v, a);
}

bool isLight(const QColor &colour)
{
    return colour.lightness() > 150;
}

void screw(QPainter &p, const QPointF &centre, qreal dRadius)
{
    QRadialGradient g(centre - QPointF(dRadius / 3, dRadius / 3), dRadius * 1.4);
    g.setColorAt(0, QColor(235, 235, 235));
    g.setColorAt(1, QColor(90, 90, 95));
    p.setPen(QPen(QColor(40, 40, 40, 180), 0.6));
    p.setBrush(g);
    p.drawEllipse(centre, dRadius, dRadius);
    p.setPen(QPen(QColor(60, 60, 60), 0.9));
    p.drawLine(centre + QPointF(-dRadius * 0.6, dRadius * 0.3), centre + QPointF(dRadius * 0.6, -dRadius * 0.3));
}

// A soft dark well under a control so that it sits in the panel.
void controlWell(QPainter &p, const QRectF &rect, bool bRound)
{
    const QRectF well = rect.adjusted(-2, -1, 2, 3);
    p.setPen(Qt::NoPen);
    if (bRound) {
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
    for (qreal d = -rect.height(); d < rect.width(); d += iSpacing) {
        p.setPen(QPen(light, 1));
        p.drawLine(QPointF(rect.left() + d, rect.bottom()), QPointF(rect.left() + d + rect.height(), rect.top()));
        p.setPen(QPen(dark, 1));
        p.drawLine(QPointF(rect.left() + d + iSpacing / 2.0, rect.top()),
                   QPointF(rect.left() + d + iSpacing / 2.0 + rect.height(), rect.bottom()));
    }
    p.restore();
}

// The cabinet covering: dark vinyl with a fixed speckle.
void covering(QPainter &p, const QRectF &rect, qreal dRadius, const QColor &base)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base.darker(130));
    p.setPen(QPen(base.darker(200), 1));
    p.setBrush(g);
    p.drawRoundedRect(rect, dRadius, dRadius);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, dRadius, dRadius);
    p.setClipPath(clip);
    quint32 seed = 12345;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < int(rect.width() * rect.height() / 18); ++i) {
        seed = seed * 1103515245u + 12345u;
        const qreal x = rect.left() + (seed >> 8) % int(rect.width());
        seed = seed * 1103515245u + 12345u;
        const qreal y = rect.top() + (seed >> 8) % int(rect.height());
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
    p.drawEllipse(centre + QPointF(0, dRadius * 0.08), dRadius, dRadius);
    QRadialGradient skirt(centre - QPointF(dRadius * 0.3, dRadius * 0.3), dRadius * 1.3);
    skirt.setColorAt(0, QColor(70, 70, 74));
    skirt.setColorAt(1, QColor(14, 14, 16));
    p.setBrush(skirt);
    p.drawEllipse(centre, dRadius * 0.94, dRadius * 0.94);
    p.setPen(QPen(QColor(255, 255, 255, 28), qMax(0.6, dRadius / 22)));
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
        const qreal a = qDegreesToRadians(-135.0 + 27.0 * i - 90);
        const QPointF dir(qCos(a), qSin(a));
        p.drawLine(centre + dir * dRadius * 1.08, centre + dir * dRadius * (i % 5 == 0 ? 1.28 : 1.18));
    }
}

QString modelLabel(int iEffectType, const QString &strParam, const QString &strModel)
{
    return KVParameterDisplay::parameterLabel(iEffectType, strParam, strModel);
}

} // namespace

QColor KVArtworkPainter::familyColour(int iEffectType)
{
    switch (iEffectType) {
    case EffectWah: return QColor(0x74, 0x2f, 0x8a);
    case EffectCompressor: return QColor(0x3d, 0x9c, 0xb0);
    case EffectDistortion: return QColor(0xe0, 0x6a, 0x1b);
    case EffectCabinet: return QColor(0x30, 0x30, 0x34);
    case EffectAmp: return QColor(0x8c, 0x2b, 0x2b);
    case EffectOther: return QColor(0x4a, 0x4f, 0x57);
    case EffectMod: return QColor(0x2f, 0x9e, 0x5a);
    case EffectDelay: return QColor(0xd0, 0xa2, 0x2a);
    case EffectReverb: return QColor(0x35, 0x57, 0xb7);
    case EffectGate: return QColor(0xb0, 0x2a, 0x30);
    case EffectEQ: return QColor(0xdd, 0xd7, 0xc6);
    default: return QColor(0x60, 0x60, 0x60);
    }
}

QImage KVArtworkPainter::pedal(const stAmpPedalData &model, int iVariant)
{
    const bool bNarrow = KVPedalInfo::isNarrowPedal(model.effectType, model.address);
    const int iWidth = bNarrow ? 74 : 110;
    const int iHeight = 182;
    QImage image = blank(iWidth, iHeight);
    QPainter p(&image);
    beginPainter(p);

    const QColor colour = variant(familyColour(model.effectType), iVariant);
    const bool bLight = isLight(colour);
    const QColor ink = bLight ? QColor(30, 30, 30) : QColor(245, 245, 245);

    // Body: a die-cast box lit from above.
    const QRectF body(1, 1, iWidth - 2, iHeight - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(body.translated(0, 1), 9, 9);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, colour.lighter(128));
    g.setColorAt(0.45, colour);
    g.setColorAt(1, colour.darker(150));
    p.setPen(QPen(colour.darker(220), 1));
    p.setBrush(g);
    p.drawRoundedRect(body, 8, 8);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(9, 2.5), QPointF(iWidth - 9, 2.5));

    if (bNarrow) {
        // The treadle's rubber grip behind the controls.
        const QRectF grip(5, 4, iWidth - 10, 96);
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.setBrush(QColor(24, 24, 26));
        p.drawRoundedRect(grip, 5, 5);
        p.setPen(QPen(QColor(255, 255, 255, 18), 1));
        for (qreal y = grip.top() + 5; y < grip.bottom() - 3; y += 4)
            p.drawLine(QPointF(grip.left() + 4, y), QPointF(grip.right() - 4, y));
    } else {
        screw(p, QPointF(9, iHeight - 9), 2.6);
        screw(p, QPointF(iWidth - 9, iHeight - 9), 2.6);
    }

    // Wells and printed captions for the controls the editor places over the image.
    for (const stParamData &param : model.params) {
        const QRectF rect(param.x, param.y, param.width, param.height);
        const KVPedalInfo::ControlKind kind = KVPedalInfo::controlKind(model.effectType, param);
        if (kind == KVPedalInfo::ControlNone || kind == KVPedalInfo::ControlFootSwitch)
            continue;
        if (kind == KVPedalInfo::ControlVolumeSlider) {
            p.setPen(QPen(QColor(0, 0, 0, 200), 1));
            p.setBrush(QColor(10, 10, 12));
            p.drawRoundedRect(rect.adjusted(-2, -2, 2, 2), 4, 4);
            continue;
        }
        controlWell(p, rect, kind == KVPedalInfo::ControlKnob);
        if (kind == KVPedalInfo::ControlKnob)
            knobScale(p, rect.center(), rect.width() / 2, QColor(ink.red(), ink.green(), ink.blue(), 150));
        if (kind == KVPedalInfo::ControlEQSlider)
            continue; // the column's frequency caption names it
        const qreal dTop = kind == KVPedalInfo::ControlKnob ? rect.bottom() + 1 : rect.top() + 24;
        p.setPen(bNarrow ? QColor(235, 235, 235) : ink);
        fittedText(p, QRectF(rect.center().x() - 17, dTop, 34, 9),
                   modelLabel(model.effectType, param.address, model.address), 7, 4);
    }

    // The amount display of the pitch models.
    QRectF display;
    if (model.address == QLatin1String("WHAMMY"))
        display = QRectF(12, 39, 45, 10);
    else if (model.address == QLatin1String("HARMONY"))
        display = QRectF(10, 62, 45, 10);
    if (!display.isNull()) {
        p.setPen(QPen(QColor(0, 0, 0, 200), 1));
        p.setBrush(QColor(20, 40, 28));
        p.drawRoundedRect(display.adjusted(-2, -2, 2, 2), 2, 2);
        p.setPen(QPen(QColor(90, 200, 120, 90), 0.5));
        p.drawRect(display);
    }

    // Name plate.
    const QRectF plate(5, 104, iWidth - 10, 20);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(bLight ? QColor(40, 40, 44, 220) : QColor(0, 0, 0, 150));
    p.drawRoundedRect(plate, 4, 4);
    p.setPen(QColor(250, 250, 250));
    fittedText(p, plate.adjusted(3, 0, -3, 0), model.displayName.toUpper(), 11, 6);

    // A ring round the foot switch.
    if (model.switchWidth > 0) {
        const QRectF ring = QRectF(model.switchX, model.switchY, model.switchWidth, model.switchHeight).adjusted(-3, -3, 3, 3);
        QRadialGradient rg(ring.center(), ring.width() / 2);
        rg.setColorAt(0.8, QColor(20, 20, 22));
        rg.setColorAt(0.92, QColor(150, 150, 155));
        rg.setColorAt(1.0, QColor(60, 60, 64));
        p.setPen(Qt::NoPen);
        p.setBrush(rg);
        p.drawEllipse(ring);
    }
    return image;
}

QImage KVArtworkPainter::ampFace(const stAmpPedalData &model, int iVariant)
{
    QImage image = blank(572, 194);
    QPainter p(&image);
    beginPainter(p);
    const bool bAcoustic =
        model.address == QLatin1String("DREAD AC") || model.address == QLatin1String("JUMBO AC");
    static const QColor kGrilles[] = {QColor(0xb8, 0xa4, 0x7a), QColor(0x3a, 0x3a, 0x40), QColor(0x8a, 0x22, 0x28),
                                      QColor(0x2c, 0x4a, 0x6e), QColor(0x6e, 0x5a, 0x3a), QColor(0x4b, 0x4b, 0x4b)};
    const QColor grille = kGrilles[iVariant % 6];
    const QRectF outer(2, 2, 568, 190);

    if (bAcoustic) {
        QLinearGradient wood(outer.topLeft(), outer.topRight());
        const QColor base = iVariant % 2 ? QColor(0xc0, 0x86, 0x4a) : QColor(0x9a, 0x62, 0x34);
        wood.setColorAt(0, base.darker(115));
        wood.setColorAt(0.5, base.lighter(110));
        wood.setColorAt(1, base.darker(120));
        p.setPen(QPen(base.darker(250), 2));
        p.setBrush(wood);
        p.drawRoundedRect(outer, 14, 14);
        p.setPen(QPen(QColor(60, 30, 10, 40), 1));
        for (int i = 0; i < 40; ++i) {
            const qreal y = 8 + i * 4.5;
            QPainterPath grain;
            grain.moveTo(8, y);
            grain.cubicTo(150, y + 3 * qSin(i), 400, y - 3 * qCos(i), 564, y + 1);
            p.drawPath(grain);
        }
        // Sound hole with rosette.
        const QPointF hole(96, 76);
        p.setBrush(Qt::NoBrush);
        for (int r = 0; r < 3; ++r) {
            p.setPen(QPen(r == 1 ? QColor(40, 24, 12) : QColor(230, 210, 170), 2));
            p.drawEllipse(hole, 52 + r * 4, 52 + r * 4);
        }
        QRadialGradient dark(hole, 50);
        dark.setColorAt(0, QColor(5, 3, 2));
        dark.setColorAt(1, QColor(40, 24, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawEllipse(hole, 48, 48);
        p.setPen(QColor(250, 240, 220));
        fittedText(p, QRectF(170, 24, 380, 48), model.displayName, 26, 12, true, true, QStringLiteral("DejaVu Serif"));
    } else {
        covering(p, outer, 12, QColor(0x1c, 0x1c, 0x1e));
        const QRectF grilleRect(16, 14, 540, 84);
        p.setPen(QPen(QColor(200, 200, 200, 90), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(grilleRect.adjusted(-3, -3, 3, 3), 6, 6);
        weave(p, grilleRect, grille, 4);
        // Logo plate.
        const QRectF badge(286 - 150, 34, 300, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRoundedRect(badge.translated(2, 2), 8, 8);
        p.setPen(QColor(0, 0, 0, 160));
        fittedText(p, badge.translated(1.5, 1.5), model.displayName, 28, 12, true, true, QStringLiteral("DejaVu Serif"));
        p.setPen(QColor(245, 232, 200));
        fittedText(p, badge, model.displayName, 28, 12, true, true, QStringLiteral("DejaVu Serif"));
    }

    // Control panel.
    const QRectF panel(16, 104, 540, 76);
    QLinearGradient metal(panel.topLeft(), panel.bottomLeft());
    const bool bGold = !bAcoustic && iVariant % 2 == 0;
    const QColor plate = bAcoustic ? QColor(0x3a, 0x26, 0x16) : (bGold ? QColor(0xc8, 0xa8, 0x60) : QColor(0x2a, 0x2a, 0x2e));
    metal.setColorAt(0, plate.lighter(125));
    metal.setColorAt(1, plate.darker(120));
    p.setPen(QPen(plate.darker(200), 1));
    p.setBrush(metal);
    p.drawRoundedRect(panel, 5, 5);
    p.setPen(QPen(QColor(255, 255, 255, bGold ? 40 : 12), 1));
    for (qreal y = panel.top() + 3; y < panel.bottom() - 2; y += 2)
        p.drawLine(QPointF(panel.left() + 4, y), QPointF(panel.right() - 4, y));
    const QColor ink = bGold ? QColor(30, 24, 12) : QColor(236, 230, 214);

    for (const stParamData &param : model.params) {
        const QRectF rect(param.x, param.y, param.width, param.height);
        if (param.address == QLatin1String("ENABLE")) {
            QRadialGradient jewel(rect.center() - QPointF(3, 3), rect.width() * 0.7);
            jewel.setColorAt(0, QColor(255, 140, 120));
            jewel.setColorAt(1, QColor(150, 10, 10));
            p.setPen(QPen(QColor(200, 200, 200), 2));
            p.setBrush(jewel);
            p.drawEllipse(rect);
            p.setPen(ink);
            fittedText(p, QRectF(rect.center().x() - 24, rect.bottom() + 4, 48, 11), QStringLiteral("POWER"), 9, 6);
            continue;
        }
        if (KVPedalInfo::controlKind(EffectAmp, param) != KVPedalInfo::ControlKnob)
            continue;
        controlWell(p, rect, true);
        knobScale(p, rect.center(), rect.width() / 2, ink);
        p.setPen(ink);
        fittedText(p, QRectF(rect.center().x() - 34, rect.bottom() + 6, 68, 12),
                   modelLabel(EffectAmp, param.address, model.address), 10, 7);
    }
    return image;
}

QImage KVArtworkPainter::cabinet(const stAmpPedalData &model, int iVariant)
{
    QImage image = blank(200, 200);
    QPainter p(&image);
    beginPainter(p);
    covering(p, QRectF(2, 2, 196, 196), 10, QColor(0x1a, 0x1a, 0x1c));
    // Metal corners.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(170, 170, 175));
    for (const QPointF &corner : {QPointF(2, 2), QPointF(182, 2), QPointF(2, 182), QPointF(182, 182)})
        p.drawRoundedRect(QRectF(corner, QSizeF(16, 16)), 4, 4);

    static const QColor kCloths[] = {QColor(0x9c, 0x88, 0x62), QColor(0x30, 0x30, 0x36), QColor(0x5a, 0x4a, 0x3a),
                                     QColor(0x7a, 0x70, 0x60), QColor(0x26, 0x34, 0x44)};
    const QRectF cloth(16, 18, 168, 144);
    p.setPen(QPen(QColor(210, 210, 210, 110), 2));
    p.drawRect(cloth.adjusted(-2, -2, 2, 2));
    weave(p, cloth, kCloths[iVariant % 5], 3);

    // Speakers show through the cloth.
    const QStringList kind = model.knobType.split(QLatin1Char('x'));
    const int iCount = kind.value(0).toInt() > 0 ? kind.value(0).toInt() : 1;
    const int iInches = kind.value(1).toInt() > 0 ? kind.value(1).toInt() : 12;
    QList<QPointF> centres;
    if (iCount == 1)
        centres << cloth.center();
    else if (iCount == 2)
        centres << QPointF(cloth.center().x() - 40, cloth.center().y()) << QPointF(cloth.center().x() + 40, cloth.center().y());
    else
        centres << cloth.center() + QPointF(-40, -34) << cloth.center() + QPointF(40, -34)
                << cloth.center() + QPointF(-40, 34) << cloth.center() + QPointF(40, 34);
    qreal dRadius = (iCount == 1 ? 64 : iCount == 2 ? 38 : 32) * (iInches >= 12 ? 1.0 : 0.86);
    for (const QPointF &c : centres) {
        QRadialGradient cone(c, dRadius);
        cone.setColorAt(0.0, QColor(0, 0, 0, 110));
        cone.setColorAt(0.25, QColor(0, 0, 0, 40));
        cone.setColorAt(0.85, QColor(0, 0, 0, 85));
        cone.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(cone);
        p.drawEllipse(c, dRadius, dRadius);
    }

    const QRectF label(24, 166, 152, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(label, 3, 3);
    p.setPen(QColor(235, 235, 235));
    fittedText(p, label, model.displayName.toUpper(), 11, 7);
    return image;
}

QImage KVArtworkPainter::withControls(const QImage &base, const stAmpPedalData &model)
{
    static QHash<QString, QImage> strips;
    QImage image = base;
    QPainter p(&image);
    beginPainter(p);
    for (const stParamData &param : model.params) {
        const QRectF rect(param.x, param.y, param.width, param.height);
        const int iMaximum = qMax(1, KVParameterDisplay::parameterMaximum(model.effectType, param.address, model.address));
        const qreal dFraction = qBound(0.0, qreal(param.value) / iMaximum, 1.0);
        switch (KVPedalInfo::controlKind(model.effectType, param)) {
        case KVPedalInfo::ControlKnob: {
            if (!strips.contains(param.knobType))
                strips.insert(param.knobType, knobStrip(param.knobType));
            const QImage &strip = strips[param.knobType];
            const int iFrames = KVPedalInfo::knobStripFrameCount(param.knobType);
            const int iFrame = int((iFrames - 1) * dFraction);
            p.drawImage(rect, strip, QRectF(iFrame * strip.height(), 0, strip.height(), strip.height()));
            break;
        }
        case KVPedalInfo::ControlSwitch: p.drawImage(rect, pushButton(param.value != 0)); break;
        case KVPedalInfo::ControlRedSwitch: p.drawImage(rect, slideSwitch(param.value != 0)); break;
        case KVPedalInfo::ControlToggle: p.drawImage(rect, toggleSwitch(param.value == 0)); break;
        case KVPedalInfo::ControlEQSlider:
            p.drawImage(rect, eqSliderTrack());
            p.drawImage(QRectF(rect.left() + dFraction * (rect.width() - 8), rect.top(), 8, rect.height()), eqSliderHandle());
            break;
        case KVPedalInfo::ControlVolumeSlider:
            p.drawImage(rect, volumeTrack());
            p.drawImage(QRectF(rect.left(), rect.top() + (1 - dFraction) * (rect.height() - 12), rect.width(), 12),
                        volumeHandle());
            break;
        case KVPedalInfo::ControlFootSwitch:
            if (model.switchWidth > 0)
                p.drawImage(QRectF(model.switchX, model.switchY, model.switchWidth, model.switchHeight),
                            footSwitch(false));
            break;
        case KVPedalInfo::ControlNone: break;
        }
    }
    return image;
}

QImage KVArtworkPainter::scaled(const QImage &image, int iWidth, int iHeight)
{
    return image.scaled(iWidth, iHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage KVArtworkPainter::knobStrip(const QString &strKnobType)
{
    const int iFrames = KVPedalInfo::knobStripFrameCount(strKnobType);
    const int iSize = strKnobType == QLatin1String("k-01") ? 48 : strKnobType == QLatin1String("k-03") ? 44 : 32;
    QImage image = blank(iFrames * iSize, iSize);
    QPainter p(&image);
    beginPainter(p);
    for (int i = 0; i < iFrames; ++i) {
        const qreal dAngle = -135.0 + 270.0 * i / qMax(1, iFrames - 1);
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
    g.setColorAt(0, bOn ? QColor(255, 214, 120) : QColor(90, 90, 96));
    g.setColorAt(1, bOn ? QColor(210, 130, 20) : QColor(40, 40, 44));
    p.setPen(QPen(QColor(10, 10, 10), 1));
    p.setBrush(g);
    p.drawRoundedRect(rect, 4, 4);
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
    const QPointF tip(8, bUp ? 3 : 25);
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
    QImage image = blank(iSize, iSize);
    QPainter p(&image);
    beginPainter(p);
    const QPointF c(iSize / 2.0, iSize / 2.0);
    const qreal r = iSize / 2.0 - 1;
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
    QLinearGradient g(0, 90, 0, 2);
    g.setColorAt(0, QColor(40, 200, 90));
    g.setColorAt(0.7, QColor(220, 210, 40));
    g.setColorAt(1, QColor(240, 90, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(9.5, 3.5, 5, 85), 2, 2);
    return image;
}

QImage KVArtworkPainter::addNew(int iWidth, int iHeight, const QString &strCaption)
{
    QImage image = blank(iWidth, iHeight);
    QPainter p(&image);
    beginPainter(p);
    const QRectF frame(2, 2, iWidth - 4, iHeight - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(frame, 8, 8);
    p.setPen(QPen(QColor(170, 170, 176), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 8, 8);
    const qreal dSize = qMin(iWidth, iHeight) * 0.28;
    const QPointF c(iWidth / 2.0, iHeight / 2.0 - dSize * 0.3);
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
    stAmpPedalData model;
    model.displayName = QStringLiteral("Cabinet");
    model.knobType = QStringLiteral("2x12");
    QImage image = cabinet(model, 1);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(30, 30, 34, 120));
    return image;
}

QImage KVArtworkPainter::ampIcon(int iWidth, int iHeight)
{
    QImage image = blank(iWidth, iHeight);
    QPainter p(&image);
    beginPainter(p);
    const qreal w = iWidth - 2, h = iHeight - 2;
    // Head on top of a cabinet.
    const QRectF head(1, 1, w, h * 0.36);
    const QRectF cab(1 + w * 0.04, 1 + h * 0.40, w * 0.92, h * 0.58);
    covering(p, head, 3, QColor(0x22, 0x22, 0x24));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xa8, 0x60));
    p.drawRect(QRectF(head.left() + 3, head.center().y(), head.width() - 6, head.height() * 0.35));
    p.setBrush(QColor(30, 30, 30));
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
    p.drawImage(QRectF(9, 27, 30, 30), footSwitch(false));
    return image;
}

QImage KVArtworkPainter::dropIndicator()
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    beginPainter(p);
    QPainterPath arrow;
    arrow.moveTo(2, 3);
    arrow.lineTo(14, 3);
    arrow.lineTo(8, 14);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(40, 20, 0), 1));
    p.setBrush(kAccent);
    p.drawPath(arrow);
    return image;
}

QImage KVArtworkPainter::splash()
{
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
        const QRectF r(88 + i * 62, 190, 46, 76);
        QLinearGradient pg(r.topLeft(), r.bottomLeft());
        pg.setColorAt(0, familyColour(types[i]).lighter(125));
        pg.setColorAt(1, familyColour(types[i]).darker(140));
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.setBrush(pg);
        p.drawRoundedRect(r, 5, 5);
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
    QImage image = blank(160, 40);
    QPainter p(&image);
    beginPainter(p);
    QPainterPath mark;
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
    for (int f = 0; f < iDots; ++f) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(kBoard);
        QPainter p(&image);
        beginPainter(p);
        for (int i = 0; i < iDots; ++i) {
            const qreal a = qDegreesToRadians(360.0 * i / iDots - 90);
            const int iAge = (f - i + iDots) % iDots; // 0 = the leading dot
            QColor c = kAccent;
            c.setAlpha(qMax(40, 255 - iAge * 24));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(24 + 16 * qCos(a), 24 + 16 * qSin(a)), iAge == 0 ? 4.2 : 3.4, iAge == 0 ? 4.2 : 3.4);
        }
        frames << image;
    }
    return frames;
}

QImage KVArtworkPainter::contactSheet(const QList<QPair<QImage, QString>> &entries, int iMaxWidth)
{
    const int iGap = 10;
    const int iCaption = 14;
    // First pass: place the entries.
    QList<QPointF> places;
    int x = iGap, y = iGap, iRowHeight = 0, iWidth = 0;
    for (const QPair<QImage, QString> &entry : entries) {
        if (entry.first.isNull() || x + entry.first.width() > iMaxWidth) {
            if (x > iGap)
                y += iRowHeight + iCaption + iGap;
            x = iGap;
            iRowHeight = 0;
        }
        places << QPointF(x, y);
        if (entry.first.isNull())
            continue;
        x += qMax(entry.first.width(), 60) + iGap;
        iWidth = qMax(iWidth, x);
        iRowHeight = qMax(iRowHeight, entry.first.height());
    }
    QImage sheet(iWidth, y + iRowHeight + iCaption + iGap, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(kBoard);
    QPainter p(&sheet);
    beginPainter(p);
    p.setPen(QColor(200, 200, 200));
    for (int i = 0; i < entries.size(); ++i) {
        const QImage &image = entries.at(i).first;
        if (image.isNull())
            continue;
        p.drawImage(places.at(i), image);
        p.setFont(font(9, false));
        p.drawText(QRectF(places.at(i).x() - 4, places.at(i).y() + image.height() + 1, qMax(image.width(), 60) + 8,
                          iCaption),
                   Qt::AlignHCenter | Qt::AlignTop, entries.at(i).second);
    }
    return sheet;
}
