#ifndef KVPARAMETERDISPLAY_H
#define KVPARAMETERDISPLAY_H

#include <QString>

// Turns a parameter's raw value into the text shown beside its control, and gives each
// parameter its range and caption. The label tables are filled once by
// buildDisplayTables() at start-up; until then table look-ups give empty text.
// GUI thread only.
class KVParameterDisplay
{
public:
    static void buildDisplayTables();

    static QString parameterText(int iEffectType, const QString &strParam, const QString &strModel, int iValue);
    static int parameterMaximum(int iEffectType, const QString &strParam, const QString &strModel);
    static QString parameterLabel(int iEffectType, const QString &strParam, const QString &strModel);
    static QString titleCase(const QString &strText);
    /// The LFO's rate: raw 0 is "0.05 Hz", 94 "0.99 Hz", 95 "1.00 Hz", 185 "10.00 Hz".
    static QString lfoSpeedText(int iValue);

private:
    KVParameterDisplay() = delete;
};

#endif // KVPARAMETERDISPLAY_H
