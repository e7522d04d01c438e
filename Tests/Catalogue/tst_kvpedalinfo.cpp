/*
 * Exercises KVPedalInfo's catalogue reader and its look-ups by writing small XML catalogue
 * documents into a temporary directory and loading each one through loadCatalogue. Each test
 * builds a fresh KVPedalInfo and calls the load helper with a body that gets wrapped in an XML
 * declaration, a root element and a closing KVPedal tag. It then inspects the per-family lists,
 * the address and id searches, or the static path and control helpers. Each data-driven test pairs
 * a _data slot that fills the columns with a slot of the same name that fetches them per row. The
 * temporary directory and a file counter are shared by all tests, so every written document gets
 * its own file name.
 */
#include "kvpedalinfo.h"

#include <QTemporaryDir>
#include <QtTest>

// The schema reader and the look-ups, on small catalogue documents written per test.
class TestKVPedalInfo : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFamilyInDocumentOrder();
    void readsModelAndParameterFields();
    void integerAttributes_data();
    void integerAttributes();
    void laterOfKnobTypeAndCabTypeWins();
    void oneGroupFamiliesReadOnlyTheirFirstSubCategory();
    void skipsWhatTheSchemaDoesNotHold();
    void rejectedDocumentsLoadNothing_data();
    void rejectedDocumentsLoadNothing();
    void malformedXmlKeepsWhatCameBefore();
    void reloadReplacesTheLists();
    void searchOrderDecidesBetweenDuplicates_data();
    void searchOrderDecidesBetweenDuplicates();
    void mergeFillsAnEmptyRecord();
    void mergeKeepsTheUnitsValuesAndPaths();
    void unknownAddressLeavesTheRecordAlone();
    void cabinetLookups();
    void effectTypePrefix_data();
    void effectTypePrefix();
    void imagePaths_data();
    void imagePaths();
    void controlKinds_data();
    void controlKinds();

private:
    // Writes the body inside the given root element to a new file and returns what loadCatalogue
    // reports. The default root is the one that every accepted document in these tests uses.
    bool load(KVPedalInfo &catalogue, const QByteArray &body, const QByteArray &root = "<KVPedal version=\"1.0\">");
    // Lives as long as the test object, so every file written during the run sits in one
    // directory, which is removed when the object is destroyed.
    QTemporaryDir m_dir;
    // Incremented before each write, so the first document is catalogue1.xml and no load ever
    // reads a file that an earlier test left behind.
    int m_fileCount = 0;
};

namespace {

// Flattens a family list into its address strings in list order, so a single QCOMPARE checks both
// which models were read and their order.
QStringList addresses(const KVPedalList &list)
{
    QStringList result;
    for (const QSharedPointer<stAmpPedalData> &model : list)
        result << model->address;
    return result;
}

// Holds one model per effect family plus amplifiers and cabinets. The Mod category spreads four
// differently named elements over three SubCategory elements, a second Amp category repeats the
// family, and cabinets use both Cabinet and Cab element names. This lets the tests check which of
// these the reader keeps.
const QByteArray kEveryFamily = R"(
<Effects>
  <Category type="Wah"><SubCategory><Wah address="W1"/><Wah address="W2"/></SubCategory></Category>
  <Category type="Compressor"><SubCategory><Compressor address="C1"/></SubCategory></Category>
  <Category type="Distortion"><SubCategory><Distortion address="D1"/><Distortion address="D2"/></SubCategory></Category>
  <Category type="Mod">
    <SubCategory><Chorus address="M1"/><Phaser address="M2"/></SubCategory>
    <SubCategory><Anything address="M3"/></SubCategory>
    <SubCategory><Mod address="M4"/></SubCategory>
  </Category>
  <Category type="Delay"><SubCategory><Delay address="DL1"/></SubCategory></Category>
  <Category type="Reverb"><SubCategory><Reverb address="R1"/></SubCategory></Category>
  <Category type="Other"><SubCategory><Other address="VOLUME"/></SubCategory></Category>
  <Category type="Gate"><SubCategory><Gate address="G1"/></SubCategory></Category>
  <Category type="EQ"><SubCategory><EQ address="EQ"/></SubCategory></Category>
</Effects>
<Amplifiers>
  <Category type="Amp">
    <SubCategory><Amp address="A1"/></SubCategory>
    <SubCategory><Acoustic address="A2"/></SubCategory>
  </Category>
  <Category type="Amp"><SubCategory><Amp address="A3"/></SubCategory></Category>
</Amplifiers>
<Cabinets>
  <Category type="Cabinet">
    <SubCategory><Cabinet address="K1" id="4"/></SubCategory>
    <SubCategory><Cab address="K2" id="7"/></SubCategory>
  </Category>
</Cabinets>
)";

} // namespace

