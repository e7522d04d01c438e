/*
 * Drives KVPresetComparison over pairs of presets and checks the readable lines it produces
 * against the expected text. Each data row starts from the same base preset and applies one edit
 * through a lambda. Both sides are stored as styled JSON text, and the test functions parse them
 * back before comparing. initTestCase loads the catalogue from the registered resource and builds
 * the display tables once, so every later comparison can name models and format values. The
 * reorder and slotsOf helpers rebuild a chain the way the unit stores it after a move, an insert
 * or a removal, with controller links renumbered to match.
 */
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpresetcomparison.h"

#include <QResource>
#include <QTest>

#include <algorithm>
#include <functional>

// Pairs of presets and the lines their comparison gives, with the shipped catalogue,
// so every line is in the words the editor shows.
class TestKVPresetComparison : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots and must succeed first: every expected line relies on the
    // catalogue names and formatted values it prepares.
    void initTestCase();
    void differences_data();
    void differences();
    void malformedInputIsReadNotThrown_data();
    void malformedInputIsReadNotThrown();
    void bothDirectionsAreMirrors();

private:
    // Flattens one comparison to its text lines, the form used by every expected list in
    // differences_data.
    QStringList compare(const Json::Value &before, const Json::Value &after) const;

    // Filled once in initTestCase and only read afterwards; each comparison gets a pointer to it.
    KVPedalInfo m_catalogue;
};

namespace {

// Wah, compressor, drive, amplifier, delay, reverb in slots 0 to 5; the delay on
// footswitch A and the expression pedal, the wah on the toe switch and the second pedal.
const char *const kBase = R"({
   "name" : "Base", "PRS LEVL" : 70, "FACTMODIFY" : 0,
   "fxc" : {
      "0" : { "ENABLE" : 1, "fx" : { "name" : "CLAS WAH", "WAH LEVL" : 6, "PEDAL" : 50, "MIN" : 0, "MAX" : 99 } },
      "1" : { "ENABLE" : 1, "fx" : { "name" : "STUDCOMP", "SUSTAIN" : 45, "ATTACK" : 30, "LEVEL" : 60 } },
      "2" : { "ENABLE" : 0, "fx" : { "name" : "SMOOTHOD", "OVERDRIV" : 40, "TONE" : 50, "LEVEL" : 60 } },
      "3" : { "ENABLE" : 1, "fx" : { "name" : "CRYSTAL", "GAIN" : 50, "BASS" : 45, "MID" : 45, "TREBLE" : 50,
                                      "LEVEL" : 60, "CABINET" : 2 } },
      "4" : { "ENABLE" : 1, "fx" : { "name" : "ANALOG", "TIME" : 400, "REPEATS" : 30, "DLY LEVL" : 50, "TAP DIV" : 3 } },
      "5" : { "ENABLE" : 1, "fx" : { "name" : "HALL", "PREDELAY" : 2, "DECAY" : 50, "LIVENESS" : 40, "RVB LEVL" : 30 } }
   },
   "ctrls" : {
      "ctrlA" : { "LNK" : "../../fxc/4/ENABLE" },
      "ctrlB" : { "LNK" : "" },
      "ctrlC" : { "LNK" : "" },
      "treadle" : { "LNK" : "../../fxc/4/fx/TIME", "MIN" : 100, "MAX" : 1500 },
      "altTreadle" : { "LNK" : "../../fxc/0/fx/PEDAL", "MIN" : 0, "MAX" : 99 },
      "ctrlVSw" : { "LNK" : "../../fxc/0/ENABLE" },
      "lfo1" : { "LNK" : "", "MIN" : 0, "MAX" : 0, "SPEED" : 10, "WAVEFORM" : 0 }
   }
})";

// Parses kBase afresh on each call, so every caller gets its own copy to edit; the parse result is
// not checked, so kBase must stay valid JSON.
Json::Value basePreset()
{
    Json::Value preset;
    Json::Reader().parse(kBase, preset);
    return preset;
}

