#ifndef CTLCOMMAND_H
#define CTLCOMMAND_H

#include <QString>
#include <QStringList>

#include <functional>

class CtlContext;

// One kv740ctl command. Groups of commands (CtlLinkCommands, ...) each return a list
// of these from a static commands(); main.cpp concatenates the lists.
// When needsUnit is set, the unit is connected before run() is called.
// run() returns the exit code: 0 on success, CtlContext::fail(...) otherwise.
struct CtlCommand
{
    QString name;     ///< the word on the command line ("info", "get")
    QString usage;    ///< arguments after the name ("PATH VALUE"), "" when none
    QString summary;  ///< one line for the usage text
    bool needsUnit;
    std::function<int(CtlContext &, const QStringList &args)> run;
};

#endif // CTLCOMMAND_H
