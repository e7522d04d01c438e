/*
 * Shows one controller foot switch: its caption, the linked pedal's image, a checkable button and
 * an LED. A switch becomes linked by a drag and drop of a pedal or of the amplifier, by
 * showPedal() from the layout, or by an assignment change from the unit; clear() and "No Link"
 * unlink it. The widget keeps its own copy of the linked record, and its ENABLE value decides the
 * button and LED, so showEnable() updates that copy before redrawing. A click toggles from the
 * copy's value and emits it both as (value, path) and as (type, value).
 */
#include "footswitchwidget.h"

#include "kvcommunicationmanager.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "kvpedalinfo.h"
#include "kvpixmapstore.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>

// MIME formats accepted on drop; their payload is the amplifier's slot or a list row, as text.
const char *const FootSwitchWidget::kEffectPedalFormat = "EFFECTPEDAL";
const char *const FootSwitchWidget::kAmpPedalFormat = "AMPPEDAL";

namespace {
const QString kUnassigned = QStringLiteral(":/images/FootSwitch/fT_size.png");
const QString kAmpImage = QStringLiteral(":/images/Amp/Amp_Footswitch.png");
const QString kLedOn = QStringLiteral(":/images/Pedals/LED-red_ON.png");
const QString kLedOff = QStringLiteral(":/images/Pedals/LED-red_OFF.png");
const QString kSwitchUp = QStringLiteral(":/images/Pedals/FootSwitch_Up.png");
} // namespace

FootSwitchWidget::FootSwitchWidget(const QString &strLetter, int iSwitchBit, QWidget *parent)
    : QFrame(parent)
    , m_strLetter(strLetter)
    , m_iSwitchBit(iSwitchBit)
{
    setObjectName(strLetter);
    setFixedSize(168, 122);
    setAcceptDrops(true);
    setAccessibleName(tr("Foot switch %1").arg(strLetter));

    m_pCaption = new QLabel(tr("Foot Switch %1").arg(strLetter), this);
    m_pCaption->setObjectName(QStringLiteral("KVFootSwitchCaption"));
    m_pCaption->setGeometry(4, 0, 160, 20);
    m_pCaption->setAlignment(Qt::AlignCenter);

    m_pImage = new QLabel(this);
    m_pImage->setGeometry(8, 32, 48, 80);
    m_pImage->setAlignment(Qt::AlignCenter);

    m_pButton = new QPushButton(this);
    m_pButton->setObjectName(QStringLiteral("KVFootSwitchButton"));
    m_pButton->setCheckable(true);
    m_pButton->setGeometry(66, 36, 76, 74);
    m_pButton->setIcon(QIcon(KVPixmapStore::pixmap(kSwitchUp)));
    m_pButton->setIconSize(QSize(48, 48));
    m_pButton->setAccessibleName(tr("Foot switch %1").arg(strLetter));
    connect(m_pButton, &QPushButton::clicked, this, &FootSwitchWidget::onFootSwitchButtonClicked);

    m_pLed = new QLabel(this);
    m_pLed->setGeometry(148, 40, 14, 14);
    m_pLed->setAlignment(Qt::AlignCenter);

    // Starts unassigned, with the button disabled and the LED off.
    clear();
}

bool FootSwitchWidget::isLedOn() const
{
    // An unassigned switch never reports the LED on, whatever state the button is in.
    return m_bAssigned && m_pButton->isChecked();
}

QString FootSwitchWidget::enablePath() const
{
    for (const stParamData &param : m_pedal.params) {
        if (param.address == QLatin1String("ENABLE") && !param.path.isEmpty())
            return param.path;
    }
    // Without an ENABLE parameter that carries a path, the path is built from the slot path.
    return m_pedal.slotPath + QStringLiteral("/ENABLE");
}

int FootSwitchWidget::enableValue() const
{
    for (const stParamData &param : m_pedal.params) {
        if (param.address == QLatin1String("ENABLE"))
            return param.value;
    }
    // A record with no ENABLE parameter counts as off.
    return 0;
}

void FootSwitchWidget::setButtonState(bool bOn, bool bEnabled)
{
    // Signals from the button are blocked while its state is set from code, so a redraw is never
    // taken for a user action.
    const QSignalBlocker blocker(m_pButton);
    m_pButton->setEnabled(bEnabled);
    // A disabled button is never left checked, so an unassigned switch always shows off.
    m_pButton->setChecked(bOn && bEnabled);
    m_pLed->setPixmap(KVPixmapStore::pixmap(bOn && bEnabled ? kLedOn : kLedOff));
    updateAccessibility();
}

void FootSwitchWidget::updateAccessibility()
{
    // Three states: "No Link" when unassigned, otherwise ON or BYPASS from the button; an assigned
    // switch also prefixes the pedal's name.
    const QString strState = !m_bAssigned ? tr("No Link") : m_pButton->isChecked() ? tr("ON") : tr("BYPASS");
    const QString strValue = m_bAssigned ? QStringLiteral("%1, %2").arg(m_pedal.displayName, strState) : strState;
    m_pButton->setAccessibleDescription(strValue);
    setAccessibleDescription(strValue);
    setToolTip(m_bAssigned ? m_pedal.displayName : tr("Drag a pedal or the amplifier here"));
    QAccessible::State state;
    state.checked = true;
    QAccessibleStateChangeEvent event(m_pButton, state);
    QAccessible::updateAccessibility(&event);
}

