/*
 * Turns a raw parameter value into the text the editor shows for it, gives the highest raw value
 * each parameter takes, and gives the name a parameter is shown under. Each lookup goes first by
 * effect type, then by parameter name, and for some parameters by model name. A value outside a
 * label table gives empty text; an unknown effect type gives the text "-1" or a maximum of -1. The
 * label tables live in one function-local static that buildDisplayTables() fills, so table labels
 * come back empty until it has run.
 */
#include "kvparameterdisplay.h"

#include "stampedaldata.h"

#include <QStringList>

namespace {

// The label tables, indexed by raw value.
struct DisplayTables
{
    // 19 entries: raw 0 shows -6 dB, raw 6 shows 0 dB and raw 18, the wah level maximum, shows 12
    // dB.
    QStringList levelShort;   ///< -6 dB .. 12 dB
    // 25 entries: raw 12 shows 0 dB and raw 24, the EQ level maximum, shows 12 dB.
    QStringList levelFull;    ///< -12 dB .. 12 dB
    QStringList bandwidth;
    QStringList waveform;
    QStringList harmonic;
    QStringList bypassOn;
    QStringList whammyAmount;
    QStringList harmonyAmount;
    QStringList key;
    QStringList scale;
    QStringList tapDivision;
    QStringList chorusVibrato;
    QStringList looseTight;
    QStringList filter;
};

DisplayTables &tables()
{
    // Built empty on first use; buildDisplayTables() fills it.
    static DisplayTables displayTables;
    return displayTables;
}

// Equaliser band frequencies in hertz; each band reads from its own first entry.
const int kEqFrequencies[] = {
    60,   63,   67,   71,   75,   80,   85,   90,   95,   100,  106,  112,  118,  125,  132,  140,  150,  160,
    170,  180,  190,  200,  212,  224,  236,  250,  265,  280,  300,  315,  335,  355,  375,  400,  425,  450,
    475,  500,  530,  560,  600,  630,  670,  710,  750,  800,  850,  900,  950,  1000, 1060, 1120, 1180, 1250,
    1320, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2240, 2360, 2500, 2650, 2800, 3000, 3150, 3350, 3550,
    3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000, 6300, 6700, 7100, 7500, 8000, 8500, 9000, 9500, 10000,
};
// 90 entries; with the maxima in eqMaximum, the low band reads indices 0..37 (60..500 Hz), the mid
// band 28..73 (300 Hz..4 kHz) and the high band 61..85 (2..8 kHz), so the bands overlap.
const int kEqFrequencyCount = int(sizeof(kEqFrequencies) / sizeof(kEqFrequencies[0]));
const int kLowBandStart = 0;   // 60 Hz
const int kMidBandStart = 28;  // 300 Hz
const int kHighBandStart = 61; // 2 kHz

QString label(const QStringList &table, int iValue)
{
    // A negative raw value, one past the end or any lookup before the tables are built gives empty
    // text.
    return iValue >= 0 && iValue < table.size() ? table.at(iValue) : QString();
}

// Frequency of a band's raw value, or -1 outside the list.
int eqFrequency(int iBandStart, int iValue)
{
    const int iIndex = iBandStart + iValue;
    // The upper check stops reads past the table: high-band raw 24 reads index 85, 8000 Hz, while
    // raw 29 would read index 90 and give -1.
    return iValue >= 0 && iIndex < kEqFrequencyCount ? kEqFrequencies[iIndex] : -1;
}

// A quotient rounded to single precision, then printf's %g: 1.5, 0.87, 10, 2.12.
QString generalNumber(double dValue)
{
    // %g prints at most six significant digits and drops trailing zeros: 2120 Hz over 1000 gives
    // 2.12, and 10000 Hz gives 10.
    return QString::asprintf("%g", double(float(dValue)));
}

QString number(int iValue)
{
    return QString::number(iValue);
}

bool isOneOf(const QString &strText, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (strText == QLatin1String(name))
            return true;
    }
    return false;
}

