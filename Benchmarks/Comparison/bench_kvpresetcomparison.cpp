/*
 * Times KVPresetComparison::compare in two cases: a long preset against itself, and the same
 * preset against a copy with every parameter changed. Both cases use the shipped catalogue, which
 * initTestCase loads once. fullPreset builds the chain from the first catalogue model of each
 * effect type, and everythingChangedFrom derives the altered copy. medianOfOneDiff times 2000
 * single calls for each data row and checks the number of lines returned, while equalPresets and
 * everythingChanged give QBENCHMARK figures for the same two cases.
 */
#include "benchsupport.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpresetcomparison.h"

#include <QElapsedTimer>
#include <QResource>
#include <QtTest>

#include <vector>

// One diff of two presets with the shipped catalogue: the "changes since stored" list
// of the editor runs it after an edit, verify 99 times in a row. Goal: under 1 ms.
class BenchKVPresetComparison : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void medianOfOneDiff_data();
    void medianOfOneDiff();
    void equalPresets();
    void everythingChanged();

private:
    Json::Value fullPreset() const;
    Json::Value everythingChangedFrom(const Json::Value &preset) const;

    // Used both to build presets and by every comparison; initTestCase fills it before any slot
    // runs.
    KVPedalInfo m_catalogue;
};

void BenchKVPresetComparison::initTestCase()
{
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    QVERIFY(m_catalogue.loadCatalogue());
    KVParameterDisplay::buildDisplayTables();
}

