/*
 * The pedal board. A marker row holds the INPUT and OUTPUT captions, the draggable amplifier
 * marker, the drop indicator, the removal bin and the removal notice, and the chain list sits
 * under it. The layout also owns the effect palette and the zoomed view. Session snapshots from
 * the communication manager are stored in m_pQueued and turned into the chain by rebuild: at once
 * for another preset, or on the timer tick for the same preset when no pedal is held. User edits
 * (add, replace, delete, amplifier move) are sent to the manager and then redrawn from its
 * deviceDataSnapshot. Pedal controls reach the manager through connectPedal.
 */
#include "pedallayout.h"

#include "kvcommunicationmanager.h"
#include "kvpedalbinwidget.h"
#include "kvpedalinfo.h"
#include "kvpedalsholderwidget.h"
#include "kvpresetrules.h"
#include "kvpedalzoomedwidget.h"
#include "kvpixmapstore.h"
#include "kvserialcommunicationthread.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// MIME format of the amplifier marker's drag; the layout's own drag handlers accept this format
// only.
const QString kStomp = QStringLiteral("STOMP");

// A function-local static, so one runner is shared by every caller of runDrag, including the
// palette's group widgets. It is empty until setDragRunner is called.
std::function<Qt::DropAction(QDrag *)> &dragRunner()
{
    static std::function<Qt::DropAction(QDrag *)> s_runner;
    return s_runner;
}

// Either test is enough. Such components get no slot in the chain list and only decide where the
// marker sits.
bool isAmplifier(const stAmpPedalData &component)
{
    return component.effectType == EffectAmp || component.address.startsWith(QLatin1String("amp."));
}

} // namespace

// Built on first use with the default manager and never deleted.
PedalLayout *PedalLayout::instance()
{
    static PedalLayout *s_pInstance = new PedalLayout;
    return s_pInstance;
}

PedalLayout::PedalLayout()
    : PedalLayout(KVCommunicationManager::instance())
{
}

