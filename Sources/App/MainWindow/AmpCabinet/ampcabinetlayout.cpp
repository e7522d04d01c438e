/*
 * Shows and edits the preset's amplifier, its cabinet and the preset level as one row of widgets
 * held by a single instance. User actions go to KVCommunicationManager (model change, adding or
 * deleting the amp, the level) or out as the cabinetValueChanged and ampOnBypassClicked signals.
 * Updates from the manager are applied either with the level slider's signals blocked or with a
 * from-device flag, so they are not sent again. The cabinet is stored as the amp's "CABINET"
 * parameter, so it is cleared along with the amp, and an acoustic amp refuses one. m_bLedOn holds
 * the on/bypass state that the button, the lever and the amp's lamp all show.
 */
#include "ampcabinetlayout.h"

#include "ampwidget.h"
#include "cabinetwidget.h"
#include "footswitchlayout.h"
#include "kvamplifierswidget.h"
#include "kvcabinetswidget.h"
#include "kvcommunicationmanager.h"
#include "kvpedalinfo.h"
#include "kvpixmapstore.h"
#include "kvpresetrules.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
const QString kLedOn = QStringLiteral(":/images/Amp/UI_led-ON.png");
const QString kLedOff = QStringLiteral(":/images/Amp/UI_led-OFF.png");
const QString kToggleUp = QStringLiteral(":/images/Pedals/ToggleSwitch_Up.png");
const QString kToggleDown = QStringLiteral(":/images/Pedals/ToggleSwitch_Down.png");

// Returns the value of the first parameter whose address matches, e.g. "ENABLE"; iDefault when the
// component has none.
int parameterValue(const stAmpPedalData &component, const QString &strParameter, int iDefault = -1)
{
    for (const stParamData &param : component.params) {
        if (param.address == strParameter)
            return param.value;
    }
    return iDefault;
}

// A centred label parented to the given widget, ready to be added to a layout.
QLabel *caption(const QString &strText, QWidget *parent)
{
    auto *pLabel = new QLabel(strText, parent);
    pLabel->setAlignment(Qt::AlignCenter);
    return pLabel;
}
} // namespace

// A function-local static, created on the first call and never deleted.
AmpCabinetLayout *AmpCabinetLayout::instance()
{
    static AmpCabinetLayout *s_pInstance = new AmpCabinetLayout;
    return s_pInstance;
}

bool AmpCabinetLayout::isAcousticAmp(const QString &strAddress)
{
    return KVPresetRules::isAcousticAmp(strAddress);
}

