#ifndef CTLCONTEXT_H
#define CTLCONTEXT_H

#include <json/json.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KVSerialCommunicationThread;

// What every kv740ctl command works with: the global options, the serial thread and
// the unit behind it, requests that wait for their reply, and the console.
// Lives on the main thread; the serial thread is started by connectUnit() and
// stopped and joined by shutdown() (or the destructor).
class CtlContext : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoUnitTimeoutMs = 6000;

    explicit CtlContext(QObject *parent = nullptr);
    ~CtlContext() override;

    // Takes the global options out of args: "--port PATH" points discovery at PATH
    // (through KV740_PORT); "--verbose" keeps the link's trace lines on standard error.
    // False, with the reason, on a malformed option.
    bool parseGlobalOptions(QStringList &args, QString *pError);
    QString portPath() const { return m_strPortPath; }

    // Starts the serial thread and waits for the unit. Prints
    // "error: no KV740 unit found" and returns false when none appears in time.
    bool connectUnit(int iTimeoutMs = kNoUnitTimeoutMs);
    bool isConnected() const { return m_bConnected; }
    void shutdown();

    // Sends message (element 1 is stamped by the channel) and waits for its reply,
    // keeping this thread's events flowing. "nack" and the time-out give no value and
    // a one-line reason in *pError.
    std::optional<Json::Value> request(Json::Value message, float fTimeoutSeconds,
                                       QString *pError = nullptr);
    // Runs the event loop until predicate() holds or iTimeoutMs has passed.
    bool waitFor(const std::function<bool()> &predicate, int iTimeoutMs);
    // Runs the event loop until sender emits signal (any arguments) or iTimeoutMs passed.
    template <typename Sender, typename Signal>
    bool waitForSignal(const Sender *pSender, Signal signal, int iTimeoutMs)
    {
        auto fired = std::make_shared<bool>(false);
        const QMetaObject::Connection connection =
            QObject::connect(pSender, signal, this, [fired] { *fired = true; });
        const bool bFired = waitFor([fired] { return *fired; }, iTimeoutMs);
        QObject::disconnect(connection);
        return bFired;
    }

    // Console: one line to standard output; a progress bar on standard error
    // ("\r[#####     ] 50%", a line feed at 100); fail() prints "error: " + message
    // on standard error and returns the non-zero exit code 1.
    void print(const QString &strLine);
    void progress(int iPercent);
    int fail(const QString &strMessage);

    // Reply texts: strings bare, everything else as compact JSON.
    static QString valueText(const Json::Value &value);
    static QString messageText(const Json::Value &message); ///< "[rp, x, STATE]" for errors

private:
    struct PendingCall;
    static void onReply(std::unique_ptr<Json::Value> reply, void *pContext);

    QString m_strPortPath;
    KVSerialCommunicationThread *m_pThread = nullptr;
    bool m_bConnected = false;
    int m_iLastProgress = -1;
    std::vector<std::shared_ptr<PendingCall>> m_abandoned; ///< calls whose callback may still come
};

#endif // CTLCONTEXT_H