// qFatal aborts the whole run when the file cannot be opened, so a failed write never looks like a
// rejected catalogue.
bool TestKVPedalInfo::load(KVPedalInfo &catalogue, const QByteArray &body, const QByteArray &root)
{
    const QString strPath = m_dir.filePath(QStringLiteral("catalogue%1.xml").arg(++m_fileCount));
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(strPath));
    // The parts are joined as raw bytes. With the default root and body "<Effects/>", the file
    // holds the declaration line and then <KVPedal version="1.0"><Effects/></KVPedal>.
    file.write("<?xml version=\"1.0\"?>\n" + root + body + "</KVPedal>\n");
    file.close();
    return catalogue.loadCatalogue(strPath);
}

// Checks that each family list keeps document order and that Mod takes every element, whatever its
// name, from all SubCategories of its category. It also checks that cabinets take both their
// SubCategories and both element names.
void TestKVPedalInfo::readsEveryFamilyInDocumentOrder()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, kEveryFamily));
    QCOMPARE(addresses(catalogue.wahEffects()), QStringList({"W1", "W2"}));
    QCOMPARE(addresses(catalogue.compressorEffects()), QStringList({"C1"}));
    QCOMPARE(addresses(catalogue.distortionEffects()), QStringList({"D1", "D2"}));
    QCOMPARE(addresses(catalogue.modEffects()), QStringList({"M1", "M2", "M3", "M4"}));
    QCOMPARE(addresses(catalogue.delayEffects()), QStringList({"DL1"}));
    QCOMPARE(addresses(catalogue.reverbEffects()), QStringList({"R1"}));
    QCOMPARE(addresses(catalogue.otherEffects()), QStringList({"VOLUME"}));
    QCOMPARE(addresses(catalogue.gateEffects()), QStringList({"G1"}));
    QCOMPARE(addresses(catalogue.eqEffects()), QStringList({"EQ"}));
    // Only the first amplifier category is read.
    QCOMPARE(addresses(catalogue.ampEffects()), QStringList({"A1", "A2"}));
    QCOMPARE(addresses(catalogue.cabinetEffects()), QStringList({"K1", "K2"}));

    // These are the effect type numbers that have a family in kEveryFamily, for example 9 for
    // Delay as readsModelAndParameterFields shows. Each list must be non-empty, and every model in
    // it must carry the type it was fetched by.
    const QList<int> types = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15};
    for (int iType : types) {
        const KVPedalList list = catalogue.effectsOfType(iType);
        QVERIFY(!list.isEmpty());
        for (const QSharedPointer<stAmpPedalData> &model : list)
            QCOMPARE(model->effectType, iType);
    }
    // 14 is the empty-slot type in effectTypePrefix_data and 1 has no family, so neither may
    // return models.
    QVERIFY(catalogue.effectsOfType(14).isEmpty());
    QVERIFY(catalogue.effectsOfType(1).isEmpty());
}

// Reads one Delay carrying every model attribute, a Switch child and two Params, checking that
// each attribute lands in its field. The extra attribute named unknown must not disturb the read.
void TestKVPedalInfo::readsModelAndParameterFields()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Effects><Category type="Delay"><SubCategory>
  <Delay id="3" name="17" displayName="Clear Echo" address="DIGITAL" thumb="/Dly_Digital.png" typeIsVertical="1"
         knobType="k-02" unknown="x">
    <Switch x="35" y="134" width="40" height="41" switchType="Normal" switchONImg="On.png" switchOFFImg="Off.png"/>
    <Params>
      <Param address="TIME" name="1" knobType="k-02" ParamType="Knob" Unit="sec" value="400" minValue="0"
             maxValue="5000" interval="1" x="4" y="8" width="32" height="33"/>
      <Param address="ENABLE" name="0" value="1"/>
    </Params>
  </Delay>
</SubCategory></Category></Effects>)"));
    QCOMPARE(catalogue.delayEffects().size(), 1);
    const stAmpPedalData &model = *catalogue.delayEffects().first();
    QCOMPARE(model.id, 3);
    QCOMPARE(model.name, 17);
    QCOMPARE(model.displayName, QStringLiteral("Clear Echo"));
    QCOMPARE(model.address, QStringLiteral("DIGITAL"));
    QCOMPARE(model.thumb, QStringLiteral("/Dly_Digital.png"));
    QCOMPARE(model.typeIsVertical, 1);
    QCOMPARE(model.knobType, QStringLiteral("k-02"));
    // No attribute sets effectType; the reader gives the Delay family the number 9.
    QCOMPARE(model.effectType, 9);
    QCOMPARE(model.switchX, 35);
    QCOMPARE(model.switchY, 134);
    QCOMPARE(model.switchWidth, 40);
    QCOMPARE(model.switchHeight, 41);
    QCOMPARE(model.switchType, QStringLiteral("Normal"));
    QCOMPARE(model.switchONImg, QStringLiteral("On.png"));
    QCOMPARE(model.switchOFFImg, QStringLiteral("Off.png"));
    QCOMPARE(model.params.size(), 2);
    const stParamData &time = model.params.at(0);
    QCOMPARE(time.address, QStringLiteral("TIME"));
    // The schema has no path attribute, so a loaded parameter keeps an empty path.
    // mergeKeepsTheUnitsValuesAndPaths shows that a record's own path survives a merge.
    QCOMPARE(time.path, QString());
    QCOMPARE(time.knobType, QStringLiteral("k-02"));
    QCOMPARE(time.ParamType, QStringLiteral("Knob"));
    QCOMPARE(time.Unit, QStringLiteral("sec"));
    QCOMPARE(time.name, 1);
    QCOMPARE(time.value, 400);
    QCOMPARE(time.minValue, 0);
    QCOMPARE(time.maxValue, 5000);
    QCOMPARE(time.interval, 1);
    QCOMPARE(QRect(time.x, time.y, time.width, time.height), QRect(4, 8, 32, 33));
    const stParamData &enable = model.params.at(1);
    QCOMPARE(enable.address, QStringLiteral("ENABLE"));
    QCOMPARE(enable.value, 1);
    // Attributes missing from a Param keep their defaults: maxValue stays -1 and knobType stays
    // empty.
    QCOMPARE(enable.maxValue, -1);
    QCOMPARE(enable.knobType, QString());
}