// Widgets and connections are set up first; clearUI comes last because it uses both pickers.
AmpCabinetLayout::AmpCabinetLayout()
{
    setObjectName(QStringLiteral("KVAmpCabinetLayout"));
    setAccessibleName(tr("Amplifier and cabinet"));
    auto *pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(8, 6, 8, 6);
    pLayout->setSpacing(14);

    m_pAmp = new ampWidget(this);
    pLayout->addWidget(m_pAmp, 0, Qt::AlignVCenter);

    // On/bypass: the toggle between its two captions, then the button with its LED.
    auto *pSwitchColumn = new QVBoxLayout;
    pSwitchColumn->setSpacing(2);
    pSwitchColumn->addStretch(1);
    pSwitchColumn->addWidget(caption(tr("On"), this));
    m_pToggle = new QToolButton(this);
    m_pToggle->setObjectName(QStringLiteral("KVAmpLever"));
    m_pToggle->setAutoRaise(true);
    m_pToggle->setIconSize(QSize(24, 40));
    m_pToggle->setCursor(Qt::PointingHandCursor);
    m_pToggle->setAccessibleName(tr("Amplifier on/bypass lever"));
    m_pToggle->setToolTip(tr("Switch the amplifier on or bypass it"));
    pSwitchColumn->addWidget(m_pToggle, 0, Qt::AlignHCenter);
    pSwitchColumn->addWidget(caption(tr("Bypass"), this));
    pSwitchColumn->addSpacing(8);
    m_pOnButton = new QPushButton(this);
    m_pOnButton->setObjectName(QStringLiteral("KVAmpButton"));
    m_pOnButton->setCheckable(true);
    m_pOnButton->setIconSize(QSize(16, 16));
    m_pOnButton->setMinimumWidth(84);
    m_pOnButton->setAccessibleName(tr("Amplifier on/bypass"));
    pSwitchColumn->addWidget(m_pOnButton);
    pSwitchColumn->addStretch(1);
    pLayout->addLayout(pSwitchColumn);
    // clicked(bool) carries the button's new checked state.
    connect(m_pOnButton, &QPushButton::clicked, this, &AmpCabinetLayout::onAmpOnButtonClicked);
    // The lever is the same switch as the button beneath it.
    connect(m_pToggle, &QToolButton::clicked, this, [this] {
        // A disabled button means there is no amp, so the lever does nothing then; otherwise it
        // asks for the opposite of the shown state.
        if (m_pOnButton->isEnabled())
            onAmpOnButtonClicked(!m_bLedOn);
    });

    m_pCabinet = new cabinetWidget(this);
    pLayout->addWidget(m_pCabinet, 0, Qt::AlignVCenter);

    auto *pLevelColumn = new QVBoxLayout;
    pLevelColumn->setSpacing(4);
    auto *pLevelCaption = caption(tr("Preset Level"), this);
    pLevelCaption->setObjectName(QStringLiteral("PresetLevel"));
    pLevelColumn->addWidget(pLevelCaption);
    m_pLevel = new QSlider(Qt::Vertical, this);
    m_pLevel->setObjectName(QStringLiteral("KVVolumeSlider"));
    // 0 to 99, with a page step of 1, so a click on the groove moves the level by one.
    m_pLevel->setRange(0, 99);
    m_pLevel->setSingleStep(1);
    m_pLevel->setPageStep(1);
    m_pLevel->setMaximumHeight(200);
    m_pLevel->setMinimumHeight(150);
    m_pLevel->setAccessibleName(tr("Preset Level"));
    pLevelColumn->addWidget(m_pLevel, 1, Qt::AlignHCenter);
    pLayout->addLayout(pLevelColumn);
    pLayout->addStretch(1);
    // Every value change is sent to the unit; levels that come from the unit go through
    // setPresetLevelSilently instead.
    connect(m_pLevel, &QSlider::valueChanged, this, &AmpCabinetLayout::showValue);

    m_pAmpPicker = new KVAmplifiersWidget(this);
    m_pCabinetPicker = new KVCabinetsWidget(this);
    connect(m_pAmp, &ampWidget::clicked, this, &AmpCabinetLayout::onShowAmplifierPicker);
    connect(m_pCabinet, &cabinetWidget::clicked, this, &AmpCabinetLayout::onShowCabinetPicker);
    // false marks a choice made in the picker, so the change is sent to the unit.
    connect(m_pAmpPicker, &KVModelPickerWidget::modelChosen, this,
            [this](KVComponentPtr pModel) { onAmpModelChanged(pModel, false); });
    connect(m_pAmpPicker, &KVAmplifiersWidget::ampDeleted, this, &AmpCabinetLayout::onAmpDeletedFromPopUp);
    connect(m_pCabinetPicker, &KVModelPickerWidget::modelChosen, this,
            [this](KVComponentPtr pModel) { updateCabinetFromPopUp(pModel, false); });

    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // Knob turns go straight to the manager and are also passed on as this widget's
    // ampKnobValueChanged.
    connect(m_pAmp, &ampWidget::knobValueChanged, pManager, &KVCommunicationManager::onSliderValueChanged);
    connect(m_pAmp, &ampWidget::knobValueChanged, this, &AmpCabinetLayout::ampKnobValueChanged);
    connect(pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI), this,
            &AmpCabinetLayout::onRefreshUI);
    connect(pManager, &KVCommunicationManager::updateAmpModel, this, &AmpCabinetLayout::onAmpModelChanged);
    connect(pManager, &KVCommunicationManager::updateCabinetModel, this, &AmpCabinetLayout::onCabinetModelChanged);
    connect(pManager, &KVCommunicationManager::presetLevelChanged, this,
            &AmpCabinetLayout::onPresetLevelChangedFromDevice);
    connect(pManager, &KVCommunicationManager::ampKnobValueChanged, this,
            &AmpCabinetLayout::onAmpKnobValueChangedFromDevice);

    clearUI();
}

