#ifndef FOOTSWITCHLAYOUT_H
#define FOOTSWITCHLAYOUT_H

#include "kvdevicedata.h"

#include <QWidget>

class FootSwitchWidget;

// The "Stompbox Mode" page: foot switches A, B and C, each linked to one effect's
// on/off switch. One per process.
class FootSwitchLayout : public QWidget
{
    Q_OBJECT
public:
    static FootSwitchLayout *instance();

    /// iSwitchBit 1, 2 or 4 (A, B, C); null for another value.
    FootSwitchWidget *footSwitch(int iSwitchBit) const;

    /// Redraws the three switches from a snapshot of the preset; a link to a slot that
    /// is no longer in the chain shows as unassigned.
    void refresh(const KVDeviceData &data);
    /// The component in a slot changed (another model): switches linked to it redraw.
    void onComponentChanged(const stAmpPedalData &component);
    /// The component in this slot is being removed: switches linked to it are cleared.
    void onComponentRemoved(int iSlot);

signals:
    void footSwitchClicked(int iType, int iValue);

public slots:
    void onFootSwitchAssignmentChangedFromDevice(int iSlot, int iSwitchBit);
    /// A pedal's parameter changed on the unit: its "ENABLE" moves a linked switch.
    void onPedalKnobValueChanged(int iValue, QString strParameter, QString strSlotPath);
    /// The amplifier's parameter changed on the unit.
    void onAmpKnobValueChanged(int iValue, QString strParameter);
    void clearUI();

private:
    FootSwitchLayout();

    FootSwitchWidget *m_switches[3] = {nullptr, nullptr, nullptr};
};

#endif // FOOTSWITCHLAYOUT_H
