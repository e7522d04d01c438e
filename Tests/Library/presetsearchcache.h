#ifndef PRESETSEARCHCACHE_H
#define PRESETSEARCHCACHE_H

#include "kvdatabasemanager.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A cache whose names hold what a search must take as plain text: quotes, "##", "%",
// "_" and mixed case; the library panel and "kv740ctl list --match" are tried on it.
namespace PresetSearchCache {

inline QString userName(int iIndex)
{
    static const QStringList special = {"Crunch Lead", "O'Brien's \"Tone\"", "Solo ## Boost", "100% Fuzz",
                                        "snake_case Drive", "CLEAN lead"};
    return iIndex < special.size() ? special.at(iIndex) : QStringLiteral("Rhythm %1").arg(iIndex);
}

inline QString factoryName(int iIndex)
{
    static const QStringList special = {"Lead ##1", "50% Wet", "Big_Room", "Dave's Lead"};
    return iIndex < special.size() ? special.at(iIndex) : QStringLiteral("Factory %1").arg(iIndex);
}

/// Fills the open cache with 99 presets of each kind.
inline bool fill()
{
    KVDatabaseManager *pDatabase = KVDatabaseManager::instance();
    QSqlDatabase db = pDatabase->database();
    db.transaction(); // one write to disk rather than 198
    bool bOk = pDatabase->deletePresetsOfType(PresetTypeUser) && pDatabase->deletePresetsOfType(PresetTypeFactory);
    for (int i = 0; bOk && i < 99; ++i)
        bOk = pDatabase->insertUserPresetNameInDB(userName(i), i)
              && pDatabase->insertPreset(factoryName(i), QString(), PresetTypeFactory, 0, 50, i);
    return db.commit() && bOk;
}

// One search: the text typed and the preset indexes it keeps of each kind.
struct stCase
{
    const char *pszRow;
    QString strText;
    QList<int> user;
    QList<int> factory;
};

inline QList<stCase> cases()
{
    return {
        {"part of a name, any case", QStringLiteral("lEaD"), {0, 5}, {0, 3}},
        {"single quote", QStringLiteral("'"), {1}, {3}},
        {"double quote", QStringLiteral("\"Tone\""), {1}, {}},
        {"two hashes", QStringLiteral("##"), {2}, {0}},
        {"percent is no wildcard", QStringLiteral("0% "), {3}, {1}},
        {"underscore is no wildcard", QStringLiteral("_"), {4}, {2}},
        {"quote that would end an SQL text", QStringLiteral("' OR '1'='1"), {}, {}},
        {"nothing matches", QStringLiteral("zzz"), {}, {}},
    };
}

} // namespace PresetSearchCache

#endif // PRESETSEARCHCACHE_H
