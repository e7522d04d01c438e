#ifndef CTLCATALOGUECOMMANDS_H
#define CTLCATALOGUECOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// The catalogue commands of kv740ctl: the models and parameters of Resources.rcc, read
// the way the editor reads them. They need no unit.
class CtlCatalogueCommands
{
public:
    static QList<CtlCommand> commands();
    /// Reads the catalogue of Resources.rcc once; prints the reason and returns false
    /// when it cannot.
    static bool loadCatalogue(CtlContext &context);

private:
    static int catalogue(CtlContext &context, const QStringList &args);
    static int describe(CtlContext &context, const QStringList &args);
};

#endif // CTLCATALOGUECOMMANDS_H