// Each row gives the raw attribute text and the expected bounds. Non-numeric, empty, hexadecimal
// and suffixed text all read as 0, while a missing attribute keeps the default -1. Negative
// numbers are kept, and a leading zero is decimal: "0x10" gives 0, not 16, and "010" gives 10, not
// 8.
void TestKVPedalInfo::integerAttributes_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::newRow("numbers") << QByteArray("minValue=\"3\" maxValue=\"40\"") << 3 << 40;
    QTest::newRow("not a number") << QByteArray("minValue=\"low\" maxValue=\"40\"") << 0 << 40;
    QTest::newRow("missing maxValue") << QByteArray("minValue=\"3\"") << 3 << -1;
    QTest::newRow("empty") << QByteArray("minValue=\"\" maxValue=\"-5\"") << 0 << -5;
    QTest::newRow("hexadecimal") << QByteArray("minValue=\"0x10\" maxValue=\"010\"") << 0 << 10;
    QTest::newRow("trailing text") << QByteArray("minValue=\"12ms\" maxValue=\"99\"") << 0 << 99;
}

// Puts the attribute text in the only Param of the only Gate, so the two bounds are the only
// things that vary between rows.
void TestKVPedalInfo::integerAttributes()
{
    QFETCH(QByteArray, attribute);
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, "<Effects><Category type=\"Gate\"><SubCategory><Gate address=\"G\"><Params><Param " +
                                attribute + "/></Params></Gate></SubCategory></Category></Effects>"));
    QCOMPARE(catalogue.gateEffects().size(), 1);
    QCOMPARE(catalogue.gateEffects().first()->params.size(), 1);
    QCOMPARE(catalogue.gateEffects().first()->params.first().minValue, minValue);
    QCOMPARE(catalogue.gateEffects().first()->params.first().maxValue, maxValue);
}

// When a Cabinet has both knobType and cabType, whichever is written later in the element wins,
// and cabType alone also fills knobType. So A gives 4x12, B gives k-02 and C gives 2x12.
void TestKVPedalInfo::laterOfKnobTypeAndCabTypeWins()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Cabinets><Category type="Cabinet"><SubCategory>
  <Cabinet address="A" knobType="k-02" cabType="4x12"/>
  <Cabinet address="B" cabType="4x12" knobType="k-02"/>
  <Cabinet address="C" cabType="2x12"/>
</SubCategory></Category></Cabinets>)"));
    const KVPedalList cabinets = catalogue.cabinetEffects();
    QCOMPARE(cabinets.size(), 3);
    QCOMPARE(cabinets.at(0)->knobType, QStringLiteral("4x12"));
    QCOMPARE(cabinets.at(1)->knobType, QStringLiteral("k-02"));
    QCOMPARE(cabinets.at(2)->knobType, QStringLiteral("2x12"));
}

// For Wah and Reverb only the first child of the Category is read, and only when that child is a
// SubCategory. Inside it, elements whose name differs from the family are skipped.
void TestKVPedalInfo::oneGroupFamiliesReadOnlyTheirFirstSubCategory()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Effects>
  <Category type="Wah">
    <SubCategory><Wah address="W1"/><Delay address="NOT A WAH"/><Wah address="W2"/></SubCategory>
    <SubCategory><Wah address="W3"/></SubCategory>
  </Category>
  <Category type="Reverb"><Reverb address="LOOSE"/><SubCategory><Reverb address="R1"/></SubCategory></Category>
  <Category type="Gate"><SubCategory><Gate address="G1"/></SubCategory></Category>
</Effects>)"));
    QCOMPARE(addresses(catalogue.wahEffects()), QStringList({"W1", "W2"}));
    // The Delay element inside Wah's SubCategory is filed nowhere, so an element name alone never
    // places a model in a family.
    QVERIFY(catalogue.delayEffects().isEmpty());
    QVERIFY(catalogue.reverbEffects().isEmpty()); // its first child is not a SubCategory
    QCOMPARE(addresses(catalogue.gateEffects()), QStringList({"G1"}));
}

