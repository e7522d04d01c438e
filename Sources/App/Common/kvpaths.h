#ifndef KVPATHS_H
#define KVPATHS_H

#include <QString>

// The per-user folders of the application. Computed on each call from the home
// folder, so a process (or a test) that changes HOME sees its own folders.
class KVPaths
{
public:
    static QString applicationPath();      ///< folder of the executable
    static QString logDirectory();         ///< home + "/Vantric/OrrelLibrarian/Logs"
    static QString deviceFolder();         ///< home + "/Vantric/KV740"
    static QString downloadsFolder();      ///< deviceFolder() + "/Downloads"
    static QString backupFolder();         ///< home/Vantric/OrrelLibrarian/Backups, native separators
    static QString presetFolder();         ///< home/Vantric/OrrelLibrarian/User Presets, native separators
    static QString snapshotFolder();       ///< backupFolder() + "/auto", native separators: the safety snapshots
    static QString stagingFolder();        ///< home/Vantric/OrrelLibrarian/Tmp, native separators
    static QString syncFilePath();         ///< home/Vantric/KV740/KV_Sync_Info.txt, native separators
    /// applicationPath() + "/Resources.rcc" when it is there, else the installed copy
    /// (DATADIR/orrel-librarian, found relative to the executable first); the first when neither is.
    static QString resourceFilePath();
};

#endif // KVPATHS_H
