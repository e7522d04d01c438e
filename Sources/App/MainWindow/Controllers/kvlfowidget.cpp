/*
 * Binds the shared link page to the first LFO and adds speed and waveform knobs after the minimum
 * and maximum. As on the expression page, values from the unit pass through show* methods under
 * signal blockers so nothing is sent back, while user knob turns are written to the communication
 * manager. Speed and waveform are written directly from their own slots, since the base class has
 * hooks only for link, minimum and maximum. Speed is held in 0 to 185 and waveform in 0 to 2.
 */
#include "kvlfowidget.h"

#include "kvcommunicationmanager.h"
#include "kvcontrolfactory.h"
#include "kvparameterdisplay.h"

#include <QAbstractSlider>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace {
constexpr int kSpeedMaximum = 185;
constexpr int kWaveformMaximum = 2;
} // namespace

KVLFOWidget::KVLFOWidget(QWidget *parent)
    : KVControllerLinkWidget(QStringLiteral("lfo1"), parent)
{
    setObjectName(QStringLiteral("KVLFOWidget"));
    setAccessibleName(tr("LFO Link"));
    // The base constructor has already filled the row with minimum and maximum, so these two
    // columns follow them; the speed knob is drawn at 78 pixels against 64 for the rest.
    m_pSpeedKnob = KVControlFactory::knobColumn(knobRow(), tr("Speed"), QStringLiteral("k-01"), 78, &m_pSpeedLabel, this);
    m_pSpeedKnob->setRange(0, kSpeedMaximum);
    m_pWaveformKnob =
        KVControlFactory::knobColumn(knobRow(), tr("Waveform"), QStringLiteral("k-01"), 64, &m_pWaveformLabel, this);
    m_pWaveformKnob->setRange(0, kWaveformMaximum);
    // Run after the ranges are set and before the connects, so the labels start with the text for
    // 0 and nothing is sent.
    showSpeed(0);
    showWaveform(0);
    connect(m_pSpeedKnob, &QAbstractSlider::valueChanged, this, &KVLFOWidget::onSpeedValueChanged);
    connect(m_pWaveformKnob, &QAbstractSlider::valueChanged, this, &KVLFOWidget::onWaveformValueChanged);

    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    connect(pManager, &KVCommunicationManager::lfoChanged, this, &KVLFOWidget::onUpdateLFOInfo);
    connect(pManager, &KVCommunicationManager::lfoLinkChangedOnDevice, this, &KVLFOWidget::onLFOLinkChangedOnDevice);
    connect(pManager, &KVCommunicationManager::lfoMinChangedOnDevice, this, &KVLFOWidget::onLFOMinChangedOnDevice);
    connect(pManager, &KVCommunicationManager::lfoMaxChangedOnDevice, this, &KVLFOWidget::onLFOMaxChangedOnDevice);
    connect(pManager, &KVCommunicationManager::lfoSpeedChangedOnDevice, this, &KVLFOWidget::onLFOSpeedChangedOnDevice);
    connect(pManager, &KVCommunicationManager::lfoWaveformChangedOnDevice, this,
            &KVLFOWidget::onLFOWaveformChangedOnDevice);
}

QString KVLFOWidget::speedText(int iRaw)
{
    return KVParameterDisplay::lfoSpeedText(iRaw); // shared with the preset comparison
}

void KVLFOWidget::refresh(const KVDeviceData &data)
{
    QList<stAmpPedalData> chain;
    for (const QSharedPointer<stAmpPedalData> &pComponent : data.components)
        chain.append(*pComponent);
    showController(chain, data.lfoLink, data.lfoMin, data.lfoMax);
    // Speed and waveform do not depend on the link, so they are shown after showController
    // regardless of what is linked.
    showSpeed(data.lfoSpeed);
    showWaveform(data.lfoWaveform);
}

void KVLFOWidget::showSpeed(int iValue)
{
    const QSignalBlocker blocker(m_pSpeedKnob);
    // Clamped to the knob's own range, so 200 shows as 185; the label is built from the knob's
    // value after clamping so text and position agree.
    m_pSpeedKnob->setValue(qBound(0, iValue, kSpeedMaximum));
    KVControlFactory::showValueLabel(m_pSpeedKnob, m_pSpeedLabel, speedText(m_pSpeedKnob->value()));
}

void KVLFOWidget::showWaveform(int iValue)
{
    const QSignalBlocker blocker(m_pWaveformKnob);
    m_pWaveformKnob->setValue(qBound(0, iValue, kWaveformMaximum));
    KVControlFactory::showValueLabel(
        m_pWaveformKnob, m_pWaveformLabel,
        KVParameterDisplay::parameterText(EffectMod, QStringLiteral("WAVEFORM"), QString(), m_pWaveformKnob->value()));
}

void KVLFOWidget::onUpdateLFOInfo(QString strLink, int iMin, int iMax, int iSpeed, int iWaveform)
{
    showLink(strLink);
    showMin(iMin);
    showMax(iMax);
    showSpeed(iSpeed);
    showWaveform(iWaveform);
}

void KVLFOWidget::onUpdateLFOProperty(QString strLink, int iMin, int iMax)
{
    // The link is ignored; only minimum and maximum change, clamped to the range of the link
    // already shown.
    Q_UNUSED(strLink)
    showMin(iMin);
    showMax(iMax);
}

void KVLFOWidget::onLFOLinkChangedOnDevice(QString strLink, int iEffectType)
{
    Q_UNUSED(iEffectType)
    showLink(strLink);
}

void KVLFOWidget::onLFOMinChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showMin(iValue);
}

void KVLFOWidget::onLFOMaxChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showMax(iValue);
}

void KVLFOWidget::onLFOSpeedChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showSpeed(iValue);
}

void KVLFOWidget::onLFOWaveformChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showWaveform(iValue);
}

void KVLFOWidget::onSpeedValueChanged(int iValue)
{
    // The label is updated before the value goes to the unit, so the text follows the knob even
    // while it is being dragged.
    KVControlFactory::showValueLabel(m_pSpeedKnob, m_pSpeedLabel, speedText(iValue));
    KVCommunicationManager::instance()->setLfoSpeed(iValue);
}

void KVLFOWidget::onWaveformValueChanged(int iValue)
{
    // Formatted through the same "WAVEFORM" lookup as showWaveform, so unit-driven and user-driven
    // changes read alike.
    KVControlFactory::showValueLabel(
        m_pWaveformKnob, m_pWaveformLabel,
        KVParameterDisplay::parameterText(EffectMod, QStringLiteral("WAVEFORM"), QString(), iValue));
    KVCommunicationManager::instance()->setLfoWaveform(iValue);
}

void KVLFOWidget::writeLink(const QString &strLink)
{
    KVCommunicationManager::instance()->linkLfo(strLink);
}

void KVLFOWidget::writeMin(int iValue)
{
    KVCommunicationManager::instance()->setLfoMin(iValue);
}

void KVLFOWidget::writeMax(int iValue)
{
    KVCommunicationManager::instance()->setLfoMax(iValue);
}
