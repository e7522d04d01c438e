// The text of a backup file (".kv740b"): the splitter and the whole-file check must
// take anything, and accept only 99 records that are all presets.
#include "fuzzquiet.h"
#include "kvbackupfile.h"
#include "kvpresetvalidator.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTraceOnce();
    const QString strText = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Every record is a piece of the text.
    const QStringList records = KVBackupFile::split(strText);
    int iLength = 0;
    for (const QString &strRecord : records)
        iLength += strRecord.size();
    if (iLength > strText.size())
        abort();

    QList<Json::Value> presets;
    QString strError;
    if (!KVBackupFile::parse(strText, presets, strError)) {
        if (!presets.isEmpty() || strError.isEmpty())
            abort();
        return 0;
    }
    if (presets.size() != KVBackupFile::kRecordCount)
        abort();
    for (const Json::Value &preset : qAsConst(presets)) {
        if (!KVPresetValidator::check(preset))
            abort();
    }
    return 0;
}
