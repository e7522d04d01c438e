/*
 * Calls KVParameterDisplay's static functions directly with hand-written rows of family number,
 * parameter address, model address and value, each paired with the exact string or number
 * expected. The rows pin down table lookups, formulas and per-model overrides. They also pin the
 * fallbacks: an empty text outside a table, the raw number for parameters without a rule, "-1" as
 * text and -1 as maximum for families without rules, and the address itself as caption when no
 * caption is defined. buildDisplayTables runs once in initTestCase before any row. The two sweep
 * tests then walk every value from 0 to each maximum, which ties parameterText and
 * parameterMaximum to each other.
 */
#include "kvparameterdisplay.h"
#include "stampedaldata.h"

#include <QtTest>

// Every row of the value, maximum and caption tables, and the edge cases around them.
class TestKVParameterDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parameterText_data();
    void parameterText();
    void parameterMaximum_data();
    void parameterMaximum();
    void parameterLabel_data();
    void parameterLabel();
    void titleCase_data();
    void titleCase();
    void labelTablesCoverTheirWholeRange_data();
    void labelTablesCoverTheirWholeRange();
    void equaliserBandsStayInsideTheFrequencyList();
};

void TestKVParameterDisplay::initTestCase()
{
    // Must run before any row, because every lookup below reads the tables this builds.
    KVParameterDisplay::buildDisplayTables();
}

