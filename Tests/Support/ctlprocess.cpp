/*
 * Runs the kv740ctl tool, or a wrapper given by setProgram, as a child process with environment
 * overrides, optional standard input and a deadline, and gathers its exit code and output.
 * setEnvironment and unsetEnvironment keep their two sets disjoint, so a name sits in at most one
 * of them. run() applies both over the system environment on every call. It then turns an event
 * loop until the process ends or the timer fires, and folds the process state into an stResult.
 */
#include "ctlprocess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

void CtlProcess::setEnvironment(const QString &strName, const QString &strValue)
{
    // Dropping the name from the other set makes the latest call win: unsetting and then setting
    // the same name leaves it set.
    m_unsetVariables.removeAll(strName);
    m_setVariables.insert(strName, strValue);
}

void CtlProcess::unsetEnvironment(const QString &strName)
{
    m_setVariables.remove(strName);
    // The contains check keeps each name once, however often it is unset.
    if (!m_unsetVariables.contains(strName))
        m_unsetVariables << strName;
}

QString CtlProcess::program()
{
    // With KV740_BIN=/opt/b the path is /opt/b/kv740ctl.
    const QString strBin = qEnvironmentVariable("KV740_BIN");
    // Run by hand: the tool sits beside the test.
    return (strBin.isEmpty() ? QCoreApplication::applicationDirPath() : strBin) + QStringLiteral("/kv740ctl");
}

CtlProcess::stResult CtlProcess::run(const QStringList &arguments, int iTimeoutMs) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = m_setVariables.cbegin(); it != m_setVariables.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (const QString &strName : m_unsetVariables)
        environment.remove(strName);
    process.setProcessEnvironment(environment);
    if (!m_strWorkingDirectory.isEmpty())
        process.setWorkingDirectory(m_strWorkingDirectory);

    // An event loop rather than waitForFinished(): servers on this thread must keep answering.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::stateChanged, &loop, [&loop](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            loop.quit();
    });
    deadline.start(iTimeoutMs);
    process.start(m_strProgram.isEmpty() ? program() : m_strProgram, m_leadingArguments + arguments);
    // When the start fails, waitForStarted returns false and no input is written.
    if (m_bInput && process.waitForStarted(iTimeoutMs)) {
        process.write(m_input);
        process.closeWriteChannel();
    }
    // A failed start may already be known here; quit() before exec() would be lost.
    while (process.state() != QProcess::NotRunning && deadline.isActive())
        loop.exec();

    stResult result;
    // Still running here means the deadline ran out: the output is dropped and iExitCode stays -1.
    if (process.state() != QProcess::NotRunning) {
        qWarning("kv740ctl %s: no end within %d ms, killed", qPrintable(arguments.join(QLatin1Char(' '))),
                 iTimeoutMs);
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A failed start also ends in NotRunning, so only the error code tells it apart from a normal
    // end.
    if (process.error() == QProcess::FailedToStart) {
        qWarning("kv740ctl did not start: %s", qPrintable(process.errorString()));
        return result;
    }
    // A crash yields -1 whatever exit code the process reports.
    result.iExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.strOut = QString::fromUtf8(process.readAllStandardOutput());
    result.strErr = QString::fromUtf8(process.readAllStandardError());
    result.outLines = result.strOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Empty parts are kept by this split, but they never begin with "error: ", so they are dropped
    // anyway.
    for (const QString &strLine : result.strErr.split(QLatin1Char('\n'))) {
        if (strLine.startsWith(QLatin1String("error: ")))
            result.errorLines << strLine;
    }
    return result;
}
