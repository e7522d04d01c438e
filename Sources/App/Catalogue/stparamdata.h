#ifndef STPARAMDATA_H
#define STPARAMDATA_H

#include <QString>

// One parameter of a model: catalogue data plus, in the loaded preset, its property
// path on the unit and its current raw value.
struct stParamData
{
    QString address;   ///< device name, "WAH LEVL", "TIME", "ENABLE"
    QString path;      ///< preset/fxc/N/fx/P once part of the loaded preset
    QString knobType;  ///< control kind and image family
    QString ParamType;
    QString Unit;
    int name = -1;
    int value = -1;    ///< default raw value, then the unit's value
    int minValue = -1;
    int maxValue = -1;
    int interval = -1;
    int x = -1;
    int y = -1;
    int width = -1;
    int height = -1;
};

#endif // STPARAMDATA_H