PedalLayout::PedalLayout(KVCommunicationManager *pManager, QWidget *parent)
    : QWidget(parent)
    , m_pManager(pManager)
{
    setObjectName(QStringLiteral("KVPedalLayout"));
    setAttribute(Qt::WA_StyledBackground);
    setAcceptDrops(true);

    // The dock is 220 px high: the marker row (the marker's own 38 px) over 182 px pedals
    // fills it exactly, so the captions sit in the marker row at both ends of the chain.
    auto *pColumn = new QVBoxLayout(this);
    pColumn->setContentsMargins(0, 0, 0, 0);
    pColumn->setSpacing(0);
    auto *pRow = new QHBoxLayout;
    pRow->setContentsMargins(0, 0, 0, 0);
    pRow->setSpacing(0);
    pColumn->addLayout(pRow);

    // The area is always as wide as a full chain, so the OUTPUT caption and the middle of the
    // marker row do not move as slots are filled.
    const int iChainWidth = PedalsListWidget::kMaxSlots * kSlotWidth;
    m_pChainArea = new QWidget(this);
    m_pChainArea->setObjectName(QStringLiteral("KVPedalChainArea"));
    // The list is placed below the marker row, so the area's height is that row plus one pedal.
    m_pChainArea->setFixedSize(iChainWidth, kMarkerRowHeight + PedalWidget::kPedalHeight);
    m_pList = new PedalsListWidget(m_pManager, m_pChainArea);
    m_pList->move(0, kMarkerRowHeight);
    // Tab goes through the pedals and their controls, not to the list around them.
    m_pList->setFocusPolicy(Qt::NoFocus);

    m_pInput = new QLabel(tr("INPUT"), m_pChainArea);
    m_pInput->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pInput->setGeometry(4, 0, kCaptionWidth, kMarkerRowHeight);
    m_pOutput = new QLabel(tr("OUTPUT"), m_pChainArea);
    m_pOutput->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Mirrors INPUT: the caption ends 4 px before the right edge of the chain area.
    m_pOutput->setGeometry(iChainWidth - kCaptionWidth - 4, 0, kCaptionWidth, kMarkerRowHeight);
    for (QLabel *pCaption : {m_pInput, m_pOutput}) {
        pCaption->setObjectName(QStringLiteral("KVPedalBoardCaption"));
        // Both captions let mouse events through, so they never block a drag or click over the
        // marker row.
        pCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    m_pMarker = new QLabel(m_pChainArea);
    m_pMarker->setObjectName(QStringLiteral("KVAmpMarker"));
    m_pMarker->setPixmap(KVPixmapStore::pixmap(QStringLiteral(":/images/PedalBoard/Amp_Icon_SignalChain.png")));
    m_pMarker->setFixedSize(35, 38);
    m_pMarker->setCursor(Qt::OpenHandCursor);
    m_pMarker->setToolTip(tr("Amplifier: drag to move it in the chain"));
    m_pMarker->setAccessibleName(tr("Amplifier position"));
    // The filter turns presses and moves on the marker into the marker drag (see eventFilter).
    m_pMarker->installEventFilter(this);
    m_pMarker->hide();

    m_pIndicator = new QLabel(m_pChainArea);
    m_pIndicator->setObjectName(QStringLiteral("KVDropIndicator"));
    m_pIndicator->setPixmap(KVPixmapStore::pixmap(QStringLiteral(":/images/PedalBoard/Indicator.png")));
    m_pIndicator->setFixedSize(16, 16);
    m_pIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pIndicator->hide();

    // The removal target and the notice of a removal share the middle of the marker row,
    // clear of both captions.
    const QRect middle(iChainWidth / 2 - 110, 2, 220, kMarkerRowHeight - 4);
    m_pBin = new KVPedalBinWidget(m_pChainArea);
    m_pBin->setGeometry(middle);
    m_pNotice = new QLabel(m_pChainArea);
    m_pNotice->setObjectName(QStringLiteral("KVBoardNotice"));
    m_pNotice->setAlignment(Qt::AlignCenter);
    m_pNotice->setWordWrap(true);
    m_pNotice->setGeometry(QRect(kCaptionWidth + 40, 0, iChainWidth - 2 * kCaptionWidth - 80, kMarkerRowHeight));
    m_pNotice->setStyleSheet(QStringLiteral("#KVBoardNotice{color:white;background:rgba(0,0,0,200);"
                                            "border-radius:4px;}"));
    m_pNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pNotice->hide();
    // Single-shot and restarted by each removal notice, so the notice hides 8 s after the latest
    // one.
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(8000);
    connect(&m_noticeTimer, &QTimer::timeout, m_pNotice, &QWidget::hide);

    pRow->addWidget(m_pChainArea);
    pRow->addStretch();

    m_pPalette = new KVPedalsHolderWidget(this);
    m_pPalette->hide();
    pColumn->addStretch();

    m_pZoomed = new KVPedalZoomedWidget(this);

    // Both chain pedals and zoomed copies get their control signals wired to the manager through
    // connectPedal.
    connect(m_pList, &PedalsListWidget::pedalWidgetCreated, this, &PedalLayout::connectPedal);
    // Only a chain pedal removes itself; the zoomed one is a second view of it.
    connect(m_pList, &PedalsListWidget::pedalWidgetCreated, this, [this](PedalWidget *pPedal) {
        connect(pPedal, &PedalWidget::removeRequested, this, &PedalLayout::onDeleteClicked);
    });
    connect(m_pList, &PedalsListWidget::pedalBeingDragged, this, &PedalLayout::onPedalBeingDragged);
    connect(m_pList, &PedalsListWidget::pedalDropped, this, &PedalLayout::onPedalDropped);
    connect(m_pList, &PedalsListWidget::addEffectClicked, this, &PedalLayout::onAddEffectClicked);
    // A move inside the list has already changed the session, so the board redraws from the
    // session's snapshot on the next tick.
    connect(m_pList, &PedalsListWidget::pedalMoved, this, &PedalLayout::queueSessionRefresh);
    connect(m_pList, &PedalsListWidget::pedalDraggedOff, this, &PedalLayout::onDeleteClicked);
    connect(m_pList, &PedalsListWidget::removeRequested, this, &PedalLayout::onDeleteClicked);
    connect(m_pList, &PedalsListWidget::replaceRequested, this, &PedalLayout::onReplaceRequested);
    connect(m_pList, &PedalsListWidget::newPedalDropped, this, &PedalLayout::onNewPedalDropped);
    connect(m_pList, &PedalsListWidget::insertionPointShown, this, &PedalLayout::onInsertionPointShown);
    // The bin takes the same band as the notice, so a pending notice is hidden for the duration of
    // the drag.
    connect(m_pList, &PedalsListWidget::pedalDragStarted, this, [this] {
        m_pNotice->hide();
        m_pBin->show();
        m_pBin->raise();
    });
    connect(m_pList, &PedalsListWidget::pedalDragEnded, m_pBin, &QWidget::hide);
    connect(m_pBin, &KVPedalBinWidget::pedalDropped, m_pList, &PedalsListWidget::markDroppedForRemoval);
    connect(m_pPalette, &KVPedalsHolderWidget::modelChosen, this, &PedalLayout::onModelChosen);
    connect(m_pPalette, &KVPedalsHolderWidget::deleteClicked, this, &PedalLayout::onDeleteClicked);
    connect(m_pPalette, &KVPedalsHolderWidget::doneClicked, this, &PedalLayout::closePalette);
    connect(m_pZoomed, &KVPedalZoomedWidget::zoomedPedalCreated, this, &PedalLayout::connectPedal);

    // qOverload picks the refreshUI signal that carries a snapshot and a level.
    connect(m_pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI), this,
            &PedalLayout::onRefreshUI);
    connect(m_pManager, &KVCommunicationManager::pedalKnobValueChanged, this, &PedalLayout::onPedalKnobValueChanged);
    connect(m_pManager, &KVCommunicationManager::updatePedalModel, this, &PedalLayout::onPedalModelChanged);
    connect(m_pManager, &KVCommunicationManager::updateAmpPosition, this, &PedalLayout::onAmpPositionChanged);

    // The tick draws queued snapshots and also clears the board when the unit goes away (see
    // onTimerCallbackUpdateUI).
    m_timer.setInterval(kRebuildIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PedalLayout::onTimerCallbackUpdateUI);
    m_timer.start();

    // Starts with an empty slot so a new preset has a place to add the first effect.
    m_pList->addEmptySlotIfRoom();
}

