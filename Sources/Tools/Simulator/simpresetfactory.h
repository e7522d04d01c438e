#ifndef SIMPRESETFACTORY_H
#define SIMPRESETFACTORY_H

#include <json/json.h>

#include <QString>
#include <QStringList>

// Builds the presets a new unit ships with: 99 factory and 99 user presets made from the
// effect catalogue. The same catalogue always gives the same presets (fixed seeds), so
// runs and tests are repeatable. Each preset has 3 to 9 effects of different families
// plus an amplifier with its cabinet, controllers linked to slots that exist, and a name
// of at most 30 characters; a few names carry the characters that trip up quoting and
// splitting ("Rock'n Roll", "Lead ##2", exactly 30 characters).
class SimPresetFactory
{
public:
    static constexpr int kBankSize = 99;

    // False while the catalogue lacks amplifiers, cabinets or effects to build from.
    static bool canBuild();

    static QStringList presetNames(bool bFactory);
    // Without a catalogue to build from, a preset with its name and an empty chain.
    static Json::Value preset(bool bFactory, int iIndex);

private:
    static Json::Value buildPreset(const QString &strName, quint64 uSeed, int iFactModify);
};

#endif // SIMPRESETFACTORY_H
