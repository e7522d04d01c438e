#ifndef SIMHANDLER_H
#define SIMHANDLER_H

#include <json/json.h>

#include <QString>
#include <QStringList>

class SimUnit;

// One area of the simulated unit's behaviour (system properties, presets, firmware
// update mode). The unit asks its handlers in the order they were added; the
// built-in system handler is always asked last.
//
// A "wf" block write reaches handlers as the array ["wf", id, address, count, bytes]
// where element 4 is a string holding exactly the raw bytes that travelled between
// the quotes on the wire, one char per byte (any value, NUL included; read it with
// asString(), whose size() is the byte count: count, or count + 1 when an odd count
// is followed by a filler byte). Nothing in it is unescaped.
class SimHandler
{
public:
    virtual ~SimHandler() = default;
    // A host request; return true when this handler answered it (through unit.reply/ack/nack).
    virtual bool handleMessage(SimUnit &unit, const Json::Value &message) = 0;
    // A control-socket command split at blanks (JSON arguments re-joined as the handler needs:
    // the raw line is also given); return true when handled and fill answer ("ok ..."/"error ...").
    virtual bool handleControl(SimUnit &unit, const QStringList &words, const QString &line,
                               QString &answer)
    {
        return false;
    }
};

#endif // SIMHANDLER_H