void TestKVParameterDisplay::parameterText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // The foot switch, whatever the family, known or not.
    QTest::newRow("enable 0 delay") << 9 << "ENABLE" << "ANALOG" << 0 << "BYPASS";
    QTest::newRow("enable 1 delay") << 9 << "ENABLE" << "ANALOG" << 1 << "ON";
    QTest::newRow("enable 7 wah") << 2 << "ENABLE" << "CLAS WAH" << 7 << "ON";
    QTest::newRow("enable 1 cabinet") << 5 << "ENABLE" << "" << 1 << "ON";
    QTest::newRow("enable 0 unknown type") << 42 << "ENABLE" << "" << 0 << "BYPASS";
    QTest::newRow("enable -1 unknown type") << 1 << "ENABLE" << "" << -1 << "ON";

    // WAH LEVL maps 0..18 onto -6..12 dB in 1 dB steps, so 6 gives 0 dB; 19 is past the table and
    // yields an empty string.
    QTest::newRow("wah level 0") << 2 << "WAH LEVL" << "CLAS WAH" << 0 << "-6 dB";
    QTest::newRow("wah level 6") << 2 << "WAH LEVL" << "CLAS WAH" << 6 << "0 dB";
    QTest::newRow("wah level 18") << 2 << "WAH LEVL" << "CLAS WAH" << 18 << "12 dB";
    QTest::newRow("wah level past table") << 2 << "WAH LEVL" << "CLAS WAH" << 19 << "";
    // Parameters without a table or formula show the raw number as text.
    QTest::newRow("wah pedal") << 2 << "PEDAL" << "CLAS WAH" << 50 << "50";

    QTest::newRow("compressor") << 3 << "SUSTAIN" << "STUDCOMP" << 45 << "45";
    QTest::newRow("other volume") << 7 << "VOLUME" << "VOLUME" << 99 << "99";
    QTest::newRow("gate threshold") << 11 << "THRESHLD" << "NOISEGT" << 12 << "12";

    // Two-entry tables: 0 and 1 pick the names, and 2 is past the end, so the text is empty.
    QTest::newRow("loose") << 4 << "LOOSETIGHT" << "AMPDRIVR" << 0 << "LOOSE";
    QTest::newRow("tight") << 4 << "LOOSETIGHT" << "AMPDRIVR" << 1 << "TIGHT";
    QTest::newRow("high pass") << 4 << "HP LP" << "SLUDGE" << 0 << "HP";
    QTest::newRow("low pass") << 4 << "HP LP" << "SLUDGE" << 1 << "LP";
    QTest::newRow("filter past table") << 4 << "HP LP" << "SLUDGE" << 2 << "";
    QTest::newRow("distortion gain") << 4 << "GAIN" << "AMPDRIVR" << 33 << "33";

    // Amplifier tone controls show 1 + value/10, so 0..90 spans 1..10, e.g. 37 gives 4.7 and 45
    // gives 5.5; GAIN and CABINET stay raw.
    QTest::newRow("amp bass 0") << 6 << "BASS" << "CRYSTAL" << 0 << "1";
    QTest::newRow("amp mid 45") << 6 << "MID" << "CRYSTAL" << 45 << "5.5";
    QTest::newRow("amp treble 90") << 6 << "TREBLE" << "CRYSTAL" << 90 << "10";
    QTest::newRow("amp bass 1") << 6 << "BASS" << "CRYSTAL" << 1 << "1.1";
    QTest::newRow("amp bass 37") << 6 << "BASS" << "CRYSTAL" << 37 << "4.7";
    QTest::newRow("amp gain 50") << 6 << "GAIN" << "CRYSTAL" << 50 << "50";
    QTest::newRow("amp cabinet") << 6 << "CABINET" << "CRYSTAL" << 7 << "7";

    QTest::newRow("waveform 0") << 8 << "WAVEFORM" << "CHORUS" << 0 << "TRIANGLE";
    QTest::newRow("waveform 2") << 8 << "WAVEFORM" << "CHORUS" << 2 << "SQUARE";
    QTest::newRow("waveform 3") << 8 << "WAVEFORM" << "CHORUS" << 3 << "";
    QTest::newRow("harmonic 0") << 8 << "HARMONIC" << "RINGMOD" << 0 << "ODD";
    QTest::newRow("harmonic 1") << 8 << "HARMONIC" << "RINGMOD" << 1 << "EVEN";
    // COLOR has a table only on EH PHASR and INTENSTY only on MX PHASR. INTENSTY adds one there,
    // so 0..3 read 1..4. The same addresses on other models show the raw value.
    QTest::newRow("color eh phaser 0") << 8 << "COLOR" << "EH PHASR" << 0 << "BYPASS";
    QTest::newRow("color eh phaser 1") << 8 << "COLOR" << "EH PHASR" << 1 << "ON";
    QTest::newRow("color other model") << 8 << "COLOR" << "PHASER" << 1 << "1";
    QTest::newRow("intensity mx phaser") << 8 << "INTENSTY" << "MX PHASR" << 0 << "1";
    QTest::newRow("intensity mx phaser max") << 8 << "INTENSTY" << "MX PHASR" << 3 << "4";
    QTest::newRow("intensity other model") << 8 << "INTENSTY" << "SWIRL" << 0 << "0";
    // SHIFT on PITCH shows value minus 24 in semitones, so 0..48 spans -24..24. On DETUNE, 20
    // reads -4 Cents, and on other models SHIFT stays raw.
    QTest::newRow("pitch shift 24") << 8 << "SHIFT" << "PITCH" << 24 << "0 Semitones";
    QTest::newRow("pitch shift 0") << 8 << "SHIFT" << "PITCH" << 0 << "-24 Semitones";
    QTest::newRow("pitch shift 48") << 8 << "SHIFT" << "PITCH" << 48 << "24 Semitones";
    QTest::newRow("detune 20") << 8 << "SHIFT" << "DETUNE" << 20 << "-4 Cents";
    QTest::newRow("shift other model") << 8 << "SHIFT" << "OCTAVER" << 20 << "20";
    // AMOUNT picks its table by model: WHAMMY has entries for 0..15 and HARMONY for 0..13, so 16
    // on WHAMMY is empty. Other models show the number.
    QTest::newRow("whammy amount 0") << 8 << "AMOUNT" << "WHAMMY" << 0 << "1 OCT UP";
    QTest::newRow("whammy amount 8") << 8 << "AMOUNT" << "WHAMMY" << 8 << "MN3>MAJ3";
    QTest::newRow("whammy amount 15") << 8 << "AMOUNT" << "WHAMMY" << 15 << "OCTUP/DN";
    QTest::newRow("whammy amount 16") << 8 << "AMOUNT" << "WHAMMY" << 16 << "";
    QTest::newRow("harmony amount 0") << 8 << "AMOUNT" << "HARMONY" << 0 << "OCT DOWN";
    QTest::newRow("harmony amount 7") << 8 << "AMOUNT" << "HARMONY" << 7 << "2ND UP";
    QTest::newRow("harmony amount 13") << 8 << "AMOUNT" << "HARMONY" << 13 << "OCT UP";
    QTest::newRow("amount other model") << 8 << "AMOUNT" << "CHORUS" << 13 << "13";
    // KEY runs from E at 0 to Eb at 11, and SCALE from 0 to 5.
    QTest::newRow("key 0") << 8 << "KEY" << "HARMONY" << 0 << "E";
    QTest::newRow("key 11") << 8 << "KEY" << "HARMONY" << 11 << "Eb";
    QTest::newRow("scale 3") << 8 << "SCALE" << "HARMONY" << 3 << "MIXOLYDN";
    QTest::newRow("scale 5") << 8 << "SCALE" << "HARMONY" << 5 << "HARMMINR";
    QTest::newRow("chorus") << 8 << "CHOVIB" << "SWIRL" << 0 << "CHORUS";
    QTest::newRow("vibrato") << 8 << "CHOVIB" << "SWIRL" << 1 << "VIBRATO";
    // BALANCE is centred at 99. Lower values read LEFT followed by 99 minus the value, so 98 gives
    // LEFT 1. Higher values read RIGHT followed by the value minus 99, so 198 gives RIGHT 99.
    QTest::newRow("balance 0") << 8 << "BALANCE" << "VIBROPAN" << 0 << "LEFT 99";
    QTest::newRow("balance 98") << 8 << "BALANCE" << "VIBROPAN" << 98 << "LEFT 1";
    QTest::newRow("balance 99") << 8 << "BALANCE" << "VIBROPAN" << 99 << "CENTER";
    QTest::newRow("balance 100") << 8 << "BALANCE" << "VIBROPAN" << 100 << "RIGHT 1";
    QTest::newRow("balance 198") << 8 << "BALANCE" << "VIBROPAN" << 198 << "RIGHT 99";
    QTest::newRow("mod speed") << 8 << "SPEED" << "CHORUS" << 30 << "30";

    // TIME is milliseconds shown as seconds with trailing zeros dropped, so 1500 gives 1.5 sec and
    // 123 gives 0.123 sec.
    QTest::newRow("digital 1500") << 9 << "TIME" << "DIGITAL" << 1500 << "1.5 sec";
    QTest::newRow("analog 750") << 9 << "TIME" << "ANALOG" << 750 << "0.75 sec";
    QTest::newRow("pingpong 5000") << 9 << "TIME" << "PINGPONG" << 5000 << "5 sec";
    // TAPE and MODULATE add 10 ms, so 0 gives 0.01 sec and 4990 gives 5 sec; ECHOPLEX adds 110 ms,
    // so 0 gives 0.11 sec and 760 gives 0.87 sec.
    QTest::newRow("tape 0") << 9 << "TIME" << "TAPE" << 0 << "0.01 sec";
    QTest::newRow("modulate 4990") << 9 << "TIME" << "MODULATE" << 4990 << "5 sec";
    QTest::newRow("echoplex 760") << 9 << "TIME" << "ECHOPLEX" << 760 << "0.87 sec";
    QTest::newRow("echoplex 0") << 9 << "TIME" << "ECHOPLEX" << 0 << "0.11 sec";
    QTest::newRow("other model 123") << 9 << "TIME" << "DM DELAY" << 123 << "0.123 sec";
    // REPEATS at 100 reads Repeat Hold and below that shows the number. DM DELAY instead shows
    // value plus 24 in ms, so 0 gives 24 ms and 286 gives 310 ms.
    QTest::newRow("repeats hold") << 9 << "REPEATS" << "ANALOG" << 100 << "Repeat Hold";
    QTest::newRow("repeats 99") << 9 << "REPEATS" << "ANALOG" << 99 << "99";
    QTest::newRow("dm repeats 0") << 9 << "REPEATS" << "DM DELAY" << 0 << "24 ms";
    QTest::newRow("dm repeats 286") << 9 << "REPEATS" << "DM DELAY" << 286 << "310 ms";
    QTest::newRow("dm repeats 100") << 9 << "REPEATS" << "DM DELAY" << 100 << "124 ms";
    // TAP DIV names its five entries 0..4, from Quarter Triplet to Half.
    QTest::newRow("tap div 0") << 9 << "TAP DIV" << "ANALOG" << 0 << "Quarter Triplet";
    QTest::newRow("tap div 2") << 9 << "TAP DIV" << "ANALOG" << 2 << "Dotted Eighth";
    QTest::newRow("tap div 4") << 9 << "TAP DIV" << "ANALOG" << 4 << "Half";
    // RATIO adds one and appends a percent sign, so 0..99 reads 1..100 %.
    QTest::newRow("ratio 0") << 9 << "RATIO" << "PINGPONG" << 0 << "1 %";
    QTest::newRow("ratio 99") << 9 << "RATIO" << "PINGPONG" << 99 << "100 %";
    QTest::newRow("delay level") << 9 << "DLY LEVL" << "ANALOG" << 40 << "40";

    // PREDELAY is ten times the value in ms, so 15 gives 150 ms.
    QTest::newRow("predelay 15") << 10 << "PREDELAY" << "HALL" << 15 << "150 ms";
    QTest::newRow("predelay 0") << 10 << "PREDELAY" << "HALL" << 0 << "0 ms";
    QTest::newRow("reverb level") << 10 << "RVB LEVL" << "HALL" << 40 << "40";

    // EQ levels subtract 12, so 0..24 gives -12..12 dB; the three bandwidths share the names WIDE,
    // MEDIUM and NARROW for 0..2.
    QTest::newRow("eq low level 0") << 15 << "LOW LEVL" << "EQ" << 0 << "-12 dB";
    QTest::newRow("eq mid level 12") << 15 << "MID LEVL" << "EQ" << 12 << "0 dB";
    QTest::newRow("eq high level 24") << 15 << "HIGHLEVL" << "EQ" << 24 << "12 dB";
    QTest::newRow("eq level 6") << 15 << "LOW LEVL" << "EQ" << 6 << "-6 dB";
    QTest::newRow("eq low bw") << 15 << "LOW BW" << "EQ" << 0 << "WIDE";
    QTest::newRow("eq mid bw") << 15 << "MID BW" << "EQ" << 1 << "MEDIUM";
    QTest::newRow("eq high bw") << 15 << "HIGH BW" << "EQ" << 2 << "NARROW";
    // Each band has its own start and range: LOW starts at 60 Hz, MID at 300 Hz and HIGH at 2 kHz.
    // Values of 1000 Hz and above switch to kHz with up to two decimals, so MID 21 gives 1 kHz and
    // 22 gives 1.06 kHz.
    QTest::newRow("eq low freq 0") << 15 << "LOW FREQ" << "EQ" << 0 << "60 Hz";
    QTest::newRow("eq low freq 37") << 15 << "LOW FREQ" << "EQ" << 37 << "500 Hz";
    QTest::newRow("eq mid freq 0") << 15 << "MID FREQ" << "EQ" << 0 << "300 Hz";
    QTest::newRow("eq mid freq 20") << 15 << "MID FREQ" << "EQ" << 20 << "950 Hz";
    QTest::newRow("eq mid freq 21") << 15 << "MID FREQ" << "EQ" << 21 << "1 kHz";
    QTest::newRow("eq mid freq 22") << 15 << "MID FREQ" << "EQ" << 22 << "1.06 kHz";
    QTest::newRow("eq mid freq 45") << 15 << "MID FREQ" << "EQ" << 45 << "4 kHz";
    QTest::newRow("eq high freq 0") << 15 << "HIGHFREQ" << "EQ" << 0 << "2 kHz";
    QTest::newRow("eq high freq 1") << 15 << "HIGHFREQ" << "EQ" << 1 << "2.12 kHz";
    QTest::newRow("eq high freq 24") << 15 << "HIGHFREQ" << "EQ" << 24 << "8 kHz";
    // An index past the band or below zero yields an empty string rather than a neighbouring
    // frequency.
    QTest::newRow("eq high freq past list") << 15 << "HIGHFREQ" << "EQ" << 40 << "";
    QTest::newRow("eq low freq negative") << 15 << "LOW FREQ" << "EQ" << -1 << "";
    // An EQ parameter outside the band rules shows its number.
    QTest::newRow("eq other param") << 15 << "GAIN" << "EQ" << 5 << "5";

    // Families without display rules return the literal "-1". This also holds for family 1 with a
    // delay parameter and a delay model, so the family number decides before the addresses do.
    QTest::newRow("cabinet param") << 5 << "LEVEL" << "4X12 VNT" << 5 << "-1";
    QTest::newRow("unlisted type 14") << 14 << "LEVEL" << "" << 5 << "-1";
    QTest::newRow("unlisted type 1") << 1 << "TIME" << "ANALOG" << 5 << "-1";
}

