#ifndef PRESETCACHE_H
#define PRESETCACHE_H

#include "kvdatabasemanager.h"

#include <QString>
#include <QStringList>

// A cache as a guitarist's unit leaves it: 99 user and 99 factory presets with names of
// every length, a quote and "##" among them. Factory rows carry their preset text.
namespace PresetCache {

inline QString userName(int iIndex)
{
    static const QStringList first = {"Crunch", "Blues", "Clean", "Metal", "Funk", "Ambient", "Jazz", "Surf",
                                      "Stoner", "Country", "Shoegaze"};
    static const QStringList second = {"Rhythm", "Lead", "Chorus Pad", "Drive", "Wah Solo", "Swell",
                                       "Slapback", "Fuzz Wall", "Big Verb"};
    if (iIndex == 4)
        return QStringLiteral("Jimi's ## thirty characters!!!");
    if (iIndex == 9)
        return QStringLiteral("Ld");
    return first.at(iIndex % first.size()) + QLatin1Char(' ') + second.at(iIndex % second.size());
}

inline QString factoryName(int iIndex)
{
    static const QStringList names = {"Brit Stack Lead", "American Clean", "Modern High Gain", "Tweed Edge",
                                      "Plexi Crunch", "Vintage Chorus", "Acoustic Sim", "Octave Fuzz",
                                      "Dotted Eighth Delay", "Spring Reverb Surf", "Phaser Funk"};
    return names.at(iIndex % names.size()) + QStringLiteral(" %1").arg(iIndex / names.size() + 1);
}

inline QString factoryText(int iIndex)
{
    return QStringLiteral("{\n   \"FACTMODIFY\" : 0,\n   \"PRS LEVL\" : %1,\n   \"name\" : \"%2\"\n}\n")
        .arg(50 + iIndex % 40)
        .arg(factoryName(iIndex));
}

/// Fills the open cache; false when a row could not be written.
inline bool fill(int iUserRows = 99, int iFactoryRows = 99)
{
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    bool bOk = pDatabase->deletePresetsOfType(PresetTypeUser) && pDatabase->deletePresetsOfType(PresetTypeFactory);
    for (int i = 0; bOk && i < iUserRows; ++i)
        bOk = pDatabase->insertUserPresetNameInDB(userName(i), i);
    for (int i = 0; bOk && i < iFactoryRows; ++i)
        bOk = pDatabase->insertPreset(factoryName(i), factoryText(i), PresetTypeFactory, 0, 50 + i % 40, i);
    return bOk;
}

} // namespace PresetCache

#endif // PRESETCACHE_H
