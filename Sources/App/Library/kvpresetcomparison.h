#ifndef KVPRESETCOMPARISON_H
#define KVPRESETCOMPARISON_H

#include "stpresetdifference.h"

#include <json/json.h>

#include <QList>

class KVPedalInfo;

// Compares two preset objects and lists what differs, in the editor's words: the name,
// the level, every parameter with the value texts of both sides, the chain order, the
// amplifier's cabinet and the controller links.
//
// Effects are paired by family, not by slot: the same model first, then in chain order.
// A pedal moved along the chain is one move, and the other pedals that shifted by one
// with it are not; a controller that follows its pedal to another slot is unchanged.
// Input of any shape is read without a jsoncpp type error: members of the wrong type
// compare as JSON text, and slots that are no slots show as Unreadable.
//
// Keeps no state between calls; reads the catalogue and the value display tables,
// which must have been loaded (start-up does both).
class KVPresetComparison
{
public:
    explicit KVPresetComparison(const KVPedalInfo *pCatalogue = nullptr); ///< nullptr: KVPedalInfo::instance()

    /// What turns before into after: preset-wide lines first, then the chain in the
    /// order of after (removed effects where they stood), then the controllers.
    /// Empty when the two presets are the same.
    QList<stPresetDifference> compare(const Json::Value &before, const Json::Value &after) const;

    /// The differences as text() lines.
    static QStringList lines(const QList<stPresetDifference> &differences);

private:
    const KVPedalInfo *m_pCatalogue;
};

#endif // KVPRESETCOMPARISON_H
