/*
 * Loads, checks and saves single presets as JSON files. readPreset reads the text with a size cap,
 * then parse runs the validator and the name check and fills the caller's object only once both
 * pass. write saves the styled jsoncpp text through a temporary file, and importFailedMessage
 * builds the user-facing error from a reason.
 */
#include "kvpresetfile.h"

#include "kvpresetname.h"
#include "kvpresetvalidator.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

QString KVPresetFile::importFailedMessage(const QString &strReason)
{
    const QString strMessage = QStringLiteral("Failed to import preset. Please select a valid preset.");
    // With a reason "name is empty" the message ends in "\nName is empty.": the first letter
    // raised and a full stop added when missing.
    if (strReason.isEmpty())
        return strMessage;
    QString strDetail = strReason;
    strDetail[0] = strDetail.at(0).toUpper();
    if (!strDetail.endsWith(QLatin1Char('.')))
        strDetail += QLatin1Char('.');
    return strMessage + QLatin1Char('\n') + strDetail;
}

bool KVPresetFile::write(const QString &strPath, const Json::Value &preset, QString *pError)
{
    // Written beside the target and renamed over it on commit: a full disk or a failed
    // write leaves the file that was there. Binary on purpose: the file holds the
    // writer's line feeds unchanged.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (pError)
            *pError = file.errorString();
        return false;
    }
    Json::StyledWriter writer;
    const std::string text = writer.write(preset);
    // A short write or a failed commit drops the temporary file and reports the device's error
    // text.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        if (pError)
            *pError = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool KVPresetFile::readText(const QString &strPath, QString &strText, QString *pstrReason)
{
    QFile file(strPath);
    // A missing or unopenable file returns false without setting a reason.
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Read one byte past the limit rather than trusting size(): a pipe or device has none.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize) {
        if (pstrReason)
            *pstrReason = QStringLiteral("the file is larger than %1 KB, too large for a preset").arg(kMaxFileSize / 1024);
        return false;
    }
    QTextStream stream(bytes);
    strText = stream.readAll();
    return true;
}

bool KVPresetFile::parse(const QString &strText, Json::Value &preset, QString *pstrReason)
{
    Json::Value value;
    if (!KVPresetValidator::parse(strText.toStdString(), value, pstrReason))
        return false;
    // The name is checked after the validator accepts the object; preset is only assigned after
    // both checks pass.
    if (!KVPresetName::isValid(QString::fromStdString(value["name"].asString()), KVPresetName::kMaxLength,
                               pstrReason))
        return false;
    preset = value;
    return true;
}

KVPresetFile::ReadResult KVPresetFile::readPreset(const QString &strPath, Json::Value &preset, QString *pstrReason)
{
    QString strText;
    if (!readText(strPath, strText, pstrReason))
        return Unreadable;
    // File-level failures are Unreadable, while text that is not a valid preset is NotAPreset.
    return parse(strText, preset, pstrReason) ? Read : NotAPreset;
}

bool KVPresetFile::isPresetObject(const Json::Value &value)
{
    return KVPresetValidator::check(value);
}