void TestKVParameterDisplay::parameterText()
{
    QFETCH(int, type);
    QFETCH(QString, param);
    QFETCH(QString, model);
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(KVParameterDisplay::parameterText(type, param, model, value), text);
}

void TestKVParameterDisplay::parameterMaximum_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("maximum");

    // ENABLE's maximum is 1 for any family, including cabinets and unknown numbers.
    QTest::newRow("enable delay") << 9 << "ENABLE" << "ANALOG" << 1;
    QTest::newRow("enable cabinet") << 5 << "ENABLE" << "" << 1;
    QTest::newRow("enable unknown type") << 42 << "ENABLE" << "" << 1;
    QTest::newRow("wah level") << 2 << "WAH LEVL" << "CLAS WAH" << 18;
    QTest::newRow("wah pedal") << 2 << "PEDAL" << "CLAS WAH" << 99;
    QTest::newRow("compressor") << 3 << "SUSTAIN" << "STUDCOMP" << 99;
    QTest::newRow("other") << 7 << "VOLUME" << "VOLUME" << 99;
    QTest::newRow("gate") << 11 << "ATTEN" << "NOISEGT" << 99;
    QTest::newRow("loose tight") << 4 << "LOOSETIGHT" << "AMPDRIVR" << 1;
    QTest::newRow("hp lp") << 4 << "HP LP" << "SLUDGE" << 1;
    QTest::newRow("distortion default") << 4 << "GAIN" << "SLUDGE" << 99;
    QTest::newRow("amp gain") << 6 << "GAIN" << "CRYSTAL" << 99;
    QTest::newRow("amp level") << 6 << "LEVEL" << "CRYSTAL" << 99;
    // Amplifier tone controls top out at 90, which matches the 1..10 text scale; other amplifier
    // parameters go to 99.
    QTest::newRow("amp bass") << 6 << "BASS" << "CRYSTAL" << 90;
    QTest::newRow("amp treble") << 6 << "TREBLE" << "CRYSTAL" << 90;
    QTest::newRow("waveform") << 8 << "WAVEFORM" << "CHORUS" << 2;
    QTest::newRow("harmonic") << 8 << "HARMONIC" << "RINGMOD" << 1;
    QTest::newRow("color eh phaser") << 8 << "COLOR" << "EH PHASR" << 1;
    QTest::newRow("color other") << 8 << "COLOR" << "PHASER" << 99;
    QTest::newRow("intensity mx phaser") << 8 << "INTENSTY" << "MX PHASR" << 3;
    QTest::newRow("intensity other") << 8 << "INTENSTY" << "SWIRL" << 99;
    QTest::newRow("balance") << 8 << "BALANCE" << "VIBROPAN" << 198;
    // RANGE is limited to 49 only on AUTO YA and YA YA; every other model keeps 99.
    QTest::newRow("range auto ya") << 8 << "RANGE" << "AUTO YA" << 49;
    QTest::newRow("range ya ya") << 8 << "RANGE" << "YA YA" << 49;
    QTest::newRow("range other") << 8 << "RANGE" << "ENVFILTR" << 99;
    QTest::newRow("amount whammy") << 8 << "AMOUNT" << "WHAMMY" << 15;
    QTest::newRow("amount harmony") << 8 << "AMOUNT" << "HARMONY" << 13;
    QTest::newRow("amount other") << 8 << "AMOUNT" << "CHORUS" << 99;
    QTest::newRow("shift pitch") << 8 << "SHIFT" << "PITCH" << 48;
    QTest::newRow("shift detune") << 8 << "SHIFT" << "DETUNE" << 48;
    QTest::newRow("shift other") << 8 << "SHIFT" << "OCTAVER" << 99;
    QTest::newRow("key") << 8 << "KEY" << "HARMONY" << 11;
    QTest::newRow("scale") << 8 << "SCALE" << "HARMONY" << 5;
    QTest::newRow("chovib") << 8 << "CHOVIB" << "SWIRL" << 1;
    QTest::newRow("mod default") << 8 << "SPEED" << "CHORUS" << 99;
    // TIME maxima depend on the model: 4990 for TAPE and MODULATE, 760 for ECHOPLEX and 5000
    // otherwise. With the offsets in parameterText, TAPE and MODULATE end at 5 sec like the rest.
    QTest::newRow("time tape") << 9 << "TIME" << "TAPE" << 4990;
    QTest::newRow("time modulate") << 9 << "TIME" << "MODULATE" << 4990;
    QTest::newRow("time echoplex") << 9 << "TIME" << "ECHOPLEX" << 760;
    QTest::newRow("time analog") << 9 << "TIME" << "ANALOG" << 5000;
    QTest::newRow("time dm delay") << 9 << "TIME" << "DM DELAY" << 5000;
    // DM DELAY's REPEATS ends at 286, which is 310 ms; the other models end at 100, the Repeat
    // Hold value.
    QTest::newRow("repeats dm delay") << 9 << "REPEATS" << "DM DELAY" << 286;
    QTest::newRow("repeats other") << 9 << "REPEATS" << "ANALOG" << 100;
    QTest::newRow("tap div") << 9 << "TAP DIV" << "ANALOG" << 4;
    QTest::newRow("delay default") << 9 << "DLY LEVL" << "ANALOG" << 99;
    QTest::newRow("predelay") << 10 << "PREDELAY" << "HALL" << 15;
    QTest::newRow("reverb default") << 10 << "RVB LEVL" << "HALL" << 99;
    QTest::newRow("eq low level") << 15 << "LOW LEVL" << "EQ" << 24;
    QTest::newRow("eq mid level") << 15 << "MID LEVL" << "EQ" << 24;
    QTest::newRow("eq high level") << 15 << "HIGHLEVL" << "EQ" << 24;
    QTest::newRow("eq high freq") << 15 << "HIGHFREQ" << "EQ" << 24;
    QTest::newRow("eq low freq") << 15 << "LOW FREQ" << "EQ" << 37;
    QTest::newRow("eq mid freq") << 15 << "MID FREQ" << "EQ" << 45;
    QTest::newRow("eq low bw") << 15 << "LOW BW" << "EQ" << 2;
    QTest::newRow("eq mid bw") << 15 << "MID BW" << "EQ" << 2;
    QTest::newRow("eq high bw") << 15 << "HIGH BW" << "EQ" << 2;
    // -1 means no maximum is known: an EQ parameter outside its bands, cabinet parameters and
    // unlisted families. The catalogue test treats such a maximum on a drawn control as a failure.
    QTest::newRow("eq default") << 15 << "GAIN" << "EQ" << -1;
    QTest::newRow("cabinet") << 5 << "LEVEL" << "4X12 VNT" << -1;
    QTest::newRow("unlisted type") << 13 << "LEVEL" << "" << -1;
}

