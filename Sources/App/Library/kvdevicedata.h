#ifndef KVDEVICEDATA_H
#define KVDEVICEDATA_H

#include "stampedaldata.h"

#include <json/json.h>

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// The preset loaded in the unit's edit buffer. The manager keeps one instance for its
// whole life and resets it, rather than replacing it, whenever another preset loads.
class KVDeviceData
{
public:
    KVDeviceData();
    KVDeviceData(const KVDeviceData &other);            ///< deep: components are copied
    KVDeviceData &operator=(const KVDeviceData &other);

    /// Back to the empty model: texts "", integers -1, flags false, no controllers,
    /// no components.
    void reset();

    /// "5. Lead" for user preset 4 named Lead.
    QString displayName() const;

    /// A preset object as the cache and the files keep its text: the styled (indented)
    /// layout of jsoncpp.
    static QString styledText(const Json::Value &preset);

    /// Slot number named by a controller link ("../../fxc/12/fx/TIME" -> 12), -1 for ""
    /// or for a link without a slot number.
    static int slotOfLink(const QString &strLink);

    /// The chain component at slot iSlot, or null.
    QSharedPointer<stAmpPedalData> componentAtSlot(int iSlot) const;
    /// The parameter record whose path is strPath, or null.
    stParamData *parameterByPath(const QString &strPath);

    QString name;
    QString presetNumber;   ///< index within its bank, decimal text
    QString presetText;     ///< the preset object as styled JSON text
    QString ctrlALink;
    QString ctrlBLink;
    QString ctrlCLink;
    QString treadleLink;
    QString altTreadleLink;
    QString ctrlVSwLink;
    QString lfoLink;
    int ctrlASlot;
    int ctrlBSlot;
    int ctrlCSlot;
    int treadleSlot;
    int treadleMin;
    int treadleMax;
    int altTreadleSlot;
    int altTreadleMin;
    int altTreadleMax;
    int ctrlVSwSlot;
    int lfoSlot;
    int lfoMin;
    int lfoMax;
    int lfoSpeed;
    int lfoWaveform;
    int reserved;
    int presetLevel;
    int factModify;         ///< "FACTMODIFY", kept so the preset can be written back whole
    bool reservedFlag;
    bool isUserPreset;
    bool dirty;
    Json::Value controllers;                          ///< the preset's "ctrls" object
    QList<QSharedPointer<stAmpPedalData>> components; ///< the effect chain in slot order
    QList<QSharedPointer<stAmpPedalData>> extraComponents; ///< the amplifier's cabinet

private:
    void copyFrom(const KVDeviceData &other);
};

/// The loaded preset handed to receivers on other threads: a deep copy made when the
/// signal is emitted, which nobody changes afterwards.
using KVDeviceDataPtr = QSharedPointer<const KVDeviceData>;
Q_DECLARE_METATYPE(KVDeviceDataPtr)

#endif // KVDEVICEDATA_H
