#ifndef KVSYNCFILE_H
#define KVSYNCFILE_H

#include <QString>

#include <optional>

// "KV_Sync_Info.txt": the synchronisation id of the unit whose presets the cache
// last held, as plain text without a line end.
class KVSyncFile
{
public:
    static QString path();
    /// The stored id, or nothing when the file is missing or cannot be opened.
    static std::optional<QString> read();
    static bool write(const QString &strSyncId);
    /// Ids that differ only in letter case are the same id.
    static bool sameId(const QString &strFirst, const QString &strSecond);
};

#endif // KVSYNCFILE_H
