/*
 * Reads backup files, which are preset texts each followed by the separator "##", and makes
 * records in that form. read loads at most kMaxFileSize bytes, split cuts the text into records at
 * separators that begin a line, and parse requires exactly kRecordCount records, each accepted by
 * KVPresetValidator. recordText produces one record in the form that split expects.
 */
#include "kvbackupfile.h"

#include "kvdevicedata.h"
#include "kvpresetvalidator.h"

#include <QFile>
#include <QTextStream>

QStringList KVBackupFile::split(const QString &strText)
{
    QStringList records;
    const QString strSeparator = QStringLiteral("##");
    int iStart = 0;
    int iSearch = 0;
    while (true) {
        const int iHash = strText.indexOf(strSeparator, iSearch);
        if (iHash < 0)
            break;
        // Only a "##" right after a newline ends a record; one inside a line or at the very start
        // of a record is text, and the search moves on by one character. Example: "a##b\n##" gives
        // the single record "a##b\n".
        if (iHash > iStart && strText.at(iHash - 1) == QLatin1Char('\n')) {
            records.append(strText.mid(iStart, iHash - iStart));
            iStart = iHash + strSeparator.size();
            iSearch = iStart;
        } else {
            iSearch = iHash + 1;
        }
    }
    const QString strRest = strText.mid(iStart);
    // Whitespace after the last separator makes no record; any other trailing text becomes one
    // more record, which then counts against kRecordCount.
    if (!strRest.trimmed().isEmpty())
        records.append(strRest);
    return records;
}

bool KVBackupFile::parse(const QString &strText, QList<Json::Value> &records, QString &strError)
{
    records.clear();
    const QStringList texts = split(strText);
    if (texts.size() != kRecordCount) {
        strError = QStringLiteral("a backup holds %1 presets, this file %2").arg(kRecordCount).arg(texts.size());
        return false;
    }
    QList<Json::Value> parsed;
    for (int i = 0; i < texts.size(); ++i) {
        Json::Value preset;
        QString strReason;
        if (!KVPresetValidator::parse(texts.at(i).toStdString(), preset, &strReason)) {
            strError = QStringLiteral("record %1 is not a preset: %2").arg(i + 1).arg(strReason);
            return false;
        }
        parsed.append(preset);
    }
    // Assigned only after every record has parsed, so any failure leaves records empty.
    records = parsed;
    return true;
}

bool KVBackupFile::read(const QString &strPath, QList<Json::Value> &records, QString &strError)
{
    records.clear();
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        strError = QStringLiteral("cannot open %1: %2").arg(strPath, file.errorString());
        return false;
    }
    // Read one byte past the limit rather than trusting size(): a pipe or device has none.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize) {
        strError = QStringLiteral("%1 is larger than %2 MB, too large for a backup")
                       .arg(strPath)
                       .arg(kMaxFileSize / (1024 * 1024));
        return false;
    }
    QTextStream stream(bytes);
    return parse(stream.readAll(), records, strError);
}

QString KVBackupFile::recordText(const Json::Value &preset)
{
    return KVDeviceData::styledText(preset) + QStringLiteral("##");
}
