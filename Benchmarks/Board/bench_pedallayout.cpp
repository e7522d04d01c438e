// The signal chain board, measured on the simulated unit:
// - rebuild: drawing a nine-effect chain from the session's snapshot (goal < 30 ms);
// - knob drag: from a drag step on a pedal's knob to the "sp" frame leaving the port,
//   drags started anywhere in the 500 ms tick (bound: one tick plus one frame);
// - idle: CPU of the process while the built board waits, its 500 ms timer the only
//   work (goal < 0.5 % of a core).
// With --screenshots DIR it saves PNGs of the board for several presets, the palette
// open and a pedal zoomed.
//
//   QT_QPA_PLATFORM=offscreen bench_pedallayout [--drags N] [--idle SECONDS] [--screenshots DIR]

#include "benchsupport.h"
#include "benchunit.h"
#include "kvcommunicationmanager.h"
#include "kvfilmstripknob.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvpedalsholderwidget.h"
#include "kvpedalzoomedwidget.h"
#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"
#include "pedalwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QResource>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

const QStringList kNineEffects{"CLAS WAH", "STUDCOMP", "SMOOTHOD", "CRYSTAL", "VOLUME", "CHORUS",
                               "DIGITAL",  "ROOM",     "NOISEGT",  "EQ"};

void drag(QWidget *pWidget, QEvent::Type type, const QPoint &position)
{
    QMouseEvent event(type, position, pWidget->mapToGlobal(position),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &event);
}

