/*
 * Implements the shared link page, where a controller is tied to one parameter of one chain effect
 * and given a minimum and a maximum. Values from the unit or the session arrive through the show*
 * methods, which set combos and knobs under signal blockers so nothing is sent back. User changes
 * arrive through the on* slots, which update the state and call the subclass's writeLink, writeMin
 * and writeMax. The link is held as m_strLink together with the linked type, parameter address and
 * model address, and those three decide the knob range and the value text. showLink must run after
 * m_chain and the effect list are filled, because it matches the link's slot against m_chain.
 */
#include "kvcontrollerlinkwidget.h"

#include "kvcommunicationmanager.h"
#include "kvcontrolfactory.h"
#include "kvparameterdisplay.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int kKnobSize = 64;
constexpr int kDefaultMaximum = 99; ///< the range before a parameter is linked
} // namespace

KVControllerLinkWidget::KVControllerLinkWidget(const QString &strController, QWidget *parent)
    : QWidget(parent)
    , m_strController(strController)
{
    setAttribute(Qt::WA_StyledBackground);
    auto *pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(16, 8, 16, 6);
    pLayout->setSpacing(28);

    auto *pLists = new QVBoxLayout;
    pLists->setSpacing(4);
    pLists->addWidget(new QLabel(tr("Select Effect:"), this));
    m_pEffectCombo = new QComboBox(this);
    m_pEffectCombo->setObjectName(QStringLiteral("KVEffectComboBox"));
    m_pEffectCombo->setAccessibleName(tr("Select Effect"));
    m_pEffectCombo->setFixedWidth(200);
    pLists->addWidget(m_pEffectCombo);
    pLists->addSpacing(6);
    pLists->addWidget(new QLabel(tr("Select Parameter:"), this));
    m_pParamCombo = new QComboBox(this);
    m_pParamCombo->setObjectName(QStringLiteral("KVParamComboBox"));
    m_pParamCombo->setAccessibleName(tr("Select Parameter"));
    m_pParamCombo->setFixedWidth(200);
    pLists->addWidget(m_pParamCombo);
    pLists->addStretch(1);
    pLayout->addLayout(pLists);

    m_pKnobRow = new QHBoxLayout;
    m_pKnobRow->setSpacing(16);
    m_pMinKnob = KVControlFactory::knobColumn(m_pKnobRow, tr("Min"), QStringLiteral("k-01"), kKnobSize, &m_pMinLabel, this);
    m_pMaxKnob = KVControlFactory::knobColumn(m_pKnobRow, tr("Max"), QStringLiteral("k-01"), kKnobSize, &m_pMaxLabel, this);
    pLayout->addLayout(m_pKnobRow);
    pLayout->addStretch(1);

    connect(m_pEffectCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &KVControllerLinkWidget::onEffectComboCurrentIndexChanged);
    connect(m_pParamCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &KVControllerLinkWidget::onParamComboCurrentIndexChanged);
    connect(m_pMinKnob, &QAbstractSlider::valueChanged, this, &KVControllerLinkWidget::onMinValueChanged);
    connect(m_pMaxKnob, &QAbstractSlider::valueChanged, this, &KVControllerLinkWidget::onMaxValueChanged);
    connect(KVCommunicationManager::instance(), &KVCommunicationManager::updateExpressionParams, this,
            &KVControllerLinkWidget::onUpdateEffectAndParamCombo);
    clearUI();
}

QString KVControllerLinkWidget::effectName(int iEffectType)
{
    switch (iEffectType) {
    case EffectWah: return tr("Wah");
    case EffectCompressor: return tr("Compressor");
    case EffectDistortion: return tr("Distortion");
    case EffectAmp: return tr("Amp");
    case EffectOther: return tr("Volume");
    case EffectMod: return tr("Modulation");
    case EffectDelay: return tr("Delay");
    case EffectReverb: return tr("Reverb");
    case EffectGate: return tr("Gate");
    case EffectEQ: return tr("Eq");
    default: return QString();
    }
}

QString KVControllerLinkWidget::linkOfPath(const QString &strPath)
{
    // Everything up to and including the first slash is dropped; for example "preset/a/b" becomes
    // "../../a/b", the form showLink compares links against.
    return QStringLiteral("../../") + strPath.section(QLatin1Char('/'), 1);
}

// Returns the first component of that type, so when two components share a type only the first
// supplies the model address for labels and ranges.
const stAmpPedalData *KVControllerLinkWidget::componentOfType(int iEffectType) const
{
    for (const stAmpPedalData &component : m_chain) {
        if (component.effectType == iEffectType)
            return &component;
    }
    return nullptr;
}

