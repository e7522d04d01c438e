#ifndef CTLEDITCOMMANDS_H
#define CTLEDITCOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// A preset file edited in place without a unit: the file is opened in a session of its
// own, offline, the edit runs through the session's operations, the result is checked
// by the rules a preset sent to the unit must pass, and only then written back, whole
// or not at all.
class CtlEditCommands
{
public:
    static QList<CtlCommand> commands();

    static int edit(CtlContext &context, const QStringList &args);
};

#endif // CTLEDITCOMMANDS_H