PedalLayout::~PedalLayout()
{
    // The palette may be lent to the window.
    if (m_pPalette && m_pPalette->parentWidget() != this)
        delete m_pPalette;
}

void PedalLayout::setDragRunner(std::function<Qt::DropAction(QDrag *)> runner)
{
    dragRunner() = std::move(runner);
}

Qt::DropAction PedalLayout::runDrag(QDrag *pDrag)
{
    // A runner set with setDragRunner replaces QDrag::exec, which otherwise runs its own event
    // loop until the drag ends and offers only a move.
    if (dragRunner())
        return dragRunner()(pDrag);
    return pDrag->exec(Qt::MoveAction);
}

QString PedalLayout::lastPedalMessage()
{
    return KVPresetRules::lastPedalMessage();
}

void PedalLayout::connectPedal(PedalWidget *pPedal)
{
    // All four control signals go to the same manager slot.
    connect(pPedal, &PedalWidget::sliderValueChanged, m_pManager, &KVCommunicationManager::onSliderValueChanged);
    connect(pPedal, &PedalWidget::switchValueChanged, m_pManager, &KVCommunicationManager::onSliderValueChanged);
    connect(pPedal, &PedalWidget::volumeSliderValueChanged, m_pManager, &KVCommunicationManager::onSliderValueChanged);
    connect(pPedal, &PedalWidget::pedalOnOffSwitchClicked, m_pManager, &KVCommunicationManager::onSliderValueChanged);
    connect(pPedal, &PedalWidget::displayView, this, &PedalLayout::onDisplayView);
}

PedalWidget *PedalLayout::pedalForSlotPath(const QString &strSlotPath) const
{
    for (int i = 0; i < m_pList->count(); ++i) {
        PedalListWidgetItem *pItem = m_pList->slotAt(i);
        // Empty slots carry no pedal data and are skipped; the first slot with a matching path
        // wins.
        if (!pItem->isEmptySlot() && pItem->pedal()->slotPath == strSlotPath)
            return m_pList->pedalAt(i);
    }
    return nullptr;
}