// The chain as the unit keeps it after an edit: slots renumbered from 0 in the new
// order, and every link following its pedal.
Json::Value reorder(const Json::Value &preset, const QList<Json::Value> &slotObjects, const QMap<int, int> &newSlotOf)
{
    Json::Value result = preset;
    // The whole chain is replaced rather than patched, so no slot key beyond the new length
    // survives; after a removal, for example, the old key "5" is gone.
    result["fxc"] = Json::Value(Json::objectValue);
    for (int i = 0; i < slotObjects.size(); ++i)
        result["fxc"][std::to_string(i)] = slotObjects.at(i);
    // Links have the form ../../fxc/<slot>/<rest>. Section 3 split on '/' is the slot and section
    // 4 onward is the path inside it, so ../../fxc/4/fx/TIME with 4 mapped to 1 becomes
    // ../../fxc/1/fx/TIME.
    for (const std::string &name : result["ctrls"].getMemberNames()) {
        Json::Value &controller = result["ctrls"][name];
        const QString strLink = QString::fromStdString(controller["LNK"].asString());
        // Unassigned controllers keep their empty link.
        if (strLink.isEmpty())
            continue;
        const int iOld = strLink.section(QLatin1Char('/'), 3, 3).toInt();
        const QString strRest = strLink.section(QLatin1Char('/'), 4);
        // A slot with no entry in newSlotOf was removed, so any link to it is cleared to empty,
        // which the comparison shows as none.
        controller["LNK"] = newSlotOf.contains(iOld)
                                ? QStringLiteral("../../fxc/%1/%2").arg(newSlotOf.value(iOld)).arg(strRest).toStdString()
                                : std::string();
    }
    return result;
}

QList<Json::Value> slotsOf(const Json::Value &preset)
{
    QList<Json::Value> chain;
    // Collects slots from "0" upward and stops at the first missing number, so it only sees a
    // chain whose keys run without gaps, as in kBase.
    for (int i = 0; preset["fxc"].isMember(std::to_string(i)); ++i)
        chain.append(preset["fxc"][std::to_string(i)]);
    return chain;
}

QByteArray text(const Json::Value &value)
{
    // Rows carry presets as styled text in QByteArray columns, and differences() turns them back
    // into values with parsed.
    return QByteArray::fromStdString(Json::StyledWriter().write(value));
}

Json::Value parsed(const QByteArray &text)
{
    Json::Value value;
    // The parse result is ignored; every text given here comes from text() and so is valid JSON.
    Json::Reader().parse(text.toStdString(), value);
    return value;
}

void addPair(const char *pszName, const std::function<void(Json::Value &)> &edit, const QStringList &lines)
{
    // Only the after side is edited; the before side of every row is an untouched base preset.
    Json::Value after = basePreset();
    edit(after);
    QTest::newRow(pszName) << text(basePreset()) << text(after) << lines;
}

} // namespace

void TestKVPresetComparison::initTestCase()
{
    // The catalogue is read from the compiled resource file, so the file must be registered first;
    // on failure the check message prints the path it tried.
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    QVERIFY(m_catalogue.loadCatalogue());
    // Every later comparison runs with the resource unregistered, so everything it needs must
    // already be held in m_catalogue and the display tables.
    QResource::unregisterResource(KVPaths::resourceFilePath());
    KVParameterDisplay::buildDisplayTables();
}

QStringList TestKVPresetComparison::compare(const Json::Value &before, const Json::Value &after) const
{
    // Builds a fresh comparison for each call, so no state carries over from one row to the next.
    return KVPresetComparison::lines(KVPresetComparison(&m_catalogue).compare(before, after));
}

