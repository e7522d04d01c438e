/*
 * Shows the cabinet's image, scaled to 200 x 200 and taken from its thumb, or a placeholder when
 * the thumb is empty. It emits clicked for a left press and release inside the frame. setCabinet
 * and clear replace the record, set the effect type to EffectCabinet or -1, and redraw. A caller
 * that edits the record through cabinetInfo() has to call redraw itself.
 */
#include "cabinetwidget.h"

#include "kvpedalinfo.h"
#include "kvpixmapstore.h"

#include <QLabel>
#include <QMouseEvent>

namespace {
const QString kPlaceholder = QStringLiteral(":/images/cab/cabinet_test.png");
}

cabinetWidget::cabinetWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("KVCabinetWidget"));
    setFixedSize(200, 200);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_pImage = new QLabel(this);
    m_pImage->setGeometry(0, 0, 200, 200);
    m_pImage->setAlignment(Qt::AlignCenter);
    m_pImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    redraw();
}

void cabinetWidget::setCabinet(const stCabinetInfo &cabinet)
{
    m_cabinet = cabinet;
    m_iEffectType = EffectCabinet;
    redraw();
}

void cabinetWidget::clear()
{
    m_cabinet = stCabinetInfo();
    m_iEffectType = -1;
    redraw();
}

// The image depends on the thumb, but the texts depend on the display name, so a named record
// without a thumb shows the placeholder with that name.
void cabinetWidget::redraw()
{
    const QString strPath = m_cabinet.thumb.isEmpty() ? kPlaceholder : KVPedalInfo::cabinetImagePath(m_cabinet.thumb);
    m_pImage->setPixmap(KVPixmapStore::pixmap(strPath, QSize(200, 200)));
    setAccessibleName(tr("Cabinet"));
    setAccessibleDescription(m_cabinet.displayName.isEmpty() ? tr("No cabinet") : m_cabinet.displayName);
    setToolTip(m_cabinet.displayName.isEmpty() ? tr("Choose a cabinet") : m_cabinet.displayName);
}

void cabinetWidget::mousePressEvent(QMouseEvent *pEvent)
{
    m_bPressed = pEvent->button() == Qt::LeftButton;
    QFrame::mousePressEvent(pEvent);
}

// Emits clicked only if both press and release use the left button and the release is inside the
// frame.
void cabinetWidget::mouseReleaseEvent(QMouseEvent *pEvent)
{
    if (m_bPressed && pEvent->button() == Qt::LeftButton && rect().contains(pEvent->pos()))
        emit clicked();
    m_bPressed = false;
    QFrame::mouseReleaseEvent(pEvent);
}
