/*
 * Describes the desktop icon once, as an ordered list of filled and stroked shapes on a 256-unit
 * grid, and renders that same list in two ways. svg() prints the shapes as SVG elements, and
 * image() paints them with QPainter scaled to the requested size. write() saves a 256 px PNG and
 * the SVG side by side. Both renderers walk the list in order, so later shapes cover earlier ones
 * in both outputs.
 */
#include "kvartworkicon.h"

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QRectF>
#include <QSaveFile>
#include <QVector>

namespace {

// A pedal on a dark tile: two knobs, a lit LED and the foot switch.
struct Shape
{
    // Selects how rect is read and which SVG element or QPainter call renders the shape.
    enum Kind { RoundedRect, Circle, Line } eKind;
    QRectF rect;        ///< a circle's bounding box; a line from topLeft to bottomRight
    qreal rRadius;      ///< corner radius of a rounded rectangle
    QColor fill;        ///< invalid: none
    QColor stroke;      ///< invalid: none
    // Stroke width in grid units. image() scales it along with everything else.
    qreal rStrokeWidth;
};

QVector<Shape> shapes()
{
    // An invalid QColor marks a missing fill or stroke. Both renderers test isValid() to leave
    // that paint out.
    const QColor none;
    // Turns a centre and radius into a bounding box: circle(128, 182, 24) gives QRectF(104, 158,
    // 48, 48).
    const auto circle = [](qreal x, qreal y, qreal r) { return QRectF(x - r, y - r, 2 * r, 2 * r); };
    // List order is paint order: the tile first, then the pedal body, then details on top.
    return {
        {Shape::RoundedRect, QRectF(16, 16, 224, 224), 44, QColor(0x23, 0x26, 0x2c), QColor(0x0e, 0x10, 0x13), 4},
        {Shape::RoundedRect, QRectF(66, 36, 124, 184), 18, QColor(0xf0, 0xa8, 0x30), QColor(0x7a, 0x4a, 0x0a), 5},
        {Shape::RoundedRect, QRectF(80, 140, 96, 4), 2, QColor(0x7a, 0x4a, 0x0a), none, 0},
        {Shape::Circle, circle(101, 80, 19), 0, QColor(0x1c, 0x1d, 0x20), QColor(0xf4, 0xf4, 0xf4), 3},
        {Shape::Circle, circle(155, 80, 19), 0, QColor(0x1c, 0x1d, 0x20), QColor(0xf4, 0xf4, 0xf4), 3},
        {Shape::Line, QRectF(QPointF(101, 80), QPointF(91, 66)), 0, none, QColor(0xf4, 0xf4, 0xf4), 4},
        {Shape::Line, QRectF(QPointF(155, 80), QPointF(167, 68)), 0, none, QColor(0xf4, 0xf4, 0xf4), 4},
        {Shape::Circle, circle(128, 120, 7), 0, QColor(0xe5, 0x2b, 0x2b), QColor(0x5a, 0x0c, 0x0c), 2},
        {Shape::Circle, circle(128, 182, 24), 0, QColor(0xc9, 0xcc, 0xd1), QColor(0x4b, 0x4f, 0x56), 4},
        {Shape::Circle, circle(128, 182, 12), 0, QColor(0x9a, 0xa0, 0xa8), none, 0},
    };
}

QString colour(const QColor &c)
{
    // QColor::name() gives "#rrggbb", so any alpha is dropped. Invalid colours become the SVG
    // keyword none.
    return c.isValid() ? c.name() : QStringLiteral("none");
}

} // namespace

QByteArray KVArtworkIcon::svg()
{
    QString strSvg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                                    "viewBox=\"0 0 256 256\">\n");
    for (const Shape &s : shapes()) {
        // The fill, stroke and width attributes are built once and appended to whichever element
        // the kind selects.
        const QString strPaint = QStringLiteral("fill=\"%1\" stroke=\"%2\" stroke-width=\"%3\"")
                                     .arg(colour(s.fill), colour(s.stroke))
                                     .arg(s.rStrokeWidth);
        switch (s.eKind) {
        case Shape::RoundedRect:
            strSvg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6/>\n")
                          .arg(s.rect.x()).arg(s.rect.y()).arg(s.rect.width()).arg(s.rect.height())
                          .arg(s.rRadius).arg(strPaint);
            break;
        case Shape::Circle:
            // Recovers the centre and radius from the box: for QRectF(104, 158, 48, 48), cx 128,
            // cy 182, r 24.
            strSvg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" %4/>\n")
                          .arg(s.rect.center().x()).arg(s.rect.center().y()).arg(s.rect.width() / 2).arg(strPaint);
            break;
        case Shape::Line:
            // A QRectF built from two points keeps them even when the second lies up and to the
            // left: left() 101, top() 80, right() 91, bottom() 66. The line therefore keeps its
            // direction.
            strSvg += QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke-linecap=\"round\" %5/>\n")
                          .arg(s.rect.left()).arg(s.rect.top()).arg(s.rect.right()).arg(s.rect.bottom()).arg(strPaint);
            break;
        }
    }
    strSvg += QStringLiteral("</svg>\n");
    return strSvg.toUtf8();
}

QImage KVArtworkIcon::image(int iSize)
{
    QImage image(iSize, iSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the 256-unit grid to the requested size: 64 px gives a factor of 0.25.
    p.scale(iSize / 256.0, iSize / 256.0);
    for (const Shape &s : shapes()) {
        // The round cap matches the SVG lines' stroke-linecap="round".
        p.setPen(s.stroke.isValid() ? QPen(s.stroke, s.rStrokeWidth, Qt::SolidLine, Qt::RoundCap) : QPen(Qt::NoPen));
        p.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
        switch (s.eKind) {
        case Shape::RoundedRect:
            p.drawRoundedRect(s.rect, s.rRadius, s.rRadius);
            break;
        case Shape::Circle:
            p.drawEllipse(s.rect);
            break;
        case Shape::Line:
            p.drawLine(s.rect.topLeft(), s.rect.bottomRight());
            break;
        }
    }
    return image;
}

bool KVArtworkIcon::write(const QString &strDir, const QString &strName, QString *pError)
{
    QDir().mkpath(strDir);
    const QString strPng = strDir + QLatin1Char('/') + strName + QStringLiteral(".png");
    // The PNG is always 256 px. pError is dereferenced on either failure, so callers must pass a
    // valid pointer.
    if (!image(256).save(strPng, "PNG")) {
        *pError = QStringLiteral("cannot write %1").arg(strPng);
        return false;
    }
    // QSaveFile replaces the SVG only on commit(), so a failed write keeps any earlier file. The
    // PNG may already be written by then.
    QSaveFile svgFile(strDir + QLatin1Char('/') + strName + QStringLiteral(".svg"));
    if (!svgFile.open(QIODevice::WriteOnly) || svgFile.write(svg()) < 0 || !svgFile.commit()) {
        *pError = QStringLiteral("cannot write %1").arg(svgFile.fileName());
        return false;
    }
    return true;
}