void TestKVPresetComparison::differences_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("lines");

    // Identical presets must give an empty list.
    addPair("equal", [](Json::Value &) {}, {});
    addPair("renamed", [](Json::Value &p) { p["name"] = "Lead ##2"; }, {"name: \"Base\" -> \"Lead ##2\""});
    addPair("level", [](Json::Value &p) { p["PRS LEVL"] = 75; }, {"preset level: 70 -> 75"});
    // The line names the effect by its catalogue name rather than its model key, and formats both
    // values through the display tables: 400 shows as 0.4 sec and 1500 as 1.5 sec.
    addPair("one knob", [](Json::Value &p) { p["fxc"]["4"]["fx"]["TIME"] = 1500; },
            {"Warm Bucket TIME: 0.4 sec -> 1.5 sec"});
    addPair("a label and a table text", [](Json::Value &p) { p["fxc"]["0"]["fx"]["WAH LEVL"] = 9; },
            {"Classic Sweep LEVEL: 0 dB -> 3 dB"});
    addPair("bypassed", [](Json::Value &p) { p["fxc"]["2"]["ENABLE"] = 1; }, {"Smooth Drive ENABLE: BYPASS -> ON"});

    // The delay taken from slot 4 to slot 1: the three pedals between shift by one,
    // and the footswitch and expression links follow it.
    addPair("moved pedal",
            [](Json::Value &p) {
                QList<Json::Value> chain = slotsOf(p);
                chain.move(4, 1);
                // Keys are old slots and values are new ones. After move(4, 1) the order is
                // 0,4,1,2,3,5, so old 4 goes to 1 and old 1, 2 and 3 shift to 2, 3 and 4; only the
                // moved delay is reported, and the links that follow it give no lines.
                p = reorder(p, chain, {{0, 0}, {4, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 5}});
            },
            {"Warm Bucket moved from slot 4 to slot 1"});
    addPair("moved and turned",
            [](Json::Value &p) {
                QList<Json::Value> chain = slotsOf(p);
                chain.move(5, 0);
                chain[0]["fx"]["DECAY"] = 60;
                // A move and a knob change on the same effect give two lines, with the move first.
                // Old 5 becomes 0 and every other slot shifts up by one.
                p = reorder(p, chain, {{5, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
            },
            {"Concert Hall moved from slot 5 to slot 0", "Concert Hall DECAY: 50 -> 60"});
    addPair("added effect",
            [](Json::Value &p) {
                QList<Json::Value> chain = slotsOf(p);
                Json::Value gate;
                Json::Reader().parse(R"({"ENABLE":1,"fx":{"name":"NOISEGT","THRESHLD":20,"ATTEN":50}})", gate);
                chain.insert(2, gate);
                // The gate has no old slot, and old 2 to 5 shift up by one; only the addition is
                // reported, not the shifted effects as moves.
                p = reorder(p, chain, {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
            },
            {"Noise Gate added in slot 2"});
    addPair("removed effect",
            [](Json::Value &p) {
                QList<Json::Value> chain = slotsOf(p);
                chain.removeAt(1);
                // Old 1 is left out of the map; the later effects shift down by one and give no
                // lines of their own.
                p = reorder(p, chain, {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}});
            },
            {"Studio Squeeze removed from slot 1"});
    addPair("removed pedal takes its links",
            [](Json::Value &p) {
                QList<Json::Value> chain = slotsOf(p);
                chain.removeAt(4);
                // Old slot 4 has no entry, so reorder clears the footswitch A and expression pedal
                // links that pointed at it, and both show up as changes to none after the removal
                // line.
                p = reorder(p, chain, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 4}});
            },
            {"Warm Bucket removed from slot 4", "Footswitch A link: Warm Bucket -> none",
             "Expression pedal link: Warm Bucket TIME -> none"});
    addPair("changed delay model",
            [](Json::Value &p) { p["fxc"]["4"]["fx"]["name"] = "DIGITAL"; }, {"Delay model: Warm Bucket -> Clear Echo"});
    addPair("changed amplifier",
            [](Json::Value &p) {
                p["fxc"]["3"]["fx"]["name"] = "JAZZ CLN";
                // The gain change comes with the model change and gives no line of its own; only
                // the model line is expected.
                p["fxc"]["3"]["fx"]["GAIN"] = 20;
            },
            {"Amp model: Crystal Clean -> Jazz Clean"});
    addPair("amplifier tone", [](Json::Value &p) { p["fxc"]["3"]["fx"]["BASS"] = 90; },
            {"Crystal Clean BASS: 5.5 -> 10"});
    // Cabinet values show as the catalogue's cabinet names, not as numbers.
    addPair("changed cabinet", [](Json::Value &p) { p["fxc"]["3"]["fx"]["CABINET"] = 6; },
            {"cabinet: Open Back 2x12 -> Vintage 4x12"});
    // -1 stands for no cabinet and shows as none.
    addPair("cabinet left out as the unit does", [](Json::Value &p) { p["fxc"]["3"]["fx"]["CABINET"] = -1; },
            {"cabinet: Open Back 2x12 -> none"});
    addPair("controller relinked",
            [](Json::Value &p) {
                p["ctrls"]["treadle"]["LNK"] = "../../fxc/5/fx/RVB LEVL";
                p["ctrls"]["treadle"]["MIN"] = 10;
                // Each side of MIN and MAX is formatted for the parameter its own link targets:
                // 100 under TIME shows as 0.1 sec, while 10 under the reverb level shows as a
                // plain number.
                p["ctrls"]["treadle"]["MAX"] = 90;
            },
            {"Expression pedal link: Warm Bucket TIME -> Concert Hall LEVEL", "Expression pedal MIN: 0.1 sec -> 10",
             "Expression pedal MAX: 1.5 sec -> 90"});
    addPair("footswitch assigned", [](Json::Value &p) { p["ctrls"]["ctrlB"]["LNK"] = "../../fxc/2/ENABLE"; },
            {"Footswitch B link: none -> Smooth Drive"});
    addPair("expression range", [](Json::Value &p) { p["ctrls"]["treadle"]["MAX"] = 2000; },
            {"Expression pedal MAX: 1.5 sec -> 2 sec"});
    addPair("lfo rate and shape",
            [](Json::Value &p) {
                p["ctrls"]["lfo1"]["SPEED"] = 95;
                p["ctrls"]["lfo1"]["WAVEFORM"] = 2;
            },
            {"LFO SPEED: 0.15 Hz -> 1.00 Hz", "LFO WAVEFORM: TRIANGLE -> SQUARE"});
    addPair("preset-wide lines come first",
            [](Json::Value &p) {
                p["fxc"]["5"]["fx"]["PREDELAY"] = 15;
                p["FACTMODIFY"] = 1;
                // The edits touch the effect first and the name last; the expected order still
                // puts name and factory flag before the effect, so order comes from the
                // comparison, not from the edits.
                p["name"] = "Other";
            },
            {"name: \"Base\" -> \"Other\"", "factory modified: 0 -> 1", "Concert Hall PREDELAY: 20 ms -> 150 ms"});
    addPair("model the catalogue lacks",
            [](Json::Value &p) {
                Json::Value odd;
                Json::Reader().parse(R"({"ENABLE":1,"fx":{"name":"PROTO 9","DEPTH":4}})", odd);
                // A model the catalogue lacks shows under its raw name. Slot 6 was empty, so the
                // slot counts as an addition.
                p["fxc"]["6"] = odd;
            },
            {"PROTO 9 added in slot 6"});
}

void TestKVPresetComparison::differences()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, lines);
    // The whole list is compared, so both the content and the order of the lines must match.
    QCOMPARE(compare(parsed(before), parsed(after)), lines);
}

