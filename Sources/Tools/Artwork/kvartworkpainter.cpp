/*
 * Implements the painter's family colours, its control preview, scaling and the contact sheet.
 * withControls paints over a copy of the base image. For each parameter it picks the control art
 * through KVPedalInfo::controlKind and places it by the parameter's value as a fraction of the
 * KVParameterDisplay maximum. Knob strips are cached in a function-static table, so each knob type
 * is drawn once per process. contactSheet first lays the entries out to learn the sheet size, then
 * paints images and captions at the recorded positions.
 */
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

// Maps an effect type to its fixed base colour; any type not listed falls to mid grey.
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

QImage KVArtworkPainter::withControls(const QImage &base, const stAmpPedalData &model)
{
    // Shared across calls and filled lazily, so a knob type's strip is drawn only the first time
    // that type appears.
    static QHash<QString, QImage> strips;
    // Painting detaches this QImage from the caller's, so base is left as it was.
    QImage image = base;
    QPainter p(&image);
    beginPainter(p);
    for (const stParamData &param : model.params) {
        const QRectF rect(param.x, param.y, param.width, param.height);
        // The maximum is held at 1 or more so the division cannot be by zero; the fraction is then
        // clamped, e.g. value 64 of maximum 127 gives about 0.504.
        const int iMaximum = qMax(1, KVParameterDisplay::parameterMaximum(model.effectType, param.address, model.address));
        const qreal dFraction = qBound(0.0, qreal(param.value) / iMaximum, 1.0);
        switch (KVPedalInfo::controlKind(model.effectType, param)) {
        case KVPedalInfo::ControlKnob: {
            if (!strips.contains(param.knobType))
                strips.insert(param.knobType, knobStrip(param.knobType));
            const QImage &strip = strips[param.knobType];
            const int iFrames = KVPedalInfo::knobStripFrameCount(param.knobType);
            // Truncates toward the first frame: with 101 frames, fraction 0.5 gives frame 50 and
            // fraction 1.0 gives the last frame, 100.
            const int iFrame = int((iFrames - 1) * dFraction);
            // Frames are square and laid side by side, so frame i starts at i times the strip
            // height; with height 40, frame 3 is the source rect starting at x 120.
            p.drawImage(rect, strip, QRectF(iFrame * strip.height(), 0, strip.height(), strip.height()));
            break;
        }
        case KVPedalInfo::ControlSwitch: p.drawImage(rect, pushButton(param.value != 0)); break;
        case KVPedalInfo::ControlRedSwitch: p.drawImage(rect, slideSwitch(param.value != 0)); break;
        // The toggle is shown up when the value is zero, the reverse of the two switches above.
        case KVPedalInfo::ControlToggle: p.drawImage(rect, toggleSwitch(param.value == 0)); break;
        case KVPedalInfo::ControlEQSlider:
            p.drawImage(rect, eqSliderTrack());
            // The 8-pixel handle slides from the left edge to 8 pixels short of the right; in a
            // 108-wide rect, fraction 0.5 puts its left edge 50 pixels in.
            p.drawImage(QRectF(rect.left() + dFraction * (rect.width() - 8), rect.top(), 8, rect.height()), eqSliderHandle());
            break;
        case KVPedalInfo::ControlVolumeSlider:
            p.drawImage(rect, volumeTrack());
            // Vertical and inverted, so full scale sits at the top: in a 100-high rect the 12-high
            // handle at fraction 0.25 starts 66 pixels down.
            p.drawImage(QRectF(rect.left(), rect.top() + (1 - dFraction) * (rect.height() - 12), rect.width(), 12),
                        volumeHandle());
            break;
        case KVPedalInfo::ControlFootSwitch:
            // Uses the model's own switch rect rather than the parameter's, and skips it when the
            // model has no switch width.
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

QImage KVArtworkPainter::contactSheet(const QList<QPair<QImage, QString>> &entries, int iMaxWidth)
{
    const int iGap = 10;
    const int iCaption = 14;
    // First pass: place the entries.
    QList<QPointF> places;
    int x = iGap, y = iGap, iRowHeight = 0, iWidth = 0;
    for (const QPair<QImage, QString> &entry : entries) {
        // A null entry or an image that would cross iMaxWidth starts a new row.
        if (entry.first.isNull() || x + entry.first.width() > iMaxWidth) {
            // Only a row that already holds an entry moves y down, so a null at a row's start adds
            // no empty band.
            if (x > iGap)
                y += iRowHeight + iCaption + iGap;
            x = iGap;
            iRowHeight = 0;
        }
        // Null entries still get a place so that places stays index-aligned with entries for the
        // second pass.
        places << QPointF(x, y);
        if (entry.first.isNull())
            continue;
        // Each slot is at least 60 wide to leave room for the caption; a 40-wide image advances x
        // by 70.
        x += qMax(entry.first.width(), 60) + iGap;
        iWidth = qMax(iWidth, x);
        iRowHeight = qMax(iRowHeight, entry.first.height());
    }
    // The height covers the last row's top, its tallest image, one caption band and a closing gap.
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
        // The caption box reaches 4 pixels beyond the slot on each side and sits just under the
        // image.
        p.drawText(QRectF(places.at(i).x() - 4, places.at(i).y() + image.height() + 1, qMax(image.width(), 60) + 8,
                          iCaption),
                   Qt::AlignHCenter | Qt::AlignTop, entries.at(i).second);
    }
    return sheet;
}
