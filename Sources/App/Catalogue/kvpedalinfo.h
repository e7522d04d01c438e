#ifndef KVPEDALINFO_H
#define KVPEDALINFO_H

#include "stampedaldata.h"
#include "stcabinetinfo.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class QXmlStreamReader;

typedef QList<QSharedPointer<stAmpPedalData>> KVPedalList;

// The effect catalogue: every effect, amplifier and cabinet model the unit knows, read
// once from ":/config/KVPedalInfo.xml" into one list per family, in document order.
// Loaded and read on the GUI thread only; after loading nothing changes.
class KVPedalInfo
{
public:
    // How the editor draws one parameter of a model.
    enum ControlKind {
        ControlNone,         ///< not drawn on the pedal (the amplifier's cabinet number)
        ControlFootSwitch,   ///< "ENABLE": foot switch and LED at the model's switch rectangle
        ControlVolumeSlider, ///< "VOLUME" of the volume pedal
        ControlSwitch,       ///< knobType "k-b1": k-b1_ON / k-b1_OFF
        ControlRedSwitch,    ///< knobType "k-b3": RedSwitch_Left / RedSwitch_Right
        ControlToggle,       ///< knobType "k-c1": ToggleSwitch_Up / ToggleSwitch_Down
        ControlEQSlider,     ///< knobType "k-b2": k-b2 handle on k-b2_bg
        ControlKnob          ///< film strip ":/images/Filmstrips/" + knobType + ".png"
    };

    KVPedalInfo() = default; ///< instance() is the application's; tools and tests may make their own
    KVPedalInfo(const KVPedalInfo &) = delete;
    KVPedalInfo &operator=(const KVPedalInfo &) = delete;

    static KVPedalInfo *instance();

    // Reads the catalogue; false when the document was missing, not a version 1.0
    // catalogue or malformed (models read before an XML error stay loaded).
    bool loadCatalogue();
    bool loadCatalogue(const QString &strFilePath);

    KVPedalList effectsOfType(int iEffectType) const;
    KVPedalList wahEffects() const { return m_wah; }
    KVPedalList compressorEffects() const { return m_compressor; }
    KVPedalList distortionEffects() const { return m_distortion; }
    KVPedalList otherEffects() const { return m_other; }
    KVPedalList gateEffects() const { return m_gate; }
    KVPedalList eqEffects() const { return m_eq; }
    KVPedalList delayEffects() const { return m_delay; }
    KVPedalList reverbEffects() const { return m_reverb; }
    KVPedalList modEffects() const { return m_mod; }
    KVPedalList ampEffects() const { return m_amp; }
    KVPedalList cabinetEffects() const { return m_cabinet; }

    // Merges the first model with this address into pedalData; bIsAmp tells whether it
    // came from the amplifier list. False, with pedalData untouched, when none matches.
    bool findEffectByAddress(const QString &strAddress, stAmpPedalData &pedalData, bool &bIsAmp) const;
    bool findCabinetById(int iCabinetId, stAmpPedalData &cabinetData) const;
    bool cabinetInfoById(int iCabinetId, stCabinetInfo &cabinetInfo) const;
    bool cabinetInfoByAddress(const QString &strAddress, stCabinetInfo &cabinetInfo) const;

    // The catalogue's word for a family ("Wah", "Mod", "Amp", "Cabinet"); empty for other types.
    static QString familyName(int iEffectType);

    // Short family prefix of the unit's model key ("eq" for "eq.EQ"); strPrefix is left
    // as it is for the families without one (amplifier, cabinet, unknown).
    static void effectTypePrefix(int iEffectType, QString &strPrefix);

    // Image paths formed from catalogue fields. Pedal thumbs start with a folder below the
    // pedal image folders ("/Delay_Analog.png", "/wah/Wah_Classic.png").
    static QString pedalImagePath(const QString &strThumb);       ///< 110 x 182, narrow pedals 74 x 182
    static QString pedalThumbnailPath(const QString &strThumb);   ///< palette thumbnail, 55 x 91
    static QString footSwitchImagePath(const QString &strThumb);  ///< small pedal on a foot switch, 48 x 80
    static QString pedalSwitchImagePath(const QString &strImage); ///< switchONImg / switchOFFImg below the pedal folder
    static QString ampFacePath(const QString &strThumb);          ///< 572 x 194
    static QString ampThumbnailPath(const QString &strThumb);     ///< picker thumbnail, 143 x 49
    static QString cabinetImagePath(const QString &strThumb);     ///< 200 x 200
    static QString cabinetThumbnailPath(const QString &strThumb); ///< picker thumbnail, 80 x 80
    static QString knobStripPath(const QString &strKnobType);

    // Knob strips are one horizontal row of square frames.
    static int knobStripFrameCount(const QString &strKnobType); ///< 0 for a knob type without a strip
    static bool knobStripIsVertical(const QString &strKnobType) { return false; }

    // The control the editor builds for a parameter of a model of this family.
    static ControlKind controlKind(int iEffectType, const stParamData &param);
    // The narrow pedals: the wah and the volume pedal.
    static bool isNarrowPedal(int iEffectType, const QString &strModelAddress);
    /// A model the catalogue does not list, with the parameters and values the unit sent:
    /// named by its device name, an amplifier when it has a "CABINET", otherwise a pedal of
    /// no known family, with one plain knob per parameter laid out on a plain face. Each
    /// parameter's range is 0 to 99, or up to its value when that is larger.
    static void describeUnknownModel(stAmpPedalData &record);
    /// Widens a parameter's range of an unknown model to take a value seen later.
    static int unknownModelMaximum(int iValue, int iMaximum) { return qMax(iMaximum, qMax(99, iValue)); }

private:
    void clear();
    KVPedalList *familyList(int iEffectType);
    const KVPedalList *familyList(int iEffectType) const;
    void readRoot(QXmlStreamReader &xml);
    void readCategory(QXmlStreamReader &xml, int iEffectType);
    void readModel(QXmlStreamReader &xml, int iEffectType);
    const stAmpPedalData *findCabinet(int iCabinetId) const;
    const stAmpPedalData *findCabinet(const QString &strAddress) const;

    // One list per family, each in document order.
    KVPedalList m_wah;
    KVPedalList m_compressor;
    KVPedalList m_distortion;
    KVPedalList m_other;
    KVPedalList m_gate;
    KVPedalList m_eq;
    KVPedalList m_delay;
    KVPedalList m_reverb;
    KVPedalList m_mod;
    KVPedalList m_amp;
    KVPedalList m_cabinet;
};

#endif // KVPEDALINFO_H