// Places elements outside the schema at every level: an unknown top-level element, an unknown
// category type, and Amp or Cabinet categories under the wrong parent. It also adds extra children
// of a model, a Switch and a Param, a non-Param inside Params, a second Params and a second
// Switch, and Params under a Cabinet.
void TestKVPedalInfo::skipsWhatTheSchemaDoesNotHold()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Notes><Wah address="IGNORED"/></Notes>
<Effects>
  <Category type="Chorus"><SubCategory><Chorus address="UNKNOWN FAMILY"/></SubCategory></Category>
  <Category type="Amp"><SubCategory><Amp address="AMP IN EFFECTS"/></SubCategory></Category>
  <Category type="Cabinet"><SubCategory><Cabinet address="CAB IN EFFECTS"/></SubCategory></Category>
  <Category type="Delay"><SubCategory>
    <Delay address="D1">
      <Artwork x="1"/>
      <Switch x="5"><Extra x="9"/></Switch>
      <Params>
        <Param address="P1"><Child address="P9"/></Param>
        <Label address="P8"/>
        <Param address="P2"/>
      </Params>
      <Params><Param address="AFTER"/></Params>
      <Switch x="77"/>
    </Delay>
    <Delay address="D2"/>
  </SubCategory></Category>
</Effects>
<Cabinets>
  <Category type="Amp"><SubCategory><Amp address="AMP IN CABINETS"/></SubCategory></Category>
  <Category type="Cabinet"><SubCategory>
    <Cabinet address="K1" id="1"><Params><Param address="CAB PARAM"/></Params></Cabinet>
  </SubCategory></Category>
</Cabinets>)"));
    QCOMPARE(addresses(catalogue.delayEffects()), QStringList({"D1", "D2"}));
    const stAmpPedalData &d1 = *catalogue.delayEffects().first();
    // switchX is 5 from the first Switch; the later Switch with x 77 does not overwrite it, and
    // the Extra child is ignored.
    QCOMPARE(d1.switchX, 5);
    // Only P1 and P2 are kept: the Child of P1, the Label and the whole second Params block are
    // skipped.
    QCOMPARE(d1.params.size(), 2);
    QCOMPARE(d1.params.at(0).address, QStringLiteral("P1"));
    QCOMPARE(d1.params.at(1).address, QStringLiteral("P2"));
    QVERIFY(catalogue.delayEffects().at(1)->params.isEmpty());
    // The Amp categories under Effects and under Cabinets fill no amplifier list.
    QVERIFY(catalogue.ampEffects().isEmpty());
    QCOMPARE(addresses(catalogue.cabinetEffects()), QStringList({"K1"}));
    // A cabinet takes no parameters even when it has a Params block.
    QVERIFY(catalogue.cabinetEffects().first()->params.isEmpty());
    // The Notes element and the Chorus category fill no list, so unknown names never fall through
    // into Wah or Mod.
    QVERIFY(catalogue.wahEffects().isEmpty());
    QVERIFY(catalogue.modEffects().isEmpty());
}

// Each root differs from the accepted one in only one way: the version value, a missing version,
// the element name or the letter case.
void TestKVPedalInfo::rejectedDocumentsLoadNothing_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::newRow("version 1.1") << QByteArray("<KVPedal version=\"1.1\">");
    QTest::newRow("no version") << QByteArray("<KVPedal>");
    QTest::newRow("other root") << QByteArray("<KVPedals version=\"1.0\">");
    QTest::newRow("root in lower case") << QByteArray("<kvpedal version=\"1.0\">");
}

void TestKVPedalInfo::rejectedDocumentsLoadNothing()
{
    QFETCH(QByteArray, root);
    KVPedalInfo catalogue;
    QVERIFY(!load(catalogue, kEveryFamily, root));
    // A rejected root loads no family at all, so neither the address search nor the id search
    // below finds models the body holds.
    for (int iType : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15})
        QVERIFY(catalogue.effectsOfType(iType).isEmpty());
    stAmpPedalData record;
    bool bIsAmp = true;
    QVERIFY(!catalogue.findEffectByAddress(QStringLiteral("W1"), record, bIsAmp));
    QVERIFY(!catalogue.findCabinetById(4, record));
}

