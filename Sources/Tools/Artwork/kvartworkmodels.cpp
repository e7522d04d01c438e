// The per-model images: pedals, amplifier faces and cabinets, from catalogue records.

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

QImage KVArtworkPainter::pedal(const stAmpPedalData &model, int iVariant)
{
    // Narrow pedals are 74 px wide and all others 110 px; every pedal is 182 px high.
    const bool bNarrow = KVPedalInfo::isNarrowPedal(model.effectType, model.address);
    const int iWidth = bNarrow ? 74 : 110;
    const int iHeight = 182;
    QImage image = blank(iWidth, iHeight);
    QPainter p(&image);
    beginPainter(p);

    // The body colour is the family colour shifted by the variant, so models of one family differ
    // from each other.
    const QColor colour = variant(familyColour(model.effectType), iVariant);
    const bool bLight = isLight(colour);
    // Caption ink is dark on light bodies and light on dark ones.
    const QColor ink = bLight ? QColor(30, 30, 30) : QColor(245, 245, 245);

    // Body: a die-cast box lit from above.
    const QRectF body(1, 1, iWidth - 2, iHeight - 2);
    p.setPen(Qt::NoPen);
    // A dark copy one pixel lower is drawn first, so it shows as a shadow under the body's lower
    // edge.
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

    // Narrow pedals get a ribbed grip; the others get two screws at the bottom corners.
    if (bNarrow) {
        // The treadle's rubber grip behind the controls.
        const QRectF grip(5, 4, iWidth - 10, 96);
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.setBrush(QColor(24, 24, 26));
        p.drawRoundedRect(grip, 5, 5);
        p.setPen(QPen(QColor(255, 255, 255, 18), 1));
        // Ribs every 4 px from y 9 while y < 97, so the last rib is at 93: 22 ribs.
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
        // Foot-switch parameters get their own ring further down rather than a well.
        if (kind == KVPedalInfo::ControlNone || kind == KVPedalInfo::ControlFootSwitch)
            continue;
        // A volume slider gets only a dark slot 2 px larger than its area, with no well and no
        // caption.
        if (kind == KVPedalInfo::ControlVolumeSlider) {
            p.setPen(QPen(QColor(0, 0, 0, 200), 1));
            p.setBrush(QColor(10, 10, 12));
            p.drawRoundedRect(rect.adjusted(-2, -2, 2, 2), 4, 4);
            continue;
        }
        controlWell(p, rect, kind == KVPedalInfo::ControlKnob);
        // Knobs also get a printed scale at 150 alpha in the ink colour.
        if (kind == KVPedalInfo::ControlKnob)
            knobScale(p, rect.center(), rect.width() / 2, QColor(ink.red(), ink.green(), ink.blue(), 150));
        if (kind == KVPedalInfo::ControlEQSlider)
            continue; // the column's frequency caption names it
        // Knob captions sit 1 px below the well. Other controls place their caption 24 px below
        // the control's top.
        const qreal dTop = kind == KVPedalInfo::ControlKnob ? rect.bottom() + 1 : rect.top() + 24;
        // Narrow pedals always print light grey captions instead of ink.
        p.setPen(bNarrow ? QColor(235, 235, 235) : ink);
        // The caption box is 34 px wide and centred on the control.
        fittedText(p, QRectF(rect.center().x() - 17, dTop, 34, 9),
                   modelLabel(model.effectType, param.address, model.address), 7, 4);
    }

    // The amount display of the pitch models.
    QRectF display;
    // Only these two addresses get a display. For all others, display stays a null rectangle and
    // the block below is skipped.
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
    // Only these two addresses get the wooden acoustic face; all others get the covered face with
    // a grille.
    const bool bAcoustic =
        model.address == QLatin1String("DREAD AC") || model.address == QLatin1String("JUMBO AC");
    static const QColor kGrilles[] = {QColor(0xb8, 0xa4, 0x7a), QColor(0x3a, 0x3a, 0x40), QColor(0x8a, 0x22, 0x28),
                                      QColor(0x2c, 0x4a, 0x6e), QColor(0x6e, 0x5a, 0x3a), QColor(0x4b, 0x4b, 0x4b)};
    // The grille colour cycles through six: variant 7 uses index 1.
    const QColor grille = kGrilles[iVariant % 6];
    const QRectF outer(2, 2, 568, 190);

    if (bAcoustic) {
        QLinearGradient wood(outer.topLeft(), outer.topRight());
        // Odd variants use the lighter wood.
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
        // Three rings with radii 52, 56 and 60. The middle ring is dark, between two pale ones.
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
        // The name goes right of the sound hole, in a serif face.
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
        // The same name is printed twice: first dark and offset by 1.5 px as a shadow, then pale
        // on top.
        p.setPen(QColor(0, 0, 0, 160));
        fittedText(p, badge.translated(1.5, 1.5), model.displayName, 28, 12, true, true, QStringLiteral("DejaVu Serif"));
        p.setPen(QColor(245, 232, 200));
        fittedText(p, badge, model.displayName, 28, 12, true, true, QStringLiteral("DejaVu Serif"));
    }

    // Control panel.
    const QRectF panel(16, 104, 540, 76);
    QLinearGradient metal(panel.topLeft(), panel.bottomLeft());
    // A gold plate appears only on even variants of non-acoustic amplifiers. It also switches the
    // ink to dark and brightens the brushed lines.
    const bool bGold = !bAcoustic && iVariant % 2 == 0;
    const QColor plate = bAcoustic ? QColor(0x3a, 0x26, 0x16) : (bGold ? QColor(0xc8, 0xa8, 0x60) : QColor(0x2a, 0x2a, 0x2e));
    metal.setColorAt(0, plate.lighter(125));
    metal.setColorAt(1, plate.darker(120));
    p.setPen(QPen(plate.darker(200), 1));
    p.setBrush(metal);
    p.drawRoundedRect(panel, 5, 5);
    p.setPen(QPen(QColor(255, 255, 255, bGold ? 40 : 12), 1));
    // Brushed-metal lines every 2 px across the panel.
    for (qreal y = panel.top() + 3; y < panel.bottom() - 2; y += 2)
        p.drawLine(QPointF(panel.left() + 4, y), QPointF(panel.right() - 4, y));
    const QColor ink = bGold ? QColor(30, 24, 12) : QColor(236, 230, 214);

    for (const stParamData &param : model.params) {
        const QRectF rect(param.x, param.y, param.width, param.height);
        // The ENABLE parameter is drawn as a red jewel captioned POWER, not as a knob.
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
        // Every other parameter is drawn only if it is a knob for an amplifier; the rest leave no
        // mark.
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
    // The cabinet is always 200 x 200, whatever the model.
    covering(p, QRectF(2, 2, 196, 196), 10, QColor(0x1a, 0x1a, 0x1c));
    // Metal corners.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(170, 170, 175));
    // A 16 px metal cap on each corner: 182 + 16 = 198 reaches the covering's edge.
    for (const QPointF &corner : {QPointF(2, 2), QPointF(182, 2), QPointF(2, 182), QPointF(182, 182)})
        p.drawRoundedRect(QRectF(corner, QSizeF(16, 16)), 4, 4);

    static const QColor kCloths[] = {QColor(0x9c, 0x88, 0x62), QColor(0x30, 0x30, 0x36), QColor(0x5a, 0x4a, 0x3a),
                                     QColor(0x7a, 0x70, 0x60), QColor(0x26, 0x34, 0x44)};
    const QRectF cloth(16, 18, 168, 144);
    p.setPen(QPen(QColor(210, 210, 210, 110), 2));
    p.drawRect(cloth.adjusted(-2, -2, 2, 2));
    // The cloth colour cycles through five: variant 6 uses index 1.
    weave(p, cloth, kCloths[iVariant % 5], 3);

    // Speakers show through the cloth.
    const QStringList kind = model.knobType.split(QLatin1Char('x'));
    // knobType is read as "NxM". "4x10" gives four speakers at 32 * 0.86 = 27.52 px radius. A
    // missing or non-positive count falls back to 1 and missing inches to 12. Any count other than
    // 1 or 2 gets four positions.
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
    // Radius 64, 38 or 32 for one, two or more speakers, shrunk by 0.86 below 12 inches.
    qreal dRadius = (iCount == 1 ? 64 : iCount == 2 ? 38 : 32) * (iInches >= 12 ? 1.0 : 0.86);
    for (const QPointF &c : centres) {
        // Each cone darkens at the centre and near the rim and fades out at the edge, so the
        // speaker shows through the cloth.
        QRadialGradient cone(c, dRadius);
        cone.setColorAt(0.0, QColor(0, 0, 0, 110));
        cone.setColorAt(0.25, QColor(0, 0, 0, 40));
        cone.setColorAt(0.85, QColor(0, 0, 0, 85));
        cone.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(cone);
        p.drawEllipse(c, dRadius, dRadius);
    }

    // The label strip sits below the cloth, which ends at y 162.
    const QRectF label(24, 166, 152, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(label, 3, 3);
    p.setPen(QColor(235, 235, 235));
    fittedText(p, label, model.displayName.toUpper(), 11, 7);
    return image;
}
