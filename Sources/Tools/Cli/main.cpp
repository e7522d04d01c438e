// kv740ctl: the KV740 from the command line, on the same core as the editor.

#include "ctlcataloguecommands.h"
#include "ctlcommand.h"
#include "ctlcomparecommands.h"
#include "ctlcontext.h"
#include "ctllibrarycommands.h"
#include "ctllinkcommands.h"
#include "ctlupdatecommands.h"
#include "ctlsessioncommands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Every command group, one line each.
QList<CtlCommand> allCommands()
{
    QList<CtlCommand> commands;
    commands += CtlLinkCommands::commands();
    commands += CtlCatalogueCommands::commands();
    commands += CtlUpdateCommands::commands();
    commands += CtlSessionCommands::commands();
    commands += CtlLibraryCommands::commands();
    commands += CtlCompareCommands::commands();
    return commands;
}

QString usageText(const QList<CtlCommand> &commands)
{
    QStringList lines;
    lines << QStringLiteral("usage: kv740ctl [--port PATH] [--verbose] COMMAND [ARGUMENTS]")
          << QString()
          << QStringLiteral("Without --port the unit is found by port discovery.")
          << QString()
          << QStringLiteral("Commands:");
    int iWidth = 0;
    for (const CtlCommand &command : commands)
        iWidth = qMax(iWidth, (command.name + QLatin1Char(' ') + command.usage).trimmed().size());
    for (const CtlCommand &command : commands) {
        const QString head = (command.name + QLatin1Char(' ') + command.usage).trimmed();
        lines << QStringLiteral("  %1  %2").arg(head.leftJustified(iWidth), command.summary);
    }
    lines << QStringLiteral("  %1  %2").arg(QStringLiteral("help").leftJustified(iWidth), QStringLiteral("show this text"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantric"));
    QCoreApplication::setApplicationName(QStringLiteral("OrrelLibrarian"));

    const QList<CtlCommand> commands = allCommands();
    QStringList args = app.arguments().mid(1);
    CtlContext context;
    QString error;
    if (!context.parseGlobalOptions(args, &error)) {
        fprintf(stderr, "error: %s\n%s", qPrintable(error), qPrintable(usageText(commands)));
        return 2;
    }
    if (args.isEmpty()) {
        fputs(qPrintable(usageText(commands)), stderr);
        return 2;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("help") || name == QLatin1String("--help") || name == QLatin1String("-h")) {
        fputs(qPrintable(usageText(commands)), stdout);
        return 0;
    }
    for (const CtlCommand &command : commands) {
        if (command.name != name)
            continue;
        if (command.needsUnit && !context.connectUnit())
            return 1;
        const int iResult = command.run(context, args);
        context.shutdown();
        return iResult;
    }
    fprintf(stderr, "error: unknown command %s\n%s", qPrintable(name), qPrintable(usageText(commands)));
    return 2;
}
