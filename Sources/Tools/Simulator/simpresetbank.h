#ifndef SIMPRESETBANK_H
#define SIMPRESETBANK_H

#include "simhandler.h"

#include <json/json.h>

#include <QString>
#include <QVector>

// The unit's presets: 99 factory presets, 99 user presets and the edit buffer
// ("preset"), with the system properties that follow them ("system/LAST PRES":
// 0-98 user, 99+ factory; "system/PRESETDIRTY") and the sync id kept with --state-dir.
//
// Requests (each answered; "nack" for an invalid path, slot, model or value):
//   ["rc", x, P]  -> ["rcr", id, x, {last part of P: value}]; P is "preset", a path below
//                    it ("preset/ctrls/treadle" -> {"treadle": ...}) or a bank slot
//                    ("banks/user/5" -> {"5": preset object}).
//   ["rp", x, P]  -> ["rpr", id, x, value] for the same paths ("banks/user/5/name").
//   ["sp", x, "preset/...", v] -> "ack"; the buffer changes and PRESETDIRTY becomes 1.
//   ["mc", x, "banks/user/N" or "banks/factory/N", "preset"] -> recall: "ack", then
//       ["cm", id, source]. ["mc", x, "preset", "banks/user/N"] -> store: "ack", then
//       ["cm", id, "preset"]. Both set LAST PRES to that preset and clear PRESETDIRTY.
//   ["ssc", x, "", {"preset": object}]       -> the buffer becomes the object.
//   ["ssc", x, "preset/fxc", component]      -> adds a component, then ["nac", id]:
//       {"N": component} inserts it at position N, a bare {"fx": ..., "ENABLE": ...}
//       appends it.
//   ["ssc", x, "preset/fxc/N", component]    -> another model in slot N ({"N": component}
//       too); parameters the new model shares keep the values sent, the rest start at
//       its defaults, and links to parameters it lacks are cleared.
//   ["ssc", x, "preset/ctrls", {C: {...}}]   -> controller members.
//   ["ssc", x, "banks/user", {"N": object}]  -> restores user preset N.
//   ["shc", x, "preset/fxc", [old slots in new order]] -> reorder, then ["nsc", id].
//   ["dc", x, "preset/fxc/N"]                -> delete, then ["ndc", id].
// Links always follow their slot; links into a deleted slot become "".
// Requests on other paths ("system", "STATE") are left to the other handlers.
//
// Control commands (a player at the unit, and the tests):
//   knob PATH VALUE        buffer changes, PRESETDIRTY 1, ["np", id, PATH, VALUE]
//   recall user|factory N  as the "mc" recall, with its "cm"
//   store N                buffer into user preset N, with "cm" from "preset"
//   preset | user N        "ok " + the buffer or user preset N as compact JSON
//   burst N PATH           N "np" notifications on PATH with values 0..N-1
//   nac | nsc | ndc        sends that notification
class SimPresetBank : public SimHandler
{
public:
    // strStateDir: where user presets and the sync id persist; "" keeps them in memory.
    // Puts LAST PRES, PRESETDIRTY and the stored sync id into the unit's properties.
    explicit SimPresetBank(SimUnit &unit, const QString &strStateDir = QString());

    bool handleMessage(SimUnit &unit, const Json::Value &message) override;
    bool handleControl(SimUnit &unit, const QStringList &words, const QString &line,
                       QString &answer) override;

    const Json::Value &editBuffer() const { return m_buffer; }
    Json::Value userPreset(int iIndex) const { return m_user.value(iIndex); }
    Json::Value factoryPreset(int iIndex) const { return m_factory.value(iIndex); }
    QString stateFilePath() const;

private:
    struct stBankSlot
    {
        bool bFactory = false;
        int iIndex = -1;
    };

    static bool parseBankSlot(const QString &strPath, stBankSlot &slot, QString *pRest = nullptr);
    // The value at a full path ("preset/...", "banks/user/N/..."); null when absent.
    Json::Value read(const QString &strPath) const;

    bool handleRead(SimUnit &unit, const Json::Value &message, const QString &strPath, bool bComponent);
    bool handleMove(SimUnit &unit, const Json::Value &message, const QString &strFrom);
    bool handleSetComponent(SimUnit &unit, const Json::Value &message, const QString &strPath);
    bool handleControlKnob(SimUnit &unit, const QString &line, QString &answer);
    bool handleControlBurst(SimUnit &unit, const QString &line, QString &answer);

    // The operations shared by host requests and the control socket.
    bool setBufferValue(SimUnit &unit, const QString &strPath, const Json::Value &value, QString &strError);
    void recall(SimUnit &unit, const stBankSlot &slot);
    void store(SimUnit &unit, int iIndex);
    void setLastPreset(SimUnit &unit, int iLastPreset);
    void setDirty(SimUnit &unit, bool bDirty);

    void loadState();
    void saveState() const;

    QString m_strStateDir;
    QVector<Json::Value> m_factory;
    QVector<Json::Value> m_user;
    Json::Value m_buffer;
    QString m_strSyncId; ///< as last written by the host, kept across runs with the state dir
};

#endif // SIMPRESETBANK_H
