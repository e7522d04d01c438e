/*
 * Builds the application's image resources from code and the pedal catalogue. images() asks
 * KVArtworkPainter for every picture and keys each by its path below ":/". drawAll() saves each
 * one as a PNG under the output folder, has ImageMagick's convert assemble the busy GIF from
 * painted frames, and then writes Resources.qrc. That .qrc lists the drawn files plus every file
 * in the subfolders of the source Resources folder. loadCatalogue() has to succeed first, because
 * the per-model images and writeContactSheet() both iterate the catalogue it fills. Each failure
 * the code checks for stores a message in m_strError and returns false.
 */
#include "kvartworkbuilder.h"

#include "kvartworkpainter.h"
#include "kvparameterdisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace {

// Resource path of the animated GIF. images() does not produce it: writeBusyAnimation() writes it,
// and drawAll() appends it to the .qrc list by hand.
const QString kBusyAnimation = QStringLiteral("images/progress.gif");

// ":/images/Pedals/x.png" -> "images/Pedals/x.png"
QString resourceName(const QString &strPath)
{
    // Strips only a leading ":/", so catalogue paths given as Qt resource paths become names
    // relative to the output folder. Paths without that prefix pass through unchanged.
    return strPath.startsWith(QLatin1String(":/")) ? strPath.mid(2) : strPath;
}

} // namespace

KVArtworkBuilder::KVArtworkBuilder(const QString &strSourceDir)
    : m_strSourceDir(strSourceDir)
{
    // Fills the parameter display tables once at construction, so they are ready before images()
    // or writeContactSheet() paints anything.
    KVParameterDisplay::buildDisplayTables();
}

bool KVArtworkBuilder::loadCatalogue()
{
    // The catalogue sits in the same source Resources folder whose subfolders writeQrc() later
    // packs, so it also ends up in the resources itself.
    const QString strPath = m_strSourceDir + QStringLiteral("/config/KVPedalInfo.xml");
    if (!m_catalogue.loadCatalogue(strPath)) {
        // The message names the full path that was tried, so a wrong source folder shows up
        // directly in errorString().
        m_strError = QStringLiteral("cannot read the catalogue %1").arg(strPath);
        return false;
    }
    return true;
}

