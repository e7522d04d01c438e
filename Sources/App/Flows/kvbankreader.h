#ifndef KVBANKREADER_H
#define KVBANKREADER_H

#include "kvpresettransfer.h"

#include <QObject>
#include <QString>

class KVCommunicationManager;

// The unit's 99 user presets read into a backup file by the session's own backup (its
// staging, retries and checks), for the work that needs the bank on disk: the safety
// snapshot and the verification of a backup. Ends in exactly one finished() or
// failed(), also when the session stops the backup without the transfer reporting a
// failure. Lives on the session's thread.
class KVBankReader : public QObject
{
    Q_OBJECT
public:
    explicit KVBankReader(KVCommunicationManager *pManager, QObject *parent = nullptr);

    /// False, with the reason, when nothing was started (no unit, another transfer).
    bool start(const QString &strPath, QString *pError = nullptr);
    bool isRunning() const { return m_bRunning; }

signals:
    void progress(int iPercent);
    void finished(QString strPath);
    /// Why, in the session's words; nothing of the file is left.
    void failed(QString strReason);

private:
    void fail(const QString &strReason);

    KVPresetTransfer m_transfer;
    bool m_bRunning = false;
};

#endif // KVBANKREADER_H