void KVControllerLinkWidget::fillEffectCombo()
{
    // Without the blocker, clearing and refilling would fire onEffectComboCurrentIndexChanged,
    // which on index 0 unlinks the controller on the unit.
    const QSignalBlocker blocker(m_pEffectCombo);
    m_pEffectCombo->clear();
    // Index 0 is always "No Link" with data -1; the slots treat any index of 0 or below as
    // unlinked.
    m_pEffectCombo->addItem(tr("No Link"), -1);
    for (const stAmpPedalData &component : m_chain) {
        const QString strName = effectName(component.effectType);
        // Effect types with no name are skipped, and a type already listed is not added again, so
        // two effects of one type share one entry.
        if (!strName.isEmpty() && m_pEffectCombo->findData(component.effectType) < 0)
            m_pEffectCombo->addItem(strName, component.effectType);
    }
}

void KVControllerLinkWidget::fillParamCombo(int iEffectType)
{
    const QSignalBlocker blocker(m_pParamCombo);
    m_pParamCombo->clear();
    m_pParamCombo->addItem(tr("No Param"));
    m_params.clear();
    const stAmpPedalData *pComponent = componentOfType(iEffectType);
    // With no component of that type, including -1, the list holds only "No Param" and m_params
    // stays empty; otherwise combo index i + 1 always matches m_params[i].
    if (!pComponent)
        return;
    m_params = KVCommunicationManager::instance()->linkableParameters(iEffectType);
    for (const stParamData &param : m_params) {
        m_pParamCombo->addItem(KVParameterDisplay::titleCase(
                                   KVParameterDisplay::parameterLabel(iEffectType, param.address, pComponent->address)),
                               param.path);
    }
}

void KVControllerLinkWidget::setKnobsLinked(bool bLinked, bool bReset)
{
    m_pMinKnob->setEnabled(bLinked);
    m_pMaxKnob->setEnabled(bLinked);
    int iMaximum = kDefaultMaximum;
    if (bLinked) {
        const int iParamMaximum = KVParameterDisplay::parameterMaximum(m_iLinkedType, m_strLinkedParam, m_strLinkedModel);
        // A parameter reporting a maximum of 0 or less falls back to 99; a parameter whose maximum
        // is 10 gives both knobs the range 0 to 10, and setRange pulls a value of 40 down to 10.
        iMaximum = iParamMaximum > 0 ? iParamMaximum : kDefaultMaximum;
    }
    for (QAbstractSlider *pKnob : {m_pMinKnob, m_pMaxKnob}) {
        // Blocked so that clamping by setRange sends nothing; onParamComboCurrentIndexChanged
        // compares the values before and after and writes any that moved itself.
        const QSignalBlocker blocker(pKnob);
        pKnob->setRange(0, iMaximum);
        if (bReset)
            pKnob->setValue(0);
    }
    if (bLinked) {
        showKnobValue(m_pMinKnob, m_pMinLabel);
        showKnobValue(m_pMaxKnob, m_pMaxLabel);
    } else {
        KVControlFactory::showValueLabel(m_pMinKnob, m_pMinLabel, QString());
        KVControlFactory::showValueLabel(m_pMaxKnob, m_pMaxLabel, QString());
    }
}

void KVControllerLinkWidget::showKnobValue(QAbstractSlider *pKnob, QLabel *pLabel)
{
    // With no linked parameter there is nothing to format the value with, so the label is blanked.
    if (m_strLinkedParam.isEmpty()) {
        KVControlFactory::showValueLabel(pKnob, pLabel, QString());
        return;
    }
    KVControlFactory::showValueLabel(
        pKnob, pLabel, KVParameterDisplay::parameterText(m_iLinkedType, m_strLinkedParam, m_strLinkedModel, pKnob->value()));
}

void KVControllerLinkWidget::showChain(const QList<stAmpPedalData> &chain)
{
    m_chain = chain;
    fillEffectCombo();
    // The stored link is shown again against the new chain, so the same parameter stays selected
    // as long as its slot is still present.
    showLink(m_strLink);
}

void KVControllerLinkWidget::showLink(const QString &strLink)
{
    m_strLink = strLink;
    m_iLinkedType = -1;
    m_strLinkedParam.clear();
    m_strLinkedModel.clear();
    const int iSlot = KVDeviceData::slotOfLink(strLink);
    const stAmpPedalData *pComponent = nullptr;
    for (const stAmpPedalData &component : m_chain) {
        // A negative slot matches nothing; if several components carried the same slot, the last
        // one would win.
        if (iSlot >= 0 && component.slot == iSlot)
            pComponent = &component;
    }
    const QSignalBlocker effectBlocker(m_pEffectCombo);
    const QSignalBlocker paramBlocker(m_pParamCombo);
    const int iEffectIndex = pComponent ? m_pEffectCombo->findData(pComponent->effectType) : -1;
    if (!pComponent || iEffectIndex < 0) {
        // Unlinked, or linked to an effect that is no longer in the chain.
        m_pEffectCombo->setCurrentIndex(0);
        fillParamCombo(-1);
        setKnobsLinked(false, true);
        return;
    }
    m_pEffectCombo->setCurrentIndex(iEffectIndex);
    fillParamCombo(pComponent->effectType);
    int iParamIndex = 0;
    for (int i = 0; i < m_params.size(); ++i) {
        // Each parameter's path is turned into a link and compared; a match sets the linked state
        // and selects it at i + 1 because of "No Param". With no match index 0 is shown and the
        // knobs are disabled but keep their values.
        if (linkOfPath(m_params.at(i).path) == strLink) {
            iParamIndex = i + 1;
            m_iLinkedType = pComponent->effectType;
            m_strLinkedParam = m_params.at(i).address;
            m_strLinkedModel = pComponent->address;
        }
    }
    m_pParamCombo->setCurrentIndex(iParamIndex);
    setKnobsLinked(iParamIndex > 0, false);
}