bool save(QWidget *pWidget, const QString &strPath)
{
    QApplication::processEvents();
    return pWidget->grab().save(strPath);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iDrags = intOption(args, QStringLiteral("--drags"), 40);
    const int iIdleSeconds = intOption(args, QStringLiteral("--idle"), 20);
    const int iShots = args.indexOf(QStringLiteral("--screenshots"));
    const QString strShots = iShots >= 0 && iShots + 1 < args.size() ? args.at(iShots + 1) : QString();

    QTemporaryDir home;
    useHome(home.path());
    QResource::registerResource(KVPaths::resourceFilePath());
    KVParameterDisplay::buildDisplayTables();
    if (!KVPedalInfo::instance()->loadCatalogue())
        return benchFailed(QStringLiteral("no effect catalogue beside the program"));
    QFile style(QStringLiteral(":/skin/KV740App.qss"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    // 1. Rebuild time, on a session without a unit.
    {
        KVCommunicationManager session;
        session.setSchedulerInterval(0);
        PedalLayout board(&session);
        board.show();
        const std::string text = Json::FastWriter().write(chainPreset(kNineEffects, "Full"));
        session.loadPresetFromText(QString::fromStdString(text), 0, true);
        const KVDeviceData data = session.deviceDataSnapshot();
        QElapsedTimer clock;
        clock.start();
        board.rebuild(data);
        QApplication::processEvents();
        const double dCold = clock.nsecsElapsed() / 1e6;
        std::vector<double> times;
        for (int i = 0; i < 50; ++i) {
            clock.restart();
            board.rebuild(data);
            QApplication::processEvents(); // layout and paint of the new pedals
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("rebuild of a nine-effect chain (%d slots): first %.1f ms, then median %.1f ms, worst %.1f ms "
                    "(goal < 30 ms)\n",
                    board.list()->count(), dCold, percentile(times, 0.5), percentile(times, 1.0));

        // 3. Idle: nothing but the board's timer runs.
        const double dCpuStart = processCpuSeconds();
        clock.restart();
        QEventLoop idle;
        QTimer::singleShot(iIdleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double dCpu = processCpuSeconds() - dCpuStart;
        std::printf("idle board for %d s: %.3f %% of a core (goal < 0.5 %%)\n", iIdleSeconds,
                    100.0 * dCpu / (clock.elapsed() / 1000.0));
    }

    // 2. Knob drag to the "sp" frame, on the simulated unit at its line rate.
    BenchUnit unit;
    if (!unit.start())
        return benchFailed(unit.errorString());
    KVCommunicationManager *pManager = unit.manager();
    PedalLayout *pBoard = PedalLayout::instance();
    pBoard->resize(pBoard->sizeHint());
    pBoard->show();
    int iRefreshes = 0;
    QObject::connect(pManager, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI),
                     [&] { ++iRefreshes; });
    auto loadAndDraw = [&](const std::function<void()> &load) {
        const int iBefore = iRefreshes;
        load();
        const bool bLoaded = waitFor([&] { return iRefreshes > iBefore; }, 30000) && unit.waitUntilAnswered(30000);
        pauseWithEvents(PedalLayout::kRebuildIntervalMs + 100); // the board's next tick
        return bLoaded && pBoard->chainSize() > 0;
    };
    if (!loadAndDraw([&] { pManager->sendPresetToDevice(chainPreset(kNineEffects, "Full chain")); }))
        return benchFailed(QStringLiteral("the full chain did not reach the board"));

    unit.watchFrames();
    KVFilmStripKnob *pKnob = nullptr;
    for (int i = 0; i < pBoard->list()->count() && !pKnob; ++i) {
        if (PedalWidget *pPedal = pBoard->list()->pedalAt(i))
            pKnob = pPedal->findChild<KVFilmStripKnob *>();
    }
    if (!pKnob)
        return benchFailed(QStringLiteral("no knob on the board"));
    std::vector<double> latencies;
    const QPoint centre = pKnob->rect().center();
    for (int i = 0; i < iDrags; ++i) {
        pauseWithEvents(QRandomGenerator::global()->bounded(500));
        drag(pKnob, QEvent::MouseButtonPress, centre);
        const double dMs = unit.msToNextFrame([&] {
            drag(pKnob, QEvent::MouseMove, centre + QPoint(0, i % 2 ? 12 : -12));
            drag(pKnob, QEvent::MouseButtonRelease, centre);
        });
        if (dMs < 0)
            return benchFailed(QStringLiteral("no frame left the port"));
        latencies.push_back(dMs);
        if (!unit.waitUntilAnswered())
            return benchFailed(QStringLiteral("the edit was not answered"));
    }
    std::printf("knob drag to \"sp\" frame over %d drags: median %.1f ms, worst %.1f ms (bound: 500 ms tick + one frame)\n",
                iDrags, percentile(latencies, 0.5), percentile(latencies, 1.0));

    if (!strShots.isEmpty()) {
        QDir().mkpath(strShots);
        save(pBoard, strShots + QStringLiteral("/board-full-chain.png"));
        // Zoom the wah and a pitch pedal.
        int iShot = 0;
        for (const QStringList &chain : {QStringList{"CLAS WAH", "WHAMMY", "CRYSTAL", "DIGITAL"},
                                          QStringList{"VOLUME", "HARMONY", "SMOOTHOD", "CRYSTAL", "EQ"}}) {
            if (!loadAndDraw([&] { pManager->sendPresetToDevice(chainPreset(chain, "Zoom")); }))
                return benchFailed(QStringLiteral("a preset did not reach the board"));
            save(pBoard, strShots + QStringLiteral("/board-pitch-%1.png").arg(iShot));
            if (iShot == 0) {
                // The palette, opened on the empty slot, with the distortions open.
                PedalsListWidget *pList = pBoard->list();
                const QPoint at = pList->visualItemRect(pList->emptySlot()).center();
                drag(pList->viewport(), QEvent::MouseButtonPress, at);
                drag(pList->viewport(), QEvent::MouseButtonRelease, at);
                pBoard->palette()->openGroup(EffectDistortion);
                pBoard->resize(pBoard->sizeHint());
                save(pBoard, strShots + QStringLiteral("/board-palette.png"));
                pBoard->palette()->hide();
                pBoard->resize(pBoard->sizeHint());
            }
            for (int i = 0; i < 2; ++i) {
                PedalWidget *pPedal = pBoard->list()->pedalAt(i);
                emit pPedal->displayView(pPedal, pPedal->effectType(), 0, 0);
                save(pBoard->zoomedWidget(), strShots + QStringLiteral("/zoom-%1-%2.png").arg(iShot).arg(i));
                pBoard->zoomedWidget()->hide();
            }
            ++iShot;
        }
        // Factory presets as the unit holds them.
        for (int iPreset : {0, 5, 17, 42}) {
            if (!loadAndDraw([&] { pManager->selectPreset(iPreset, false); }))
                return benchFailed(QStringLiteral("a factory preset did not reach the board"));
            save(pBoard, strShots + QStringLiteral("/board-factory-%1.png").arg(iPreset));
        }
        // A value label while a knob turns.
        if (auto *pTurn = pBoard->list()->pedalAt(0)->findChild<KVFilmStripKnob *>()) {
            pTurn->setValueFromDevice(pTurn->maximum() / 3);
            save(pBoard, strShots + QStringLiteral("/board-value-label.png"));
        }
    }

    unit.stop();
    return 0;
}
