/*
 * Shared helpers for the benchmark programs: a preset builder that fills each chain slot from the
 * loaded catalogue, a polling wait that keeps the calling thread's event loop turning so queued
 * signals get delivered, option parsing, failure reporting, a private HOME, CPU clocks for the
 * process and the thread, and a percentile over a sorted copy. waitFor is the base of the waiting
 * helpers, and pauseWithEvents is waitFor with a predicate that never holds.
 */
#include "benchsupport.h"

#include "kvpedalinfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

// Slots are keyed "0" to "n-1" under "fxc" in chain order; a model the catalogue does not know
// still gets a slot, with only its name and ENABLE.
Json::Value chainPreset(const QStringList &models, const char *pName)
{
    Json::Value preset(Json::objectValue);
    preset["name"] = pName;
    preset["PRS LEVL"] = 70;
    preset["FACTMODIFY"] = 0;
    for (int i = 0; i < models.size(); ++i) {
        Json::Value slot(Json::objectValue);
        slot["fx"]["name"] = models.at(i).toStdString();
        stAmpPedalData model;
        bool bIsAmp = false;
        if (KVPedalInfo::instance()->findEffectByAddress(models.at(i), model, bIsAmp)) {
            for (const stParamData &param : model.params) {
                // ENABLE is left out of the effect's values because the slot carries it one level
                // up, set to 1 below.
                if (param.address != QLatin1String("ENABLE"))
                    slot["fx"][param.address.toStdString()] = param.value;
            }
        }
        if (bIsAmp)
            slot["fx"]["CABINET"] = 2;
        slot["ENABLE"] = 1;
        preset["fxc"][std::to_string(i)] = slot;
    }
    // Each of these seven controllers gets an empty LNK string, so the preset links none of them.
    for (const char *pController : {"ctrlA", "ctrlB", "ctrlC", "treadle", "altTreadle", "ctrlVSw", "lfo1"})
        preset["ctrls"][pController]["LNK"] = "";
    return preset;
}

bool waitFor(const std::function<bool()> &predicate, int iTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The predicate is tested before the clock, so one that already holds returns true even with a
    // timeout of zero.
    while (!predicate()) {
        if (clock.elapsed() > iTimeoutMs)
            return false;
        // Events get at most 5 ms per turn, and the 1 ms sleep keeps the loop from spinning a
        // core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void pauseWithEvents(int iMs)
{
    waitFor([] { return false; }, iMs);
}

int intOption(const QStringList &args, const QString &strName, int iDefault)
{
    const int i = args.indexOf(strName);
    // Only the first occurrence counts; a trailing name with no value gives iDefault, and a
    // non-numeric value gives 0 from toInt.
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : iDefault;
}

int benchFailed(const QString &strText)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                 qPrintable(strText));
    return 1;
}

void useHome(const QString &strPath)
{
    // Only this process's environment changes, so anything reading these variables afterwards,
    // child processes included, sees strPath.
    qputenv("HOME", strPath.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (strPath + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (strPath + QStringLiteral("/config")).toLocal8Bit());
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Example: 1 s 500000 us of user time plus 0 s 250000 us of system time give 1.75 s.
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double percentile(std::vector<double> values, double dFraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // The index is size times dFraction, truncated and capped: with 40 values, 0.5 picks index 20,
    // the upper middle, and 1.0 gives 40, capped to 39, the worst.
    const size_t uAt = std::min(values.size() - 1, size_t(double(values.size()) * dFraction));
    return values[uAt];
}
