#ifndef KVTRANSFERTEXT_H
#define KVTRANSFERTEXT_H

#include <QString>

// How a bank transfer that stopped early tells how far it got; the session's name load,
// backup and restore and the database's factory read say it alike.
class KVTransferText
{
public:
    /// The text of a transfer that stopped early, e.g. "Restore cancelled: presets 1-37
    /// were written, 38-99 were not."
    static QString cancelledText(const QString &strTransfer, int iDone, int iTotal, const QString &strVerb);
};

#endif // KVTRANSFERTEXT_H