QList<QPair<QString, QImage>> KVArtworkBuilder::images() const
{
    typedef KVArtworkPainter P;
    QList<QPair<QString, QImage>> list;
    // Every entry goes through resourceName(), so paths from KVPedalInfo and literal paths take
    // one form. drawAll() uses that form both as the file name under the output folder and as the
    // .qrc alias.
    auto add = [&list](const QString &strPath, const QImage &image) { list.append(qMakePair(resourceName(strPath), image)); };

    // Per-model images, formed from catalogue fields the same way the editor forms them.
    for (int iType : {EffectWah, EffectCompressor, EffectDistortion, EffectOther, EffectMod, EffectDelay, EffectReverb,
                      EffectGate, EffectEQ}) {
        // iVariant restarts at 0 for each effect type, so the colour variant counts models within
        // a family: the third distortion model gets variant 2.
        int iVariant = 0;
        for (const QSharedPointer<stAmpPedalData> &model : m_catalogue.effectsOfType(iType)) {
            // The pedal is painted once and scaled for the thumbnail and the foot-switch image, so
            // all three always match.
            const QImage pedal = P::pedal(*model, iVariant++);
            add(KVPedalInfo::pedalImagePath(model->thumb), pedal);
            // The thumbnail is half the pedal's width at 91 px high: a 110 px pedal asks for 55 x
            // 91, and a 74 px narrow one asks for 37 x 91.
            add(KVPedalInfo::pedalThumbnailPath(model->thumb), P::scaled(pedal, pedal.width() / 2, 91));
            // Integer arithmetic keeps the pedal's shape at 80 px high: 110 * 80 / 182 = 8800 /
            // 182 = 48, and 74 * 80 / 182 = 32.
            add(KVPedalInfo::footSwitchImagePath(model->thumb), P::scaled(pedal, pedal.width() * 80 / 182, 80));
        }
    }
    // Amplifiers and cabinets count their variants separately from the pedals and from each other.
    int iVariant = 0;
    for (const QSharedPointer<stAmpPedalData> &model : m_catalogue.ampEffects()) {
        const QImage face = P::ampFace(*model, iVariant++);
        add(KVPedalInfo::ampFacePath(model->thumb), face);
        // The amplifier face is always 572 x 194, and its thumbnail asks for 143 x 49.
        add(KVPedalInfo::ampThumbnailPath(model->thumb), P::scaled(face, 143, 49));
    }
    iVariant = 0;
    for (const QSharedPointer<stAmpPedalData> &model : m_catalogue.cabinetEffects()) {
        const QImage front = P::cabinet(*model, iVariant++);
        add(KVPedalInfo::cabinetImagePath(model->thumb), front);
        add(KVPedalInfo::cabinetThumbnailPath(model->thumb), P::scaled(front, 80, 80));
    }

    // Knob strips and switches.
    for (const char *knobType : {"k-01", "k-02", "k-03"})
        add(KVPedalInfo::knobStripPath(QLatin1String(knobType)), P::knobStrip(QLatin1String(knobType)));
    // Each state of a switch is a separate file, so on/off and left/right pairs are painted with
    // opposite flags.
    add(QStringLiteral("images/Filmstrips/k-b1_ON.png"), P::pushButton(true));
    add(QStringLiteral("images/Filmstrips/k-b1_OFF.png"), P::pushButton(false));
    add(QStringLiteral("images/Filmstrips/RedSwitch_Left.png"), P::slideSwitch(false));
    add(QStringLiteral("images/Filmstrips/RedSwitch_Right.png"), P::slideSwitch(true));
    add(QStringLiteral("images/Filmstrips/k-b2.png"), P::eqSliderHandle());
    add(QStringLiteral("images/Filmstrips/k-b2_bg.png"), P::eqSliderTrack());
    add(QStringLiteral("images/Pedals/ToggleSwitch_Up.png"), P::toggleSwitch(true));
    add(QStringLiteral("images/Pedals/ToggleSwitch_Down.png"), P::toggleSwitch(false));
    // The Up image is the unpressed foot switch, so it takes footSwitch(false).
    add(KVPedalInfo::pedalSwitchImagePath(QStringLiteral("FootSwitch_Up.png")), P::footSwitch(false));
    add(KVPedalInfo::pedalSwitchImagePath(QStringLiteral("FootSwitch_Down.png")), P::footSwitch(true));
    // Pedal LEDs are 12 px. The amplifier's LEDs further down use 16 px from the same painter
    // call.
    add(QStringLiteral("images/Pedals/LED-red_ON.png"), P::led(true, 12));
    add(QStringLiteral("images/Pedals/LED-red_OFF.png"), P::led(false, 12));
    add(QStringLiteral("images/Pedals/wah/4_Volume_bg.png"), P::volumeTrack());
    add(QStringLiteral("images/Pedals/wah/4_Volume_handle.png"), P::volumeHandle());
    add(QStringLiteral("images/Pedals/wah/4_Volume_level.png"), P::volumeLevel());

    // Board, amplifier and cabinet marks.
    const QImage addPedal = P::addNew(110, 182, QStringLiteral("Add effect"));
    // The same image is stored under two paths. drawAll() rejects only a repeated path, not a
    // repeated image.
    add(QStringLiteral("images/Pedals/Add-new-pedal.png"), addPedal);
    add(QStringLiteral("images/PedalBoard/Pedal/Add-new-pedal.png"), addPedal);
    add(QStringLiteral("images/Pedals/Empty-pedal.png"), P::emptyPedal());
    add(QStringLiteral("images/PedalBoard/Indicator.png"), P::dropIndicator());
    // ampIcon() serves two sizes: 35 x 38 for the signal-chain icon and 48 x 80 for the amplifier
    // footswitch.
    add(QStringLiteral("images/PedalBoard/Amp_Icon_SignalChain.png"), P::ampIcon(35, 38));
    add(QStringLiteral("images/Amp/UI_led-ON.png"), P::led(true, 16));
    add(QStringLiteral("images/Amp/UI_led-OFF.png"), P::led(false, 16));
    add(QStringLiteral("images/Amp/Amp_Footswitch.png"), P::ampIcon(48, 80));
    add(QStringLiteral("images/Amp/Add-new-amplifier.png"), P::addNew(572, 194, QStringLiteral("Add amplifier")));
    add(QStringLiteral("images/cab/Add-new-Cabinet.png"), P::addNew(200, 200, QStringLiteral("Add cabinet")));
    add(QStringLiteral("images/cab/cabinet_test.png"), P::placeholderCabinet());
    add(QStringLiteral("images/FootSwitch/fT_size.png"), P::emptyFootSwitch());
    add(QStringLiteral("images/Splash/Vantric_SplashScreen.png"), P::splash());
    add(QStringLiteral("images/Menu/vantric_logo.png"), P::logo());
    // drawAll() writes and lists the files in this order.
    return list;
}