void TestKVParameterDisplay::parameterMaximum()
{
    QFETCH(int, type);
    QFETCH(QString, param);
    QFETCH(QString, model);
    QFETCH(int, maximum);
    QCOMPARE(KVParameterDisplay::parameterMaximum(type, param, model), maximum);
}

void TestKVParameterDisplay::parameterLabel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("caption");

    // Some captions rename the address, e.g. THRESHLD becomes THRESHOLD. Others depend on the
    // model: GAIN reads DRIVE only on AMPDRIVR, and DEPTH reads INTENSITY only on VIBROPAN,
    // OPTOTREM and VIBRATO.
    QTest::newRow("wah level") << 2 << "WAH LEVL" << "CLAS WAH" << "LEVEL";
    QTest::newRow("wah pedal") << 2 << "PEDAL" << "CLAS WAH" << "PEDAL";
    QTest::newRow("amp driver gain") << 4 << "GAIN" << "AMPDRIVR" << "DRIVE";
    QTest::newRow("other gain") << 4 << "GAIN" << "SLUDGE" << "GAIN";
    QTest::newRow("overdrive") << 4 << "OVERDRIV" << "SMOOTHOD" << "DRIVE";
    QTest::newRow("depth vibropan") << 8 << "DEPTH" << "VIBROPAN" << "INTENSITY";
    QTest::newRow("depth optotrem") << 8 << "DEPTH" << "OPTOTREM" << "INTENSITY";
    QTest::newRow("depth vibrato") << 8 << "DEPTH" << "VIBRATO" << "INTENSITY";
    QTest::newRow("depth chorus") << 8 << "DEPTH" << "CHORUS" << "DEPTH";
    QTest::newRow("intensity") << 8 << "INTENSTY" << "MX PHASR" << "INTENSITY";
    QTest::newRow("tap div") << 9 << "TAP DIV" << "ANALOG" << "MULTI";
    QTest::newRow("delay level") << 9 << "DLY LEVL" << "ANALOG" << "LEVEL";
    QTest::newRow("reverb level") << 10 << "RVB LEVL" << "HALL" << "LEVEL";
    QTest::newRow("liveness") << 10 << "LIVENESS" << "HALL" << "LIVELINESS";
    QTest::newRow("atten") << 11 << "ATTEN" << "NOISEGT" << "ATTENUATE";
    QTest::newRow("threshold") << 11 << "THRESHLD" << "NOISEGT" << "THRESHOLD";
    QTest::newRow("high freq") << 15 << "HIGHFREQ" << "EQ" << "HIGH FREQ";
    QTest::newRow("high level") << 15 << "HIGHLEVL" << "EQ" << "HIGH LEVEL";
    QTest::newRow("low level") << 15 << "LOW LEVL" << "EQ" << "LOW LEVEL";
    QTest::newRow("mid level") << 15 << "MID LEVL" << "EQ" << "MID LEVEL";
    QTest::newRow("eq low freq") << 15 << "LOW FREQ" << "EQ" << "LOW FREQ";
    // A caption of one family is not borrowed by another.
    QTest::newRow("delay level in reverb") << 10 << "DLY LEVL" << "HALL" << "DLY LEVL";
    // Without a caption rule for the family, the address is returned unchanged, even when another
    // family renames it.
    QTest::newRow("wah level in amp") << 6 << "WAH LEVL" << "CRYSTAL" << "WAH LEVL";
    QTest::newRow("compressor") << 3 << "ATTEN" << "STUDCOMP" << "ATTEN";
    QTest::newRow("other") << 7 << "OVERDRIV" << "VOLUME" << "OVERDRIV";
    QTest::newRow("cabinet") << 5 << "THRESHLD" << "" << "THRESHLD";
    QTest::newRow("unlisted type") << 12 << "INTENSTY" << "" << "INTENSTY";
}

