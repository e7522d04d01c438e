#ifndef STAMPEDALDATA_H
#define STAMPEDALDATA_H

#include "stparamdata.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// Effect families; also the iEffectType of the editor's widget signals.
enum EffectType {
    EffectWah = 2,
    EffectCompressor = 3,
    EffectDistortion = 4,
    EffectCabinet = 5,
    EffectAmp = 6,
    EffectOther = 7,
    EffectMod = 8,
    EffectDelay = 9,
    EffectReverb = 10,
    EffectGate = 11,
    EffectEmptySlot = 14, ///< the editor's empty chain slot
    EffectEQ = 15,
};

// One effect, amplifier or cabinet: the catalogue record, and in the loaded preset
// the slot it occupies with its parameter values.
struct stAmpPedalData
{
    // Catalogue fields.
    QString address;       ///< device name of the model, the key of every look-up
    QString displayName;
    QString thumb;
    int typeIsVertical = -1;
    QString knobType;      ///< knob family; for cabinets the cabinet kind
    int effectType = -1;
    int name = -1;
    int id = -1;
    int switchX = -1;
    int switchY = -1;
    int switchWidth = -1;
    int switchHeight = -1;
    QString switchType;
    QString switchONImg;
    QString switchOFFImg;
    QList<stParamData> params;
    /// The catalogue does not know this model (newer firmware): it is drawn plainly with
    /// its device name and one generic control per parameter (KVPedalInfo::describeUnknownModel).
    bool unknownModel = false;

    // Slot fields, filled by the device model.
    int slot = -1;             ///< chain position on the unit
    QString slotPath;          ///< "preset/fxc/" + slot
    int footswitchAssigned = 0; ///< 1 when ctrlA, ctrlB or ctrlC links to this slot
    int footswitchMask = 0;     ///< bit 0 ctrlA, bit 1 ctrlB, bit 2 ctrlC
};

/// One component handed across threads: a copy no receiver can change.
using KVComponentPtr = QSharedPointer<const stAmpPedalData>;
Q_DECLARE_METATYPE(KVComponentPtr)

#endif // STAMPEDALDATA_H