void FootSwitchWidget::showPedal(const stAmpPedalData &pedal)
{
    m_pedal = pedal;
    m_bAssigned = true;
    // The amplifier has one fixed image; a pedal's image comes from its thumb.
    const QString strImage = pedal.effectType == EffectAmp ? kAmpImage : KVPedalInfo::footSwitchImagePath(pedal.thumb);
    m_pImage->setPixmap(KVPixmapStore::pixmap(strImage).scaled(48, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setButtonState(enableValue() != 0, true);
}

void FootSwitchWidget::clear()
{
    m_pedal = stAmpPedalData();
    m_bAssigned = false;
    m_pImage->setPixmap(KVPixmapStore::pixmap(kUnassigned));
    setButtonState(false, false);
}

void FootSwitchWidget::showEnable(int iValue)
{
    // An unassigned switch has no record to update.
    if (!m_bAssigned)
        return;
    for (stParamData &param : m_pedal.params) {
        if (param.address == QLatin1String("ENABLE"))
            param.value = iValue;
    }
    setButtonState(iValue != 0, true);
}

void FootSwitchWidget::onFootSwitchButtonClicked(bool bChecked)
{
    Q_UNUSED(bChecked)
    if (!m_bAssigned)
        return;
    // The new value comes from the stored ENABLE value, not from the button's checked state: a
    // stored 1 gives 0.
    const int iValue = enableValue() != 0 ? 0 : 1;
    showEnable(iValue);
    // Path form first, for sending to the unit; then the type form, for the board's pedals.
    emit footSwitchClicked(iValue, enablePath());
    emit footSwitchClicked(m_pedal.effectType, iValue);
}

void FootSwitchWidget::onNoLinkSelected()
{
    if (!m_bAssigned)
        return;
    m_pedal.footswitchMask &= ~m_iSwitchBit;
    clear();
    KVCommunicationManager::instance()->unlinkController(controllerName());
}

void FootSwitchWidget::onFootSwitchAssignmentChangedFromDevice(KVComponentPtr pedalData)
{
    if (pedalData)
        showPedal(*pedalData);
    else
        clear();
}

bool FootSwitchWidget::acceptsFormat(const QMimeData *pMime)
{
    // A null MIME data pointer is refused.
    return pMime && (pMime->hasFormat(QLatin1String(kEffectPedalFormat)) || pMime->hasFormat(QLatin1String(kAmpPedalFormat)));
}

void FootSwitchWidget::dragEnterEvent(QDragEnterEvent *pEvent)
{
    if (acceptsFormat(pEvent->mimeData()))
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

void FootSwitchWidget::dragMoveEvent(QDragMoveEvent *pEvent)
{
    if (acceptsFormat(pEvent->mimeData()))
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

void FootSwitchWidget::dropEvent(QDropEvent *pEvent)
{
    const QMimeData *pMime = pEvent->mimeData();
    if (!acceptsFormat(pMime)) {
        pEvent->ignore();
        return;
    }
    // "AMPPEDAL" carries the amplifier's chain slot, "EFFECTPEDAL" the row of the
    // dragged pedal in the board's list, whose item knows the pedal's slot.
    const bool bAmp = pMime->hasFormat(QLatin1String(kAmpPedalFormat));
    bool bOk = false;
    // The payload is read as text and trimmed; if it is not an integer the drop is refused below.
    const int iValue = pMime->data(QLatin1String(bAmp ? kAmpPedalFormat : kEffectPedalFormat)).trimmed().toInt(&bOk);
    int iSlot = -1;
    if (bOk && bAmp) {
        iSlot = iValue;
    } else if (bOk) {
        // A row without a PedalListWidgetItem leaves the slot at -1.
        const auto *pItem = dynamic_cast<PedalListWidgetItem *>(PedalLayout::instance()->list()->item(iValue));
        iSlot = pItem ? pItem->chainPosition() : -1;
    }
    if (iSlot < 0) {
        pEvent->ignore();
        return;
    }
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // The slot must belong to a component in the manager's current list; otherwise the drop is
    // ignored.
    for (const stAmpPedalData &component : pManager->componentList()) {
        if (component.slot != iSlot)
            continue;
        stAmpPedalData pedal = component;
        // This switch's bit is added to the copy's mask, so links to other switches are kept.
        pedal.footswitchMask |= m_iSwitchBit;
        pedal.footswitchAssigned = 1;
        showPedal(pedal);
        // The unit is told by letter and slot only after the switch shows the pedal.
        pManager->assignFootswitch(m_strLetter, iSlot);
        pEvent->acceptProposedAction();
        return;
    }
    pEvent->ignore();
}

void FootSwitchWidget::contextMenuEvent(QContextMenuEvent *pEvent)
{
    // Only a linked switch offers "No Link".
    if (!m_bAssigned) {
        pEvent->ignore();
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("KVFootSwitchMenu"));
    QAction *pNoLink = menu.addAction(tr("No Link"));
    connect(pNoLink, &QAction::triggered, this, &FootSwitchWidget::onNoLinkSelected);
    // The menu runs modally and is destroyed on return.
    menu.exec(pEvent->globalPos());
}
