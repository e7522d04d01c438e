/*
 * Runs the Wah Settings page: four knobs for the alternative treadle minimum and maximum, the
 * wah's level and its pedal position. Values from the device arrive through refresh, which reads a
 * snapshot, or through the communication manager's per-value signals. Both paths go through
 * showKnob, which sets the knob with its signals blocked, so nothing is echoed back to the device.
 * A user's turn reaches the valueChanged handlers instead; they update the label and send the
 * value through the manager. m_bHasWah, set only in setWahPresent, decides whether the knobs are
 * enabled and whether the labels get value text.
 */
#include "kvwahsettingswidget.h"

#include "kvcommunicationmanager.h"
#include "kvcontrolfactory.h"
#include "kvparameterdisplay.h"

#include <QAbstractSlider>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace {
// The size handed to KVControlFactory::knobColumn for all four knobs.
constexpr int kKnobSize = 64;
// Top of the Min, Max and Pedal ranges; the Level knob's top comes from KVParameterDisplay
// instead.
constexpr int kRangeMaximum = 99;

// Linear search by address that returns the first match's value, or 0 when no parameter has that
// address; a wah without "PEDAL" therefore shows 0.
int parameterValue(const stAmpPedalData &component, const QString &strParameter)
{
    for (const stParamData &param : component.params) {
        if (param.address == strParameter)
            return param.value;
    }
    return 0;
}
} // namespace

KVWahSettingsWidget::KVWahSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KVWahSettingsLayout"));
    // Without this attribute a plain QWidget subclass does not paint a style-sheet background.
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Wah Settings"));
    auto *pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(16, 8, 16, 6);
    pLayout->setSpacing(16);
    const QString strStrip = QStringLiteral("k-01");
    m_pMinKnob = KVControlFactory::knobColumn(pLayout, tr("Min"), strStrip, kKnobSize, &m_pMinLabel, this);
    m_pMaxKnob = KVControlFactory::knobColumn(pLayout, tr("Max"), strStrip, kKnobSize, &m_pMaxLabel, this);
    m_pLevelKnob = KVControlFactory::knobColumn(pLayout, tr("Level"), strStrip, kKnobSize, &m_pLevelLabel, this);
    m_pPedalKnob = KVControlFactory::knobColumn(pLayout, tr("Pedal"), strStrip, kKnobSize, &m_pPedalLabel, this);
    pLayout->addStretch(1);
    m_pMinKnob->setRange(0, kRangeMaximum);
    m_pMaxKnob->setRange(0, kRangeMaximum);
    // The level's top is looked up for the wah's "WAH LEVL" parameter, so it follows the parameter
    // tables rather than kRangeMaximum.
    m_pLevelKnob->setRange(0, KVParameterDisplay::parameterMaximum(EffectWah, QStringLiteral("WAH LEVL"), QString()));
    m_pPedalKnob->setRange(0, kRangeMaximum);

    // These fire only for changes made outside showKnob, whose QSignalBlocker suppresses them; in
    // practice that means the user turning a knob.
    connect(m_pMinKnob, &QAbstractSlider::valueChanged, this, &KVWahSettingsWidget::onMinValueChanged);
    connect(m_pMaxKnob, &QAbstractSlider::valueChanged, this, &KVWahSettingsWidget::onMaxValueChanged);
    connect(m_pLevelKnob, &QAbstractSlider::valueChanged, this, &KVWahSettingsWidget::onLevelChanged);
    connect(m_pPedalKnob, &QAbstractSlider::valueChanged, this, &KVWahSettingsWidget::onPedalValueChanged);

    // Device-side signals; every handler below writes through showKnob, so none of them calls back
    // into the manager.
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    connect(pManager, &KVCommunicationManager::altTreadleLinkChangedOnDevice, this,
            &KVWahSettingsWidget::onLinkChangedOnDevice);
    connect(pManager, &KVCommunicationManager::altTreadleMinChangedOnDevice, this,
            &KVWahSettingsWidget::onMinChangedOnDevice);
    connect(pManager, &KVCommunicationManager::altTreadleMaxChangedOnDevice, this,
            &KVWahSettingsWidget::onMaxChangedOnDevice);
    connect(pManager, &KVCommunicationManager::updateAltTreadleMinMax, this,
            &KVWahSettingsWidget::onUpdateAltTreadleProperies);
    connect(pManager, &KVCommunicationManager::wahPedalValueChanged, this,
            &KVWahSettingsWidget::onWahPedalValueChangedFromDevice);
    connect(pManager, &KVCommunicationManager::WahLevelValueChanged, this, &KVWahSettingsWidget::onWahLevelValueChanged);
    connect(pManager, &KVCommunicationManager::wahPedalDeleted, this, &KVWahSettingsWidget::onWahPedalDeleted);
    connect(pManager, &KVCommunicationManager::wahPedalAdded, this, &KVWahSettingsWidget::onWahPedalAdded);
    // The page starts in the no-wah state (knobs disabled, at 0, with no value text) until refresh
    // or onWahPedalAdded finds a wah.
    clearUI();
}

// Only the level knob gets formatted parameter text; the others show the bare number, so 42 gives
// "42".
QString KVWahSettingsWidget::valueText(QAbstractSlider *pKnob, int iValue) const
{
    if (pKnob == m_pLevelKnob)
        return KVParameterDisplay::parameterText(EffectWah, QStringLiteral("WAH LEVL"), QString(), iValue);
    return QString::number(iValue);
}