void TestKVPresetComparison::malformedInputIsReadNotThrown_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("firstLine");

    // Only the after side is broken; before is always the base preset, so the first line shows how
    // the broken part is read.
    auto addBroken = [](const char *pszName, const std::function<void(Json::Value &)> &edit, const QString &line) {
        Json::Value after = basePreset();
        edit(after);
        QTest::newRow(pszName) << text(after) << line;
    };
    addBroken("not an object", [](Json::Value &p) { p = Json::Value(Json::arrayValue); },
              "unreadable in the second preset: not a preset object");
    addBroken("chain is a list", [](Json::Value &p) { p["fxc"] = Json::Value(Json::arrayValue); },
              "unreadable in the second preset: member \"fxc\"");
    addBroken("slot is text", [](Json::Value &p) { p["fxc"]["2"] = "SMOOTHOD"; },
              "unreadable in the second preset: effect slot \"2\"");
    addBroken("slot name is no number", [](Json::Value &p) { p["fxc"]["x"] = p["fxc"]["2"]; },
              "unreadable in the second preset: effect slot \"x\"");
    addBroken("model is a number", [](Json::Value &p) { p["fxc"]["4"]["fx"]["name"] = 7; },
              "unreadable in the second preset: effect slot \"4\"");
    addBroken("knob is text", [](Json::Value &p) { p["fxc"]["4"]["fx"]["TIME"] = "400"; },
              "Warm Bucket TIME: 0.4 sec -> 400");
    addBroken("knob is a list", [](Json::Value &p) { p["fxc"]["4"]["fx"]["TIME"] = Json::Value(Json::arrayValue); },
              "Warm Bucket TIME: 0.4 sec -> []");
    addBroken("name is a number", [](Json::Value &p) { p["name"] = 12; }, "name: \"Base\" -> \"12\"");
    addBroken("controllers are a list", [](Json::Value &p) { p["ctrls"] = Json::Value(Json::arrayValue); },
              "unreadable in the second preset: member \"ctrls\"");
    addBroken("controller is text", [](Json::Value &p) { p["ctrls"]["treadle"] = "pedal"; },
              "ctrls/treadle: {\"LNK\":\"../../fxc/4/fx/TIME\",\"MAX\":1500,\"MIN\":100} -> pedal");
    addBroken("link is a number", [](Json::Value &p) { p["ctrls"]["ctrlA"]["LNK"] = 4; },
              "Footswitch A link: Warm Bucket -> 4");
    addBroken("link to an empty slot", [](Json::Value &p) { p["ctrls"]["ctrlA"]["LNK"] = "../../fxc/9/ENABLE"; },
              "Footswitch A link: Warm Bucket -> ../../fxc/9/ENABLE");
    addBroken("huge value", [](Json::Value &p) { p["fxc"]["4"]["fx"]["TIME"] = Json::UInt64(1) << 40; },
              "Warm Bucket TIME: 0.4 sec -> 1099511627776");
}

