/*
 * Measures how long the amplifier and cabinet area and the controller widget take to refresh from
 * a device snapshot, with and without a repaint after each refresh. initTestCase prepares the
 * resources, display tables and catalogue, shows both widgets at fixed sizes, and builds two
 * presets by loading JSON text into the communication manager and keeping a copy of its snapshot.
 * Each test slot then calls measure, which feeds the two stored snapshots in turn through
 * refreshBoth and reports the median, the 95th percentile and the worst time. initTestCase must
 * run first, because every timed slot uses the widgets and presets it sets up.
 */
#include "ampcabinetlayout.h"
#include "benchsupport.h"
#include "kvcommunicationmanager.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"
#include "kvstompboxandexpressionwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QResource>
#include <QtTest>

#include <vector>

// What the editor does on every preset the unit loads, below the board: the amplifier,
// its cabinet, the on/bypass state and level, and the four controller pages redrawn from
// one snapshot. Two full presets with different amplifiers alternate, so every refresh
// rebuilds the amplifier's knobs and every list. Goal: under 20 ms per refresh.
class BenchAmpControllers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refresh();
    void refreshAndPaint();

private:
    KVDeviceDataPtr load(const char *pszName, const QStringList &models, const char *pszAmp, int iCabinet);
    void refreshBoth(const KVDeviceDataPtr &pData);
    void measure(const char *pszWhat, bool bPaint);

    AmpCabinetLayout *m_pAmp = nullptr;
    KVStompBoxAndExpressionWidget *m_pControllers = nullptr;
    KVDeviceDataPtr m_presets[2];
};

// Builds a preset from the effects with the amplifier inserted, fills each slot from the catalogue
// model's parameter values, enables every slot, links the controllers, loads the text through the
// communication manager and returns a new device data object made from its snapshot.
KVDeviceDataPtr BenchAmpControllers::load(const char *pszName, const QStringList &effects, const char *pszAmp,
                                          int iCabinet)
{
    QStringList models = effects;
    // With nine effects the amplifier lands in slot 4 and the preset has ten slots, which
    // initTestCase checks. The cabinet line and the ctrlB link below rely on slot 4 being the
    // amplifier.
    models.insert(4, QLatin1String(pszAmp));
    Json::Value preset(Json::objectValue);
    preset["name"] = pszName;
    preset["PRS LEVL"] = 64;
    for (int i = 0; i < models.size(); ++i) {
        stAmpPedalData model;
        bool bIsAmp = false;
        KVPedalInfo::instance()->findEffectByAddress(models.at(i), model, bIsAmp);
        Json::Value &slot = preset["fxc"][std::to_string(i)];
        slot["fx"]["name"] = models.at(i).toStdString();
        slot["ENABLE"] = 1;
        for (const stParamData &param : model.params) {
            // ENABLE is written on the slot itself rather than under fx, and negative default
            // values are written as 0.
            if (param.address != QLatin1String("ENABLE"))
                slot["fx"][param.address.toStdString()] = qMax(0, param.value);
        }
    }
    preset["fxc"]["4"]["fx"]["CABINET"] = iCabinet;
    Json::Value &ctrls = preset["ctrls"];
    // Links address slots by index. After the insertion, slot 0 is CLAS WAH, 5 is CHORUS, 7 is
    // NOISEGT and 8 is HALL, so the treadle drives HALL's RVB LEVL and lfo1 drives CHORUS's RATE.
    ctrls["ctrlA"]["LNK"] = "../../fxc/0/ENABLE";
    ctrls["ctrlB"]["LNK"] = "../../fxc/4/ENABLE";
    ctrls["ctrlC"]["LNK"] = "../../fxc/7/ENABLE";
    ctrls["ctrlVSw"]["LNK"] = "";
    ctrls["treadle"]["LNK"] = "../../fxc/8/fx/RVB LEVL";
    ctrls["treadle"]["MIN"] = 10;
    ctrls["treadle"]["MAX"] = 90;
    ctrls["altTreadle"]["LNK"] = "";
    ctrls["altTreadle"]["MIN"] = 0;
    ctrls["altTreadle"]["MAX"] = 99;
    ctrls["lfo1"]["LNK"] = "../../fxc/5/fx/RATE";
    ctrls["lfo1"]["MIN"] = 5;
    ctrls["lfo1"]["MAX"] = 80;
    ctrls["lfo1"]["SPEED"] = 95;
    ctrls["lfo1"]["WAVEFORM"] = 1;
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    // Each preset gets its own snapshot object, so the first one stays as it is while the second
    // preset is loaded.
    pManager->loadPresetFromText(QString::fromStdString(Json::FastWriter().write(preset)), 0, true);
    return KVDeviceDataPtr(new KVDeviceData(pManager->deviceDataSnapshot()));
}