// Writes every image from images(), then the busy GIF, then the .qrc. The first failure stops the
// run, so Resources.qrc is produced only when every image and the GIF were written.
bool KVArtworkBuilder::drawAll(const QString &strOutputDir, const QString &strConvertTool)
{
    // Holds the relative names already written. It is used both to detect repeated paths and as
    // the list passed to writeQrc().
    QStringList drawn;
    for (const QPair<QString, QImage> &entry : images()) {
        const QString strFile = strOutputDir + QLatin1Char('/') + entry.first;
        // QImage::save() does not create folders, so each file's folder is created first; nested
        // paths such as images/Pedals/wah need this.
        QDir().mkpath(QFileInfo(strFile).absolutePath());
        // A repeated path would overwrite the earlier image without notice, so the run stops. The
        // lookup is a linear search of the names written so far.
        if (drawn.contains(entry.first)) {
            m_strError = QStringLiteral("two images share the path %1").arg(entry.first);
            return false;
        }
        // The format is named explicitly rather than taken from the file suffix.
        if (!entry.second.save(strFile, "PNG")) {
            m_strError = QStringLiteral("cannot write %1").arg(strFile);
            return false;
        }
        drawn << entry.first;
    }
    // The GIF is a required output: without convert, drawAll() fails after all PNGs are on disk
    // and writes no .qrc.
    if (!writeBusyAnimation(strOutputDir, strConvertTool))
        return false;
    // Added after the loop so the GIF is listed last among the drawn files.
    drawn << kBusyAnimation;
    return writeQrc(strOutputDir, drawn);
}

// Qt reads GIF but does not write it: the frames go to ImageMagick.
bool KVArtworkBuilder::writeBusyAnimation(const QString &strOutputDir, const QString &strConvertTool)
{
    // An empty tool name means the caller has no convert to offer, so the method fails before
    // painting any frame.
    if (strConvertTool.isEmpty()) {
        m_strError = QStringLiteral("ImageMagick's convert is needed to assemble %1").arg(kBusyAnimation);
        return false;
    }
    // The frames stay in busy-frames under the output folder, but they are not listed in the .qrc.
    const QString strFrameDir = strOutputDir + QStringLiteral("/busy-frames");
    QDir().mkpath(strFrameDir);
    // ImageMagick reads -delay in hundredths of a second, so 8 gives 80 ms per frame, and -loop 0
    // repeats the animation without end.
    QStringList arguments{QStringLiteral("-delay"), QStringLiteral("8"), QStringLiteral("-loop"), QStringLiteral("0")};
    const QList<QImage> frames = KVArtworkPainter::busyFrames();
    for (int i = 0; i < frames.size(); ++i) {
        // The frame number is zero-padded to two digits (frame00, frame03), and the frames are
        // passed to convert in painting order.
        const QString strFrame = strFrameDir + QStringLiteral("/frame%1.png").arg(i, 2, 10, QLatin1Char('0'));
        if (!frames.at(i).save(strFrame, "PNG")) {
            m_strError = QStringLiteral("cannot write %1").arg(strFrame);
            return false;
        }
        arguments << strFrame;
    }
    // convert takes the output file as its last argument, after all the input frames.
    arguments << strOutputDir + QLatin1Char('/') + kBusyAnimation;
    // QProcess::execute() blocks until the tool exits and returns its exit code, or a negative
    // value if it could not start or crashed. Any nonzero result counts as failure.
    if (QProcess::execute(strConvertTool, arguments) != 0) {
        m_strError = QStringLiteral("%1 could not assemble %2").arg(strConvertTool, kBusyAnimation);
        return false;
    }
    return true;
}

