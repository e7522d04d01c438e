/*
 * Loads the catalogue from the registered resource file once in initTestCase, then checks that the
 * data the editor reads from it holds together. Device addresses must resolve to the expected
 * families, and parameter names and control rectangles must fit the model images. Value ranges and
 * texts must agree with KVParameterDisplay, and every image path built from a model's fields must
 * exist at the expected pixel size. allModels gathers models by walking kFamilies, so the tests
 * that use it see only the families listed there. Resource registration, buildDisplayTables and
 * loadCatalogue must all run before any test slot, and cleanupTestCase undoes the registration.
 */
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QResource>
#include <QTextDocument>
#include <QSet>
#include <QtTest>

// Walks the catalogue and the images of the shipped Resources.rcc, the way the editor
// reads and draws them. Images are only read, so no GUI application is needed.
class TestKVCatalogueDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void holdsTheDeviceNamesTheEditorUses_data();
    void holdsTheDeviceNamesTheEditorUses();
    void everyParameterNameTheEditorUsesIsPresent();
    void modelsAreCompleteAndUnique();
    void everyParameterGetsADrawableControl();
    void valuesAndTextsAreSane();
    void everyFormedImagePathExists();
    void amplifiersNameTheirDefaultCabinet();
    void fixedResourcesExist_data();
    void fixedResourcesExist();
    void knobStripsHaveTheirFramesAndMove();
    void busyAnimationPlays();
    void aboutTextEndsItsFirstLineWithTheVersion();

private:
    // Concatenates effectsOfType for each family in kFamilies, in that order, so a family left out
    // of kFamilies is never seen by the tests that call this.
    KVPedalList allModels() const;
    // Filled once by loadCatalogue in initTestCase and then only read by every test slot.
    KVPedalInfo m_catalogue;
};

namespace {

// Families walked by allModels and modelsAreCompleteAndUnique; the order decides which failure is
// reported first.
const QList<int> kFamilies = {EffectWah, EffectCompressor, EffectDistortion, EffectOther, EffectMod, EffectDelay,
                              EffectReverb, EffectGate, EffectEQ, EffectAmp, EffectCabinet};

// Asks QImageReader for the size from the image header without decoding the pixels; an unreadable
// or missing path yields an invalid QSize, which then fails the comparison it is used in.
QSize imageSize(const QString &strPath)
{
    return QImageReader(strPath).size();
}

// Expected pixel size of a model's main image: amplifier faces are 572x194 and cabinets 200x200.
// Pedals are 182 high and 74 or 110 wide, as isNarrowPedal decides. The same size bounds the
// control rectangles and is compared with the image file's real size.
QSize modelImageSize(const stAmpPedalData &model)
{
    if (model.effectType == EffectAmp)
        return QSize(572, 194);
    if (model.effectType == EffectCabinet)
        return QSize(200, 200);
    return QSize(KVPedalInfo::isNarrowPedal(model.effectType, model.address) ? 74 : 110, 182);
}

// Builds a failure label such as "ANALOG/TIME" so a failed check names both the model and the
// parameter.
QString where(const stAmpPedalData &model, const stParamData &param)
{
    return model.address + QLatin1Char('/') + param.address;
}

} // namespace

void TestKVCatalogueDocument::initTestCase()
{
    // Must come first, because loadCatalogue and every ":/" path used by the tests read from the
    // tree this resource file provides; the path is printed if registration fails.
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    // The text and maximum tables must exist before valuesAndTextsAreSane calls parameterMaximum,
    // parameterLabel and parameterText.
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(m_catalogue.loadCatalogue());
}