// The XML breaks inside the Delay element. load returns false, yet the Gate models read before the
// break stay, while the broken Delay is not added.
void TestKVPedalInfo::malformedXmlKeepsWhatCameBefore()
{
    KVPedalInfo catalogue;
    QVERIFY(!load(catalogue, R"(
<Effects>
  <Category type="Gate"><SubCategory><Gate address="G1"/><Gate address="G2"/></SubCategory></Category>
  <Category type="Delay"><SubCategory><Delay address="BROKEN"><Params><Param address="A" x="1"></Delay>
)"));
    QCOMPARE(addresses(catalogue.gateEffects()), QStringList({"G1", "G2"}));
    QVERIFY(catalogue.delayEffects().isEmpty());

    // A file that does not exist also returns false and leaves the lists empty.
    KVPedalInfo missing;
    QVERIFY(!missing.loadCatalogue(m_dir.filePath(QStringLiteral("absent.xml"))));
    QVERIFY(missing.gateEffects().isEmpty());
}

// Loading the same document twice must not append, so each list holds exactly what one load gives,
// for example two wahs and two cabinets.
void TestKVPedalInfo::reloadReplacesTheLists()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, kEveryFamily));
    QVERIFY(load(catalogue, kEveryFamily));
    QCOMPARE(catalogue.wahEffects().size(), 2);
    QCOMPARE(catalogue.cabinetEffects().size(), 2);
}

// Each row names an address found in more than one family, plus the family, id and amp flag the
// search must report. Together the rows fix the search order: Wah before Mod, Mod before Amp, Amp
// before Cabinet, Other before Delay and Gate before EQ. Within one family the first match in
// document order wins.
void TestKVPedalInfo::searchOrderDecidesBetweenDuplicates_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("effectType");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("isAmp");
    QTest::newRow("wah before mod") << "SAME" << 2 << 1 << false;
    QTest::newRow("first in a family") << "TWICE" << 9 << 1 << false;
    QTest::newRow("other before delay") << "UTIL" << 7 << 5 << false;
    QTest::newRow("gate before eq") << "GQ" << 11 << 8 << false;
    QTest::newRow("mod before amp") << "MODAMP" << 8 << 3 << false;
    QTest::newRow("amp before cabinet") << "AMPCAB" << 6 << 6 << true;
    QTest::newRow("cabinet only") << "CABONLY" << 5 << 2 << false;
}

void TestKVPedalInfo::searchOrderDecidesBetweenDuplicates()
{
    QFETCH(QString, address);
    QFETCH(int, effectType);
    QFETCH(int, id);
    QFETCH(bool, isAmp);
    KVPedalInfo catalogue;
    // The families appear in the document in the reverse of the search order.
    QVERIFY(load(catalogue, R"(
<Cabinets><Category type="Cabinet"><SubCategory>
  <Cabinet address="AMPCAB" id="9"/><Cabinet address="CABONLY" id="2"/>
</SubCategory></Category></Cabinets>
<Amplifiers><Category type="Amp"><SubCategory><Amp address="AMPCAB" id="6"/><Amp address="MODAMP" id="7"/></SubCategory></Category></Amplifiers>
<Effects>
  <Category type="Mod"><SubCategory><Mod address="SAME" id="2"/><Mod address="MODAMP" id="3"/></SubCategory></Category>
  <Category type="EQ"><SubCategory><EQ address="GQ" id="9"/></SubCategory></Category>
  <Category type="Gate"><SubCategory><Gate address="GQ" id="8"/></SubCategory></Category>
  <Category type="Delay"><SubCategory><Delay address="TWICE" id="1"/><Delay address="TWICE" id="2"/><Delay address="UTIL" id="4"/></SubCategory></Category>
  <Category type="Other"><SubCategory><Other address="UTIL" id="5"/></SubCategory></Category>
  <Category type="Wah"><SubCategory><Wah address="SAME" id="1"/></SubCategory></Category>
</Effects>)"));
    stAmpPedalData record;
    // bIsAmp starts as the opposite of the expected value, so the final check proves
    // findEffectByAddress writes the flag rather than leaving it alone.
    bool bIsAmp = !isAmp;
    QVERIFY(catalogue.findEffectByAddress(address, record, bIsAmp));
    QCOMPARE(record.effectType, effectType);
    QCOMPARE(record.id, id);
    QCOMPARE(bIsAmp, isAmp);
}

// A found model is copied into an empty record, filling every catalogue field, while slot and
// slotPath keep the values the caller set.
void TestKVPedalInfo::mergeFillsAnEmptyRecord()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Effects><Category type="Delay"><SubCategory>
  <Delay id="3" name="4" displayName="Clear Echo" address="DIGITAL" thumb="/d.png" typeIsVertical="1" knobType="k-02">
    <Switch x="1" y="2" width="3" height="4" switchType="Normal" switchONImg="on.png" switchOFFImg="off.png"/>
    <Params><Param address="TIME" value="400" maxValue="5000"/><Param address="ENABLE" value="1"/></Params>
  </Delay>
</SubCategory></Category></Effects>)"));
    stAmpPedalData record;
    record.slot = 2;
    record.slotPath = QStringLiteral("preset/fxc/2");
    // bIsAmp starts true and must come back false because the match is a Delay, not an amplifier.
    bool bIsAmp = true;
    QVERIFY(catalogue.findEffectByAddress(QStringLiteral("DIGITAL"), record, bIsAmp));
    QVERIFY(!bIsAmp);
    QCOMPARE(record.effectType, 9);
    QCOMPARE(record.id, 3);
    QCOMPARE(record.name, 4);
    QCOMPARE(record.displayName, QStringLiteral("Clear Echo"));
    QCOMPARE(record.thumb, QStringLiteral("/d.png"));
    QCOMPARE(record.typeIsVertical, 1);
    QCOMPARE(record.knobType, QStringLiteral("k-02"));
    QCOMPARE(QRect(record.switchX, record.switchY, record.switchWidth, record.switchHeight), QRect(1, 2, 3, 4));
    QCOMPARE(record.switchType, QStringLiteral("Normal"));
    QCOMPARE(record.switchONImg, QStringLiteral("on.png"));
    QCOMPARE(record.switchOFFImg, QStringLiteral("off.png"));
    QCOMPARE(record.params.size(), 2);
    QCOMPARE(record.params.at(0).address, QStringLiteral("TIME"));
    QCOMPARE(record.params.at(0).value, 400);
    // Slot fields belong to the device model.
    QCOMPARE(record.slot, 2);
    QCOMPARE(record.slotPath, QStringLiteral("preset/fxc/2"));

    // The record is a copy: changing it leaves the catalogue as it was.
    record.params[0].value = 9;
    QCOMPARE(catalogue.delayEffects().first()->params.at(0).value, 400);
}

