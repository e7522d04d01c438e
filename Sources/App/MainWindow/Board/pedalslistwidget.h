#ifndef PEDALSLISTWIDGET_H
#define PEDALSLISTWIDGET_H

#include "stampedaldata.h"

#include <QListWidget>
#include <QMap>
#include <QPointer>

class KVCommunicationManager;
class PedalListWidgetItem;
class PedalWidget;

// The chain slots left to right (object name "KVPedalListWidget"). Pressing the empty
// slot asks for the palette; dragging a pedal onto another reorders the chain through
// the session's moveComponent(). Drags carry "EFFECTPEDAL", or "VOLUMEPEDAL" for a
// pedal of effect type 7, holding the dragged row, and "PedalDragAndDrop" for the main
// widget, where a pedal dragged off the board is deleted.
class PedalsListWidget : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxSlots = 9;

    explicit PedalsListWidget(KVCommunicationManager *pManager, QWidget *parent = nullptr);

    /// Appends a slot for the record with a new PedalWidget (pedalWidgetCreated() lets
    /// the board connect it).
    PedalListWidgetItem *appendSlot(KVComponentPtr pPedal);
    /// Gives the slot a new PedalWidget for its record.
    PedalWidget *makePedalWidget(PedalListWidgetItem *pItem);
    PedalListWidgetItem *slotAt(int iRow) const;
    PedalWidget *pedalAt(int iRow) const;
    /// The empty slot, or null when the chain is full.
    PedalListWidgetItem *emptySlot() const;
    /// Appends the empty slot unless there is one or nine effects fill the list.
    void addEmptySlotIfRoom();

    /// Forget any drag in progress (the board was rebuilt under it).
    void forgetDrag();
    /// Counts whole-chain reloads; a drop made across one is ignored.
    void presetReloaded() { ++m_iGeneration; }

    /// Effect types 2, 3, 4, 7, 8, 9, 10, 11, 15, false for those in the chain.
    QMap<int, bool> addableEffectTypes() const;

signals:
    void addEffectClicked(PedalWidget *pPedal, QMap<int, bool> *pAddable);
    void pedalBeingDragged(int iX, int iRow);
    void pedalDropped();
    void pedalWidgetCreated(PedalWidget *pPedal);
    /// A pedal was moved in the list; the session already knows.
    void pedalMoved();
    /// A pedal was dropped outside the board on a target that took it as a move (the
    /// main widget takes "PedalDragAndDrop"): the board deletes it.
    void pedalDraggedOff(PedalWidget *pPedal);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static bool isPedalDrag(const QMimeData *pMime);
    void startPedalDrag(PedalListWidgetItem *pItem);

    KVCommunicationManager *m_pManager;
    PedalListWidgetItem *m_pPressedItem = nullptr;
    PedalListWidgetItem *m_pDraggedItem = nullptr;
    QString m_strPressedPresetNumber;
    bool m_bPressedUserPreset = false;
    int m_iPressedGeneration = 0;
    bool m_bDroppedHere = false;
    int m_iGeneration = 0;
    QMap<int, bool> m_addable;
};

#endif // PEDALSLISTWIDGET_H
