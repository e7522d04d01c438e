// kv740-artwork: draws the images of Resources.rcc at build time and writes the .qrc
// that packs them with the hand-written resources.
#include "kvartworkbuilder.h"
#include "kvartworkicon.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

// Runs in one of two modes: icon-only, or loading the catalogue and then writing the images, the
// sheet or both. Returns 0 on success, 1 when a step fails and 2 when the needed options are
// missing.
int main(int argc, char *argv[])
{
    // Drawing needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws the KV740 editor's images."));
    parser.addHelpOption();
    const QCommandLineOption sourceOption(QStringLiteral("resources"),
                                          QStringLiteral("The Resources folder of the source tree."),
                                          QStringLiteral("dir"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          QStringLiteral("Folder that receives the images and Resources.qrc."),
                                          QStringLiteral("dir"));
    const QCommandLineOption convertOption(QStringLiteral("convert"),
                                           QStringLiteral("ImageMagick convert, for the busy animation."),
                                           QStringLiteral("path"), QStringLiteral("convert"));
    const QCommandLineOption sheetOption(QStringLiteral("contact-sheet"),
                                         QStringLiteral("Also draw every pedal, amplifier and cabinet into one PNG."),
                                         QStringLiteral("file"));
    const QCommandLineOption iconOption(QStringLiteral("app-icon"),
                                        QStringLiteral("Only draw the desktop icon (NAME.svg, NAME.png) into a folder."),
                                        QStringLiteral("dir"));
    const QCommandLineOption iconNameOption(QStringLiteral("icon-name"), QStringLiteral("File name of the icon."),
                                            QStringLiteral("name"), QStringLiteral("OrrelLibrarian"));
    parser.addOptions({sourceOption, outputOption, convertOption, sheetOption, iconOption, iconNameOption});
    // process handles --help and exits on unknown options before any drawing starts.
    parser.process(app);

    QTextStream err(stderr);
    // Icon mode returns before the other options are checked, so it works without --resources.
    if (parser.isSet(iconOption)) {
        QString strError;
        if (!KVArtworkIcon::write(parser.value(iconOption), parser.value(iconNameOption), &strError)) {
            err << "kv740-artwork: " << strError << "\n";
            return 1;
        }
        return 0;
    }
    // Resources are required, plus at least one of the two outputs.
    if (!parser.isSet(sourceOption) || (!parser.isSet(outputOption) && !parser.isSet(sheetOption))) {
        err << "kv740-artwork: --resources and one of --output or --contact-sheet are needed\n";
        return 2;
    }
    KVArtworkBuilder builder(parser.value(sourceOption));
    // Each later step runs only if the earlier ones succeeded, so errorString describes the first
    // failure.
    bool bOk = builder.loadCatalogue();
    if (bOk && parser.isSet(outputOption))
        bOk = builder.drawAll(parser.value(outputOption), parser.value(convertOption));
    if (bOk && parser.isSet(sheetOption))
        bOk = builder.writeContactSheet(parser.value(sheetOption));
    if (!bOk) {
        err << "kv740-artwork: " << builder.errorString() << "\n";
        return 1;
    }
    return 0;
}
