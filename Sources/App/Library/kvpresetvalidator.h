#ifndef KVPRESETVALIDATOR_H
#define KVPRESETVALIDATOR_H

#include <json/json.h>

#include <QString>

// Whether a JSON value is a preset object whose members have the types the session
// reads: anything that passes can be applied to the model and sent to the unit
// without a jsoncpp type error. Values are not range-checked; the unit does that.
//   "name" text; "PRS LEVL", "FACTMODIFY" integers when present;
//   "fxc" an object of slots "0".."99", each an object whose "fx" is an object with a
//   text "name" and integer parameters; other slot members integers, or text "name";
//   "ctrls", when present, an object of objects, with text "LNK" and integer "MIN",
//   "MAX", "SPEED", "WAVEFORM" where present.
class KVPresetValidator
{
public:
    static constexpr int kMaxSlot = 99;

    /// True for a usable preset object. On false, pstrReason names the member at fault,
    /// for example: member "fxc" is not an object.
    static bool check(const Json::Value &preset, QString *pstrReason = nullptr);

    /// Parses strText as one JSON value (nothing but white space after it) and checks it.
    /// Never throws: text nested too deep for the reader is refused like any other.
    /// On false, preset is left as it was and pstrReason says why.
    static bool parse(const std::string &strText, Json::Value &preset, QString *pstrReason = nullptr);
};

#endif // KVPRESETVALIDATOR_H
