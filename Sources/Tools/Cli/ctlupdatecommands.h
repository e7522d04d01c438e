#ifndef CTLUPDATECOMMANDS_H
#define CTLUPDATECOMMANDS_H

#include "ctlcommand.h"

#include <QList>

// Firmware and application updates from the command line: ask the update server,
// flash an image file, or do both (check, download, verify, flash). The same update
// check (KVUpdateCheck) and update job (KVFirmwareUpdateJob) as the editor's.
class CtlUpdateCommands
{
public:
    static QList<CtlCommand> commands();

    static int checkUpdate(CtlContext &context, const QStringList &args);
    static int flash(CtlContext &context, const QStringList &args);
    static int updateFirmware(CtlContext &context, const QStringList &args);
};

#endif // CTLUPDATECOMMANDS_H