QString modText(const QString &strParam, const QString &strModel, int v)
{
    const DisplayTables &t = tables();
    if (strParam == QLatin1String("WAVEFORM"))
        return label(t.waveform, v);
    if (strParam == QLatin1String("HARMONIC"))
        return label(t.harmonic, v);
    // COLOR is a two-state label only on EH PHASR; on other models it shows the raw number.
    if (strParam == QLatin1String("COLOR"))
        return strModel == QLatin1String("EH PHASR") ? label(t.bypassOn, v) : number(v);
    // MX PHASR counts from 1: raw 0..3, its range, show 1..4.
    if (strParam == QLatin1String("INTENSTY"))
        return number(strModel == QLatin1String("MX PHASR") ? v + 1 : v);
    if (strParam == QLatin1String("SHIFT")) {
        // PITCH and DETUNE centre on raw 24: raw 0 shows -24, 24 shows 0 and 48, their maximum,
        // shows 24.
        if (strModel == QLatin1String("PITCH"))
            return number(v - 24) + QStringLiteral(" Semitones");
        if (strModel == QLatin1String("DETUNE"))
            return number(v - 24) + QStringLiteral(" Cents");
        return number(v);
    }
    if (strParam == QLatin1String("AMOUNT")) {
        if (strModel == QLatin1String("WHAMMY"))
            return label(t.whammyAmount, v);
        if (strModel == QLatin1String("HARMONY"))
            return label(t.harmonyAmount, v);
        return number(v);
    }
    if (strParam == QLatin1String("KEY"))
        return label(t.key, v);
    if (strParam == QLatin1String("SCALE"))
        return label(t.scale, v);
    if (strParam == QLatin1String("CHOVIB"))
        return label(t.chorusVibrato, v);
    if (strParam == QLatin1String("BALANCE")) {
        // Raw 0..198 centre on 99: raw 0 shows LEFT 99, 99 shows CENTER and 198 shows RIGHT 99.
        if (v < 99)
            return QStringLiteral("LEFT ") + number(99 - v);
        if (v == 99)
            return QStringLiteral("CENTER");
        return QStringLiteral("RIGHT ") + number(v - 99);
    }
    return number(v);
}

QString delayText(const QString &strParam, const QString &strModel, int v)
{
    if (strParam == QLatin1String("TIME")) {
        // The tape-style models start at 10 ms, the echoplex-style one at 110 ms.
        int iOffset = 0;
        if (isOneOf(strModel, {"TAPE", "MODULATE"}))
            iOffset = 10;
        else if (strModel == QLatin1String("ECHOPLEX"))
            iOffset = 110;
        // Example: TAPE raw 4990 gives (4990 + 10) / 1000 = 5 sec, and ECHOPLEX raw 760 gives 0.87
        // sec.
        return generalNumber((v + iOffset) / 1000.0) + QStringLiteral(" sec");
    }
    if (strParam == QLatin1String("REPEATS")) {
        // DM DELAY shows raw plus 24 in ms, so raw 0..286 give 24..310 ms; on other models the top
        // raw value, 100, reads Repeat Hold.
        if (strModel == QLatin1String("DM DELAY"))
            return number(v + 24) + QStringLiteral(" ms");
        return v == 100 ? QStringLiteral("Repeat Hold") : number(v);
    }
    if (strParam == QLatin1String("TAP DIV"))
        return label(tables().tapDivision, v);
    // RATIO shows one more than the raw value: raw 0 gives 1 %.
    if (strParam == QLatin1String("RATIO"))
        return number(v + 1) + QStringLiteral(" %");
    return number(v);
}