void TestKVCatalogueDocument::cleanupTestCase()
{
    // Unregisters with the same path that initTestCase registered.
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

KVPedalList TestKVCatalogueDocument::allModels() const
{
    KVPedalList models;
    for (int iType : kFamilies)
        models += m_catalogue.effectsOfType(iType);
    return models;
}

void TestKVCatalogueDocument::holdsTheDeviceNamesTheEditorUses_data()
{
    // Each row pairs a device address the editor looks up by name with the family that address
    // must belong to; the row is named after the address.
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("family");
    const QList<QPair<const char *, int>> names = {
        {"WHAMMY", EffectMod},     {"HARMONY", EffectMod},    {"PITCH", EffectMod},     {"DETUNE", EffectMod},
        {"EH PHASR", EffectMod},   {"MX PHASR", EffectMod},   {"AUTO YA", EffectMod},   {"YA YA", EffectMod},
        {"VIBROPAN", EffectMod},   {"OPTOTREM", EffectMod},   {"VIBRATO", EffectMod},   {"ANALOG", EffectDelay},
        {"DIGITAL", EffectDelay},  {"PINGPONG", EffectDelay}, {"TAPE", EffectDelay},    {"MODULATE", EffectDelay},
        {"ECHOPLEX", EffectDelay}, {"DM DELAY", EffectDelay}, {"AMPDRIVR", EffectDistortion},
        {"VOLUME", EffectOther},   {"EQ", EffectEQ},          {"DREAD AC", EffectAmp},  {"JUMBO AC", EffectAmp},
    };
    for (const auto &name : names)
        QTest::newRow(name.first) << QString::fromLatin1(name.first) << name.second;
}

void TestKVCatalogueDocument::holdsTheDeviceNamesTheEditorUses()
{
    QFETCH(QString, address);
    QFETCH(int, family);
    stAmpPedalData model;
    bool bIsAmp = false;
    // findEffectByAddress fills model and bIsAmp. bIsAmp must be true exactly when the family is
    // EffectAmp, so it is true for "DREAD AC" and false for "VOLUME".
    QVERIFY(m_catalogue.findEffectByAddress(address, model, bIsAmp));
    QCOMPARE(model.effectType, family);
    QCOMPARE(bIsAmp, family == EffectAmp);
}

void TestKVCatalogueDocument::everyParameterNameTheEditorUsesIsPresent()
{
    // A single set for all models, so a needed name counts as present if any model of any family
    // has it.
    QSet<QString> present;
    for (const QSharedPointer<stAmpPedalData> &model : allModels()) {
        for (const stParamData &param : model->params)
            present.insert(param.address);
    }
    const QStringList needed = {
        "WAH LEVL", "PEDAL",    "MIN",      "MAX",      "LOOSETIGHT", "HP LP",    "BASS",     "MID",
        "TREBLE",   "GAIN",     "LEVEL",    "CABINET",  "WAVEFORM",   "HARMONIC", "COLOR",    "INTENSTY",
        "SHIFT",    "AMOUNT",   "KEY",      "SCALE",    "CHOVIB",     "BALANCE",  "RANGE",    "DEPTH",
        "TIME",     "REPEATS",  "TAP DIV",  "RATIO",    "DLY LEVL",   "PREDELAY", "RVB LEVL", "LIVENESS",
        "ATTEN",    "THRESHLD", "LOW LEVL", "MID LEVL", "HIGHLEVL",   "LOW FREQ", "MID FREQ", "HIGHFREQ",
        "LOW BW",   "MID BW",   "HIGH BW",  "OVERDRIV", "ENABLE",     "VOLUME"};
    for (const QString &name : needed)
        QVERIFY2(present.contains(name), qPrintable(name));
}

void TestKVCatalogueDocument::modelsAreCompleteAndUnique()
{
    // Addresses must be unique across all families, so this set lives outside the family loop. Ids
    // need only be unique and positive within one family, so ids below is rebuilt for each family.
    QSet<QString> addresses;
    for (int iType : kFamilies) {
        const KVPedalList models = m_catalogue.effectsOfType(iType);
        // An empty family fails here, and its name is printed through familyName.
        QVERIFY2(!models.isEmpty(), qPrintable(KVPedalInfo::familyName(iType)));
        QSet<int> ids;
        for (const QSharedPointer<stAmpPedalData> &model : models) {
            QVERIFY2(!addresses.contains(model->address), qPrintable(model->address));
            addresses.insert(model->address);
            QVERIFY2(!ids.contains(model->id) && model->id > 0, qPrintable(model->address));
            ids.insert(model->id);
            QVERIFY2(!model->displayName.isEmpty() && !model->thumb.isEmpty(), qPrintable(model->address));
            // Cabinets must have no parameters but must name a knobType; continue skips the ENABLE
            // and switch checks that only apply to the other families.
            if (iType == EffectCabinet) {
                QVERIFY2(model->params.isEmpty() && !model->knobType.isEmpty(), qPrintable(model->address));
                continue;
            }
            // Adds each comparison result as 0 or 1 to count the ENABLE entries; a model with none
            // or with duplicates fails the check after the loop.
            int iEnables = 0;
            QSet<QString> params;
            for (const stParamData &param : model->params) {
                QVERIFY2(!params.contains(param.address), qPrintable(where(*model, param)));
                params.insert(param.address);
                iEnables += param.address == QLatin1String("ENABLE");
            }
            QVERIFY2(iEnables == 1, qPrintable(model->address));
            // Amplifiers are exempt; every other family needs a positive switch width and height
            // and both an ON and an OFF switch image.
            if (iType != EffectAmp) {
                QVERIFY2(model->switchWidth > 0 && model->switchHeight > 0 && !model->switchONImg.isEmpty() &&
                             !model->switchOFFImg.isEmpty(),
                         qPrintable(model->address));
            }
        }
    }
}

// Each control lies on the model's image, apart from the others, and is one the editor
// can build; the amplifier's cabinet number is edited in the cabinet view instead.
void TestKVCatalogueDocument::everyParameterGetsADrawableControl()
{
    for (const QSharedPointer<stAmpPedalData> &model : allModels()) {
        // The rectangle starts at the origin, so a control lies inside only if its coordinates are
        // non-negative and its far edges fit, e.g. within 0..109 by 0..181 for a wide pedal.
        const QRect image(QPoint(0, 0), modelImageSize(*model));
        QList<QRect> placed;
        // The switch rectangle is placed first, so no later control may overlap it.
        if (model->switchWidth > 0) {
            const QRect foot(model->switchX, model->switchY, model->switchWidth, model->switchHeight);
            QVERIFY2(image.contains(foot), qPrintable(model->address));
            placed << foot;
        }
        for (const stParamData &param : model->params) {
            const KVPedalInfo::ControlKind kind = KVPedalInfo::controlKind(model->effectType, param);
            // ControlNone is only allowed for an amplifier's CABINET parameter; any other
            // parameter without a control fails.
            if (kind == KVPedalInfo::ControlNone) {
                QVERIFY2(model->effectType == EffectAmp && param.address == QLatin1String("CABINET"),
                         qPrintable(where(*model, param)));
                continue;
            }
            if (kind == KVPedalInfo::ControlKnob) {
                // A knob needs a strip with more than one frame, and the strip image must exist.
                QVERIFY2(KVPedalInfo::knobStripFrameCount(param.knobType) > 1, qPrintable(where(*model, param)));
                QVERIFY2(QFile::exists(KVPedalInfo::knobStripPath(param.knobType)), qPrintable(where(*model, param)));
            }
            const QRect rect(param.x, param.y, param.width, param.height);
            QVERIFY2(rect.width() > 0 && rect.height() > 0 && image.contains(rect), qPrintable(where(*model, param)));
            // A pedal's foot switch is its switch rectangle; the amplifier's is its pilot light.
            if (kind == KVPedalInfo::ControlFootSwitch && model->switchWidth > 0) {
                // The foot-switch parameter must equal the switch rectangle exactly. It is not
                // added to placed, because it would otherwise collide with the switch rectangle
                // already there.
                QCOMPARE(rect, QRect(model->switchX, model->switchY, model->switchWidth, model->switchHeight));
                continue;
            }
            // Each new control is tested against every control placed before it, so the controls
            // that pass are pairwise disjoint.
            for (const QRect &other : placed)
                QVERIFY2(!other.intersects(rect), qPrintable(where(*model, param)));
            placed << rect;
        }
    }
}

void TestKVCatalogueDocument::valuesAndTextsAreSane()
{
    for (const QSharedPointer<stAmpPedalData> &model : allModels()) {
        for (const stParamData &param : model->params) {
            const QString strWhere = where(*model, param);
            // Parameters without a control, which can only be the amplifier's CABINET, are
            // skipped, so their ranges and texts are not checked.
            if (KVPedalInfo::controlKind(model->effectType, param) == KVPedalInfo::ControlNone)
                continue;
            // The maximum comes from the display tables, not from the catalogue, and must be
            // positive; -1 marks a parameter those tables do not cover.
            const int iMaximum = KVParameterDisplay::parameterMaximum(model->effectType, param.address, model->address);
            QVERIFY2(iMaximum > 0, qPrintable(strWhere));
            QVERIFY2(param.value >= 0 && param.value <= iMaximum, qPrintable(strWhere));
            // The catalogue's own range must match the tables exactly: minimum 0, maximum equal to
            // the table maximum, and step 1.
            QVERIFY2(param.minValue == 0 && param.maxValue == iMaximum && param.interval == 1, qPrintable(strWhere));
            QVERIFY2(!KVParameterDisplay::parameterLabel(model->effectType, param.address, model->address).isEmpty(),
                     qPrintable(strWhere));
            // Samples both ends, the middle and the stored default, e.g. 0, 9, 18 and the default
            // when the maximum is 18.
            for (int iValue : {0, iMaximum / 2, iMaximum, param.value}) {
                const QString text =
                    KVParameterDisplay::parameterText(model->effectType, param.address, model->address, iValue);
                // An empty text means past a table's end, and "-1" is what parameterText returns
                // for families without display rules, as the parameter display test's rows expect.
                QVERIFY2(!text.isEmpty() && text != QLatin1String("-1"),
                         qPrintable(QStringLiteral("%1 at %2").arg(strWhere).arg(iValue)));
            }
        }
    }
}

void TestKVCatalogueDocument::everyFormedImagePathExists()
{
    for (const QSharedPointer<stAmpPedalData> &model : allModels()) {
        const QSize size = modelImageSize(*model);
        QList<QPair<QString, QSize>> images;
        // Each family checks its main image at modelImageSize plus a thumbnail; amplifier
        // thumbnails are fixed at 143x49 and cabinet thumbnails at 80x80.
        if (model->effectType == EffectAmp) {
            images << qMakePair(KVPedalInfo::ampFacePath(model->thumb), size)
                   << qMakePair(KVPedalInfo::ampThumbnailPath(model->thumb), QSize(143, 49));
        } else if (model->effectType == EffectCabinet) {
            images << qMakePair(KVPedalInfo::cabinetImagePath(model->thumb), size)
                   << qMakePair(KVPedalInfo::cabinetThumbnailPath(model->thumb), QSize(80, 80));
        } else {
            // Pedal thumbnails are half the image width and 91 high, e.g. 55x91 for a 110-wide
            // pedal. The foot-switch image scales the width by 80/182 with integer division, so
            // 110 gives 48 and 74 gives 32. The switch images get an invalid QSize, so only their
            // existence is checked.
            images << qMakePair(KVPedalInfo::pedalImagePath(model->thumb), size)
                   << qMakePair(KVPedalInfo::pedalThumbnailPath(model->thumb), QSize(size.width() / 2, 91))
                   << qMakePair(KVPedalInfo::footSwitchImagePath(model->thumb), QSize(size.width() * 80 / 182, 80))
                   << qMakePair(KVPedalInfo::pedalSwitchImagePath(model->switchONImg), QSize())
                   << qMakePair(KVPedalInfo::pedalSwitchImagePath(model->switchOFFImg), QSize());
        }
        for (const auto &image : images) {
            QVERIFY2(QFile::exists(image.first), qPrintable(model->address + QLatin1String(": ") + image.first));
            // An invalid expected size means the image is only required to exist.
            if (image.second.isValid())
                QCOMPARE(imageSize(image.first), image.second);
        }
    }
}

void TestKVCatalogueDocument::amplifiersNameTheirDefaultCabinet()
{
    const KVPedalList amps = m_catalogue.ampEffects();
    for (const QSharedPointer<stAmpPedalData> &amp : amps) {
        // The two acoustic amplifiers are told apart by address because they behave the other way
        // round in the cabinet check below.
        const bool bAcoustic =
            amp->address == QLatin1String("DREAD AC") || amp->address == QLatin1String("JUMBO AC");
        // -1 marks a missing CABINET parameter, which the next check catches; if the parameter
        // appeared twice, the last value would win.
        int iCabinet = -1;
        for (const stParamData &param : amp->params) {
            if (param.address == QLatin1String("CABINET"))
                iCabinet = param.value;
        }
        stCabinetInfo cabinet;
        QVERIFY2(iCabinet >= 0, qPrintable(amp->address));
        // Comparing with bAcoustic flips the expectation: the default cabinet must resolve for
        // every other amplifier and must not resolve for the two acoustic ones.
        QVERIFY2(m_catalogue.cabinetInfoById(iCabinet, cabinet) != bAcoustic, qPrintable(amp->address));
    }
}

void TestKVCatalogueDocument::fixedResourcesExist_data()
{
    QTest::addColumn<QString>("path");
    // Paths the editor opens directly, independent of the catalogue; each becomes its own row,
    // named by its path.
    const char *const paths[] = {
        ":/skin/KV740App.qss", ":/images/Splash/Vantric_SplashScreen.png", ":/images/Menu/vantric_logo.png",
        ":/config/about.txt", ":/config/KVPedalInfo.xml", ":/images/progress.gif", ":/images/PedalBoard/Indicator.png",
        ":/images/PedalBoard/Amp_Icon_SignalChain.png", ":/images/Pedals/LED-red_ON.png",
        ":/images/Pedals/LED-red_OFF.png", ":/images/Pedals/ToggleSwitch_Up.png", ":/images/Pedals/ToggleSwitch_Down.png",
        ":/images/Amp/UI_led-ON.png", ":/images/Amp/UI_led-OFF.png", ":/images/Amp/Amp_Footswitch.png",
        ":/images/Amp/Add-new-amplifier.png", ":/images/cab/Add-new-Cabinet.png", ":/images/cab/cabinet_test.png",
        ":/images/FootSwitch/fT_size.png", ":/images/Filmstrips/k-01.png", ":/images/Filmstrips/k-b1_ON.png",
        ":/images/Filmstrips/k-b1_OFF.png", ":/images/Filmstrips/RedSwitch_Left.png",
        ":/images/Filmstrips/RedSwitch_Right.png", ":/images/Filmstrips/k-b2.png", ":/images/Filmstrips/k-b2_bg.png",
        ":/images/Pedals/wah/4_Volume_handle.png", ":/images/Pedals/wah/4_Volume_bg.png",
        ":/images/Pedals/wah/4_Volume_level.png", ":/images/Pedals/Add-new-pedal.png",
        ":/images/PedalBoard/Pedal/Add-new-pedal.png", ":/images/Pedals/Empty-pedal.png"};
    for (const char *path : paths)
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestKVCatalogueDocument::fixedResourcesExist()
{
    QFETCH(QString, path);
    QFile file(path);
    // Opening the file and finding a non-zero size shows the entry exists in the registered
    // resource.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.size() > 0);
    // PNG entries are decoded as well, so a corrupt file fails even though it opens.
    if (path.endsWith(QLatin1String(".png")))
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
}

void TestKVCatalogueDocument::knobStripsHaveTheirFramesAndMove()
{
    QSet<QString> knobTypes{QStringLiteral("k-01")}; // the controller views' knobs
    // The set holds every knob type used by a knob control, plus "k-01", so each strip is checked
    // once however many controls share it.
    for (const QSharedPointer<stAmpPedalData> &model : allModels()) {
        for (const stParamData &param : model->params) {
            if (KVPedalInfo::controlKind(model->effectType, param) == KVPedalInfo::ControlKnob)
                knobTypes.insert(param.knobType);
        }
    }
    // The strip used by the controller views is pinned to exactly 99 frames.
    QCOMPARE(KVPedalInfo::knobStripFrameCount(QStringLiteral("k-01")), 99);
    for (const QString &knobType : knobTypes) {
        const QImage strip(KVPedalInfo::knobStripPath(knobType));
        const int iFrames = KVPedalInfo::knobStripFrameCount(knobType);
        QVERIFY2(!strip.isNull(), qPrintable(knobType));
        QVERIFY(!KVPedalInfo::knobStripIsVertical(knobType));
        // Strips must be horizontal with square frames, so the width is frames times height, e.g.
        // 99 frames 40 pixels high need 3960 pixels.
        QCOMPARE(strip.width(), iFrames * strip.height());
        // Cuts frame i as the square that starts at x = i times the height; the width check above
        // keeps every index up to iFrames - 1 inside the strip.
        auto frame = [&](int i) { return strip.copy(i * strip.height(), 0, strip.height(), strip.height()); };
        // The pointer turns: neighbouring ends and the middle all differ.
        QVERIFY2(frame(0) != frame(iFrames - 1), qPrintable(knobType));
        QVERIFY2(frame(0) != frame(iFrames / 2), qPrintable(knobType));
        QVERIFY2(frame(0) != frame(1), qPrintable(knobType));
    }
}

void TestKVCatalogueDocument::busyAnimationPlays()
{
    QMovie movie(QStringLiteral(":/images/progress.gif"));
    QVERIFY(movie.isValid());
    // A frame count above one is required so that the busy indicator actually animates rather than
    // showing a still image.
    QVERIFY(movie.frameCount() > 1);
}

void TestKVCatalogueDocument::aboutTextEndsItsFirstLineWithTheVersion()
{
    QFile about(QStringLiteral(":/config/about.txt"));
    QVERIFY(about.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString strFirstLine = QString::fromUtf8(about.readLine()).trimmed();
    // The application's version is read as the last five characters of this line.
    QCOMPARE(strFirstLine.right(5), QStringLiteral(KV_PROJECT_VERSION));
    // Everything after the first line must look like rich text to Qt::mightBeRichText.
    QVERIFY(Qt::mightBeRichText(QString::fromUtf8(about.readAll())));
}

// Runs the test object under a QCoreApplication rather than a GUI application.
QTEST_GUILESS_MAIN(TestKVCatalogueDocument)
#include "tst_kvcataloguedocument.moc"
