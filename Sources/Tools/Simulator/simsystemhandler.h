#ifndef SIMSYSTEMHANDLER_H
#define SIMSYSTEMHANDLER_H

#include "simhandler.h"

// The unit's built-in behaviour, asked after every other handler: "rp", "rc" and "sp"
// on the property tree ("STATE", "VERSION", "system/..."), "sbs", a "nack" for
// unknown paths, and the control commands unplug, replug, state N, version N,
// notify JSON, fault FAULT, property PATH (its value as JSON) and violations.
class SimSystemHandler : public SimHandler
{
public:
    // The system properties a fresh unit has.
    static void addProperties(SimUnit &unit);

    bool handleMessage(SimUnit &unit, const Json::Value &message) override;
    bool handleControl(SimUnit &unit, const QStringList &words, const QString &line,
                       QString &answer) override;
};

#endif // SIMSYSTEMHANDLER_H
