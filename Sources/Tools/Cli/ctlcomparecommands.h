#ifndef CTLCOMPARECOMMANDS_H
#define CTLCOMPARECOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// Comparing presets from the command line: two presets from the unit, the cache or
// files ("diff"), or a backup file with the unit's user bank ("verify"). Like cmp and
// diff, both exit with 0 when everything is the same, 1 when anything differs and 2 on
// any error (usage ones included), so that a script can tell a difference from a failure.
class CtlCompareCommands
{
public:
    static constexpr int kExitSame = 0;
    static constexpr int kExitDiffer = 1;
    static constexpr int kExitError = 2;

    static QList<CtlCommand> commands();

    static int diff(CtlContext &context, const QStringList &args);
    static int verify(CtlContext &context, const QStringList &args);

private:
    static int error(CtlContext &context, const QString &strMessage);
};

#endif // CTLCOMPARECOMMANDS_H
