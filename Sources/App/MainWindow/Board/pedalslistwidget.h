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
// slot asks for the palette; a click on a pedal only selects it (its context menu offers
// Replace and Remove); dragging a pedal onto another reorders the chain through the
// session's moveComponent(). Drags carry "EFFECTPEDAL", or "VOLUMEPEDAL" for a pedal of
// effect type 7, holding the dragged row. A pedal leaves the chain only when its drop
// lands on the board's removal target (markDroppedForRemoval()): whatever else takes the
// drop (a foot switch, the main widget) or nothing at all leaves it in place.
// A model dragged from the palette ("NEWPEDAL", its address) is inserted at the gap
// between the two slots under the pointer.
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

    /// The removal target took the drop of the pedal being dragged.
    void markDroppedForRemoval() { m_bDroppedForRemoval = true; }
    /// A chain pedal is pressed or being dragged: the board must stay as it was taken.
    bool isHoldingPedal() const { return m_pPressedItem || m_pDraggedItem; }
    /// The chain position a new effect dropped at viewport point x gets, with the gap's
    /// x in the viewport; -1 when the chain is full.
    int insertionPosition(int iX, int *piGapX = nullptr) const;
    static const QString &newPedalFormat();
signals:
    void addEffectClicked(PedalWidget *pPedal, QMap<int, bool> *pAddable);
    void pedalBeingDragged(int iX, int iRow);
    void pedalDropped();
    void pedalWidgetCreated(PedalWidget *pPedal);
    /// A pedal was moved in the list; the session already knows.
    void pedalMoved();
    /// A pedal was dropped on the removal target: the board deletes it.
    void pedalDraggedOff(PedalWidget *pPedal);
    void pedalDragStarted();
    void pedalDragEnded();
    /// The gap a new effect would go into, at x in the list.
    void insertionPointShown(int iX);
    /// A palette model was dropped into the chain at this chain position.
    void newPedalDropped(QString strModel, int iPosition);
    /// The context menu's Replace (the palette for the pedal) and Remove.
    void replaceRequested(PedalWidget *pPedal);
    void removeRequested(PedalWidget *pPedal);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    static bool isPedalDrag(const QMimeData *pMime);
    bool acceptsNewPedal(const QMimeData *pMime) const;
    void startPedalDrag(PedalListWidgetItem *pItem);

    KVCommunicationManager *m_pManager;
    PedalListWidgetItem *m_pPressedItem = nullptr;
    PedalListWidgetItem *m_pDraggedItem = nullptr;
    QString m_strPressedPresetNumber;
    bool m_bPressedUserPreset = false;
    int m_iPressedGeneration = 0;
    bool m_bDroppedForRemoval = false;
    int m_iGeneration = 0;
    QMap<int, bool> m_addable;
};

#endif // PEDALSLISTWIDGET_H
