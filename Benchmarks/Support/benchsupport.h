#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <json/json.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Helpers every benchmark program uses: they wait on queued signals from the serial
// thread, read a few numeric options and report medians of many timed runs.

// A preset of the given chain (catalogue models, each with its default values), no
// controller linked; the catalogue must be loaded.
Json::Value chainPreset(const QStringList &models, const char *pName);

// Spins the caller's event loop until the predicate holds or the time is up.
bool waitFor(const std::function<bool()> &predicate, int iTimeoutMs);

// Lets the caller's events flow for iMs milliseconds.
void pauseWithEvents(int iMs);

// The number after the option strName ("--edits 200"), or iDefault.
int intOption(const QStringList &args, const QString &strName, int iDefault);

// Prints "PROGRAM: text" to standard error and returns 1, for main() to return.
int benchFailed(const QString &strText);

// HOME and the XDG data and configuration folders below strPath, so that a run never
// reads or writes the user's own files.
void useHome(const QString &strPath);

// CPU time of the whole process (user and system), in seconds.
double processCpuSeconds();

// CPU time of the calling thread, in milliseconds: on a busy machine the wall clock also
// counts other programs.
double threadCpuMs();

// The value below which the fraction dFraction of values lie: 0.5 the median, 1 the worst.
double percentile(std::vector<double> values, double dFraction);

#endif // BENCHSUPPORT_H
