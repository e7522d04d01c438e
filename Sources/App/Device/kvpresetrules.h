#ifndef KVPRESETRULES_H
#define KVPRESETRULES_H

#include <json/json.h>

#include <QString>

// What the unit takes in a preset object beyond its member types (KVPresetValidator):
// no more chain slots than the unit has, models the catalogue knows, and every parameter
// value within its range. A preset sent to the unit's edit buffer is checked with it
// first, so the unit never refuses it in silence and the reason names what is wrong.
class KVPresetRules
{
public:
    /// Nine effects and the amplifier.
    static constexpr int kChainSlots = 10;

    /// True when the unit would take the preset. The preset must have passed
    /// KVPresetValidator::check. Without a catalogue read, only the slots are checked. On false, pstrReason says what is wrong, for example:
    /// slot 3 holds "XYZ", a model this editor does not know.
    static bool check(const Json::Value &preset, QString *pstrReason = nullptr);
};

#endif // KVPRESETRULES_H