// Writes Resources.qrc into the output folder. Drawn files are listed by relative path, since they
// sit beside the .qrc. Source files are given absolute paths, so rcc can find them from there.
bool KVArtworkBuilder::writeQrc(const QString &strOutputDir, const QStringList &drawnFiles)
{
    // The "/" prefix makes an alias such as images/Pedals/x.png available as
    // ":/images/Pedals/x.png", the form that resourceName() strips.
    QString strQrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
    for (const QString &strName : drawnFiles)
        strQrc += QStringLiteral("  <file alias=\"%1\">%1</file>\n").arg(strName.toHtmlEscaped());
    // The hand-written resources come straight from the source tree.
    QDir source(m_strSourceDir);
    // Walks every file in every subfolder of the source Resources folder.
    QDirIterator it(m_strSourceDir, QDir::Files, QDirIterator::Subdirectories);
    QStringList sourceFiles;
    while (it.hasNext()) {
        const QString strFile = it.next();
        // Yields names such as config/KVPedalInfo.xml, which also serve as the aliases.
        const QString strName = source.relativeFilePath(strFile);
        if (!strName.contains(QLatin1Char('/')))
            continue; // CMakeLists.txt and other build files at the top
        sourceFiles << strName;
    }
    // Sorting makes the .qrc independent of the order the directory iteration happens to return.
    sourceFiles.sort();
    for (const QString &strName : sourceFiles) {
        // The alias keeps the relative name, so the resource path matches the source layout while
        // the file is read from its absolute location.
        strQrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n")
                      .arg(strName.toHtmlEscaped(), source.absoluteFilePath(strName).toHtmlEscaped());
    }
    strQrc += QStringLiteral("</qresource>\n</RCC>\n");

    // QSaveFile writes to a temporary file and replaces Resources.qrc only on commit(), so a
    // failed write leaves any earlier .qrc untouched.
    QSaveFile file(strOutputDir + QStringLiteral("/Resources.qrc"));
    if (!file.open(QIODevice::WriteOnly) || file.write(strQrc.toUtf8()) < 0 || !file.commit()) {
        m_strError = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

// Collects labelled images in groups and hands them to KVArtworkPainter::contactSheet() to build
// one review PNG. Pedals, amplifiers and cabinets use the same variant counting as images(), so
// each entry looks like the image drawAll() writes for it.
bool KVArtworkBuilder::writeContactSheet(const QString &strFile)
{
    typedef KVArtworkPainter P;
    QList<QPair<QImage, QString>> entries;
    // A pair with a null image and an empty label. It is inserted between the groups.
    const QPair<QImage, QString> rowBreak;
    for (int iType : {EffectWah, EffectCompressor, EffectDistortion, EffectOther, EffectMod, EffectDelay, EffectReverb,
                      EffectGate, EffectEQ}) {
        int iVariant = 0;
        for (const QSharedPointer<stAmpPedalData> &model : m_catalogue.effectsOfType(iType))
            entries << qMakePair(P::withControls(P::pedal(*model, iVariant++), *model), model->address);
    }
    entries << rowBreak;
    int iVariant = 0;
    for (const QSharedPointer<stAmpPedalData> &model : m_catalogue.ampEffects())
        entries << qMakePair(P::scaled(P::withControls(P::ampFace(*model, iVariant++), *model), 286, 97), model->address);
    entries << rowBreak;
    iVariant = 0;
    for (const QSharedPointer<stAmpPedalData> &model : m_catalogue.cabinetEffects())
        entries << qMakePair(P::cabinet(*model, iVariant++), model->address);
    entries << rowBreak;
    for (const char *knobType : {"k-01", "k-02", "k-03"}) {
        // Frame i of a strip is the square of side height() starting at x = i * height(), which
        // matches the layout of knobStrip().
        const QImage strip = P::knobStrip(QLatin1String(knobType));
        const int iFrames = KVPedalInfo::knobStripFrameCount(QLatin1String(knobType));
        // Shows the first, middle and last frames: a strip of 61 frames shows 0, 30 and 60.
        for (int iFrame : {0, iFrames / 2, iFrames - 1})
            entries << qMakePair(strip.copy(iFrame * strip.height(), 0, strip.height(), strip.height()),
                                 QStringLiteral("%1 %2").arg(QLatin1String(knobType)).arg(iFrame));
    }
    // Frame 3 stands for the busy animation, so busyFrames() must return at least four frames.
    entries << qMakePair(P::pushButton(true), QStringLiteral("k-b1 on")) << qMakePair(P::pushButton(false), QStringLiteral("k-b1 off"))
            << qMakePair(P::slideSwitch(false), QStringLiteral("red left")) << qMakePair(P::slideSwitch(true), QStringLiteral("red right"))
            << qMakePair(P::toggleSwitch(true), QStringLiteral("toggle up")) << qMakePair(P::toggleSwitch(false), QStringLiteral("toggle down"))
            << qMakePair(P::eqSliderTrack(), QStringLiteral("k-b2 bg")) << qMakePair(P::eqSliderHandle(), QStringLiteral("k-b2"))
            << qMakePair(P::footSwitch(false), QStringLiteral("switch up")) << qMakePair(P::footSwitch(true), QStringLiteral("switch down"))
            << qMakePair(P::led(true, 12), QStringLiteral("led on")) << qMakePair(P::led(false, 12), QStringLiteral("led off"))
            << qMakePair(P::volumeTrack(), QStringLiteral("volume bg")) << qMakePair(P::volumeLevel(), QStringLiteral("volume level"))
            << qMakePair(P::volumeHandle(), QStringLiteral("volume handle")) << qMakePair(P::dropIndicator(), QStringLiteral("indicator"))
            << qMakePair(P::ampIcon(35, 38), QStringLiteral("amp icon")) << qMakePair(P::ampIcon(48, 80), QStringLiteral("amp switch"))
            << qMakePair(P::emptyFootSwitch(), QStringLiteral("fT_size")) << qMakePair(P::busyFrames().at(3), QStringLiteral("busy"));
    // The amplifier placeholder is halved to 286 x 97, like the amplifier faces above.
    entries << rowBreak << qMakePair(P::addNew(110, 182, QStringLiteral("Add effect")), QStringLiteral("add pedal"))
            << qMakePair(P::emptyPedal(), QStringLiteral("empty pedal"))
            << qMakePair(P::addNew(200, 200, QStringLiteral("Add cabinet")), QStringLiteral("add cabinet"))
            << qMakePair(P::placeholderCabinet(), QStringLiteral("cabinet_test"))
            << qMakePair(P::scaled(P::addNew(572, 194, QStringLiteral("Add amplifier")), 286, 97), QStringLiteral("add amp"))
            << qMakePair(P::logo(), QStringLiteral("logo")) << qMakePair(P::scaled(P::splash(), 300, 180), QStringLiteral("splash"));

    const QImage sheet = P::contactSheet(entries, 1600);
    // Only the save of the finished sheet is checked; painting itself reports no error.
    if (!sheet.save(strFile, "PNG")) {
        m_strError = QStringLiteral("cannot write %1").arg(strFile);
        return false;
    }
    return true;
}