PedalWidget *PedalLayout::pedalOfType(int iEffectType) const
{
    for (int i = 0; i < m_pList->count(); ++i) {
        PedalListWidgetItem *pItem = m_pList->slotAt(i);
        // Returns the first pedal of the family in list order, skipping empty slots.
        if (!pItem->isEmptySlot() && pItem->pedal()->effectType == iEffectType)
            return m_pList->pedalAt(i);
    }
    return nullptr;
}

bool PedalLayout::selectPedal(int iEffectType)
{
    // A chain waiting for the next tick is drawn first, so the focus lands on what stays.
    drawQueued();
    PedalWidget *pPedal = pedalOfType(iEffectType);
    if (!pPedal)
        return false;
    // Activates the window first, because setFocus only takes effect in the active window.
    window()->activateWindow();
    pPedal->setFocus(Qt::OtherFocusReason);
    return true;
}

void PedalLayout::rebuild(const KVDeviceData &deviceData)
{
    // Any drag state is dropped and the list is told of the reload before the items are cleared,
    // so nothing keeps pointing at deleted items.
    m_pList->forgetDrag();
    m_pList->presetReloaded();
    // Updates stay off while the slots are appended, so the list repaints once instead of once per
    // slot.
    m_pList->setUpdatesEnabled(false);
    m_pList->clear();
    int iAmpPosition = -1;
    for (const QSharedPointer<stAmpPedalData> &pComponent : deviceData.components) {
        if (isAmplifier(*pComponent))
            iAmpPosition = pComponent->slot;
        else
            m_pList->appendSlot(pComponent);
    }
    m_pList->addEmptySlotIfRoom();
    m_pList->setUpdatesEnabled(true);
    // The count includes the amplifier, so it gives the valid range of chain positions used by the
    // marker drop.
    m_iChainSize = deviceData.components.size();
    placeMarker(iAmpPosition);
    // Hides any drop indicator left over from before the rebuild.
    onPedalDropped();
}

void PedalLayout::onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel)
{
    Q_UNUSED(iPresetLevel);
    // A removal's notice belongs to its preset; the reload the removal itself causes
    // keeps it.
    const bool bOtherPreset =
        pDeviceData && (pDeviceData->presetNumber != m_strShownPreset || pDeviceData->name != m_strShownName);
    if (bOtherPreset) {
        m_pNotice->hide();
        m_strShownPreset = pDeviceData->presetNumber;
        m_strShownName = pDeviceData->name;
    }
    m_pQueued = pDeviceData;
    m_pList->presetReloaded(); // a pedal drag started before this must not land in it
    // Reloads of one preset wait for the tick, so a burst of them draws once; another
    // preset (one just opened or chosen) is drawn as soon as this signal is handled.
    if (bOtherPreset)
        QTimer::singleShot(0, this, &PedalLayout::drawQueued);
}

void PedalLayout::drawQueued()
{
    if (!m_pQueued)
        return;
    const KVDeviceDataPtr pData = m_pQueued;
    // The queue is emptied before rebuilding, so a refresh that arrives during the rebuild is kept
    // for the next tick and not lost.
    m_pQueued.reset();
    rebuild(*pData);
}

void PedalLayout::onTimerCallbackUpdateUI()
{
    if (m_pQueued) {
        // A pedal held or dragged keeps the board it was taken from; a reload of the same
        // preset waits until it is let go. Another preset is drawn at once all the same.
        if (!m_pList->isHoldingPedal())
            drawQueued();
        return;
    }
    // A preset open offline stays on the board without the unit.
    if (m_iTabType == 1 && !KVSerialCommunicationThread::isDeviceConnected() && m_iChainSize > 0
        && !KVCommunicationManager::instance()->isOffline())
        clearUI();
}

void PedalLayout::onPedalModelChanged(KVComponentPtr pPedal)
{
    if (!pPedal)
        return;
    for (int i = 0; i < m_pList->count(); ++i) {
        PedalListWidgetItem *pItem = m_pList->slotAt(i);
        // The first slot holding the same slot path gets the new model and has its widget made
        // again in place. With no match, nothing changes.
        if (pItem->isEmptySlot() || pItem->pedal()->slotPath != pPedal->slotPath)
            continue;
        pItem->setPedal(pPedal);
        m_pList->makePedalWidget(pItem);
        return;
    }
}