QString eqText(const QString &strParam, int v)
{
    const DisplayTables &t = tables();
    if (isOneOf(strParam, {"LOW LEVL", "MID LEVL", "HIGHLEVL"}))
        return label(t.levelFull, v);
    if (isOneOf(strParam, {"LOW BW", "MID BW", "HIGH BW"}))
        return label(t.bandwidth, v);
    if (strParam == QLatin1String("LOW FREQ")) {
        const int iHertz = eqFrequency(kLowBandStart, v);
        return iHertz < 0 ? QString() : number(iHertz) + QStringLiteral(" Hz");
    }
    if (strParam == QLatin1String("MID FREQ")) {
        const int iHertz = eqFrequency(kMidBandStart, v);
        if (iHertz < 0)
            return QString();
        // The mid band switches to kHz at 1000 Hz: raw 0 shows 300 Hz, raw 20 shows 950 Hz and raw
        // 21 (index 49) shows 1 kHz.
        return iHertz < 1000 ? number(iHertz) + QStringLiteral(" Hz")
                             : generalNumber(iHertz / 1000.0) + QStringLiteral(" kHz");
    }
    if (strParam == QLatin1String("HIGHFREQ")) {
        const int iHertz = eqFrequency(kHighBandStart, v);
        // The high band is always in kHz: raw 0 shows 2 kHz and raw 24 shows 8 kHz.
        return iHertz < 0 ? QString() : generalNumber(iHertz / 1000.0) + QStringLiteral(" kHz");
    }
    return number(v);
}

// Each maximum is the last valid raw value, so for labelled parameters it is one less than the
// table size: three waveforms give 2, twelve keys 11, six scales 5, sixteen whammy labels 15 and
// fourteen harmony labels 13.
int modMaximum(const QString &strParam, const QString &strModel)
{
    if (strParam == QLatin1String("WAVEFORM"))
        return 2;
    if (strParam == QLatin1String("HARMONIC") || strParam == QLatin1String("CHOVIB"))
        return 1;
    if (strParam == QLatin1String("COLOR") && strModel == QLatin1String("EH PHASR"))
        return 1;
    if (strParam == QLatin1String("INTENSTY") && strModel == QLatin1String("MX PHASR"))
        return 3;
    if (strParam == QLatin1String("BALANCE"))
        return 198;
    if (strParam == QLatin1String("RANGE") && isOneOf(strModel, {"AUTO YA", "YA YA"}))
        return 49;
    if (strParam == QLatin1String("AMOUNT") && strModel == QLatin1String("WHAMMY"))
        return 15;
    if (strParam == QLatin1String("AMOUNT") && strModel == QLatin1String("HARMONY"))
        return 13;
    if (strParam == QLatin1String("SHIFT") && isOneOf(strModel, {"PITCH", "DETUNE"}))
        return 48;
    if (strParam == QLatin1String("KEY"))
        return 11;
    if (strParam == QLatin1String("SCALE"))
        return 5;
    return 99;
}

int delayMaximum(const QString &strParam, const QString &strModel)
{
    // These limits keep raw value plus offset at 5000 ms for TAPE and MODULATE, and at 870 ms for
    // ECHOPLEX.
    if (strParam == QLatin1String("TIME")) {
        if (isOneOf(strModel, {"TAPE", "MODULATE"}))
            return 4990;
        if (strModel == QLatin1String("ECHOPLEX"))
            return 760;
        return 5000;
    }
    if (strParam == QLatin1String("REPEATS"))
        return strModel == QLatin1String("DM DELAY") ? 286 : 100;
    if (strParam == QLatin1String("TAP DIV"))
        return 4;
    return 99;
}

int eqMaximum(const QString &strParam)
{
    // An EQ parameter not named here gets -1, the same as an unknown effect type.
    if (isOneOf(strParam, {"LOW LEVL", "MID LEVL", "HIGHLEVL", "HIGHFREQ"}))
        return 24;
    if (strParam == QLatin1String("LOW FREQ"))
        return 37;
    if (strParam == QLatin1String("MID FREQ"))
        return 45;
    if (isOneOf(strParam, {"LOW BW", "MID BW", "HIGH BW"}))
        return 2;
    return -1;
}

} // namespace

