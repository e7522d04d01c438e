// The text of a preset file (".kv740p") from anywhere: parse() accepts only a whole,
// well-typed preset whose name may be sent, and leaves the value alone otherwise.
#include "fuzzquiet.h"
#include "kvpresetfile.h"
#include "kvpresetname.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTraceOnce();
    const QString strText = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    Json::Value preset(Json::nullValue);
    QString strReason;
    if (!KVPresetFile::parse(strText, preset, &strReason)) {
        if (!preset.isNull() || strReason.isEmpty())
            abort();
        return 0;
    }
    if (!KVPresetFile::isPresetObject(preset)
        || !KVPresetName::isValid(QString::fromStdString(preset["name"].asString())))
        abort();
    return 0;
}
