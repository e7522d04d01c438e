/*
 * Draws the knob by cutting one frame from the film strip and stretching it over the whole
 * control. The frame index comes from KVSliderHandler::frameForValue for the current value and
 * range. When the strip is missing, only the focus mark is painted.
 */
#include "kvfilmstripknob.h"

#include "kvpixmapstore.h"

#include <QPainter>

KVFilmStripKnob::KVFilmStripKnob(const QString &strStripPath, int iFrames, bool bVertical, QWidget *parent)
    : KVValueSlider(parent)
    , m_strStripPath(strStripPath)
    , m_iFrames(qMax(1, iFrames))
    , m_bVertical(bVertical)
{
    setObjectName(QStringLiteral("KVFilmStripKnob"));
    setCursor(Qt::SizeVerCursor);
}

int KVFilmStripKnob::currentFrame() const
{
    return KVSliderHandler::frameForValue(value(), minimum(), maximum(), m_iFrames);
}

void KVFilmStripKnob::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap strip = KVPixmapStore::pixmap(m_strStripPath);
    if (strip.isNull()) {
        paintFocusMark(painter, qMin(width(), height()) / 2 - 2);
        return;
    }
    const int iFrame = currentFrame();
    QRect source;
    if (m_bVertical) {
        // Integer division: a 100 px strip of 3 frames gives 33 px frames, and the leftover pixel
        // is never drawn.
        const int iSize = strip.height() / m_iFrames;
        source = QRect(0, iFrame * iSize, strip.width(), iSize);
    } else {
        const int iSize = strip.width() / m_iFrames;
        source = QRect(iFrame * iSize, 0, iSize, strip.height());
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), strip, source);
    paintFocusMark(painter, qMin(width(), height()) / 2 - 2);
}