// Every table is cleared or reassigned, so a second call rebuilds the same contents instead of
// appending to them.
void KVParameterDisplay::buildDisplayTables()
{
    DisplayTables &t = tables();
    t.levelShort.clear();
    for (int iDb = -6; iDb <= 12; ++iDb)
        t.levelShort << QStringLiteral("%1 dB").arg(iDb);
    t.levelFull.clear();
    for (int iDb = -12; iDb <= 12; ++iDb)
        t.levelFull << QStringLiteral("%1 dB").arg(iDb);
    t.bandwidth = QStringList{"WIDE", "MEDIUM", "NARROW"};
    t.waveform = QStringList{"TRIANGLE", "SINE", "SQUARE"};
    t.harmonic = QStringList{"ODD", "EVEN"};
    t.bypassOn = QStringList{"BYPASS", "ON"};
    t.whammyAmount = QStringList{"1 OCT UP", "2 OCT UP", "2ND DOWN", "REV 2ND",  "4TH DOWN", "1 OCT DN",
                                 "2 OCT DN", "DIVEBOMB", "MN3>MAJ3", "2ND>MAJ3", "3RD->4TH", "4TH->5TH",
                                 "5THOCTUP", "H OCT UP", "H OCT DN", "OCTUP/DN"};
    t.harmonyAmount = QStringList{"OCT DOWN", "7TH DOWN", "6TH DOWN", "5TH DOWN", "4TH DOWN", "3RD DOWN", "2ND DOWN",
                                  "2ND UP",   "3RD UP",   "4TH UP",   "5TH UP",   "6TH UP",   "7TH UP",   "OCT UP"};
    t.key = QStringList{"E", "F", "Gb", "G", "Ab", "A", "Bb", "B", "C", "Db", "D", "Eb"};
    t.scale = QStringList{"MAJOR", "MINOR", "DORIAN", "MIXOLYDN", "LYDIAN", "HARMMINR"};
    t.tapDivision = QStringList{"Quarter Triplet", "Eighth", "Dotted Eighth", "Quarter", "Half"};
    t.chorusVibrato = QStringList{"CHORUS", "VIBRATO"};
    t.looseTight = QStringList{"LOOSE", "TIGHT"};
    t.filter = QStringList{"HP", "LP"};
}

QString KVParameterDisplay::parameterText(int iEffectType, const QString &strParam, const QString &strModel,
                                          int iValue)
{
    // ENABLE is checked before the type switch, so it reads ON or BYPASS for every effect type,
    // known or not.
    if (strParam == QLatin1String("ENABLE"))
        return iValue != 0 ? QStringLiteral("ON") : QStringLiteral("BYPASS");

    const DisplayTables &t = tables();
    switch (iEffectType) {
    case EffectWah:
        // WAH LEVL uses the short level table: raw 0 shows -6 dB and raw 18 shows 12 dB.
        return strParam == QLatin1String("WAH LEVL") ? label(t.levelShort, iValue) : number(iValue);
    case EffectCompressor:
    case EffectOther:
    case EffectGate:
        return number(iValue);
    case EffectDistortion:
        if (strParam == QLatin1String("LOOSETIGHT"))
            return label(t.looseTight, iValue);
        if (strParam == QLatin1String("HP LP"))
            return label(t.filter, iValue);
        return number(iValue);
    case EffectAmp:
        if (isOneOf(strParam, {"BASS", "MID", "TREBLE"}))
            return generalNumber(iValue / 10.0 + 1.0);
        return number(iValue);
    case EffectMod:
        return modText(strParam, strModel, iValue);
    case EffectDelay:
        return delayText(strParam, strModel, iValue);
    case EffectReverb:
        // PREDELAY counts in tens of ms: raw 15, its maximum, shows 150 ms.
        return strParam == QLatin1String("PREDELAY") ? number(iValue * 10) + QStringLiteral(" ms") : number(iValue);
    case EffectEQ:
        return eqText(strParam, iValue);
    default:
        return QStringLiteral("-1");
    }
}

