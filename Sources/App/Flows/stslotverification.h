#ifndef STSLOTVERIFICATION_H
#define STSLOTVERIFICATION_H

#include <QString>
#include <QStringList>

// One slot of a backup checked against the unit: the backup's name and what differs,
// read from the backup to the unit (KVPresetComparison's lines); none when the same.
struct stSlotVerification
{
    int slot = 0; ///< 0 to 98
    QString name; ///< the name in the backup
    QStringList differences;
    bool isSame() const { return differences.isEmpty(); }
};

#endif // STSLOTVERIFICATION_H
