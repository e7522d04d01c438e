#ifndef KVARTWORKPAINTER_H
#define KVARTWORKPAINTER_H

#include "stampedaldata.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>

// Draws every image of the resource file: per-model pedals, amplifiers and cabinets from
// their catalogue records, and the fixed controls, marks and screens of the editor.
// All drawing is deterministic, so a rebuild gives the same files.
class KVArtworkPainter
{
public:
    static QColor familyColour(int iEffectType);

    // iVariant shifts the family colour a little so neighbouring models differ.
    static QImage pedal(const stAmpPedalData &model, int iVariant);
    static QImage ampFace(const stAmpPedalData &model, int iVariant);
    static QImage cabinet(const stAmpPedalData &model, int iVariant);
    static QImage scaled(const QImage &image, int iWidth, int iHeight);
    // The image with the editor's controls drawn over it at their default values, as a
    // preview of how the model will look on the board.
    static QImage withControls(const QImage &base, const stAmpPedalData &model);

    static QImage knobStrip(const QString &strKnobType);
    static QImage pushButton(bool bOn);          ///< k-b1_ON / k-b1_OFF
    static QImage slideSwitch(bool bRight);      ///< RedSwitch_Left / RedSwitch_Right
    static QImage toggleSwitch(bool bUp);        ///< ToggleSwitch_Up / ToggleSwitch_Down
    static QImage eqSliderHandle();              ///< k-b2
    static QImage eqSliderTrack();               ///< k-b2_bg
    static QImage footSwitch(bool bPressed);     ///< the pedals' stomp button
    static QImage led(bool bOn, int iSize);
    static QImage volumeTrack();
    static QImage volumeHandle();
    static QImage volumeLevel();
    static QImage addNew(int iWidth, int iHeight, const QString &strCaption);
    static QImage emptyPedal();
    static QImage placeholderCabinet();
    static QImage ampIcon(int iWidth, int iHeight);
    static QImage emptyFootSwitch();
    static QImage dropIndicator();
    static QImage splash();
    static QImage logo();
    static QList<QImage> busyFrames();

    // The images in rows with their captions, for looking over the artwork at once; a
    // null image starts a new row.
    static QImage contactSheet(const QList<QPair<QImage, QString>> &entries, int iMaxWidth);
};

#endif // KVARTWORKPAINTER_H
