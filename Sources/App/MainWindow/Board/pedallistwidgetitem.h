#ifndef PEDALLISTWIDGETITEM_H
#define PEDALLISTWIDGETITEM_H

#include "stampedaldata.h"

#include <QListWidgetItem>

// One slot of the chain list: a shared handle to the slot's record (the empty slot's
// record has effect type 14). The slot's PedalWidget is the item's widget.
class PedalListWidgetItem : public QListWidgetItem
{
public:
    static constexpr int kType = QListWidgetItem::UserType + 1;

    explicit PedalListWidgetItem(KVComponentPtr pPedal, QListWidget *pList = nullptr);

    KVComponentPtr pedal() const { return m_pPedal; }
    void setPedal(KVComponentPtr pPedal) { m_pPedal = pPedal; }
    int effectType() const { return m_pPedal ? m_pPedal->effectType : EffectEmptySlot; }
    bool isEmptySlot() const { return effectType() == EffectEmptySlot; }
    /// The record's position in the unit's chain; -1 for the empty slot.
    int chainPosition() const { return m_pPedal && !isEmptySlot() ? m_pPedal->slot : -1; }

private:
    KVComponentPtr m_pPedal;
};

#endif // PEDALLISTWIDGETITEM_H
