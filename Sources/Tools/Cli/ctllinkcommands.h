#ifndef CTLLINKCOMMANDS_H
#define CTLLINKCOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// The link commands of kv740ctl: ports, info, get and set.
class CtlLinkCommands
{
public:
    static QList<CtlCommand> commands();

private:
    static int ports(CtlContext &context, const QStringList &args);
    static int info(CtlContext &context, const QStringList &args);
    static int get(CtlContext &context, const QStringList &args);
    static int set(CtlContext &context, const QStringList &args);
};

#endif // CTLLINKCOMMANDS_H