// The amp's ENABLE parameter path as its model lists it; when no such parameter is found, the slot
// path with "/ENABLE" added.
QString AmpCabinetLayout::enablePath() const
{
    for (const stParamData &param : m_pAmp->amp().params) {
        if (param.address == QLatin1String("ENABLE"))
            return param.path;
    }
    return m_pAmp->amp().slotPath + QStringLiteral("/ENABLE");
}

void AmpCabinetLayout::setOnState(bool bOn, bool bEnabled)
{
    // The switch shows on only when it is both on and enabled, so a disabled switch always reads
    // bypass. The blocker keeps setChecked from raising the button's signals.
    m_bLedOn = bOn && bEnabled;
    const QSignalBlocker blocker(m_pOnButton);
    m_pOnButton->setEnabled(bEnabled);
    m_pOnButton->setChecked(m_bLedOn);
    m_pOnButton->setIcon(QIcon(KVPixmapStore::pixmap(m_bLedOn ? kLedOn : kLedOff)));
    m_pOnButton->setText(m_bLedOn ? tr("On") : tr("Bypass"));
    const QPixmap toggle = KVPixmapStore::pixmap(m_bLedOn ? kToggleUp : kToggleDown);
    // Scaled to 40 px high to fill the lever's 24x40 icon; a pixmap that failed to load is used as
    // is.
    m_pToggle->setIcon(QIcon(toggle.isNull() ? toggle : toggle.scaledToHeight(40, Qt::SmoothTransformation)));
    m_pToggle->setEnabled(bEnabled);
    m_pToggle->setAccessibleDescription(m_bLedOn ? tr("On") : tr("Bypass"));
    m_pAmp->setPowerLamp(m_bLedOn);
    m_pOnButton->setAccessibleDescription(m_bLedOn ? tr("On") : tr("Bypass"));
    // Tells assistive tools that the button's checked state has changed.
    QAccessible::State state;
    state.checked = true;
    QAccessibleStateChangeEvent event(m_pOnButton, state);
    QAccessible::updateAccessibility(&event);
}

void AmpCabinetLayout::setPresetLevelSilently(int iLevel)
{
    // With signals blocked, showValue, and with it setPresetLevel, does not run for a level that
    // came from the unit. The tooltip reads value(), so an out-of-range level such as 120 shows as
    // 99.
    const QSignalBlocker blocker(m_pLevel);
    m_pLevel->setValue(iLevel);
    m_pLevel->setToolTip(QString::number(m_pLevel->value()));
    m_pLevel->setAccessibleDescription(QString::number(m_pLevel->value()));
}

void AmpCabinetLayout::showAmp(const stAmpPedalData &amp)
{
    m_pAmp->setAmp(amp);
    // An amp with no ENABLE parameter counts as on, through the default of 1.
    setOnState(parameterValue(amp, QStringLiteral("ENABLE"), 1) != 0, true);
    m_pAmpPicker->setDeleteEnabled(true);
}

void AmpCabinetLayout::showNoAmp()
{
    m_pAmp->clearAmp();
    m_pCabinet->clear(); // the cabinet is the amplifier's
    setOnState(false, false);
    m_pAmpPicker->setDeleteEnabled(false);
}

void AmpCabinetLayout::applyCabinetOfAmp(const stAmpPedalData &amp)
{
    auto pCabinet = QSharedPointer<stAmpPedalData>::create();
    // The amp's CABINET value is -1 when absent. A cabinet that is found is shown as coming from
    // the device, so nothing is emitted; if none is found, an acoustic amp clears the view, and
    // any other amp keeps the cabinet already shown.
    if (KVPedalInfo::instance()->findCabinetById(parameterValue(amp, QStringLiteral("CABINET")), *pCabinet))
        updateCabinetFromPopUp(pCabinet, true);
    else if (isAcousticAmp(amp.address))
        m_pCabinet->clear();
}

