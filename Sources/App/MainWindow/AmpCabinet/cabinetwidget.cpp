#include "cabinetwidget.h"

#include "kvpedalinfo.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmapCache>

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

void cabinetWidget::redraw()
{
    const QString strPath = m_cabinet.thumb.isEmpty() ? kPlaceholder : KVPedalInfo::cabinetImagePath(m_cabinet.thumb);
    QPixmap pixmap;
    if (!QPixmapCache::find(strPath, &pixmap)) {
        pixmap.load(strPath);
        QPixmapCache::insert(strPath, pixmap);
    }
    m_pImage->setPixmap(pixmap.isNull() ? QPixmap() : pixmap.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setAccessibleName(tr("Cabinet"));
    setAccessibleDescription(m_cabinet.displayName.isEmpty() ? tr("No cabinet") : m_cabinet.displayName);
    setToolTip(m_cabinet.displayName.isEmpty() ? tr("Choose a cabinet") : m_cabinet.displayName);
}

void cabinetWidget::mousePressEvent(QMouseEvent *pEvent)
{
    m_bPressed = pEvent->button() == Qt::LeftButton;
    QFrame::mousePressEvent(pEvent);
}

void cabinetWidget::mouseReleaseEvent(QMouseEvent *pEvent)
{
    if (m_bPressed && pEvent->button() == Qt::LeftButton && rect().contains(pEvent->pos()))
        emit clicked();
    m_bPressed = false;
    QFrame::mouseReleaseEvent(pEvent);
}
