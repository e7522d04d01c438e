/*
 * Runs the chain list's mouse, menu and drag handling. A press on a non-empty slot records the
 * item with the preset number, user-preset flag and reload generation. The first left-button move
 * turns that press into a drag run through PedalLayout::runDrag, which is finished once that call
 * returns. A chain pedal dropped on another pedal reorders both the list and the session through
 * moveComponent(), but only while the preset and generation still match the press. Palette models
 * arriving in the "NEWPEDAL" format are checked for family and room, and insertionPosition() gives
 * their chain position.
 */
#include "pedalslistwidget.h"

#include "kvcommunicationmanager.h"
#include "kvpedalinfo.h"
#include "kvpixmapstore.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalwidget.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <cmath>

namespace {

// The two formats of a chain pedal's drag; either one holds the dragged row as decimal text.
const QString kEffectPedal = QStringLiteral("EFFECTPEDAL");
const QString kVolumePedal = QStringLiteral("VOLUMEPEDAL");

} // namespace

// A function-local static, so every caller gets the same string object.
const QString &PedalsListWidget::newPedalFormat()
{
    static const QString s_strFormat = QStringLiteral("NEWPEDAL");
    return s_strFormat;
}

PedalsListWidget::PedalsListWidget(KVCommunicationManager *pManager, QWidget *parent)
    : QListWidget(parent)
    , m_pManager(pManager)
{
    setObjectName(QStringLiteral("KVPedalListWidget"));
    // One row, no wrapping, static movement: the view's built-in moving is off, and reordering
    // happens only in dropEvent below.
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setSpacing(0);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(false); // the drag below carries the board's own formats
    setAcceptDrops(true);
    // Drag events of an item view arrive on its viewport, so the viewport must accept drops as
    // well.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setFocusPolicy(Qt::NoFocus);
    // Room for exactly kMaxSlots slots with both scroll bars off, so a viewport x maps straight to
    // a slot or a gap.
    setFixedSize(kMaxSlots * PedalWidget::kSlotWidth, PedalWidget::kPedalHeight);
}

// The QListWidgetItem constructor appends the item to this list; the widget is made after it.
PedalListWidgetItem *PedalsListWidget::appendSlot(KVComponentPtr pPedal)
{
    auto *pItem = new PedalListWidgetItem(pPedal, this);
    makePedalWidget(pItem);
    return pItem;
}

// Called again for an existing item, setItemWidget replaces the old index widget. The signal lets
// the board connect each fresh widget.
PedalWidget *PedalsListWidget::makePedalWidget(PedalListWidgetItem *pItem)
{
    auto *pPedal = new PedalWidget(pItem->pedal());
    setItemWidget(pItem, pPedal);
    emit pedalWidgetCreated(pPedal);
    return pPedal;
}

PedalListWidgetItem *PedalsListWidget::slotAt(int iRow) const
{
    // item() gives null for a row out of range; the cast relies on every item here being a
    // PedalListWidgetItem.
    return static_cast<PedalListWidgetItem *>(item(iRow));
}

PedalWidget *PedalsListWidget::pedalAt(int iRow) const
{
    QListWidgetItem *pItem = item(iRow);
    return pItem ? qobject_cast<PedalWidget *>(itemWidget(pItem)) : nullptr;
}

PedalListWidgetItem *PedalsListWidget::emptySlot() const
{
    // Linear scan returning the first empty-slot record, or null.
    for (int i = 0; i < count(); ++i) {
        if (slotAt(i)->isEmptySlot())
            return slotAt(i);
    }
    return nullptr;
}

// At most one empty slot, added only while fewer than kMaxSlots items exist. With 8 effects and no
// empty slot, one is appended to make 9 items; with 9 effects nothing is added.
void PedalsListWidget::addEmptySlotIfRoom()
{
    if (emptySlot())
        return;
    if (count() < kMaxSlots)
        appendSlot(PedalWidget::emptySlotRecord());
}

void PedalsListWidget::forgetDrag()
{
    // Clears both pointers without ending the drag. After runDrag returns, startPedalDrag then
    // finds no dragged item: it restores no widget and emits no pedalDraggedOff.
    m_pPressedItem = nullptr;
    m_pDraggedItem = nullptr;
}

QMap<int, bool> PedalsListWidget::addableEffectTypes() const
{
    QMap<int, bool> addable;
    // Starts with all nine families addable, then marks false each one present. The empty slot's
    // type is not a key, so it changes nothing. A chain holding a delay and a reverb leaves seven
    // true.
    for (int iType : {EffectWah, EffectCompressor, EffectDistortion, EffectOther, EffectMod, EffectDelay, EffectReverb,
                      EffectGate, EffectEQ})
        addable.insert(iType, true);
    for (int i = 0; i < count(); ++i) {
        if (addable.contains(slotAt(i)->effectType()))
            addable[slotAt(i)->effectType()] = false;
    }
    return addable;
}