void TestKVParameterDisplay::parameterLabel()
{
    QFETCH(int, type);
    QFETCH(QString, param);
    QFETCH(QString, model);
    QFETCH(QString, caption);
    QCOMPARE(KVParameterDisplay::parameterLabel(type, param, model), caption);
}

void TestKVParameterDisplay::titleCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("titled");
    // titleCase keeps the first character as it is and lowers the rest, so "lEVEL" becomes
    // "level"; one-character and empty input come back unchanged.
    QTest::newRow("word") << "LEVEL" << "Level";
    QTest::newRow("two words") << "HIGH FREQ" << "High freq";
    QTest::newRow("two characters") << "EQ" << "Eq";
    QTest::newRow("one character") << "E" << "E";
    QTest::newRow("lower first kept") << "lEVEL" << "level";
    QTest::newRow("empty") << "" << "";
}

void TestKVParameterDisplay::titleCase()
{
    QFETCH(QString, text);
    QFETCH(QString, titled);
    QCOMPARE(KVParameterDisplay::titleCase(text), titled);
}

// Every value of a table-backed control's range has a label, and the one past it has none.
void TestKVParameterDisplay::labelTablesCoverTheirWholeRange_data()
{
    // The model address is empty where the table does not depend on the model, and given for
    // COLOR, WHAMMY and HARMONY, whose tables apply only to those models.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("model");
    QTest::newRow("wah level") << 2 << "WAH LEVL" << "";
    QTest::newRow("loose tight") << 4 << "LOOSETIGHT" << "";
    QTest::newRow("hp lp") << 4 << "HP LP" << "";
    QTest::newRow("waveform") << 8 << "WAVEFORM" << "";
    QTest::newRow("harmonic") << 8 << "HARMONIC" << "";
    QTest::newRow("color") << 8 << "COLOR" << "EH PHASR";
    QTest::newRow("whammy") << 8 << "AMOUNT" << "WHAMMY";
    QTest::newRow("harmony") << 8 << "AMOUNT" << "HARMONY";
    QTest::newRow("key") << 8 << "KEY" << "";
    QTest::newRow("scale") << 8 << "SCALE" << "";
    QTest::newRow("chovib") << 8 << "CHOVIB" << "";
    QTest::newRow("tap div") << 9 << "TAP DIV" << "";
    QTest::newRow("eq level") << 15 << "MID LEVL" << "";
    QTest::newRow("eq bandwidth") << 15 << "HIGH BW" << "";
}

