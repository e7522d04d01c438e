/*
 * Builds a chain slot item one slot wide and one pedal high, enabled and selectable, holding the
 * slot's record handle.
 */
#include "pedallistwidgetitem.h"

#include "pedalwidget.h"

PedalListWidgetItem::PedalListWidgetItem(KVComponentPtr pPedal, QListWidget *pList)
    : QListWidgetItem(pList, kType)
    , m_pPedal(pPedal)
{
    setSizeHint(QSize(PedalWidget::kSlotWidth, PedalWidget::kPedalHeight));
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}
