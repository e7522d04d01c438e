#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"

#include <QElapsedTimer>
#include <QResource>
#include <QtTest>

// Start-up cost of the effect catalogue: loadCatalogue() of the shipped document, which
// sits on the start-up path before the main window is shown. Goal: under 20 ms.
class BenchKVPedalInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstLoad();
    void loadCatalogue();
    void buildDisplayTables();
};

void BenchKVPedalInfo::initTestCase()
{
    QVERIFY2(QResource::registerResource(KVPaths::resourceFilePath()), qPrintable(KVPaths::resourceFilePath()));
}

void BenchKVPedalInfo::cleanupTestCase()
{
    QResource::unregisterResource(KVPaths::resourceFilePath());
}

// The one load a real start-up does, timed on its own.
void BenchKVPedalInfo::firstLoad()
{
    KVPedalInfo catalogue;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(catalogue.loadCatalogue());
    const qint64 iNanoseconds = timer.nsecsElapsed();
    qInfo("first loadCatalogue(): %.3f ms, %d models", iNanoseconds / 1e6,
          catalogue.wahEffects().size() + catalogue.compressorEffects().size() + catalogue.distortionEffects().size() +
              catalogue.otherEffects().size() + catalogue.modEffects().size() + catalogue.delayEffects().size() +
              catalogue.reverbEffects().size() + catalogue.gateEffects().size() + catalogue.eqEffects().size() +
              catalogue.ampEffects().size() + catalogue.cabinetEffects().size());
}

void BenchKVPedalInfo::loadCatalogue()
{
    KVPedalInfo catalogue;
    QBENCHMARK {
        catalogue.loadCatalogue();
    }
    QVERIFY(!catalogue.modEffects().isEmpty());
}

void BenchKVPedalInfo::buildDisplayTables()
{
    QBENCHMARK {
        KVParameterDisplay::buildDisplayTables();
    }
}

QTEST_GUILESS_MAIN(BenchKVPedalInfo)
#include "bench_kvpedalinfo.moc"
