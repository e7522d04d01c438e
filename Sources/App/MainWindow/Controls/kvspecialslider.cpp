/*
 * A vertical volume slider painted from three images: the track, a level image clipped from the
 * handle's centre downward, and the handle. handleRect() places the handle by value with the
 * maximum at the top. pointerValue() maps a pointer's y back over the same travel, so the base
 * class's press and drag put the handle's centre under the pointer.
 */
#include "kvspecialslider.h"

#include "kvpixmapstore.h"

#include <QPainter>

KVSpecialSlider::KVSpecialSlider(const QString &strHandlePath, const QString &strTrackPath,
                                 const QString &strLevelPath, QWidget *parent)
    : KVValueSlider(parent)
    , m_strHandlePath(strHandlePath)
    , m_strTrackPath(strTrackPath)
    , m_strLevelPath(strLevelPath)
{
    setObjectName(QStringLiteral("KVSpecialSlider"));
    setOrientation(Qt::Vertical);
    setCursor(Qt::SizeVerCursor);
}

void KVSpecialSlider::emitParameterChange(int iValue)
{
    // Replaces the base class's sliderValueChanged, so listeners of this slider connect to
    // volumeSliderValueChanged instead.
    emit volumeSliderValueChanged(iValue, path());
}

int KVSpecialSlider::handleHeight() const
{
    const QPixmap handle = KVPixmapStore::pixmap(m_strHandlePath);
    // Without a usable image the handle is half the width tall; there is a floor of 4 px either
    // way.
    if (handle.isNull() || handle.width() == 0)
        return qMax(4, width() / 2);
    // The height keeps the image's aspect ratio at the widget's width: a 40 by 20 image on a 30 px
    // wide slider gives 15.
    return qMax(4, handle.height() * width() / handle.width());
}

QRect KVSpecialSlider::handleRect() const
{
    const int iHandle = handleHeight();
    const int iTravel = qMax(0, height() - iHandle);
    const int iSpan = maximum() - minimum();
    // Example: height 200 and handle 15 leave a travel of 185; in range 0...100, value 100 puts
    // the top at 0 and value 0 at 185. An empty range puts the handle at the bottom.
    const int iTop = iSpan > 0 ? (maximum() - value()) * iTravel / iSpan : iTravel;
    return QRect(0, iTop, width(), iHandle);
}

int KVSpecialSlider::pointerValue(const QPoint &position) const
{
    const int iHandle = handleHeight();
    // The track starts half a handle down, so the pointer maps to the handle's centre. A length of
    // at least 1 keeps valueAtPosition from returning the minimum on a widget shorter than its
    // handle.
    return KVSliderHandler::valueAtPosition(position.y(), iHandle / 2, qMax(1, height() - iHandle), minimum(), maximum(), true);
}

void KVSpecialSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap track = KVPixmapStore::pixmap(m_strTrackPath, size());
    painter.drawPixmap(0, 0, track);
    const QRect handle = handleRect();
    // The level shows from the handle's middle down.
    const QPixmap level = KVPixmapStore::pixmap(m_strLevelPath, size());
    const int iLevelTop = handle.center().y();
    // Takes the same rows of the level image as of the widget, so the two line up when the image
    // has the widget's height.
    painter.drawPixmap(QRect(0, iLevelTop, width(), height() - iLevelTop), level,
                       QRect(0, iLevelTop, level.width(), level.height() - iLevelTop));
    painter.drawPixmap(handle, KVPixmapStore::pixmap(m_strHandlePath, handle.size()));
    // Drawn last, so the mark sits on top of the handle.
    paintFocusMark(painter);
}