void AmpCabinetLayout::onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel)
{
    if (!pDeviceData)
        return;
    // The level is set without being sent back.
    setPresetLevelSilently(iPresetLevel);
    // The first amplifier component decides what is shown; with none, the row is emptied.
    for (const QSharedPointer<stAmpPedalData> &pComponent : pDeviceData->components) {
        if (pComponent->effectType == EffectAmp) {
            showAmp(*pComponent);
            applyCabinetOfAmp(*pComponent);
            return;
        }
    }
    showNoAmp();
}

void AmpCabinetLayout::onAmpModelChanged(KVComponentPtr pAmp, bool bFromDevice)
{
    if (!pAmp)
        return;
    // From the device the new model is only shown. From the picker, the model in the amp's slot is
    // replaced, or, with no amp, one is added at the end of the component list (position = its
    // size).
    if (bFromDevice) {
        showAmp(*pAmp);
        applyCabinetOfAmp(*pAmp);
        return;
    }
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    const bool bHadAmp = m_pAmp->hasAmp();
    const bool bSent = bHadAmp ? pManager->changeComponentModel(m_pAmp->amp().slot, pAmp->address)
                               : pManager->addComponent(pAmp->address, pManager->componentList().size());
    if (!bSent)
        return; // no unit, or the session refused: the view keeps what the unit has
    // The session's record carries the slot and the parameter paths of the new model.
    for (const stAmpPedalData &component : pManager->componentList()) {
        // The foot-switch layout gets the new amp too, so both views show the same component.
        if (component.effectType == EffectAmp) {
            showAmp(component);
            applyCabinetOfAmp(component);
            FootSwitchLayout::instance()->onComponentChanged(component);
            break;
        }
    }
}

void AmpCabinetLayout::showAcousticMessage()
{
    // Not modal: open() returns at once, and the box deletes itself when closed.
    auto *pBox = new QMessageBox(QMessageBox::Information, QString(),
                                 KVPresetRules::acousticCabinetMessage(),
                                 QMessageBox::Ok, window());
    pBox->setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->open();
}

void AmpCabinetLayout::updateCabinetFromPopUp(KVComponentPtr pCabinetData, bool bFromDevice)
{
    if (!pCabinetData)
        return;
    // An acoustic amp refuses any cabinet: the message is shown and nothing is stored or emitted.
    if (m_pAmp->hasAmp() && isAcousticAmp(m_pAmp->amp().address)) {
        showAcousticMessage();
        return;
    }
    if (m_pAmp->hasAmp()) {
        for (const stParamData &param : m_pAmp->amp().params) {
            if (param.address != QLatin1String("CABINET"))
                continue;
            // The id is stored in the amp, and only a cabinet picked by the user is emitted, with
            // the CABINET parameter's path. With no amp, only the picture changes.
            m_pAmp->storeParameterValue(param.address, pCabinetData->id);
            if (!bFromDevice)
                emit cabinetValueChanged(pCabinetData->id, param.path);
            break;
        }
    }
    stCabinetInfo cabinet;
    cabinet.id = pCabinetData->id;
    cabinet.address = pCabinetData->address;
    cabinet.displayName = pCabinetData->displayName;
    cabinet.thumb = pCabinetData->thumb;
    m_pCabinet->setCabinet(cabinet);
}

void AmpCabinetLayout::onCabinetModelChanged(KVComponentPtr pCabinet)
{
    updateCabinetFromPopUp(pCabinet, true);
}

void AmpCabinetLayout::showValue(int iValue)
{
    m_pLevel->setToolTip(QString::number(iValue));
    m_pLevel->setAccessibleDescription(QString::number(iValue));
    // The value tooltip pops up only while the handle is dragged; keyboard and wheel changes
    // update the tooltip text alone.
    if (m_pLevel->isSliderDown())
        QToolTip::showText(m_pLevel->mapToGlobal(QPoint(m_pLevel->width(), 0)), QString::number(iValue), m_pLevel);
    // Sent for every change, including each step of a drag.
    KVCommunicationManager::instance()->setPresetLevel(iValue);
}

