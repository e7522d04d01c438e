#ifndef CTLCOMMAND_H
#define CTLCOMMAND_H

#include <QString>
#include <QStringList>

#include <functional>

class CtlContext;

// One kv740ctl command. Groups of commands (CtlLinkCommands, ...) each return a list
// of these from a static commands(); main.cpp concatenates the lists.
// run() checks the arguments first (CtlContext::usageError() on a mistake), then
// connects to the unit if it needs one (CtlContext::connectUnit()), and returns the
// exit code: 0 on success, CtlContext::fail(...) otherwise.
struct CtlCommand
{
    QString name;     ///< the word on the command line ("info", "get")
    QString usage;    ///< arguments after the name ("PATH VALUE"), "" when none
    QString summary;  ///< one line for the list of commands
    QString details;  ///< further lines for "kv740ctl help NAME"; "" when the summary says it all
    std::function<int(CtlContext &, const QStringList &args)> run;

    QString usageLine() const { return (name + QLatin1Char(' ') + usage).trimmed(); }
};

#endif // CTLCOMMAND_H
