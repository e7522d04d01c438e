#ifndef STPRESETDATA_H
#define STPRESETDATA_H

#include <QMetaType>
#include <QString>

// A preset as handed to the library: what the cache row needs from the unit.
struct stPresetData
{
    QString name;
    QString presetText;   ///< the preset object as styled JSON text
    int index = -1;       ///< slot in its bank, user bank 0 to 98
    int factModify = -1;  ///< "FACTMODIFY" of the preset, where known
    int level = -1;       ///< "PRS LEVL"
    int valid = 0;        ///< 1 once filled from the unit
};

Q_DECLARE_METATYPE(stPresetData)

#endif // STPRESETDATA_H
