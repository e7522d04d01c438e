#ifndef KVPRESETRULES_H
#define KVPRESETRULES_H

#include <json/json.h>

#include <QString>
#include <QStringList>

// What the unit takes in a preset object beyond its member types (KVPresetValidator):
// a name by the rename rule, a preset level within range, no more chain slots than the
// unit has, and every parameter of a model the catalogue knows within its range. A preset sent to the unit's edit buffer is checked with it
// first, so the unit never refuses it in silence and the reason names what is wrong.
// Models the catalogue does not know (a unit with newer firmware has them) go as they
// are: only the unit can judge them, and its refusal names them (unknownModels).
class KVPresetRules
{
public:
    /// Nine effects and the amplifier.
    static constexpr int kChainSlots = 10;
    static constexpr int kPresetLevelMaximum = 99;

    /// True when the unit would take the preset. The preset must have passed
    /// KVPresetValidator::check. On false, pstrReason says what is wrong, for example:
    /// OVERDRIV of SMOOTHOD in slot 1 is 100, outside 0 to 99.
    static bool check(const Json::Value &preset, QString *pstrReason = nullptr);
    /// The chain's models the catalogue does not know, in slot order.
    static QStringList unknownModels(const Json::Value &preset);

    // Rules of single edits, the same on the board, offline and in kv740ctl.
    /// A chain keeps at least one component: the unit has no empty preset.
    static QString lastPedalMessage();
    /// The acoustic amplifiers voice an acoustic guitar's body and take no cabinet.
    static bool isAcousticAmp(const QString &strModel);
    static QString acousticCabinetMessage();
};

#endif // KVPRESETRULES_H
