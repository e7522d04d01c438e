#ifndef STCABINETINFO_H
#define STCABINETINFO_H

#include <QString>

// What the cabinet view keeps of the cabinet it shows.
struct stCabinetInfo
{
    QString address;
    QString displayName;
    QString thumb;
    int id = -1;
};

#endif // STCABINETINFO_H
