#ifndef KVPRESETFILE_H
#define KVPRESETFILE_H

#include <json/json.h>

#include <QString>

// A single preset file (".kv740p"): one preset object as indented JSON text, the
// writer's bytes exactly, no header and no trailer.
class KVPresetFile
{
public:
    /// A preset is a few kilobytes; anything much larger is not one and is not read.
    static constexpr qint64 kMaxFileSize = 64 * 1024;

    static QString fileSuffix() { return QStringLiteral("kv740p"); }
    /// The import failure the user sees, with the reason on a second line when known.
    static QString importFailedMessage(const QString &strReason = QString());

    static bool write(const QString &strPath, const Json::Value &preset, QString *pError = nullptr);
    /// Whole text of a file opened read-only in text mode; false when it is missing,
    /// unreadable or larger than kMaxFileSize (then pstrReason says so).
    static bool readText(const QString &strPath, QString &strText, QString *pstrReason = nullptr);
    /// The text's preset object, checked whole: member types (KVPresetValidator) and
    /// the name rule (KVPresetName). False, with preset untouched, for anything else.
    static bool parse(const QString &strText, Json::Value &preset, QString *pstrReason = nullptr);
    enum ReadResult {
        Read,        ///< preset holds the file's checked preset object
        Unreadable,  ///< missing, unreadable or too large (the reason says which, when known)
        NotAPreset   ///< read, but no preset object by parse()
    };
    /// Reads and checks a preset file (readText, then parse): the one reading of a preset
    /// file that import, comparison and the editor share. preset is untouched unless Read.
    static ReadResult readPreset(const QString &strPath, Json::Value &preset, QString *pstrReason = nullptr);
    /// Member types only (KVPresetValidator::check).
    static bool isPresetObject(const Json::Value &value);
};

#endif // KVPRESETFILE_H