void PedalsListWidget::mousePressEvent(QMouseEvent *event)
{
    auto *pItem = static_cast<PedalListWidgetItem *>(itemAt(event->pos()));
    // Other buttons, and presses outside any item, keep the base class behaviour.
    if (!pItem || event->button() != Qt::LeftButton) {
        QListWidget::mousePressEvent(event);
        return;
    }
    // Cleared first, so a press on the empty slot leaves no pending drag.
    m_pPressedItem = nullptr;
    if (pItem->isEmptySlot()) {
        setCurrentItem(pItem);
        m_addable = addableEffectTypes();
        // m_addable is a member, so the pointer sent with the signal stays valid after this call
        // returns.
        emit addEffectClicked(qobject_cast<PedalWidget *>(itemWidget(pItem)), &m_addable);
    } else {
        m_pPressedItem = pItem;
        m_strPressedPresetNumber = m_pManager->presetNumber();
        m_bPressedUserPreset = m_pManager->isUserPreset();
        // Snapshot of the preset identity and reload count; dropEvent compares them to reject a
        // drop that a reload has overtaken.
        m_iPressedGeneration = m_iGeneration;
    }
    event->accept();
}

void PedalsListWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Any left-button move after the press starts the drag; there is no distance threshold. The
    // press is forgotten first, so later moves and the release do nothing more.
    if (m_pPressedItem && (event->buttons() & Qt::LeftButton)) {
        PedalListWidgetItem *pItem = m_pPressedItem;
        m_pPressedItem = nullptr;
        startPedalDrag(pItem);
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void PedalsListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A click on a pedal, without a drag, selects it and nothing more: a double click
    // opens the zoomed pedal, and the palette is asked for by name (context menu).
    PedalListWidgetItem *pItem = m_pPressedItem;
    m_pPressedItem = nullptr;
    // A release over the same item that was pressed counts as a click.
    if (pItem && pItem == itemAt(event->pos())) {
        setCurrentItem(pItem);
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void PedalsListWidget::contextMenuEvent(QContextMenuEvent *event)
{
    auto *pItem = static_cast<PedalListWidgetItem *>(itemAt(event->pos()));
    auto *pPedal = pItem ? qobject_cast<PedalWidget *>(itemWidget(pItem)) : nullptr;
    // Outside any slot the event is ignored and left to the parent.
    if (!pPedal) {
        event->ignore();
        return;
    }
    setCurrentItem(pItem);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("KVPedalMenu"));
    if (pItem->isEmptySlot()) {
        menu.addAction(tr("Add effect..."), this, [this, pPedal] {
            m_addable = addableEffectTypes();
            emit addEffectClicked(pPedal, &m_addable);
        });
    } else {
        const QString strName = pItem->pedal()->displayName;
        menu.addAction(tr("Replace %1...").arg(strName), this, [this, pPedal] { emit replaceRequested(pPedal); });
        menu.addAction(tr("Remove %1").arg(strName), this, [this, pPedal] { emit removeRequested(pPedal); });
    }
    // exec() blocks until the menu closes, so a chosen action has emitted its signal before this
    // returns.
    menu.exec(event->globalPos());
    event->accept();
}

void PedalsListWidget::startPedalDrag(PedalListWidgetItem *pItem)
{
    m_pDraggedItem = pItem;
    auto *pMime = new QMimeData;
    // Type EffectOther travels as "VOLUMEPEDAL", every other pedal as "EFFECTPEDAL".
    pMime->setData(pItem->effectType() == EffectOther ? kVolumePedal : kEffectPedal, QByteArray::number(row(pItem)));
    auto *pDrag = new QDrag(this);
    pDrag->setMimeData(pMime);
    const QPixmap thumbnail = KVPixmapStore::pixmap(KVPedalInfo::pedalThumbnailPath(pItem->pedal()->thumb),
                                                    QSize(PedalWidget::kPedalWidth, PedalWidget::kPedalHeight));
    pDrag->setPixmap(thumbnail);
    pDrag->setHotSpot(QPoint(thumbnail.width() / 2, thumbnail.height() / 2));
    if (PedalWidget *pPedal = qobject_cast<PedalWidget *>(itemWidget(pItem)))
        pPedal->setDragging(true);

    // Reset before the drag; the removal target sets it through markDroppedForRemoval() while
    // runDrag runs, and it is read and cleared straight after.
    m_bDroppedForRemoval = false;
    emit pedalDragStarted();
    PedalLayout::runDrag(pDrag);
    const bool bRemove = m_bDroppedForRemoval;
    m_bDroppedForRemoval = false;

    // The slot may have been moved or rebuilt meanwhile; restore whatever holds it now.
    PedalWidget *pPedal = m_pDraggedItem ? qobject_cast<PedalWidget *>(itemWidget(m_pDraggedItem)) : nullptr;
    if (pPedal)
        pPedal->setDragging(false);
    m_pDraggedItem = nullptr;
    // pedalDropped, then pedalDragEnded. pedalDraggedOff comes last, and only when a widget still
    // holds the slot and the removal target took the drop.
    emit pedalDropped();
    emit pedalDragEnded();
    if (pPedal && bRemove)
        emit pedalDraggedOff(pPedal);
}

bool PedalsListWidget::isPedalDrag(const QMimeData *pMime)
{
    return pMime && (pMime->hasFormat(kEffectPedal) || pMime->hasFormat(kVolumePedal));
}

bool PedalsListWidget::acceptsNewPedal(const QMimeData *pMime) const
{
    if (!pMime || !pMime->hasFormat(newPedalFormat()))
        return false;
    stAmpPedalData model;
    bool bIsAmp = false;
    const QString strModel = QString::fromUtf8(pMime->data(newPedalFormat()));
    // Unknown addresses and amplifiers are refused.
    if (!KVPedalInfo::instance()->findEffectByAddress(strModel, model, bIsAmp) || bIsAmp)
        return false;
    // One effect of each family, nine at most.
    return addableEffectTypes().value(model.effectType, false) && insertionPosition(0) >= 0;
}

int PedalsListWidget::insertionPosition(int iX, int *piGapX) const
{
    // Only effects count: the empty slot is skipped, so the gaps are indices between effects in
    // row order.
    QList<PedalListWidgetItem *> effects;
    for (int i = 0; i < count(); ++i) {
        if (!slotAt(i)->isEmptySlot())
            effects.append(slotAt(i));
    }
    if (effects.size() >= kMaxSlots)
        return -1;
    // The nearest gap boundary, clamped to 0..effects. With three effects at chain positions 0, 1
    // and 2, x at 1.4 slot widths gives floor(1.9) = 1: the gap before the second effect,
    // returning 1. x at 2.6 widths gives 3, past the last effect, returning 2 + 1 = 3.
    const int iGap = qBound(0, int(std::floor(iX / double(PedalWidget::kSlotWidth) + 0.5)), int(effects.size()));
    if (piGapX)
        *piGapX = iGap * PedalWidget::kSlotWidth;
    if (iGap < effects.size())
        return effects.at(iGap)->chainPosition();
    // An empty chain takes the new effect at position 0.
    if (effects.isEmpty())
        return 0;
    return effects.last()->chainPosition() + 1;
}

void PedalsListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsNewPedal(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    // Only our own pedals; the amplifier marker's drag belongs to the board around us.
    // The drag's own state (the dragged slot) decides on the drop; other sources find none.
    if (isPedalDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PedalsListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsNewPedal(event->mimeData())) {
        int iGapX = 0;
        // Only the gap's x is used here; the position itself is computed again on the drop.
        insertionPosition(event->pos().x(), &iGapX);
        emit insertionPointShown(iGapX);
        event->acceptProposedAction();
        return;
    }
    if (!isPedalDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    auto *pItem = static_cast<PedalListWidgetItem *>(itemAt(event->pos()));
    // Over a pedal the hovered slot is selected and reported with its left x and row; over the
    // empty slot or blank space, pedalDropped is emitted instead.
    if (pItem && !pItem->isEmptySlot()) {
        setCurrentItem(pItem);
        emit pedalBeingDragged(visualItemRect(pItem).left(), row(pItem));
    } else {
        emit pedalDropped();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PedalsListWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Leaving the list emits the same signal as the end of a hover.
    emit pedalDropped();
    event->accept();
}

void PedalsListWidget::dropEvent(QDropEvent *event)
{
    // Emitted before any branch, so every drop ends the hover state.
    emit pedalDropped();
    if (acceptsNewPedal(event->mimeData())) {
        // The position comes from the drop point's x, as in the hover above.
        const int iPosition = insertionPosition(event->pos().x());
        event->acceptProposedAction();
        emit newPedalDropped(QString::fromUtf8(event->mimeData()->data(newPedalFormat())), iPosition);
        return;
    }
    if (!isPedalDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();

    PedalListWidgetItem *pDragged = m_pDraggedItem;
    auto *pTarget = static_cast<PedalListWidgetItem *>(itemAt(event->pos()));
    // Another preset arrived since the press, or nothing sensible is under the pointer.
    if (!pDragged || m_iPressedGeneration != m_iGeneration ||
        m_strPressedPresetNumber != m_pManager->presetNumber() || m_bPressedUserPreset != m_pManager->isUserPreset())
        return;
    // Nothing changes for a drop on the empty slot, outside any slot, or on the dragged pedal
    // itself.
    if (!pTarget || pTarget->isEmptySlot() || pTarget == pDragged)
        return;

    // Chain positions are read before the rows change; the session is told about positions, not
    // rows.
    const int iFrom = pDragged->chainPosition();
    const int iTo = pTarget->chainPosition();
    const int iTargetRow = row(pTarget);
    // The dragged item takes the target's former row. With rows A B C, dropping A on C gives B C
    // A; dropping C on A gives C A B.
    takeItem(row(pDragged));
    insertItem(iTargetRow, pDragged);
    // The widget does not travel with the item through takeItem and insertItem, so the moved slot
    // gets a new one.
    makePedalWidget(pDragged);
    setCurrentItem(pDragged);
    m_pManager->moveComponent(iFrom, iTo);
    emit pedalMoved();
}
