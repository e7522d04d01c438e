#ifndef CTLLIBRARYCOMMANDS_H
#define CTLLIBRARYCOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// The preset library from the command line: synchronise the cache with the unit,
// list the cache, back up and restore the user bank, export and import one preset.
// Files are the editor's own (".kv740b", ".kv740p") and the cache is the editor's.
class CtlLibraryCommands
{
public:
    static QList<CtlCommand> commands();

    static int sync(CtlContext &context, const QStringList &args);
    static int list(CtlContext &context, const QStringList &args);
    static int backup(CtlContext &context, const QStringList &args);
    static int restore(CtlContext &context, const QStringList &args);
    static int exportPreset(CtlContext &context, const QStringList &args);
    static int importPreset(CtlContext &context, const QStringList &args);
};

#endif // CTLLIBRARYCOMMANDS_H