// When the record already has parameters, the catalogue does not replace them. Each record
// parameter takes name, knob type, ParamType, unit, bounds, interval and geometry from the first
// catalogue parameter with the same address, while its value and path stay the record's. A record
// parameter with no match is left as it is.
void TestKVPedalInfo::mergeKeepsTheUnitsValuesAndPaths()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Effects><Category type="Delay"><SubCategory>
  <Delay address="DIGITAL">
    <Params>
      <Param address="TIME" name="1" knobType="k-02" ParamType="Knob" Unit="sec" value="400" minValue="0"
             maxValue="5000" interval="1" x="4" y="8" width="32" height="32"/>
      <Param address="TIME" name="9" knobType="k-99" value="1"/>
      <Param address="REPEATS" name="2" value="30"/>
    </Params>
  </Delay>
</SubCategory></Category></Effects>)"));
    stAmpPedalData record;
    stParamData time;
    time.address = QStringLiteral("TIME");
    time.path = QStringLiteral("preset/fxc/2/fx/TIME");
    time.value = 1500;
    stParamData foreign;
    foreign.address = QStringLiteral("SPILL");
    foreign.path = QStringLiteral("preset/fxc/2/fx/SPILL");
    foreign.value = 7;
    foreign.knobType = QStringLiteral("mine");
    // TIME matches two catalogue entries, and SPILL exists only in the record. REPEATS exists only
    // in the catalogue and must not be added.
    record.params << time << foreign;

    bool bIsAmp = false;
    QVERIFY(catalogue.findEffectByAddress(QStringLiteral("DIGITAL"), record, bIsAmp));
    QCOMPARE(record.params.size(), 2); // no catalogue parameter is added
    const stParamData &merged = record.params.at(0);
    QCOMPARE(merged.value, 1500);
    QCOMPARE(merged.path, QStringLiteral("preset/fxc/2/fx/TIME"));
    QCOMPARE(merged.name, 1); // the first catalogue match
    QCOMPARE(merged.knobType, QStringLiteral("k-02"));
    QCOMPARE(merged.ParamType, QStringLiteral("Knob"));
    QCOMPARE(merged.Unit, QStringLiteral("sec"));
    QCOMPARE(merged.minValue, 0);
    QCOMPARE(merged.maxValue, 5000);
    QCOMPARE(merged.interval, 1);
    QCOMPARE(QRect(merged.x, merged.y, merged.width, merged.height), QRect(4, 8, 32, 32));
    const stParamData &untouched = record.params.at(1);
    QCOMPARE(untouched.value, 7);
    QCOMPARE(untouched.knobType, QStringLiteral("mine"));
    // name stays at its default of -1, showing no catalogue field reached the unmatched parameter.
    QCOMPARE(untouched.name, -1);
}

// Addresses are compared case-sensitively, so w1 does not find W1. A failed search sets bIsAmp to
// false and leaves every other field of the record, including its params, as it was.
void TestKVPedalInfo::unknownAddressLeavesTheRecordAlone()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, kEveryFamily));
    stAmpPedalData record;
    record.address = QStringLiteral("w1"); // case matters
    record.displayName = QStringLiteral("kept");
    stParamData param;
    param.address = QStringLiteral("X");
    record.params << param;
    bool bIsAmp = true;
    QVERIFY(!catalogue.findEffectByAddress(QStringLiteral("w1"), record, bIsAmp));
    QVERIFY(!bIsAmp);
    QCOMPARE(record.displayName, QStringLiteral("kept"));
    // -1 is the record's default effectType, showing that no family was written in.
    QCOMPARE(record.effectType, -1);
    QCOMPARE(record.params.size(), 1);
}