void BenchAmpControllers::initTestCase()
{
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
    KVParameterDisplay::buildDisplayTables();
    QVERIFY(KVPedalInfo::instance()->loadCatalogue());
    KVCommunicationManager::instance()->setSchedulerInterval(0);
    m_pAmp = AmpCabinetLayout::instance();
    m_pControllers = new KVStompBoxAndExpressionWidget;
    m_pAmp->resize(1067, 220);
    m_pControllers->resize(1067, 170);
    // The widgets are shown so that repaint() in measure actually paints. Because main sets the
    // offscreen platform, this needs no display.
    m_pAmp->show();
    m_pControllers->show();
    const QStringList effects{"CLAS WAH", "STUDCOMP", "SMOOTHOD", "VOLUME", "CHORUS", "DIGITAL", "NOISEGT", "HALL", "EQ"};
    QStringList otherEffects = effects;
    // The second preset replaces the model at index 2 and uses a different amplifier and cabinet.
    // Alternating the two presets therefore changes the amplifier's knobs and the lists on every
    // refresh.
    otherEffects.replace(2, QStringLiteral("BUZZSAW"));
    m_presets[0] = load("Clean", effects, "CRYSTAL", 2);
    m_presets[1] = load("Lead", otherEffects, "MODERN", 7);
    QCOMPARE(m_presets[0]->components.size(), 10);
    // Lets the pending show and layout events run, so the first timed refresh does not pay for
    // them.
    QCoreApplication::processEvents();
}

void BenchAmpControllers::refreshBoth(const KVDeviceDataPtr &pData)
{
    // Both areas receive the same snapshot and its preset level.
    m_pAmp->onRefreshUI(pData, pData->presetLevel);
    m_pControllers->onRefreshUI(pData, pData->presetLevel);
}

// Times 200 refreshes, alternating the two presets; with bPaint each followed by the
// repaint of both areas (offscreen raster).
void BenchAmpControllers::measure(const char *pszWhat, bool bPaint)
{
    std::vector<double> times;
    for (int iRun = 0; iRun < 200; ++iRun) {
        QElapsedTimer timer;
        timer.start();
        // iRun % 2 alternates the presets: even runs use Clean and odd runs use Lead, so no
        // refresh is given the same snapshot twice in a row.
        refreshBoth(m_presets[iRun % 2]);
        if (bPaint) {
            m_pAmp->repaint();
            m_pControllers->repaint();
        }
        // nsecsElapsed() / 1e6 converts to milliseconds, so 4 500 000 ns is recorded as 4.5.
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    qInfo("%s: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms over %d refreshes", pszWhat,
          percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0), int(times.size()));
}

void BenchAmpControllers::refresh()
{
    measure("refresh", false);
}

void BenchAmpControllers::refreshAndPaint()
{
    measure("refresh and paint", true);
}

int main(int argc, char **argv)
{
    // The offscreen platform is the default, so the benchmark runs without a display. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchAmpControllers bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_ampcontrollers.moc"
