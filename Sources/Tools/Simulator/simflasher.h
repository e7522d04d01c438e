#ifndef SIMFLASHER_H
#define SIMFLASHER_H

#include "simhandler.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class SimUnit;

// The unit's firmware update mode: "flash/ENTER BANK" makes STATE non-zero, block
// writes ("wf") are checked and stored by address, "flash/COMPLETE" restarts the
// unit (STATE 0, version raised), optionally leaving the port for a while as a unit
// that restarts its USB device does; one that stays sends a subscribed host the
// "SUBSCRIBE" notice.
class SimFlasher : public SimHandler
{
public:
    struct Options
    {
        int iNackBlock = 0;      ///< the Kth block (from 1) is refused once; 0 = never
        int iSilentBlock = 0;    ///< the Kth block gets no answer; 0 = never
        int iStuckBlock = 0;     ///< the Kth block's address is refused every time; 0 = never
        bool bReenumerate = false;
        QString strFlashOut;     ///< where the received image is written on completion
        int iRestartMs = 1500;   ///< how long the restart takes
    };

    explicit SimFlasher(const Options &options);

    // "wfnack:K", "wfsilent:K" or "wfstuck:K" into options; false when the fault is
    // none of them.
    static bool parseFault(const QString &strFault, Options &options, QString *pError);

    bool handleMessage(SimUnit &unit, const Json::Value &message) override;
    bool handleControl(SimUnit &unit, const QStringList &words, const QString &line, QString &answer) override;

    // The received data in the image's own layout: header word 0, then address,
    // length and data of each contiguous region in address order.
    QByteArray receivedImage() const;

private:
    bool writeBlock(SimUnit &unit, const Json::Value &message);
    void complete(SimUnit &unit);

    Options m_options;
    QMap<quint32, QByteArray> m_regions; ///< start address -> contiguous data
    int m_iBlockCount = 0;
    qint64 m_iStuckAddress = -1; ///< the address wfstuck refuses, once its block came
    bool m_bRestarting = false;
};

#endif // SIMFLASHER_H
