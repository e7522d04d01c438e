/*
 * Reads and writes backup files in which each preset record is a JSON text followed by "##". split
 * cuts the text into records, and parse requires exactly kRecordCount of them, each a JSON object.
 * read feeds a file's text to parse, and recordText produces one record in the form split expects.
 */
#include "kvbackupfile.h"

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
        // "##" counts as a separator only right after a line feed and past the record's start, so
        // "##" inside a value stays; "A\n##B\n##" gives "A\n" and "B\n".
        if (iHash > iStart && strText.at(iHash - 1) == QLatin1Char('\n')) {
            records.append(strText.mid(iStart, iHash - iStart));
            iStart = iHash + strSeparator.size();
            iSearch = iStart;
        } else {
            iSearch = iHash + 1;
        }
    }
    const QString strRest = strText.mid(iStart);
    // Whitespace after the last separator is no record; any other leftover text is kept, so the
    // count check fails or it parses as the last preset.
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
    Json::Reader reader;
    for (int i = 0; i < texts.size(); ++i) {
        Json::Value preset;
        const std::string text = texts.at(i).toStdString();
        if (!reader.parse(text, preset, false) || !preset.isObject()) {
            strError = QStringLiteral("preset %1 is not readable").arg(i + 1);
            return false;
        }
        parsed.append(preset);
    }
    // records is assigned only after every preset has parsed, so on any failure the caller sees it
    // empty.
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
    QTextStream stream(&file);
    return parse(stream.readAll(), records, strError);
}

QString KVBackupFile::recordText(const Json::Value &preset)
{
    return QString::fromStdString(Json::StyledWriter().write(preset)) + QStringLiteral("##");
}