void PedalLayout::onPedalKnobValueChanged(int iValue, QString strParameter, QString strSlotPath)
{
    if (PedalWidget *pPedal = pedalForSlotPath(strSlotPath)) {
        pPedal->setParameterFromDevice(strParameter, iValue);
        // The zoomed copy gets the value too, but only when it is showing and was made from this
        // very pedal.
        if (m_pZoomed->isVisible() && m_pZoomed->chainPedal() == pPedal && m_pZoomed->zoomedPedal())
            m_pZoomed->zoomedPedal()->setParameterFromDevice(strParameter, iValue);
    }
}

void PedalLayout::onAmpPositionChanged()
{
    const KVDeviceData data = m_pManager->deviceDataSnapshot();
    int iPosition = -1;
    for (const QSharedPointer<stAmpPedalData> &pComponent : data.components) {
        if (isAmplifier(*pComponent))
            iPosition = pComponent->slot;
    }
    m_iChainSize = data.components.size();
    // The marker is also placed again when its position is the same but it is hidden while an
    // amplifier exists.
    if (iPosition != m_iAmpPosition || (iPosition >= 0 && m_pMarker->isHidden())) {
        placeMarker(iPosition);
        m_pMarker->raise();
    }
}

void PedalLayout::onSavePresetClicked()
{
    m_pManager->onSavePresetClicked();
}

void PedalLayout::onTabSelectionChanged(int iType)
{
    m_iTabType = iType;
}

void PedalLayout::onPedalBeingDragged(int iX, int iRow)
{
    Q_UNUSED(iRow);
    // The indicator sits in the marker row at the dragged x plus half a slot width.
    m_pIndicator->move(iX + PedalWidget::kSlotWidth / 2, 0);
    m_pIndicator->show();
    m_pIndicator->raise();
}

void PedalLayout::onPedalDropped()
{
    m_pIndicator->hide();
}

void PedalLayout::clearUI()
{
    m_pQueued.reset();
    m_pNotice->hide();
    closePalette();
    m_pZoomed->hide();
    // The drag state is forgotten before clearing, as in rebuild; placeMarker(-1) hides the
    // marker.
    m_pList->forgetDrag();
    m_pList->clear();
    m_pList->addEmptySlotIfRoom();
    m_iChainSize = 0;
    placeMarker(-1);
    onPedalDropped();
}

int PedalLayout::markerLeft(int iPosition) const
{
    // Before the first slot the marker follows the INPUT caption instead of covering it.
    if (iPosition == 0)
        return m_pInput->x() + m_pInput->fontMetrics().horizontalAdvance(m_pInput->text()) + 6;
    // For other positions the marker sits 13 px left of the slot boundary; for example, position 2
    // puts it at 2 * kSlotWidth - 13.
    return iPosition * kSlotWidth - 13;
}

void PedalLayout::placeMarker(int iPosition)
{
    m_iAmpPosition = iPosition;
    if (iPosition < 0) {
        m_pMarker->hide();
        return;
    }
    m_pMarker->move(markerLeft(iPosition), 1);
    m_pMarker->show();
}

bool PedalLayout::eventFilter(QObject *pWatched, QEvent *event)
{
    if (pWatched == m_pMarker) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *pMouse = static_cast<QMouseEvent *>(event);
            if (pMouse->button() == Qt::LeftButton) {
                m_bMarkerPressed = true;
                // The press point is stored in layout coordinates because the drop's distance is
                // measured in this widget's coordinates.
                m_markerPressPosition = m_pMarker->mapTo(this, pMouse->pos());
                return true;
            }
        } else if (event->type() == QEvent::MouseMove) {
            auto *pMouse = static_cast<QMouseEvent *>(event);
            // Any move with the left button held starts the drag; there is no minimum distance as
            // in the group widget.
            if (m_bMarkerPressed && (pMouse->buttons() & Qt::LeftButton)) {
                startMarkerDrag();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_bMarkerPressed = false;
        }
    }
    return QWidget::eventFilter(pWatched, event);
}

