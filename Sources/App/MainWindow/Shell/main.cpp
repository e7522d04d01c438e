#include "kvappstyle.h"
#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvmainwindow.h"
#include "kvpresetopener.h"
#include "kvsingleinstance.h"
#include "kvtrace.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace {

/// KV740_SCREENSHOT=FILE: once the hand-shake is over and the loaded preset is on
/// screen, or a preset file given on the command line is open, the window is saved to
/// FILE as a picture and the editor closes (run.sh without a display).
void screenshotWhenReady(KVMainWindow *pWindow, const QString &strFile)
{
    auto saveAndQuit = [pWindow, strFile] {
        // Give every view a moment to paint the preset it was just handed.
        QTimer::singleShot(1500, pWindow, [pWindow, strFile] {
            const bool bSaved = pWindow->grab().save(strFile, "PNG");
            fprintf(bSaved ? stdout : stderr, "%s%s\n", bSaved ? "" : "could not write ", qPrintable(strFile));
            fflush(stdout);
            pWindow->close();
        });
    };
    // A preset file given on the command line is photographed as it opens, unit or not.
    QObject::connect(KVCommunicationManager::instance(), &KVCommunicationManager::offlineChanged, pWindow,
                     [pWindow, saveAndQuit](bool bOffline) {
                         // Once the splash has given way to the window.
                         if (bOffline)
                             QTimer::singleShot(KVMainWindow::kSplashMs, pWindow, saveAndQuit);
                     });
    QObject::connect(pWindow->connection(), &KVDeviceConnection::ready, pWindow, [pWindow, saveAndQuit] {
        auto *pOnce = new QObject(pWindow);
        QObject::connect(KVCommunicationManager::instance(),
                         qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI), pOnce,
                         [pOnce, saveAndQuit](QString, int, bool) {
                             pOnce->deleteLater();
                             saveAndQuit();
                         });
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the application object: it needs a display, the version does not.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            printf("OrrelLibrarian %s\n", KV_APPLICATION_VERSION);
            return 0;
        }
    }
    std::unique_ptr<QApplication> pApp = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantric"));
    QCoreApplication::setApplicationName(QStringLiteral("OrrelLibrarian"));
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.vantric.OrrelLibrarian"));

    // "OrrelLibrarian Lead.kv740p": the file opens offline, here or in the editor already running.
    QString strFile;
    for (const QString &strArgument : QCoreApplication::arguments().mid(1)) {
        if (!strArgument.startsWith(QLatin1Char('-'))) {
            strFile = QFileInfo(strArgument).absoluteFilePath();
            break;
        }
    }

    KVSingleInstance instance;
    if (instance.isRunning()) {
        instance.sendMessage(strFile.isEmpty() ? QStringLiteral("another instance is already running.")
                                               : KVSingleInstance::openMessage(strFile),
                             KVSingleInstance::kMessageTimeoutMs);
        return 0;
    }

    auto *pWindow = new KVMainWindow;
    pWindow->showSplashScreen(QString(), true);
    if (!pWindow->initialize()) {
        delete pWindow;
        return 1;
    }
    // Before any unit is looked for.
    if (!strFile.isEmpty())
        QTimer::singleShot(0, pWindow, [pWindow, strFile] { pWindow->presetOpener()->openFile(strFile); });
    QObject::connect(&instance, &KVSingleInstance::openRequested, pWindow,
                     [pWindow](QString strPath) { pWindow->presetOpener()->openFile(strPath); });

    instance.setWindow(pWindow);

    const QString strScreenshot = qEnvironmentVariable("KV740_SCREENSHOT");
    if (!strScreenshot.isEmpty())
        screenshotWhenReady(pWindow, strScreenshot);

    if (KVAppStyle::install(pApp.get()))
        KV_LOG("Opened successfully");
    else
        KV_LOG("Failed to open");

    const int iResult = pApp->exec();
    delete pWindow;
    pApp.reset();
    return iResult;
}