void TestKVPresetComparison::malformedInputIsReadNotThrown()
{
    QFETCH(QByteArray, after);
    QFETCH(QString, firstLine);
    const Json::Value broken = parsed(after);
    try {
        // value(0) gives an empty string if no lines come back, so an empty result fails the
        // comparison instead of crashing.
        QCOMPARE(compare(basePreset(), broken).value(0), firstLine);
        // Broken on both sides alike is still read through.
        compare(broken, broken);
        // These results are ignored; the only requirement is that neither direction throws.
        compare(broken, basePreset());
    } catch (const std::exception &exception) {
        // Any exception becomes a test failure that carries its message.
        QFAIL(exception.what());
    }
}

// before -> after and after -> before list the same items with the sides swapped.
void TestKVPresetComparison::bothDirectionsAreMirrors()
{
    Json::Value after = basePreset();
    QList<Json::Value> chain = slotsOf(after);
    chain.move(4, 1);
    chain.removeAt(2);
    // After move(4, 1) the order is 0,4,1,2,3,5, and removeAt(2) drops old slot 1, leaving
    // 0,4,2,3,5; the map therefore has no entry for 1.
    after = reorder(after, chain, {{0, 0}, {4, 1}, {2, 2}, {3, 3}, {5, 4}});
    // The LFO link was empty and now targets new slot 4, which holds the reverb that used to be in
    // slot 5.
    after["ctrls"]["lfo1"]["LNK"] = "../../fxc/4/fx/DECAY";
    const QList<stPresetDifference> forward = KVPresetComparison(&m_catalogue).compare(basePreset(), after);
    const QList<stPresetDifference> backward = KVPresetComparison(&m_catalogue).compare(after, basePreset());
    // The two directions must give the same number of items, so the one-way search below cannot
    // miss an extra backward item.
    QCOMPARE(forward.size(), backward.size());
    // The drive and amplifier keep slots 2 and 3 and give no lines, and the removal comes before
    // the move.
    QCOMPARE(compare(basePreset(), after),
             (QStringList{"Studio Squeeze removed from slot 1", "Warm Bucket moved from slot 4 to slot 1",
                          "LFO link: none -> Concert Hall DECAY"}));
    // Each forward item must have a backward item with the same component and item and with before
    // and after swapped.
    for (const stPresetDifference &difference : forward) {
        const auto mirror = std::find_if(backward.begin(), backward.end(), [&](const stPresetDifference &other) {
            return other.component == difference.component && other.item == difference.item &&
                   other.before == difference.after && other.after == difference.before;
        });
        QVERIFY2(mirror != backward.end(), qPrintable(difference.text()));
    }
}

// Runs without a GUI application; the comparison needs no widgets.
QTEST_GUILESS_MAIN(TestKVPresetComparison)
#include "tst_kvpresetcomparison.moc"