void PedalLayout::startMarkerDrag()
{
    auto *pMime = new QMimeData;
    const QPoint offset = m_pMarker->mapFrom(this, m_markerPressPosition);
    // The press offset inside the marker is sent as "x,y" and also used as the hot spot, so the
    // image stays under the pointer where it was grabbed.
    pMime->setData(kStomp, QByteArray::number(offset.x()) + ',' + QByteArray::number(offset.y()));
    auto *pDrag = new QDrag(this);
    pDrag->setMimeData(pMime);
    pDrag->setPixmap(m_pMarker->pixmap(Qt::ReturnByValue));
    pDrag->setHotSpot(offset);
    // The marker is hidden while its image is dragged. It comes back when the drag is refused, or
    // from dropEvent on a drop.
    m_pMarker->hide();
    const Qt::DropAction action = runDrag(pDrag);
    // The flag stays set for the whole drag, so dropEvent accepts only a marker drag started here.
    // It is cleared only after the drag returns.
    m_bMarkerPressed = false;
    if (action == Qt::IgnoreAction && m_iAmpPosition >= 0)
        m_pMarker->show();
}

void PedalLayout::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(kStomp)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PedalLayout::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(kStomp)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PedalLayout::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(kStomp) || !m_bMarkerPressed || m_iAmpPosition < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_bMarkerPressed = false;

    // The horizontal travel is rounded to the nearest whole slot, halves away from zero. Example:
    // with kSlotWidth 100, +140 px gives floor(1.9) = 1 step right, and -160 px gives floor(2.1) =
    // 2 steps left.
    const int iDistance = event->pos().x() - m_markerPressPosition.x();
    const int iFrom = m_iAmpPosition;
    int iTo = iFrom;
    if (iDistance > 0)
        iTo = iFrom + int(std::floor(iDistance / double(kSlotWidth) + 0.5));
    else if (iDistance < 0)
        iTo = iFrom - int(std::floor(-iDistance / double(kSlotWidth) + 0.5));

    m_pMarker->show();
    // A target outside 0..m_iChainSize-1, or equal to the start, leaves the marker where it was
    // and sends nothing.
    if (iTo < 0 || iTo >= m_iChainSize || iTo == iFrom)
        return;
    placeMarker(iTo);
    // The marker is moved before the session is, and the redraw is only queued, so the board shows
    // the new place until the next tick.
    m_pManager->moveComponent(iFrom, iTo);
    queueSessionRefresh();
}

void PedalLayout::paintEvent(QPaintEvent *)
{
    // The signal line from INPUT through the chain to OUTPUT, under the amplifier marker.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line runs through the middle of the marker row, from 8 px past the INPUT text to 16 px
    // before the OUTPUT text, so it does not cross either caption.
    const int iY = m_pChainArea->y() + kMarkerRowHeight / 2;
    const int iLeft = m_pChainArea->x() + m_pInput->x() + m_pInput->fontMetrics().horizontalAdvance(m_pInput->text()) + 8;
    const int iRight = m_pChainArea->x() + m_pOutput->geometry().right()
                       - m_pOutput->fontMetrics().horizontalAdvance(m_pOutput->text()) - 16;
    painter.setPen(QPen(QColor(0xf0, 0xa8, 0x30, 150), 2));
    painter.drawLine(iLeft, iY, iRight, iY);
    painter.setBrush(QColor(0xf0, 0xa8, 0x30, 200));
    painter.setPen(Qt::NoPen);
    // The arrowhead is 8 px long and 10 px tall, with its base at the right end of the line.
    const QPolygon arrow({QPoint(iRight, iY - 5), QPoint(iRight + 8, iY), QPoint(iRight, iY + 5)});
    painter.drawPolygon(arrow);
}

void PedalLayout::onAddEffectClicked(PedalWidget *pPedal, QMap<int, bool> *pAddable)
{
    if (!m_pPalette)
        return;
    m_pPalette->openFor(pPedal, pAddable);
    showPalette();
}

void PedalLayout::onReplaceRequested(PedalWidget *pPedal)
{
    if (!pPedal || pPedal->isEmptySlot())
        return;
    QMap<int, bool> addable = m_pList->addableEffectTypes();
    // The pedal's own family is added even if the chain could take no other pedal of it, so a
    // replacement can offer models of the same kind.
    addable[pPedal->effectType()] = true;
    onAddEffectClicked(pPedal, &addable);
}