// Two cabinets in different SubCategories share id 4, and findCabinetById must return the first in
// document order. The Gate with id 9 sits outside the cabinets, so an id search must not reach it.
void TestKVPedalInfo::cabinetLookups()
{
    KVPedalInfo catalogue;
    QVERIFY(load(catalogue, R"(
<Cabinets><Category type="Cabinet">
  <SubCategory><Cabinet id="4" name="40" address="4X12 VNT" displayName="Vintage 4x12" thumb="Cab_V.png" cabType="4x12"/></SubCategory>
  <SubCategory><Cabinet id="4" name="41" address="SECOND" displayName="Second" thumb="Cab_S.png"/>
               <Cabinet id="7" name="70" address="2X12 CLS" displayName="Closed 2x12" thumb="Cab_C.png" cabType="2x12"/></SubCategory>
</Category></Cabinets>
<Effects><Category type="Gate"><SubCategory><Gate id="9" address="G1"/></SubCategory></Category></Effects>)"));
    stAmpPedalData cabinet;
    QVERIFY(catalogue.findCabinetById(4, cabinet));
    QCOMPARE(cabinet.address, QStringLiteral("4X12 VNT"));
    QCOMPARE(cabinet.name, 40);
    // 5 is the cabinet type, as in the cabinet row of effectTypePrefix_data, and cabType fills
    // knobType as in laterOfKnobTypeAndCabTypeWins.
    QCOMPARE(cabinet.effectType, 5);
    QCOMPARE(cabinet.displayName, QStringLiteral("Vintage 4x12"));
    QCOMPARE(cabinet.knobType, QStringLiteral("4x12"));
    QCOMPARE(cabinet.thumb, QStringLiteral("Cab_V.png"));

    stAmpPedalData untouched;
    untouched.address = QStringLiteral("kept");
    QVERIFY(!catalogue.findCabinetById(9, untouched)); // a gate's id is no cabinet
    QCOMPARE(untouched.address, QStringLiteral("kept"));

    stCabinetInfo info;
    QVERIFY(catalogue.cabinetInfoById(7, info));
    QCOMPARE(info.address, QStringLiteral("2X12 CLS"));
    QCOMPARE(info.displayName, QStringLiteral("Closed 2x12"));
    QCOMPARE(info.thumb, QStringLiteral("Cab_C.png"));
    QCOMPARE(info.id, 7);
    // SECOND is the second cabinet with id 4: it can be reached by address even though the id
    // search stops at the first.
    QVERIFY(catalogue.cabinetInfoByAddress(QStringLiteral("SECOND"), info));
    QCOMPARE(info.id, 4);
    QCOMPARE(info.thumb, QStringLiteral("Cab_S.png"));
    QVERIFY(!catalogue.cabinetInfoByAddress(QStringLiteral("G1"), info));
    QVERIFY(!catalogue.cabinetInfoById(-1, info));
    // The two failed lookups left info as it was, so it still holds SECOND from the last success.
    QCOMPARE(info.address, QStringLiteral("SECOND"));
}

// Each row gives the prefix written into the string for one type. Cabinet, amp, the empty slot and
// the unused 12 have no prefix, so the string keeps its previous value.
void TestKVPedalInfo::effectTypePrefix_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("wah") << 2 << "wah";
    QTest::newRow("compressor") << 3 << "cmpr";
    QTest::newRow("distortion") << 4 << "dist";
    QTest::newRow("cabinet") << 5 << "unchanged";
    QTest::newRow("amp") << 6 << "unchanged";
    QTest::newRow("other") << 7 << "vol";
    QTest::newRow("mod") << 8 << "mod";
    QTest::newRow("delay") << 9 << "dly";
    QTest::newRow("reverb") << 10 << "rvb";
    QTest::newRow("gate") << 11 << "gate";
    QTest::newRow("empty slot") << 14 << "unchanged";
    QTest::newRow("eq") << 15 << "eq";
    QTest::newRow("unused 12") << 12 << "unchanged";
}

void TestKVPedalInfo::effectTypePrefix()
{
    QFETCH(int, type);
    QFETCH(QString, prefix);
    QString strPrefix = QStringLiteral("unchanged");
    // Called without an instance; the result comes back only through the reference argument.
    KVPedalInfo::effectTypePrefix(type, strPrefix);
    QCOMPARE(strPrefix, prefix);
}

