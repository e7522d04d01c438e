// Text that claims to be a preset object (a reply from the unit, a cached row): the
// check must refuse or accept it without throwing, and what it accepts must survive
// every step the session and the files take with a preset.
#include "fuzzquiet.h"
#include "kvbackupfile.h"
#include "kvcommunicationmanager.h"
#include "kvpresetvalidator.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTraceOnce();
    const std::string text(reinterpret_cast<const char *>(data), size);
    Json::Value preset(Json::nullValue);
    if (!KVPresetValidator::parse(text, preset)) {
        // A refusal leaves the value as it was.
        if (!preset.isNull())
            abort();
        return 0;
    }
    // What the unit gets and what a backup holds are still presets.
    if (!KVPresetValidator::check(KVCommunicationManager::presetObjectForDevice(preset)))
        abort();
    Json::Value again;
    const std::string record = KVBackupFile::recordText(preset).toStdString();
    if (!KVPresetValidator::parse(record.substr(0, record.size() - 2), again) || again != preset)
        abort();
    return 0;
}
