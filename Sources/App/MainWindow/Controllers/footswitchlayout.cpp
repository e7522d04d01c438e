/*
 * Holds the three foot switches A, B and C and wires them both to KVCommunicationManager and to
 * the pedals on the board. A click on a switch goes out twice: value and path to the manager for
 * sending, and effect type and value through footSwitchClicked, which every PedalWidget under
 * PedalLayout receives. Changes from the unit come in through the manager's signals and are
 * matched to a switch by slot, slot path or effect type. refresh() rebuilds all three switches
 * from a snapshot.
 */
#include "footswitchlayout.h"

#include "footswitchwidget.h"
#include "kvcommunicationmanager.h"
#include "pedallayout.h"
#include "pedalwidget.h"

#include <QHBoxLayout>

FootSwitchLayout *FootSwitchLayout::instance()
{
    // Created on the first call and returned on every later one.
    static FootSwitchLayout *s_pInstance = new FootSwitchLayout;
    return s_pInstance;
}

FootSwitchLayout::FootSwitchLayout()
{
    setObjectName(QStringLiteral("KVFootSwitchLayout"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Stompbox Mode"));
    auto *pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(12, 8, 12, 8);
    pLayout->setSpacing(24);
    const char *letters[] = {"A", "B", "C"};
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    for (int i = 0; i < 3; ++i) {
        // Switch i gets bit 1 << i, so A, B and C are 1, 2 and 4, the values footSwitch() maps
        // back.
        m_switches[i] = new FootSwitchWidget(QLatin1String(letters[i]), 1 << i, this);
        pLayout->addWidget(m_switches[i]);
        // The (value, path) overload drives the unit; the (type, value) overload is re-emitted for
        // the board.
        connect(m_switches[i], qOverload<int, QString>(&FootSwitchWidget::footSwitchClicked), pManager,
                &KVCommunicationManager::onSliderValueChanged);
        connect(m_switches[i], qOverload<int, int>(&FootSwitchWidget::footSwitchClicked), this,
                &FootSwitchLayout::footSwitchClicked);
    }
    pLayout->addStretch(1);
    // The pedals on the board follow the effect a foot switch turned on or off.
    connect(this, &FootSwitchLayout::footSwitchClicked, this, [](int iType, int iValue) {
        // Every PedalWidget under PedalLayout is asked, and each one ignores types other than its
        // own.
        for (PedalWidget *pPedal : PedalLayout::instance()->findChildren<PedalWidget *>())
            pPedal->onFootSwitchClicked(iType, iValue);
    });
    // UniqueConnection keeps a repeated connect from delivering each assignment twice.
    connect(pManager, &KVCommunicationManager::footSwitchAssignmentChanged, this,
            &FootSwitchLayout::onFootSwitchAssignmentChangedFromDevice, Qt::UniqueConnection);
    connect(pManager, &KVCommunicationManager::pedalKnobValueChanged, this, &FootSwitchLayout::onPedalKnobValueChanged);
    connect(pManager, &KVCommunicationManager::ampKnobValueChanged, this, &FootSwitchLayout::onAmpKnobValueChanged);
}

FootSwitchWidget *FootSwitchLayout::footSwitch(int iSwitchBit) const
{
    switch (iSwitchBit) {
    case 1: return m_switches[0];
    case 2: return m_switches[1];
    case 4: return m_switches[2];
    default: return nullptr;
    }
}

void FootSwitchLayout::refresh(const KVDeviceData &data)
{
    // A negative slot means the switch is unlinked; a slot with no component also clears the
    // switch.
    const int linkedSlots[] = {data.ctrlASlot, data.ctrlBSlot, data.ctrlCSlot};
    for (int i = 0; i < 3; ++i) {
        const QSharedPointer<stAmpPedalData> pComponent = linkedSlots[i] < 0 ? nullptr : data.componentAtSlot(linkedSlots[i]);
        if (pComponent)
            m_switches[i]->showPedal(*pComponent);
        else
            m_switches[i]->clear();
    }
}

void FootSwitchLayout::onComponentChanged(const stAmpPedalData &component)
{
    for (FootSwitchWidget *pSwitch : m_switches) {
        // Unassigned switches hold a default record, so isAssigned() is checked before the slot is
        // compared.
        if (pSwitch->isAssigned() && pSwitch->pedal().slot == component.slot)
            pSwitch->showPedal(component);
    }
}

void FootSwitchLayout::onComponentRemoved(int iSlot)
{
    for (FootSwitchWidget *pSwitch : m_switches) {
        if (pSwitch->isAssigned() && pSwitch->pedal().slot == iSlot)
            pSwitch->clear();
    }
}

void FootSwitchLayout::onFootSwitchAssignmentChangedFromDevice(int iSlot, int iSwitchBit)
{
    FootSwitchWidget *pSwitch = footSwitch(iSwitchBit);
    if (!pSwitch)
        return;
    KVComponentPtr pPedal;
    if (iSlot >= 0) {
        // The record is copied from the manager's list; with no match, or a negative slot, the
        // pointer stays null and the switch is cleared.
        for (const stAmpPedalData &component : KVCommunicationManager::instance()->componentList()) {
            if (component.slot == iSlot)
                pPedal = KVComponentPtr(new stAmpPedalData(component));
        }
    }
    pSwitch->onFootSwitchAssignmentChangedFromDevice(pPedal);
}

void FootSwitchLayout::onPedalKnobValueChanged(int iValue, QString strParameter, QString strSlotPath)
{
    // Only on/off changes concern the switches; other parameters are ignored.
    if (strParameter != QLatin1String("ENABLE"))
        return;
    for (FootSwitchWidget *pSwitch : m_switches) {
        if (pSwitch->isAssigned() && pSwitch->pedal().slotPath == strSlotPath)
            pSwitch->showEnable(iValue);
    }
}

void FootSwitchLayout::onAmpKnobValueChanged(int iValue, QString strParameter)
{
    if (strParameter != QLatin1String("ENABLE"))
        return;
    for (FootSwitchWidget *pSwitch : m_switches) {
        // The amplifier is matched by effect type, since this signal carries no slot path.
        if (pSwitch->isAssigned() && pSwitch->pedal().effectType == EffectAmp)
            pSwitch->showEnable(iValue);
    }
}

void FootSwitchLayout::clearUI()
{
    for (FootSwitchWidget *pSwitch : m_switches)
        pSwitch->clear();
}
