/*
 * A label that serves as the drop target for pedal drags. It starts hidden and takes only drags
 * that carry one of the two pedal formats. It shows a hot look while such a drag is over it and
 * emits pedalDropped on a drop. Its owner shows and hides it around each drag; the widget itself
 * only reacts to drag events.
 */
#include "kvpedalbinwidget.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QVariant>

KVPedalBinWidget::KVPedalBinWidget(QWidget *parent)
    : QLabel(tr("Drop here to remove"), parent)
{
    setObjectName(QStringLiteral("KVPedalBin"));
    setAlignment(Qt::AlignCenter);
    setAcceptDrops(true);
    setAccessibleName(tr("Remove pedal"));
    setToolTip(tr("Drop a pedal here to remove it from the preset (Ctrl+Z brings it back)"));
    // Applies the resting style sheet at once; without it the label would have no look until a
    // drag first left it.
    setHot(false);
    hide();
}

bool KVPedalBinWidget::isPedalDrag(const QMimeData *pMime)
{
    // Marker drags ("STOMP") and anything else without these two formats are refused here, so they
    // can never remove a pedal.
    return pMime && (pMime->hasFormat(QStringLiteral("EFFECTPEDAL")) || pMime->hasFormat(QStringLiteral("VOLUMEPEDAL")));
}

void KVPedalBinWidget::setHot(bool bHot)
{
    // The style sheet can tell the pointer being over it from its resting look.
    setProperty("hot", bHot);
    setStyleSheet(bHot ? QStringLiteral("#KVPedalBin{color:white;background:#a01818;border:2px solid #ffd0d0;"
                                        "border-radius:6px;font-weight:bold;}")
                       : QStringLiteral("#KVPedalBin{color:white;background:#5a1010;border:2px dashed #e08080;"
                                        "border-radius:6px;font-weight:bold;}"));
}

void KVPedalBinWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isPedalDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    setHot(true);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void KVPedalBinWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isPedalDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void KVPedalBinWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    setHot(false);
    event->accept();
}

void KVPedalBinWidget::dropEvent(QDropEvent *event)
{
    // Cleared before the format check because Qt sends no leave event after a drop, so otherwise
    // the hot look would stay.
    setHot(false);
    if (!isPedalDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit pedalDropped();
}