void BenchKVPresetComparison::cleanupTestCase()
{
    // Undoes the resource registration made in initTestCase.
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

// The longest chain a preset holds: the first model of every family, with every
// controller linked.
Json::Value BenchKVPresetComparison::fullPreset() const
{
    Json::Value preset(Json::objectValue);
    preset["name"] = "Bench Full Chain";
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    Json::Value &fxc = preset["fxc"] = Json::Value(Json::objectValue);
    // Slot numbers are dense because a type with no models is skipped without using a number. The
    // slot indices in the links below match the intended effects only when every one of the ten
    // types has a model.
    int iSlot = 0;
    for (int iType : {EffectWah, EffectCompressor, EffectDistortion, EffectGate, EffectAmp, EffectEQ, EffectMod,
                      EffectDelay, EffectReverb, EffectOther}) {
        const KVPedalList models = m_catalogue.effectsOfType(iType);
        if (models.isEmpty())
            continue;
        Json::Value slot(Json::objectValue);
        slot["fx"]["name"] = models.first()->address.toStdString();
        for (const stParamData &param : models.first()->params) {
            // ENABLE is always set to 1 on the slot, not under fx. Every other default is clamped
            // to at least 0.
            if (param.address == QLatin1String("ENABLE"))
                slot["ENABLE"] = 1;
            else
                slot["fx"][param.address.toStdString()] = qMax(param.value, 0);
        }
        fxc[std::to_string(iSlot++)] = slot;
    }
    Json::Value &ctrls = preset["ctrls"] = Json::Value(Json::objectValue);
    // With all ten types present, slot 7 is the delay and slot 8 the reverb. The treadle therefore
    // drives the delay's TIME and lfo1 drives the reverb's DECAY.
    ctrls["ctrlA"]["LNK"] = "../../fxc/7/ENABLE";
    ctrls["ctrlB"]["LNK"] = "../../fxc/2/ENABLE";
    ctrls["ctrlC"]["LNK"] = "../../fxc/6/ENABLE";
    ctrls["treadle"]["LNK"] = "../../fxc/7/fx/TIME";
    ctrls["treadle"]["MIN"] = 100;
    ctrls["treadle"]["MAX"] = 1500;
    ctrls["altTreadle"]["LNK"] = "../../fxc/0/fx/PEDAL";
    ctrls["altTreadle"]["MIN"] = 0;
    ctrls["altTreadle"]["MAX"] = 99;
    ctrls["ctrlVSw"]["LNK"] = "../../fxc/0/ENABLE";
    ctrls["lfo1"]["LNK"] = "../../fxc/8/fx/DECAY";
    ctrls["lfo1"]["MIN"] = 10;
    ctrls["lfo1"]["MAX"] = 80;
    ctrls["lfo1"]["SPEED"] = 40;
    ctrls["lfo1"]["WAVEFORM"] = 1;
    return preset;
}

// Every knob turned, the delay moved to the front, the cabinet and a link changed.
Json::Value BenchKVPresetComparison::everythingChangedFrom(const Json::Value &preset) const
{
    Json::Value changed = preset;
    changed["name"] = "Bench Changed";
    changed["PRS LEVL"] = 71;
    for (const std::string &slot : changed["fxc"].getMemberNames()) {
        Json::Value &fx = changed["fxc"][slot]["fx"];
        for (const std::string &param : fx.getMemberNames()) {
            // Every parameter except name and CABINET moves by one step: a positive value drops by
            // one and 0 becomes 1. For example, 64 becomes 63 and 0 becomes 1, so no value stays
            // the same.
            if (param != "name" && param != "CABINET")
                fx[param] = fx[param].asInt() > 0 ? fx[param].asInt() - 1 : 1;
        }
        // The cabinet value 6 becomes 7 and any other value becomes 6, so it always differs from
        // before.
        if (fx.isMember("CABINET"))
            fx["CABINET"] = fx["CABINET"].asInt() == 6 ? 7 : 6;
    }
    // The delay is copied out first, because the first pass of the loop below overwrites slot 7.
    const Json::Value delay = changed["fxc"]["7"];
    // Slots are copied from the top down (6 into 7, down to 0 into 1) so that each slot is read
    // before it is overwritten. Slots 8 and 9 stay where they are.
    for (int i = 7; i > 0; --i)
        changed["fxc"][std::to_string(i)] = changed["fxc"][std::to_string(i - 1)];
    changed["fxc"]["0"] = delay;
    // The delay now sits in slot 0, so ctrlA follows it there. The other links keep their old
    // indices and so now point at shifted effects, and the treadle is moved to slot 9.
    changed["ctrls"]["ctrlA"]["LNK"] = "../../fxc/0/ENABLE";
    changed["ctrls"]["treadle"]["LNK"] = "../../fxc/9/fx/RVB LEVL";
    return changed;
}

void BenchKVPresetComparison::medianOfOneDiff_data()
{
    QTest::addColumn<bool>("bChanged");
    QTest::newRow("equal") << false;
    QTest::newRow("everything changed") << true;
}

// The figure for README: the median of many single diffs, each timed on its own.
void BenchKVPresetComparison::medianOfOneDiff()
{
    QFETCH(bool, bChanged);
    const Json::Value before = fullPreset();
    // The equal row compares the preset with a copy of itself, for which compare is expected to
    // report no lines.
    const Json::Value after = bChanged ? everythingChangedFrom(before) : before;
    const KVPresetComparison comparison(&m_catalogue);
    int iLines = 0;
    std::vector<double> times;
    // Each call is timed on its own. Dividing nsecsElapsed() by 1e3 gives microseconds, so 850 000
    // ns is recorded as 850.0.
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer timer;
        timer.start();
        iLines = comparison.compare(before, after).size();
        times.push_back(timer.nsecsElapsed() / 1e3);
    }
    qInfo("%s: median %.1f us, 99th percentile %.1f us, %d lines, %u slots", QTest::currentDataTag(),
          percentile(times, 0.5), percentile(times, 0.99), iLines, before["fxc"].size());
    // The changed row must produce more than 30 lines, showing that the diff found the edits; the
    // equal row must produce none.
    QVERIFY(bChanged ? iLines > 30 : iLines == 0);
}

void BenchKVPresetComparison::equalPresets()
{
    const Json::Value preset = fullPreset();
    const KVPresetComparison comparison(&m_catalogue);
    // QBENCHMARK repeats the body as many times as it needs and reports its own per-iteration
    // figure.
    QBENCHMARK {
        comparison.compare(preset, preset);
    }
}

void BenchKVPresetComparison::everythingChanged()
{
    const Json::Value before = fullPreset();
    const Json::Value after = everythingChangedFrom(before);
    const KVPresetComparison comparison(&m_catalogue);
    QBENCHMARK {
        comparison.compare(before, after);
    }
}

// No QApplication is created, since none of the slots creates a widget.
QTEST_GUILESS_MAIN(BenchKVPresetComparison)
#include "bench_kvpresetcomparison.moc"