void AmpCabinetLayout::onAmpOnButtonClicked(bool bOn)
{
    // With no amp the click is ignored. Otherwise the new state is shown, stored in the amp,
    // passed to the foot-switch layout and emitted as 1 or 0 with the ENABLE path.
    if (!m_pAmp->hasAmp())
        return;
    setOnState(bOn, true);
    m_pAmp->storeParameterValue(QStringLiteral("ENABLE"), bOn ? 1 : 0);
    FootSwitchLayout::instance()->onAmpKnobValueChanged(bOn ? 1 : 0, QStringLiteral("ENABLE"));
    emit ampOnBypassClicked(bOn ? 1 : 0, enablePath());
}

void AmpCabinetLayout::onAmpOnButtonToggledFromDevice(bool bOn)
{
    // A state from the unit is stored and shown only; nothing is emitted or sent.
    if (!m_pAmp->hasAmp())
        return;
    m_pAmp->storeParameterValue(QStringLiteral("ENABLE"), bOn ? 1 : 0);
    setOnState(bOn, true);
}

void AmpCabinetLayout::onAmpModelUpdatedOnDevice()
{
    // Only the cabinet picture is refreshed, from the first amp in the session's list; an unknown
    // cabinet id leaves it as it is.
    for (const stAmpPedalData &component : KVCommunicationManager::instance()->componentList()) {
        if (component.effectType != EffectAmp)
            continue;
        stCabinetInfo cabinet;
        if (KVPedalInfo::instance()->cabinetInfoById(parameterValue(component, QStringLiteral("CABINET")), cabinet))
            m_pCabinet->setCabinet(cabinet);
        return;
    }
}

void AmpCabinetLayout::onAmpDeletedFromPopUp()
{
    if (!m_pAmp->hasAmp())
        return;
    // The slot is read before showNoAmp empties the view; the foot-switch layout and the session
    // are then told to remove it.
    const int iSlot = m_pAmp->amp().slot;
    showNoAmp();
    FootSwitchLayout::instance()->onComponentRemoved(iSlot);
    KVCommunicationManager::instance()->deleteComponent(iSlot);
}

void AmpCabinetLayout::onFootSwitchClicked(int iType, int iValue)
{
    // Only amp presses count, and any non-zero value means on.
    if (iType == EffectAmp)
        onAmpOnButtonToggledFromDevice(iValue != 0);
}

void AmpCabinetLayout::onPresetLevelChangedFromDevice(int iLevel)
{
    setPresetLevelSilently(iLevel);
}

void AmpCabinetLayout::onAmpKnobValueChangedFromDevice(int iValue, QString strParameter)
{
    // ENABLE takes the on/bypass path; any other parameter goes to the amp's knobs.
    if (strParameter == QLatin1String("ENABLE"))
        onAmpOnButtonToggledFromDevice(iValue != 0);
    else
        m_pAmp->setParameterValue(strParameter, iValue);
}

void AmpCabinetLayout::onShowAmplifierPicker()
{
    // Opens above the amp's top centre, with the current model's address passed to the picker.
    m_pAmpPicker->popUpAbove(m_pAmp->mapToGlobal(QPoint(m_pAmp->width() / 2, 0)), m_pAmp->amp().address);
}

void AmpCabinetLayout::onShowCabinetPicker()
{
    if (!m_pAmp->hasAmp())
        return; // a cabinet is a setting of the amplifier: there is nothing to set it on
    // Opens above the cabinet's top centre, with the current cabinet's address passed to the
    // picker.
    m_pCabinetPicker->popUpAbove(m_pCabinet->mapToGlobal(QPoint(m_pCabinet->width() / 2, 0)),
                                 m_pCabinet->cabinetInfo().address);
}

void AmpCabinetLayout::clearUI()
{
    // Both pickers are hidden and the row returns to no amp and level 0, all without sending
    // anything.
    m_pAmpPicker->hide();
    m_pCabinetPicker->hide();
    showNoAmp();
    setPresetLevelSilently(0);
}

QAbstractButton *AmpCabinetLayout::onBypassLever() const
{
    // Exposes the lever button to callers.
    return m_pToggle;
}
