#include "kvpresetfile.h"

#include <QFile>
#include <QTextStream>

#include <memory>

bool KVPresetFile::write(const QString &strPath, const Json::Value &preset, QString *pError)
{
    QFile file(strPath);
    // Binary on purpose: the file holds the writer's line feeds unchanged.
    if (!file.open(QIODevice::WriteOnly)) {
        if (pError)
            *pError = file.errorString();
        return false;
    }
    Json::StyledWriter writer;
    const std::string text = writer.write(preset);
    const bool bWritten = file.write(text.data(), qint64(text.size())) == qint64(text.size());
    if (!bWritten && pError)
        *pError = file.errorString();
    return bWritten;
}

bool KVPresetFile::readText(const QString &strPath, QString &strText)
{
    QFile file(strPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    strText = stream.readAll();
    return true;
}

bool KVPresetFile::parse(const QString &strText, Json::Value &preset)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Text after the object means this is not one preset (a backup file, say).
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = strText.toStdString();
    Json::Value value;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr) || !isPresetObject(value))
        return false;
    preset = value;
    return true;
}

bool KVPresetFile::isPresetObject(const Json::Value &value)
{
    if (!value.isObject() || !value["name"].isString() || !value["fxc"].isObject())
        return false;
    if (value.isMember("ctrls") && !value["ctrls"].isObject())
        return false;
    for (const char *pMember : {"PRS LEVL", "FACTMODIFY"}) {
        if (value.isMember(pMember) && !value[pMember].isIntegral())
            return false;
    }
    for (const Json::Value &slot : value["fxc"]) {
        if (!slot.isObject())
            return false;
    }
    return true;
}
