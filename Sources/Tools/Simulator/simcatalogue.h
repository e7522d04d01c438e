#ifndef SIMCATALOGUE_H
#define SIMCATALOGUE_H

#include "stampedaldata.h"

#include <json/json.h>

#include <QList>
#include <QSharedPointer>
#include <QString>

class KVPedalInfo;

// What the simulated unit knows about its models: the shipped effect catalogue, and the
// ranges the editor's controls use for each parameter. Every preset the unit builds or
// accepts is checked against this. Read on the simulator's one thread only.
class SimCatalogue
{
public:
    // Families that occupy a chain slot, in the order a guitar signal passes them; the
    // amplifier sits between the drive family and the time-based ones.
    static const QList<int> &chainFamilies();

    // Registers the Resources.rcc beside the executable and loads its catalogue into the
    // process-wide KVPedalInfo; false (with a line on stderr) when that fails.
    static bool loadShipped();

    // The catalogue the simulator uses (the process-wide one unless a test sets its own).
    static const KVPedalInfo &pedalInfo();
    static void setPedalInfo(const KVPedalInfo *pPedalInfo);

    // A model this unit knows beyond the shipped catalogue, as a newer firmware would:
    // "NAME:FAMILY:PARAM=DEFAULT[/MAX],..." (FAMILY an effect type number, MAX 99 when
    // left out). The editor's catalogue does not list it. False for a malformed description.
    static bool addExtraModel(const QString &strSpec, QString *pstrError = nullptr);

    // The models of one family, in catalogue order.
    static QList<QSharedPointer<stAmpPedalData>> family(int iEffectType);
    // An effect or amplifier model by its device name; false for cabinets and unknown names.
    static bool findModel(const QString &strModel, stAmpPedalData &model);
    static bool isCabinet(int iCabinetId);
    static QList<int> cabinetIds();

    // Highest raw value of a parameter of the model; -1 when it has no range of its own.
    // The amplifier's "CABINET" holds a cabinet id instead.
    static int maximum(const stAmpPedalData &model, const QString &strParam);
    // Whether the value is one the parameter can hold; for "CABINET" a cabinet id, or
    // the amplifier's own default when that is none (the acoustic models).
    static bool isValidValue(const stAmpPedalData &model, const QString &strParam, int iValue);
    // Parameters that an expression pedal or the LFO may sweep.
    static bool isLinkable(int iEffectType, const QString &strParam);
    // Parameters that live on the slot beside "fx" rather than inside it.
    static bool isSlotProperty(const QString &strParam);

    // {"fx": {"name": model, every parameter at its default}, "ENABLE": 1}.
    static Json::Value defaultComponent(const stAmpPedalData &model);
};

#endif // SIMCATALOGUE_H
