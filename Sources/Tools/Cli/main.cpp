// kv740ctl: the KV740 from the command line, on the same core as the editor.

#include "ctlcataloguecommands.h"
#include "ctlcommand.h"
#include "ctlcomparecommands.h"
#include "ctleditcommands.h"
#include "ctlcontext.h"
#include "ctllibrarycommands.h"
#include "ctllinkcommands.h"
#include "ctlupdatecommands.h"
#include "ctlsessioncommands.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Every command group, one line each.
QList<CtlCommand> allCommands()
{
    // The order here is the order of the usage listing. For duplicate names it is also the lookup
    // order, since findCommand returns the first match.
    QList<CtlCommand> commands;
    commands += CtlLinkCommands::commands();
    commands += CtlCatalogueCommands::commands();
    commands += CtlUpdateCommands::commands();
    commands += CtlSessionCommands::commands();
    commands += CtlLibraryCommands::commands();
    commands += CtlCompareCommands::commands();
    commands += CtlEditCommands::commands();
    return commands;
}

QString usageText(const QList<CtlCommand> &commands)
{
    QStringList lines;
    lines << QStringLiteral("usage: kv740ctl [--port PATH] [--verbose] COMMAND [ARGUMENTS]")
          << QStringLiteral("       kv740ctl --version")
          << QString()
          << QStringLiteral("Without --port the unit is found by port discovery. Exit status: 0 success,")
          << QStringLiteral("1 failure, 2 usage error. \"kv740ctl help COMMAND\" describes a command.")
          << QString()
          << QStringLiteral("Commands:");
    // Every usage line is padded to the longest one so the summaries line up. With a longest line
    // of 30 characters, each usage is padded to 30 before its summary.
    int iWidth = 0;
    for (const CtlCommand &command : commands)
        iWidth = qMax(iWidth, command.usageLine().size());
    for (const CtlCommand &command : commands)
        lines << QStringLiteral("  %1  %2").arg(command.usageLine().leftJustified(iWidth), command.summary);
    lines << QStringLiteral("  %1  %2").arg(QStringLiteral("help [COMMAND]").leftJustified(iWidth),
                                            QStringLiteral("show this text, or describe COMMAND"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString commandHelp(const CtlCommand &command)
{
    QString strText = QStringLiteral("usage: kv740ctl %1\n\n%2\n").arg(command.usageLine(), command.summary);
    if (!command.details.isEmpty())
        strText += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    return strText;
}

// The pointer points into the caller's list and stays valid only while that list lives; main keeps
// it for the whole run.
const CtlCommand *findCommand(const QList<CtlCommand> &commands, const QString &strName)
{
    for (const CtlCommand &command : commands) {
        if (command.name == strName)
            return &command;
    }
    return nullptr;
}

bool isHelpWord(const QString &strWord)
{
    return strWord == QLatin1String("--help") || strWord == QLatin1String("-h");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantric"));
    QCoreApplication::setApplicationName(QStringLiteral("OrrelLibrarian"));

    // --version counts only as the sole argument. With any other word beside it, it goes on to
    // option parsing.
    const QList<CtlCommand> commands = allCommands();
    QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--version")}) {
        printf("kv740ctl %s\n", KV_APPLICATION_VERSION);
        return CtlContext::ExitSuccess;
    }
    CtlContext context;
    QString error;
    // Global options are parsed before the command name is taken. A bad option prints the error
    // and the full usage on stderr and exits with the usage status.
    if (!context.parseGlobalOptions(args, &error)) {
        fprintf(stderr, "error: %s\n%s", qPrintable(error), qPrintable(usageText(commands)));
        return CtlContext::ExitUsage;
    }
    if (args.isEmpty()) {
        fputs(qPrintable(usageText(commands)), stderr);
        return CtlContext::ExitUsage;
    }
    const QString name = args.takeFirst();
    // "help", "-h" and "--help" in the command position all mean help. Bare help goes to stdout
    // with success.
    if (name == QLatin1String("help") || isHelpWord(name)) {
        if (args.isEmpty()) {
            fputs(qPrintable(usageText(commands)), stdout);
            return CtlContext::ExitSuccess;
        }
        // Help accepts exactly one command name, so "help a b" is reported as an unknown command.
        const CtlCommand *pCommand = args.size() == 1 ? findCommand(commands, args.first()) : nullptr;
        if (!pCommand) {
            fprintf(stderr, "error: no command %s\n%s", qPrintable(CtlContext::escaped(args.join(QLatin1Char(' ')))),
                    qPrintable(usageText(commands)));
            return CtlContext::ExitUsage;
        }
        fputs(qPrintable(commandHelp(*pCommand)), stdout);
        return CtlContext::ExitSuccess;
    }
    const CtlCommand *pCommand = findCommand(commands, name);
    // Unknown commands print the usage to stderr and exit with the usage status, not the failure
    // status.
    if (!pCommand) {
        fprintf(stderr, "error: unknown command %s\n%s", qPrintable(CtlContext::escaped(name)),
                qPrintable(usageText(commands)));
        return CtlContext::ExitUsage;
    }
    // "--help" anywhere among the arguments asks for the description, never a run
    // (a backup into a file named "--help").
    if (std::any_of(args.cbegin(), args.cend(), isHelpWord)) {
        fputs(qPrintable(commandHelp(*pCommand)), stdout);
        return CtlContext::ExitSuccess;
    }
    // The context is told which command runs before the run, and it is shut down only after a run.
    // Every earlier exit returns without a shutdown.
    context.setCommand(pCommand);
    const int iResult = pCommand->run(context, args);
    context.shutdown();
    return iResult;
}
