#ifndef CTLPROCESS_H
#define CTLPROCESS_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// One run of kv740ctl as a child process, the way a user types it.
//
//   CtlProcess ctl;
//   ctl.setEnvironment("HOME", m_home.path());
//   ctl.unsetEnvironment("http_proxy");
//   ctl.setWorkingDirectory(m_home.path());
//   const CtlProcess::stResult result = ctl.run({"--port", sim.linkPath(), "info"});
//   QCOMPARE(result.iExitCode, 0);
//
// The program is $KV740_BIN/kv740ctl (or sits beside the test executable). run() keeps
// the calling thread's event loop turning while it waits, so a LoopbackHttpServer on
// that thread goes on answering the tool. Not thread-safe: use it from the test's thread.
class CtlProcess
{
public:
    struct stResult
    {
        int iExitCode = -1;     ///< -1 when it did not start, crashed or timed out
        QString strOut;         ///< empty when it did not start or timed out
        QString strErr;         ///< likewise; trace lines land here too
        QStringList outLines;   ///< the non-empty lines of strOut
        QStringList errorLines; ///< the lines of strErr that begin with "error: "

        QString errorText() const { return errorLines.join(QLatin1Char('\n')); }
    };

    // Overrides on top of the test's own environment, applied to every later run().
    void setEnvironment(const QString &strName, const QString &strValue);
    void unsetEnvironment(const QString &strName);
    void setWorkingDirectory(const QString &strPath) { m_strWorkingDirectory = strPath; }
    /// Starts strProgram with leadingArguments, then the tool's arguments, instead of the
    /// tool itself: a wrapper such as setpriv that runs program() as another user.
    void setProgram(const QString &strProgram, const QStringList &leadingArguments)
    {
        m_strProgram = strProgram;
        m_leadingArguments = leadingArguments;
    }
    /// Written to the tool's standard input, which is then closed (left open when unset).
    void setStandardInput(const QByteArray &input) { m_input = input; m_bInput = true; }

    // Runs the tool to its end, or kills it after iTimeoutMs.
    stResult run(const QStringList &arguments, int iTimeoutMs = 60000) const;

    static QString program();

private:
    QMap<QString, QString> m_setVariables;
    QStringList m_unsetVariables;
    QString m_strWorkingDirectory;
    QString m_strProgram;         ///< "" runs program()
    QStringList m_leadingArguments;
    QByteArray m_input;
    bool m_bInput = false;
};

#endif // CTLPROCESS_H
