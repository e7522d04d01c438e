#ifndef KVBACKUPFILE_H
#define KVBACKUPFILE_H

#include <json/json.h>

#include <QList>
#include <QString>
#include <QStringList>

// A backup of the user bank: every preset object as indented JSON text followed by
// "##". Reading checks the whole file before anything is written to the unit.
class KVBackupFile
{
public:
    static constexpr int kRecordCount = 99;
    /// A full backup is about 200 KB; a file ten times that is not one and is not read.
    static constexpr qint64 kMaxFileSize = 2 * 1024 * 1024;

    /// Cuts backup text into record texts. A record ends at the first "##" that comes
    /// directly after a line feed; a "##" anywhere else (inside a name) is text. Text
    /// after the last separator that is not blank is returned as a last record.
    static QStringList split(const QString &strText);

    /// Splits and parses; true only for exactly 99 records that are all preset objects
    /// (KVPresetValidator). On false, strError names the first problem and its record
    /// ("record 60 is not a preset: member \"fxc\" is not an object") and records is
    /// left empty.
    static bool parse(const QString &strText, QList<Json::Value> &records, QString &strError);

    /// Reads the whole file (text mode) and parses it; a file above kMaxFileSize is
    /// refused before it is read.
    static bool read(const QString &strPath, QList<Json::Value> &records, QString &strError);

    /// One record as the backup holds it: the styled JSON text and "##".
    static QString recordText(const Json::Value &preset);
};

#endif // KVBACKUPFILE_H