// Each row computes its path while the table is built, and imagePaths compares it. Pedal
// thumbnails keep their folder, drop everything from the first dot and add _thumb.png, while foot
// switch images keep only the file name. Switch images lose a leading slash, amp thumbnails drop
// the _(Face).png ending, and knob strips append .png to the knob type.
void TestKVPedalInfo::imagePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pedal thumbnail") << KVPedalInfo::pedalThumbnailPath("/Dly_Analog.png")
                                     << ":/images/Pedals/Dly_Analog_thumb.png";
    QTest::newRow("wah thumbnail in its folder") << KVPedalInfo::pedalThumbnailPath("/wah/Wah_Deep.png")
                                                 << ":/images/Pedals/wah/Wah_Deep_thumb.png";
    // /Mod.v2.png becomes Mod_thumb.png, because cutting at the first dot removes both .v2 and
    // .png.
    QTest::newRow("thumbnail cut at the first dot") << KVPedalInfo::pedalThumbnailPath("/Mod.v2.png")
                                                    << ":/images/Pedals/Mod_thumb.png";
    QTest::newRow("pedal image") << KVPedalInfo::pedalImagePath("/Dly_Analog.png")
                                 << ":/images/PedalBoard/Pedal/Dly_Analog.png";
    QTest::newRow("foot switch image") << KVPedalInfo::footSwitchImagePath("/wah/Wah_Deep.png")
                                       << ":/images/Pedals/Thumbnails/Wah_Deep_thumb.png";
    QTest::newRow("switch image") << KVPedalInfo::pedalSwitchImagePath("FootSwitch_Up.png")
                                  << ":/images/Pedals/FootSwitch_Up.png";
    QTest::newRow("switch image with slash") << KVPedalInfo::pedalSwitchImagePath("/FootSwitch_Up.png")
                                             << ":/images/Pedals/FootSwitch_Up.png";
    QTest::newRow("amp face") << KVPedalInfo::ampFacePath("Amp_Crystal_(Face).png")
                              << ":/images/Amp/Amp_Crystal_(Face).png";
    QTest::newRow("amp thumbnail") << KVPedalInfo::ampThumbnailPath("Amp_Crystal_(Face).png")
                                   << ":/images/Amp/Amp_Crystal_thumb.png";
    QTest::newRow("cabinet image") << KVPedalInfo::cabinetImagePath("Cab_Vintage4x12.png")
                                   << ":/images/cab/Cab_Vintage4x12.png";
    QTest::newRow("cabinet thumbnail") << KVPedalInfo::cabinetThumbnailPath("Cab_Vintage4x12.png")
                                       << ":/images/cab/Cab_Vintage4x12_thumb.png";
    QTest::newRow("knob strip") << KVPedalInfo::knobStripPath("k-01") << ":/images/Filmstrips/k-01.png";
}

// Only compares. The helper ran in imagePaths_data, so a failure inside a path helper would show
// up while the table is built, not here.
void TestKVPedalInfo::imagePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(path, expected);
}

// The rows fix the decision order. ENABLE gives a foot switch even with the k-b1 knob type, and
// VOLUME gives a volume slider only for type 7. Otherwise the knob type decides: k-b1 a switch,
// k-b3 a red switch, k-c1 a toggle, k-b2 an EQ slider, and k-02 or k-03 a knob. The amp CABINET
// parameter with an empty knob type gives no control.
void TestKVPedalInfo::controlKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("knobType");
    QTest::addColumn<int>("kind");
    QTest::newRow("enable") << 9 << "ENABLE" << "k-b1" << int(KVPedalInfo::ControlFootSwitch);
    QTest::newRow("volume pedal") << 7 << "VOLUME" << "k-02" << int(KVPedalInfo::ControlVolumeSlider);
    QTest::newRow("volume elsewhere") << 3 << "VOLUME" << "k-02" << int(KVPedalInfo::ControlKnob);
    QTest::newRow("k-b1") << 4 << "LOOSETIGHT" << "k-b1" << int(KVPedalInfo::ControlSwitch);
    QTest::newRow("k-b3") << 4 << "HP LP" << "k-b3" << int(KVPedalInfo::ControlRedSwitch);
    QTest::newRow("k-c1") << 4 << "LOOSETIGHT" << "k-c1" << int(KVPedalInfo::ControlToggle);
    QTest::newRow("k-b2") << 15 << "LOW LEVL" << "k-b2" << int(KVPedalInfo::ControlEQSlider);
    QTest::newRow("amount knob") << 8 << "AMOUNT" << "k-02" << int(KVPedalInfo::ControlKnob);
    QTest::newRow("amp knob") << 6 << "GAIN" << "k-03" << int(KVPedalInfo::ControlKnob);
    QTest::newRow("amp cabinet") << 6 << "CABINET" << "" << int(KVPedalInfo::ControlNone);
}

// Only address and knobType are set and the rest of stParamData keeps its defaults, so the result
// rests on the type and those two fields.
void TestKVPedalInfo::controlKinds()
{
    QFETCH(int, type);
    QFETCH(QString, param);
    QFETCH(QString, knobType);
    QFETCH(int, kind);
    stParamData data;
    data.address = param;
    data.knobType = knobType;
    QCOMPARE(int(KVPedalInfo::controlKind(type, data)), kind);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, which these file and
// string tests never need. The moc include supplies the meta-object for the Q_OBJECT class
// declared in this source file.
QTEST_APPLESS_MAIN(TestKVPedalInfo)
#include "tst_kvpedalinfo.moc"
