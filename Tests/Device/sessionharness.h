#ifndef SESSIONHARNESS_H
#define SESSIONHARNESS_H

#include "kvcommunicationmanager.h"
#include "kvpedalinfo.h"

#include <QList>
#include <QString>

#include <memory>

// A session without a port: what it would send is collected, and the test answers each
// request by hand, the way the channel would call the reply handler. The scheduler tick
// is driven by the test.
class SessionHarness
{
public:
    struct Sent
    {
        Json::Value message;
        RequestCallback callback = nullptr;
        float timeout = 0;
    };

    SessionHarness()
    {
        static const bool bLoaded = KVPedalInfo::instance()->loadCatalogue(QStringLiteral(KV_CATALOGUE_PATH));
        Q_UNUSED(bLoaded)
        manager.setSchedulerInterval(0);
        manager.setConnectionProbe([this] { return bConnected; });
        manager.setRequestSender([this](Json::Value &message, void *, RequestCallback callback, float timeout) {
            sent.append({message, callback, timeout});
        });
    }

    void tick() { manager.onTimerCallback(); }

    // The command word and path of request i, "sp preset/PRS LEVL".
    QString summary(int i) const
    {
        const Json::Value &m = sent.at(i).message;
        return QString::fromStdString(m[0].asString() + " " + m[2].asString());
    }

    void answer(int i, const Json::Value &reply)
    {
        sent.at(i).callback(std::make_unique<Json::Value>(reply), &manager);
    }
    void reply(int i, const char *pWord)
    {
        Json::Value m(Json::arrayValue);
        m.append(pWord);
        m.append(900);
        m.append(i);
        answer(i, m);
    }
    template <typename T>
    void replyValue(int i, const char *pWord, const T &value)
    {
        Json::Value m(Json::arrayValue);
        m.append(pWord);
        m.append(900);
        m.append(i);
        m.append(value);
        answer(i, m);
    }
    void timeOut(int i) { sent.at(i).callback(nullptr, &manager); }

    // A user preset in the model: wah (0), distortion (1), delay (2), amplifier (3).
    static Json::Value chainPreset()
    {
        Json::Value preset(Json::objectValue);
        preset["name"] = "Lead";
        preset["PRS LEVL"] = 70;
        preset["FACTMODIFY"] = 0;
        const char *models[] = {"CLAS WAH", "SMOOTHOD", "DIGITAL", "CRYSTAL"};
        for (int i = 0; i < 4; ++i) {
            Json::Value slot(Json::objectValue);
            slot["fx"]["name"] = models[i];
            slot["ENABLE"] = 1;
            preset["fxc"][std::to_string(i)] = slot;
        }
        preset["fxc"]["0"]["fx"]["PEDAL"] = 40;
        preset["fxc"]["0"]["fx"]["WAH LEVL"] = 9;
        preset["fxc"]["2"]["fx"]["TIME"] = 500;
        preset["fxc"]["3"]["fx"]["CABINET"] = 2;
        Json::Value &ctrls = preset["ctrls"];
        ctrls["treadle"]["LNK"] = "../../fxc/0/fx/PEDAL";
        ctrls["treadle"]["MIN"] = 0;
        ctrls["treadle"]["MAX"] = 99;
        ctrls["altTreadle"]["LNK"] = "";
        ctrls["lfo1"]["LNK"] = "../../fxc/1/fx/OVERDRIV";
        ctrls["ctrlA"]["LNK"] = "../../fxc/2/ENABLE";
        ctrls["ctrlB"]["LNK"] = "../../fxc/0/ENABLE";
        ctrls["ctrlC"]["LNK"] = "";
        ctrls["ctrlVSw"]["LNK"] = "";
        return preset;
    }

    // Loads the chain and answers the dirty check the load queues ("not dirty"), so a
    // test starts with an empty outbox and sent.
    void loadChain(bool bIsUser = true, int iIndex = 4)
    {
        const std::string text = Json::FastWriter().write(chainPreset());
        manager.loadPresetFromText(QString::fromStdString(text), iIndex, bIsUser);
        tick();
        if (!sent.isEmpty() && summary(sent.size() - 1) == QLatin1String("rp system/PRESETDIRTY"))
            replyValue(sent.size() - 1, "rpr", 0);
        sent.clear();
    }

    KVCommunicationManager manager;
    QList<Sent> sent;
    bool bConnected = true;
};

#endif // SESSIONHARNESS_H
