#ifndef KVEDITSTEP_H
#define KVEDITSTEP_H

#include "stampedaldata.h"

#include <json/json.h>

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class KVCommunicationManager;

// One edit of the loaded preset as the undo history keeps it: which operation, the
// values before and after, and its name in the catalogue's words ("TIME on Clear
// Echo"). The session records a step in the operation the views call, where the old
// value is still known; undo() and redo() call the session's operations again, so the
// unit hears the inverse the same way it heard the edit. No widgets: the editor wraps
// steps for its QUndoStack.
class KVEditStep
{
public:
    enum Kind {
        Parameter,       ///< a knob, switch or slider of a pedal or the amplifier (cabinet too)
        PresetLevel,
        ControllerValue, ///< a range, rate or wave shape of the expression pedals or the LFO
        Move,            ///< pedal moved: iBefore from, iAfter to
        Add,             ///< pedal added: strModel at iAfter
        Remove,          ///< pedal removed from iBefore: component, links that named it
        ChangeModel,     ///< another model in slot iBefore: component before, strModel after
        ControllerLink,  ///< link of a controller; strPath the controller, strLink after
    };

    Kind kind = Parameter;
    QString strPath;         ///< the value's path; the controller name for links
    int iBefore = -1;
    int iAfter = -1;
    QString strModel;
    QString strLink;         ///< ControllerLink: the link after ("" unlinks)
    stAmpPedalData component; ///< Remove, ChangeModel: the slot's component before
    Json::Value linksBefore; ///< controllers object ({"treadle": {...}}) to put back on undo
    QString strText;         ///< what the step did, for "Undo " + strText
    int iSerial = -1;        ///< its place among the session's recorded steps

    /// Takes the next step into this one when both move the same value (one step per
    /// drag); false leaves both as they are.
    bool mergeWith(const KVEditStep &next);

    /// Puts the unit and the model back as before the step, or forward again; false when
    /// the session could not take the operation (no unit, the slot is gone).
    bool undo(KVCommunicationManager &session) const;
    bool redo(KVCommunicationManager &session) const;

    /// The words of a step: "TIME on Clear Echo", "Move Clear Echo", "Preset level".
    static QString parameterText(const stAmpPedalData &component, const QString &strParameter);
    static QString componentText(const stAmpPedalData &component);
    static QString controllerText(const QString &strController);
};

/// A recorded step handed from the session to the history: nobody changes it afterwards.
using KVEditStepPtr = QSharedPointer<const KVEditStep>;
Q_DECLARE_METATYPE(KVEditStepPtr)

#endif // KVEDITSTEP_H
