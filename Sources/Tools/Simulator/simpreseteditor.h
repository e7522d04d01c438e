#ifndef SIMPRESETEDITOR_H
#define SIMPRESETEDITOR_H

#include <json/json.h>

#include <QString>
#include <QStringList>
#include <QVector>

// The changes a unit makes to a preset object (the edit buffer or a bank slot):
// property writes, adding, reordering, deleting and replacing chain components, and
// controller links, which always follow their slot when the chain changes. Each
// operation checks first and changes nothing when it answers false (strError says why).
//
// A preset object: {"name": text, "PRS LEVL": int, "FACTMODIFY": int,
//   "fxc": {"0": {"fx": {"name": model, parameter: int, ...}, "ENABLE": 0/1}, ...},
//   "ctrls": {"ctrlA": {"LNK": link}, ..., "treadle": {"LNK", "MIN", "MAX"},
//             "lfo1": {"LNK", "MIN", "MAX", "SPEED", "WAVEFORM"}}}
// Links are "../../fxc/N/fx/P" or "../../fxc/N/ENABLE", or "" when unlinked.
class SimPresetEditor
{
public:
    static constexpr int kMaxNameLength = 30;
    static constexpr int kMaxSlots = 10; ///< nine effect families and the amplifier

    static const QStringList &controllerNames();
    // The members a controller carries besides "LNK".
    static QStringList controllerRange(const QString &strController);

    // Slot number named by a link, -1 for "" or anything else.
    static int linkSlot(const QString &strLink);
    // The link with its slot number replaced.
    static QString relink(const QString &strLink, int iSlot);
    // Whether the link names a parameter or the on/off switch of an existing slot.
    static bool isValidLink(const Json::Value &preset, const QString &strLink);

    static int slotCount(const Json::Value &preset);

    // Value at a path below the preset ("fxc/2/fx/TIME", "ctrls/treadle"); null when absent.
    static Json::Value value(const Json::Value &preset, const QString &strPath);
    // Writes one property below the preset: "name", "PRS LEVL", "fxc/N/ENABLE",
    // "fxc/N/fx/P", "ctrls/C/LNK" and the controller ranges. The property must exist and
    // the value must be one it can hold.
    static bool setValue(Json::Value &preset, const QString &strPath, const Json::Value &value,
                         QString &strError);

    // Inserts a component at iPosition (slots from there move up one).
    static bool insertComponent(Json::Value &preset, int iPosition, const Json::Value &component,
                                QString &strError);
    // Reorders the chain: order lists the old slot numbers in their new order.
    static bool reorder(Json::Value &preset, const Json::Value &order, QString &strError);
    // Removes a slot; controllers linked to it become unlinked.
    static bool removeComponent(Json::Value &preset, int iSlot, QString &strError);
    // Puts another model into a slot; links to parameters the new model lacks are cleared.
    static bool changeComponent(Json::Value &preset, int iSlot, const Json::Value &component,
                                QString &strError);
    // Merges controller members, e.g. {"ctrlA": {"LNK": "../../fxc/2/ENABLE"}}.
    static bool setControllers(Json::Value &preset, const Json::Value &controllers, QString &strError);

    // A component as the unit keeps it: the model's defaults overlaid with the given
    // parameter values. False for an unknown model or a value the parameter cannot hold.
    // With bDropInvalid a value the new model cannot hold is left at its default instead
    // (a model change keeps what still fits).
    static bool normalizeComponent(const Json::Value &component, Json::Value &normalized,
                                   QString &strError, bool bDropInvalid = false);
    // A whole preset as the unit keeps it: members that are missing get their defaults,
    // every component is normalised, families are unique and links are valid.
    static bool normalizePreset(const Json::Value &preset, Json::Value &normalized, QString &strError);

private:
    static int componentFamily(const Json::Value &component);
    static bool hasFamilyElsewhere(const Json::Value &preset, int iEffectType, int iExceptSlot);
    // Moves every controller link from old slot numbers to new ones (-1: unlink).
    static void remapLinks(Json::Value &preset, const QVector<int> &newSlotOfOld);
};

#endif // SIMPRESETEDITOR_H
