#ifndef KVARTWORKPRIMITIVES_H
#define KVARTWORKPRIMITIVES_H

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

// The drawing vocabulary the artwork shares: colours, fonts, screws, wells, coverings
// and knob faces, so that pedals, amplifiers, controls and marks look like one family.
namespace KVArtworkPrimitives {

const QColor kBoard(0x1f, 0x20, 0x23);
const QColor kAccent(0xf0, 0xa8, 0x30);
const QString kFontFamily = QStringLiteral("DejaVu Sans");

QImage blank(int iWidth, int iHeight);
void beginPainter(QPainter &p);
QFont font(qreal dPixels, bool bBold = true, bool bItalic = false, const QString &strFamily = kFontFamily);
// Draws text centred in rect, shrinking the font down to iMinPixels and eliding after that.
void fittedText(QPainter &p, const QRectF &rect, const QString &strText, int iMaxPixels, int iMinPixels,
                bool bBold = true, bool bItalic = false, const QString &strFamily = kFontFamily);
QColor variant(const QColor &colour, int iVariant);
bool isLight(const QColor &colour);
void screw(QPainter &p, const QPointF &centre, qreal dRadius);
// A soft dark well under a control so that it sits in the panel.
void controlWell(QPainter &p, const QRectF &rect, bool bRound);
void weave(QPainter &p, const QRectF &rect, const QColor &base, int iSpacing);
// The cabinet covering: dark vinyl with a fixed speckle.
void covering(QPainter &p, const QRectF &rect, qreal dRadius, const QColor &base);
void knobFace(QPainter &p, const QPointF &centre, qreal dRadius, qreal dAngle, bool bChickenHead);
void knobScale(QPainter &p, const QPointF &centre, qreal dRadius, const QColor &colour);
QString modelLabel(int iEffectType, const QString &strParam, const QString &strModel);

} // namespace KVArtworkPrimitives

#endif // KVARTWORKPRIMITIVES_H