void PedalLayout::showPalette()
{
    // Over the window above the board, at its own size; kept inside the window.
    QWidget *pWindow = window();
    // When the board is its own window the palette stays its child and keeps the size and place
    // its layout gives it.
    if (pWindow == this) {
        m_pPalette->adjustSize();
        m_pPalette->show();
        m_pPalette->raise();
        return;
    }
    if (m_pPalette->parentWidget() != pWindow)
        m_pPalette->setParent(pWindow);
    const int iMargin = 8;
    const QRect inside = pWindow->rect().adjusted(iMargin, iMargin, -iMargin, -iMargin);
    m_pPalette->setMaximumWidth(inside.width());
    m_pPalette->adjustSize();
    // The width is at least the chain width less both margins, but never more than the window
    // allows; the height is the palette's own, capped to the window.
    const QSize size(qMin(inside.width(), qMax(m_pPalette->sizeHint().width(), m_pChainArea->width() - 2 * iMargin)),
                     qMin(inside.height(), m_pPalette->sizeHint().height()));
    const QPoint boardTop = mapTo(pWindow, QPoint(0, 0));
    QRect place(QPoint(boardTop.x() + iMargin, boardTop.y() - size.height() - 4), size);
    // The palette goes 4 px above the board; if that would leave the window, it goes 4 px below
    // the pedals instead.
    if (place.top() < inside.top())
        place.moveTop(boardTop.y() + kMarkerRowHeight + PedalWidget::kPedalHeight + 4);
    // A final clamp keeps the whole palette inside the window's inner rectangle.
    place.moveLeft(qBound(inside.left(), place.left(), inside.right() - place.width() + 1));
    place.moveTop(qBound(inside.top(), place.top(), inside.bottom() - place.height() + 1));
    m_pPalette->setGeometry(place);
    m_pPalette->show();
    m_pPalette->raise();
}

void PedalLayout::closePalette()
{
    if (!m_pPalette)
        return;
    m_pPalette->hide();
    // Taking the palette back as a child lets Qt delete it with the layout, and the destructor
    // then leaves it alone.
    if (m_pPalette->parentWidget() != this)
        m_pPalette->setParent(this);
}

void PedalLayout::onInsertionPointShown(int iX)
{
    m_pIndicator->move(iX - m_pIndicator->width() / 2, 0);
    m_pIndicator->show();
    m_pIndicator->raise();
}

void PedalLayout::onNewPedalDropped(const QString &strModel, int iPosition)
{
    // A negative position or a refused add leaves the board and palette as they are.
    if (iPosition < 0 || !m_pManager->addComponent(strModel, iPosition))
        return;
    closePalette();
    // The redraw happens at once from the session, not on the tick, so the new pedal appears
    // straight after the drop.
    rebuild(m_pManager->deviceDataSnapshot());
}

void PedalLayout::showRemovalNotice(const QString &strText)
{
    m_pNotice->setText(strText);
    m_pNotice->setAccessibleName(strText);
    // In the marker row between the captions, beside the amplifier marker, never over it.
    const int iWidth = m_pNotice->fontMetrics().horizontalAdvance(strText) + 24;
    const int iLeft = kCaptionWidth + 8;
    const int iRight = m_pOutput->x() - 8;
    QRect place((iLeft + iRight - iWidth) / 2, 2, iWidth, kMarkerRowHeight - 4);
    const QRect marker = m_pMarker->isVisible() ? m_pMarker->geometry() : QRect();
    // When it would touch the marker (widened by 4 px on each side), the notice moves 8 px right
    // of the marker if its width fits there, otherwise 8 px left of it.
    if (marker.isValid() && place.intersects(marker.adjusted(-4, 0, 4, 0))) {
        if (iRight - (marker.right() + 8) >= iWidth)
            place.moveLeft(marker.right() + 8);
        else
            place.moveRight(marker.left() - 8);
    }
    // Clipped to the band between the captions, so a long text never covers them.
    m_pNotice->setGeometry(place.intersected(QRect(iLeft, 0, iRight - iLeft, kMarkerRowHeight)));
    m_pNotice->show();
    m_pNotice->raise();
    m_noticeTimer.start();
}

