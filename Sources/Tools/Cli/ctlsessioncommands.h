#ifndef CTLSESSIONCOMMANDS_H
#define CTLSESSIONCOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// The loaded preset from the command line: watch what the unit reports, show the
// preset, select, edit and store it. Each command runs the connection hand-shake
// first (once: batch runs several over one connection) and waits for the unit's
// answer. Preset numbers run from 1 to 99, as the unit and the editor show them.
class CtlSessionCommands
{
public:
    static QList<CtlCommand> commands();

    /// The catalogue first (the session looks models up in it as the preset arrives),
    /// then the editor's hand-shake and the loaded preset. Prints why not.
    static bool startSession(CtlContext &context);
    /// Waits until every queued request has gone out and been answered.
    static bool drain(CtlContext &context);

    static int watch(CtlContext &context, const QStringList &args);
    static int preset(CtlContext &context, const QStringList &args);
    static int select(CtlContext &context, const QStringList &args);
    static int param(CtlContext &context, const QStringList &args);
    static int move(CtlContext &context, const QStringList &args);
    static int deleteComponent(CtlContext &context, const QStringList &args);
    static int add(CtlContext &context, const QStringList &args);
    static int store(CtlContext &context, const QStringList &args);
    static int storeAs(CtlContext &context, const QStringList &args);
    static int batch(CtlContext &context, const QStringList &args);
};

#endif // CTLSESSIONCOMMANDS_H