int KVParameterDisplay::parameterMaximum(int iEffectType, const QString &strParam, const QString &strModel)
{
    if (strParam == QLatin1String("ENABLE"))
        return 1;

    switch (iEffectType) {
    case EffectWah:
        return strParam == QLatin1String("WAH LEVL") ? 18 : 99;
    case EffectCompressor:
    case EffectOther:
    case EffectGate:
        return 99;
    case EffectDistortion:
        return isOneOf(strParam, {"LOOSETIGHT", "HP LP"}) ? 1 : 99;
    case EffectAmp:
        // GAIN and LEVEL go to 99; every other amp parameter stops at 90, the top of the 1-to-10
        // scale.
        return isOneOf(strParam, {"GAIN", "LEVEL"}) ? 99 : 90;
    case EffectMod:
        return modMaximum(strParam, strModel);
    case EffectDelay:
        return delayMaximum(strParam, strModel);
    case EffectReverb:
        return strParam == QLatin1String("PREDELAY") ? 15 : 99;
    case EffectEQ:
        return eqMaximum(strParam);
    default:
        return -1;
    }
}

QString KVParameterDisplay::parameterLabel(int iEffectType, const QString &strParam, const QString &strModel)
{
    switch (iEffectType) {
    case EffectWah:
        if (strParam == QLatin1String("WAH LEVL"))
            return QStringLiteral("LEVEL");
        break;
    case EffectDistortion:
        // GAIN is shown as DRIVE only on AMPDRIVR.
        if (strParam == QLatin1String("OVERDRIV") ||
            (strParam == QLatin1String("GAIN") && strModel == QLatin1String("AMPDRIVR")))
            return QStringLiteral("DRIVE");
        break;
    case EffectMod:
        // DEPTH is shown as INTENSITY only on the three listed models.
        if (strParam == QLatin1String("INTENSTY") ||
            (strParam == QLatin1String("DEPTH") && isOneOf(strModel, {"VIBROPAN", "OPTOTREM", "VIBRATO"})))
            return QStringLiteral("INTENSITY");
        break;
    case EffectDelay:
        if (strParam == QLatin1String("TAP DIV"))
            return QStringLiteral("MULTI");
        if (strParam == QLatin1String("DLY LEVL"))
            return QStringLiteral("LEVEL");
        break;
    case EffectReverb:
        if (strParam == QLatin1String("RVB LEVL"))
            return QStringLiteral("LEVEL");
        if (strParam == QLatin1String("LIVENESS"))
            return QStringLiteral("LIVELINESS");
        break;
    case EffectGate:
        if (strParam == QLatin1String("ATTEN"))
            return QStringLiteral("ATTENUATE");
        if (strParam == QLatin1String("THRESHLD"))
            return QStringLiteral("THRESHOLD");
        break;
    case EffectEQ:
        if (strParam == QLatin1String("HIGHFREQ"))
            return QStringLiteral("HIGH FREQ");
        if (strParam == QLatin1String("HIGHLEVL"))
            return QStringLiteral("HIGH LEVEL");
        if (strParam == QLatin1String("LOW LEVL"))
            return QStringLiteral("LOW LEVEL");
        if (strParam == QLatin1String("MID LEVL"))
            return QStringLiteral("MID LEVEL");
        break;
    default:
        break;
    }
    // Names not renamed above, including those of effect types missing from the switch, come back
    // unchanged.
    return strParam;
}

QString KVParameterDisplay::titleCase(const QString &strText)
{
    // "CHORUS" gives "Chorus"; empty or one-character text comes back as it is.
    if (strText.size() <= 1)
        return strText;
    return strText.left(1) + strText.mid(1).toLower();
}

QString KVParameterDisplay::lfoSpeedText(int iValue)
{
    // Hundredths of a hertz: one step each up to 0.99 Hz, ten steps each above.
    int iHundredths = iValue + 5;
    // Raw 0..94 give 5..99 hundredths; raw 95 gives 100 hundredths and raw 96 gives 110, so each
    // step above that is 0.1 Hz.
    if (iHundredths > 99)
        iHundredths = 10 * iHundredths - 900;
    // The two formats print the same for a two-digit remainder (110 gives 1.10); %02d pads a
    // one-digit remainder, so 5 gives 0.05 and 100 gives 1.00.
    return QString::asprintf(iHundredths % 100 >= 10 ? "%d.%d Hz" : "%d.%02d Hz", iHundredths / 100,
                             iHundredths % 100);
}