void PedalLayout::queueSessionRefresh()
{
    // The session renumbered its model; draw that at the next tick.
    m_pQueued = KVDeviceDataPtr(new KVDeviceData(m_pManager->deviceDataSnapshot()));
}

void PedalLayout::onModelChosen(PedalWidget *pPedal, KVComponentPtr pModel)
{
    if (!pPedal || !pModel)
        return;
    const KVComponentPtr pCurrent = pPedal->pedal();
    // Pedals with these addresses are never replaced from the palette.
    if (pCurrent->address == QLatin1String("VOLUME") || pCurrent->address == QLatin1String("EQ"))
        return;
    int iPosition = -1;
    if (pPedal->isEmptySlot()) {
        // After the last effect of the list (the amplifier stays where it is).
        int iLast = -1;
        for (int i = 0; i < m_pList->count(); ++i)
            iLast = qMax(iLast, m_pList->slotAt(i)->chainPosition());
        // An empty slot gets the position after the highest chain position in the list, or
        // m_iChainSize if no slot has one.
        iPosition = iLast >= 0 ? iLast + 1 : m_iChainSize;
        // Example: four components, effects at 0 to 2 and the amplifier last at 3. iLast is 2, so
        // the new position 3 equals the amplifier's, and it becomes 4.
        if (m_iAmpPosition >= 0 && iPosition == m_iAmpPosition && m_iAmpPosition == m_iChainSize - 1)
            iPosition = m_iChainSize;
    } else {
        iPosition = pCurrent->slot;
        // A filled slot is replaced by deleting its component and adding the new model at the same
        // slot; a refused delete stops here.
        if (!m_pManager->deleteComponent(pCurrent->slot))
            return;
    }
    if (!m_pManager->addComponent(pModel->address, iPosition))
        return;
    closePalette();
    rebuild(m_pManager->deviceDataSnapshot());
}

void PedalLayout::onDeleteClicked(PedalWidget *pPedal)
{
    if (!pPedal || pPedal->isEmptySlot())
        return;
    int iEffects = 0;
    for (int i = 0; i < m_pList->count(); ++i)
        iEffects += m_pList->slotAt(i)->isEmptySlot() ? 0 : 1;
    // The last effect cannot be removed. A window-modal box explains why, and the box deletes
    // itself when it closes.
    if (iEffects <= 1) {
        auto *pBox = new QMessageBox(QMessageBox::NoIcon, QString(), lastPedalMessage(), QMessageBox::Ok, window());
        pBox->setObjectName(QStringLiteral("KVLastPedalMessageBox"));
        pBox->setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
        pBox->setAttribute(Qt::WA_DeleteOnClose);
        pBox->open();
        return;
    }
    const QString strName = pPedal->pedal()->displayName.isEmpty() ? pPedal->pedal()->address
                                                                    : pPedal->pedal()->displayName;
    // The board may be a reload behind the session (it waits while a pedal is held):
    // remove only what the session still holds at that place.
    const int iSlot = pPedal->pedal()->slot;
    const QSharedPointer<stAmpPedalData> pHeld = m_pManager->deviceDataSnapshot().componentAtSlot(iSlot);
    if (!pHeld || pHeld->address != pPedal->pedal()->address)
        return;
    if (!m_pManager->deleteComponent(iSlot))
        return;
    closePalette();
    // The redraw happens before the notice, and a reload of the same preset in onRefreshUI keeps
    // the notice showing.
    rebuild(m_pManager->deviceDataSnapshot());
    showRemovalNotice(tr("Removed %1 from the preset. Ctrl+Z brings it back.").arg(strName));
}

void PedalLayout::onDisplayView(PedalWidget *pPedal, int iEffectType, int iX, int iY)
{
    Q_UNUSED(iEffectType);
    // The zoomed view is raised by half a pedal's height from the point the pedal reported.
    m_pZoomed->showPedal(pPedal, iX, iY - PedalWidget::kPedalHeight / 2);
}

KVPedalsHolderWidget *PedalLayout::palette() const
{
    return m_pPalette;
}