void TestKVParameterDisplay::labelTablesCoverTheirWholeRange()
{
    QFETCH(int, type);
    QFETCH(QString, param);
    QFETCH(QString, model);
    // The maximum bounds the sweep. A table shorter than the range fails on a missing label, and
    // one longer fails the past-the-end check below.
    const int iMaximum = KVParameterDisplay::parameterMaximum(type, param, model);
    QVERIFY(iMaximum > 0);
    QSet<QString> seen;
    for (int v = 0; v <= iMaximum; ++v) {
        const QString text = KVParameterDisplay::parameterText(type, param, model, v);
        QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("no label for %1").arg(v)));
        seen.insert(text);
    }
    // Counting distinct texts requires each value to have its own label, e.g. 19 different strings
    // for WAH LEVL's 0..18.
    QCOMPARE(seen.size(), iMaximum + 1);
    QCOMPARE(KVParameterDisplay::parameterText(type, param, model, iMaximum + 1), QString());
    // -1 is checked too, so a negative index must neither wrap around nor clamp into the table.
    QCOMPARE(KVParameterDisplay::parameterText(type, param, model, -1), QString());
}

// Frequencies rise strictly across each band's whole range.
void TestKVParameterDisplay::equaliserBandsStayInsideTheFrequencyList()
{
    for (const char *band : {"LOW FREQ", "MID FREQ", "HIGHFREQ"}) {
        const QString param = QLatin1String(band);
        // Starts at 0, so the first frequency of each band only has to be positive.
        double dPrevious = 0;
        // The bound is recomputed from parameterMaximum on every pass, so the sweep covers exactly
        // the band's indices.
        for (int v = 0; v <= KVParameterDisplay::parameterMaximum(15, param, "EQ"); ++v) {
            const QString text = KVParameterDisplay::parameterText(15, param, "EQ", v);
            QVERIFY2(!text.isEmpty(), qPrintable(param));
            const QStringList parts = text.split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 2);
            // Parses the text back into number and unit and scales kHz by 1000, so "1.06 kHz"
            // becomes 1060 and must exceed the 1000 before it.
            const double dHertz = parts.at(0).toDouble() * (parts.at(1) == QLatin1String("kHz") ? 1000 : 1);
            QVERIFY2(dHertz > dPrevious, qPrintable(text));
            dPrevious = dHertz;
        }
    }
}

// Creates no application object, since the functions under test need none.
QTEST_APPLESS_MAIN(TestKVParameterDisplay)
#include "tst_kvparameterdisplay.moc"
