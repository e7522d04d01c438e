#ifndef STCACHEDPRESETROW_H
#define STCACHEDPRESETROW_H

#include <QString>

// One row of the preset cache as a list shows it: slot, bank label and name.
struct stCachedPresetRow
{
    int index = -1;  ///< slot in its bank, 0 to 98
    QString assign;  ///< the "Assign" column, e.g. "2:4"
    QString name;
};

#endif // STCACHEDPRESETROW_H