void KVControllerLinkWidget::showMin(int iValue)
{
    const QSignalBlocker blocker(m_pMinKnob);
    // Negative values from the unit show as 0; values above the current range are clamped by the
    // slider itself.
    m_pMinKnob->setValue(qMax(0, iValue));
    showKnobValue(m_pMinKnob, m_pMinLabel);
}

void KVControllerLinkWidget::showMax(int iValue)
{
    const QSignalBlocker blocker(m_pMaxKnob);
    m_pMaxKnob->setValue(qMax(0, iValue));
    showKnobValue(m_pMaxKnob, m_pMaxLabel);
}

void KVControllerLinkWidget::showController(const QList<stAmpPedalData> &chain, const QString &strLink, int iMin,
                                            int iMax)
{
    m_chain = chain;
    fillEffectCombo();
    // The link is shown before the minimum and maximum, so their range and text come from the new
    // parameter rather than the previous one.
    showLink(strLink);
    showMin(iMin);
    showMax(iMax);
}

void KVControllerLinkWidget::onUpdateEffectAndParamCombo()
{
    showChain(KVCommunicationManager::instance()->componentList());
}

void KVControllerLinkWidget::onEffectComboCurrentIndexChanged(int iIndex)
{
    const int iEffectType = m_pEffectCombo->itemData(iIndex).toInt();
    // Changing the effect drops the link locally; only "No Link" tells the unit to unlink, while
    // another effect waits until a parameter is picked.
    m_strLink.clear();
    m_iLinkedType = -1;
    m_strLinkedParam.clear();
    m_strLinkedModel.clear();
    fillParamCombo(iIndex > 0 ? iEffectType : -1);
    // Until a parameter is chosen the knobs rest; "No Link" also sets them to 0.
    setKnobsLinked(false, iIndex <= 0);
    if (iIndex <= 0)
        KVCommunicationManager::instance()->unlinkController(m_strController);
}

void KVControllerLinkWidget::onParamComboCurrentIndexChanged(int iIndex)
{
    // An index outside the parameter list counts as "No Param"; the unit is only told to unlink
    // when a link existed, so no needless unlink is sent.
    if (iIndex <= 0 || iIndex > m_params.size()) {
        if (!m_strLink.isEmpty())
            KVCommunicationManager::instance()->unlinkController(m_strController);
        m_strLink.clear();
        m_strLinkedParam.clear();
        setKnobsLinked(false, false);
        return;
    }
    const stParamData &param = m_params.at(iIndex - 1);
    const int iEffectType = m_pEffectCombo->currentData().toInt();
    const stAmpPedalData *pComponent = componentOfType(iEffectType);
    m_strLink = linkOfPath(param.path);
    m_iLinkedType = iEffectType;
    m_strLinkedParam = param.address;
    m_strLinkedModel = pComponent ? pComponent->address : QString();
    writeLink(m_strLink);
    // Read before the range changes so the comparison below can tell which values setRange pulled
    // in.
    const int iMin = m_pMinKnob->value();
    const int iMax = m_pMaxKnob->value();
    onUpdateMinMaxValues();
    // A range the new parameter cannot reach is pulled in on the unit as well, so that
    // the knobs and the unit agree.
    if (m_pMinKnob->value() != iMin)
        writeMin(m_pMinKnob->value());
    if (m_pMaxKnob->value() != iMax)
        writeMax(m_pMaxKnob->value());
}

void KVControllerLinkWidget::onUpdateMinMaxValues()
{
    // The range follows the linked parameter; values beyond it are pulled in and shown.
    setKnobsLinked(!m_strLinkedParam.isEmpty(), false);
}

void KVControllerLinkWidget::onMinValueChanged(int iValue)
{
    showKnobValue(m_pMinKnob, m_pMinLabel);
    // Every position the knob passes through while being turned is written to the unit.
    writeMin(iValue);
}

void KVControllerLinkWidget::onMaxValueChanged(int iValue)
{
    showKnobValue(m_pMaxKnob, m_pMaxLabel);
    writeMax(iValue);
}

void KVControllerLinkWidget::clearUI()
{
    // The chain is emptied first, so showLink(QString()) finds no component and resets the knobs
    // to 0 with "No Link" selected.
    m_chain.clear();
    m_strLink.clear();
    fillEffectCombo();
    showLink(QString());
}
