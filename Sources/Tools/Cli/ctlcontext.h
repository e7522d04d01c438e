#ifndef CTLCONTEXT_H
#define CTLCONTEXT_H

#include "kvdeviceconnection.h"

#include <json/json.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct CtlCommand;

// What every kv740ctl command works with: the global options, the connection to the
// unit (KVDeviceConnection, the editor's wiring), requests that wait for their reply,
// and the console. Lives on the main thread.
//
// Exit codes are the same for every command: 0 success, 1 failure (fail()), 2 usage
// (usageError()). A command checks its arguments before it calls connectUnit(), so a
// usage error never waits for a unit.
class CtlContext : public QObject
{
    Q_OBJECT
public:
    enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

    static constexpr int kNoUnitTimeoutMs = 6000;
    static constexpr int kHandshakeTimeoutMs = 20000;
    /// A whole bank at the unit's line rate takes about a minute; the session's own
    /// per-request time-outs end a stalled transfer long before this.
    static constexpr int kTransferTimeoutMs = 600000;

    explicit CtlContext(QObject *parent = nullptr);
    ~CtlContext() override;

    // Takes the global options out of args: "--port PATH" points discovery at PATH
    // (through KV740_PORT); "--verbose" keeps the link's trace lines on standard error.
    // False, with the reason, on a malformed or repeated option.
    bool parseGlobalOptions(QStringList &args, QString *pError);
    QString portPath() const { return m_strPortPath; }

    /// The command being run, for usageError().
    void setCommand(const CtlCommand *pCommand) { m_pCommand = pCommand; }

    // Starts the connection in eMode and waits until it can be used: the port open
    // (LinkOnly); the hand-shake done and the loaded preset read (Session); and the
    // preset cache in step (Library, which needs the database open). Prints the reason
    // and returns false otherwise ("no KV740 unit found" when none appears in time; why
    // not, when its port exists but cannot be opened).
    bool connectUnit(KVDeviceConnection::Mode eMode = KVDeviceConnection::LinkOnly);
    bool isConnected() const { return m_bConnected; }
    /// Made on first use; a command connects to its signals before connectUnit().
    KVDeviceConnection &connection();
    void shutdown();

    // Sends message (element 1 is stamped by the channel) and waits for its reply,
    // keeping this thread's events flowing. "nack" and the time-out give no value and
    // a one-line reason in *pError.
    std::optional<Json::Value> request(Json::Value message, float fTimeoutSeconds,
                                       QString *pError = nullptr);
    // Runs the event loop until predicate() holds or iTimeoutMs has passed.
    bool waitFor(const std::function<bool()> &predicate, int iTimeoutMs);

    // Console: one line to standard output; a progress bar on standard error
    // ("\r[#####     ] 50%", a line feed at 100) when standard error is a terminal;
    // fail() prints "error: " + message on standard error and returns ExitFailure;
    // usageError() prints the reason (if any) and the command's usage line and returns
    // ExitUsage.
    void print(const QString &strLine);
    void progress(int iPercent);
    int fail(const QString &strMessage);
    int usageError(const QString &strReason = QString());
    /// Asks strQuestion on standard error and reads a yes from standard input; false
    /// without asking when standard input is not a terminal.
    bool confirm(const QString &strQuestion);

    // Reply texts: strings bare, everything else as compact JSON.
    static QString valueText(const Json::Value &value);
    static QString messageText(const Json::Value &message); ///< "[rp, x, STATE]" for errors
    /// A refusal as the unit worded it, its message and request numbers left out:
    /// "[nack, x, x]" (the text of a requestRefused signal, or the reply itself).
    static QString answerText(const QString &strAnswer);
    static QString answerText(const Json::Value &answer);
    /// Text from the unit or a file as one printable line: control characters and the
    /// backslash as C escapes ("\n", "\x1b", "\\").
    static QString escaped(const QString &strText);
    /// A reason from the core in the command line's words: no advice to relaunch an
    /// application, to press a button or to pick another file.
    static QString plainReason(const QString &strReason);

private:
    struct PendingCall;
    static void onReply(std::unique_ptr<Json::Value> reply, void *pContext);

    QString m_strPortPath;
    const CtlCommand *m_pCommand = nullptr;
    std::unique_ptr<KVDeviceConnection> m_pConnection;
    bool m_bConnected = false;
    bool m_bProgressShown;
    int m_iLastProgress = -1;
    std::vector<std::shared_ptr<PendingCall>> m_abandoned; ///< calls whose callback may still come
};

#endif // CTLCONTEXT_H
