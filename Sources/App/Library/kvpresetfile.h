#ifndef KVPRESETFILE_H
#define KVPRESETFILE_H

#include <json/json.h>

#include <QString>

// A single preset file (".kv740p"): one preset object as indented JSON text, the
// writer's bytes exactly, no header and no trailer.
class KVPresetFile
{
public:
    static QString fileSuffix() { return QStringLiteral("kv740p"); }
    static QString importFailedMessage()
    {
        return QStringLiteral("Failed to import preset. Please select a valid preset.");
    }

    static bool write(const QString &strPath, const Json::Value &preset, QString *pError = nullptr);
    /// Whole text of a file opened read-only in text mode; false when it is missing or unreadable.
    static bool readText(const QString &strPath, QString &strText);
    /// The text's preset object; false when the text is no preset object.
    static bool parse(const QString &strText, Json::Value &preset);
    static bool isPresetObject(const Json::Value &value);
};

#endif // KVPRESETFILE_H