void KVWahSettingsWidget::showKnob(QAbstractSlider *pKnob, QLabel *pLabel, int iValue)
{
    // Blocks valueChanged for the scope, so a value that came from the device is not sent straight
    // back to it.
    const QSignalBlocker blocker(pKnob);
    // Negative input shows as 0, and values above the maximum are clamped by QAbstractSlider; the
    // label therefore reads pKnob->value() rather than iValue.
    pKnob->setValue(qMax(0, iValue));
    KVControlFactory::showValueLabel(pKnob, pLabel, m_bHasWah ? valueText(pKnob, pKnob->value()) : QString());
}

void KVWahSettingsWidget::setWahPresent(bool bPresent)
{
    m_bHasWah = bPresent;
    for (QAbstractSlider *pKnob : {m_pMinKnob, m_pMaxKnob, m_pLevelKnob, m_pPedalKnob})
        pKnob->setEnabled(bPresent);
    // When the wah is absent, each knob is reset to 0 with empty text, so values from a removed
    // wah don't linger.
    if (!bPresent) {
        showKnob(m_pMinKnob, m_pMinLabel, 0);
        showKnob(m_pMaxKnob, m_pMaxLabel, 0);
        showKnob(m_pLevelKnob, m_pLevelLabel, 0);
        showKnob(m_pPedalKnob, m_pPedalLabel, 0);
    }
}

// Uses the first component whose effect type is EffectWah and then stops. Min and max come from
// the snapshot's altTreadle fields, and level and pedal come from that component's parameters. If
// no component is a wah, the page goes to the absent state.
void KVWahSettingsWidget::refresh(const KVDeviceData &data)
{
    for (const QSharedPointer<stAmpPedalData> &pComponent : data.components) {
        if (pComponent->effectType != EffectWah)
            continue;
        // Presence must be set first, because showKnob writes label text only while m_bHasWah is
        // true.
        setWahPresent(true);
        showKnob(m_pMinKnob, m_pMinLabel, data.altTreadleMin);
        showKnob(m_pMaxKnob, m_pMaxLabel, data.altTreadleMax);
        showKnob(m_pLevelKnob, m_pLevelLabel, parameterValue(*pComponent, QStringLiteral("WAH LEVL")));
        showKnob(m_pPedalKnob, m_pPedalLabel, parameterValue(*pComponent, QStringLiteral("PEDAL")));
        return;
    }
    setWahPresent(false);
}

// Leaves m_bHasWah as it is; with no wah present the knobs move but the labels stay empty.
void KVWahSettingsWidget::onUpdateWahInfo(int iPedal, int iLevel)
{
    showKnob(m_pPedalKnob, m_pPedalLabel, iPedal);
    showKnob(m_pLevelKnob, m_pLevelLabel, iLevel);
}

void KVWahSettingsWidget::onUpdateMinMax(QString strLink, int iMin, int iMax)
{
    Q_UNUSED(strLink)
    showKnob(m_pMinKnob, m_pMinLabel, iMin);
    showKnob(m_pMaxKnob, m_pMaxLabel, iMax);
}

void KVWahSettingsWidget::onLinkChangedOnDevice(QString strLink)
{
    Q_UNUSED(strLink) // the alternative range belongs to the wah, whatever the link names
}

void KVWahSettingsWidget::onMinChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showKnob(m_pMinKnob, m_pMinLabel, iValue);
}

void KVWahSettingsWidget::onMaxChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showKnob(m_pMaxKnob, m_pMaxLabel, iValue);
}

// The label shows the new value, then the manager is asked to set the alternative minimum; the
// Max, Pedal and Level handlers below follow the same pattern.
void KVWahSettingsWidget::onMinValueChanged(int iValue)
{
    KVControlFactory::showValueLabel(m_pMinKnob, m_pMinLabel, valueText(m_pMinKnob, iValue));
    KVCommunicationManager::instance()->setAltTreadleMin(iValue);
}

void KVWahSettingsWidget::onMaxValueChanged(int iValue)
{
    KVControlFactory::showValueLabel(m_pMaxKnob, m_pMaxLabel, valueText(m_pMaxKnob, iValue));
    KVCommunicationManager::instance()->setAltTreadleMax(iValue);
}

void KVWahSettingsWidget::onPedalValueChanged(int iValue)
{
    KVControlFactory::showValueLabel(m_pPedalKnob, m_pPedalLabel, valueText(m_pPedalKnob, iValue));
    KVCommunicationManager::instance()->setWahPedal(iValue);
}

void KVWahSettingsWidget::onWahPedalValueChangedFromDevice(int iValue)
{
    showKnob(m_pPedalKnob, m_pPedalLabel, iValue);
}

void KVWahSettingsWidget::onLevelChanged(int iValue)
{
    KVControlFactory::showValueLabel(m_pLevelKnob, m_pLevelLabel, valueText(m_pLevelKnob, iValue));
    KVCommunicationManager::instance()->setWahLevel(iValue);
}

void KVWahSettingsWidget::onWahLevelValueChanged(int iValue)
{
    showKnob(m_pLevelKnob, m_pLevelLabel, iValue);
}

void KVWahSettingsWidget::onWahPedalDeleted()
{
    setWahPresent(false);
}

// Presence is set to true first, but refresh sets it again from the snapshot, so a snapshot
// without a wah still ends in the absent state.
void KVWahSettingsWidget::onWahPedalAdded()
{
    // The session follows with the new wah's pedal and level.
    setWahPresent(true);
    const KVDeviceData data = KVCommunicationManager::instance()->deviceDataSnapshot();
    refresh(data);
}

// Forwards to onUpdateMinMax, which ignores the link name.
void KVWahSettingsWidget::onUpdateAltTreadleProperies(QString strLink, int iMin, int iMax)
{
    onUpdateMinMax(strLink, iMin, iMax);
}

void KVWahSettingsWidget::clearUI()
{
    setWahPresent(false);
}
