/*
 * Runs the edit command on a preset file without a unit. The verb and its operands are checked
 * first, then the catalogue is loaded and the file is read. The file is opened in an offline
 * session whose connection probe always answers false and whose scheduler interval is zero. The
 * edit goes through that session's own operations, with setValue mapping a path to its setter. The
 * preset rebuilt from the session must pass both the validator and the rules before the file is
 * rewritten. The printed line is the text of the edit step the session recorded.
 */
#include "ctleditcommands.h"

#include "ctlcataloguecommands.h"
#include "ctlcontext.h"
#include "kvcommunicationmanager.h"
#include "kveditstep.h"
#include "kvpresetfile.h"
#include "kvpresetrules.h"
#include "kvpresetvalidator.h"

#include <QFileInfo>

namespace {

// True only when the whole text reads as an int; iValue is assigned either way, and is 0 when
// toInt fails.
bool parseNumber(const QString &strText, int &iValue)
{
    bool bOk = false;
    iValue = strText.toInt(&bOk);
    return bOk;
}

// A value of the preset set through the operation the editor uses for it; false, with
// the reason, for a path the preset does not hold or a rule the edit breaks.
bool setValue(KVCommunicationManager &session, const QString &strPath, int iValue, QString &strReason)
{
    // The path is split on '/': "preset/ctrls/lfo1/SPEED" gives four parts, with controller "lfo1"
    // and property "SPEED".
    const QStringList parts = strPath.split(QLatin1Char('/'));
    if (strPath == QLatin1String("preset/PRS LEVL")) {
        session.setPresetLevel(iValue);
        return true;
    }
    if (parts.size() == 4 && parts.at(1) == QLatin1String("ctrls")) {
        const QString &strController = parts.at(2);
        const QString &strProperty = parts.at(3);
        using Setter = void (KVCommunicationManager::*)(int);
        // The controller and property are joined back into one key and looked up in this table; a
        // pair not listed falls through to the refusal at the end.
        const QList<QPair<QString, Setter>> setters = {
            {QStringLiteral("treadle/MIN"), &KVCommunicationManager::setTreadleMin},
            {QStringLiteral("treadle/MAX"), &KVCommunicationManager::setTreadleMax},
            {QStringLiteral("altTreadle/MIN"), &KVCommunicationManager::setAltTreadleMin},
            {QStringLiteral("altTreadle/MAX"), &KVCommunicationManager::setAltTreadleMax},
            {QStringLiteral("lfo1/MIN"), &KVCommunicationManager::setLfoMin},
            {QStringLiteral("lfo1/MAX"), &KVCommunicationManager::setLfoMax},
            {QStringLiteral("lfo1/SPEED"), &KVCommunicationManager::setLfoSpeed},
            {QStringLiteral("lfo1/WAVEFORM"), &KVCommunicationManager::setLfoWaveform},
        };
        for (const auto &setter : setters) {
            if (setter.first == strController + QLatin1Char('/') + strProperty) {
                (session.*setter.second)(iValue);
                return true;
            }
        }
    } else if (parts.size() >= 4 && parts.at(1) == QLatin1String("fxc")) {
        // An fxc path goes on only when slot parts[2] holds a component and the snapshot knows the
        // full path; setParameter may still refuse it, and then the session's last error,
        // reworded, becomes the reason.
        KVDeviceData data = session.deviceDataSnapshot();
        const QSharedPointer<stAmpPedalData> pComponent = data.componentAtSlot(parts.at(2).toInt());
        if (pComponent && data.parameterByPath(strPath)) {
            if (session.setParameter(strPath, iValue))
                return true;
            strReason = CtlContext::plainReason(session.lastError());
            return false;
        }
    }
    // Reached by every path no branch accepted, including a ctrls pair missing from the table.
    strReason = QStringLiteral("the preset holds no value %1").arg(strPath);
    return false;
}

} // namespace

QList<CtlCommand> CtlEditCommands::commands()
{
    return {
        {QStringLiteral("edit"), QStringLiteral("FILE param PATH VALUE | move FROM TO | delete SLOT | add MODEL POS"),
         QStringLiteral("edit a preset file in place, without a unit"),
         QStringLiteral("The same edits as on the loaded preset, checked by the same rules; a file the edit\n"
                        "would make unfit for the unit is left as it was. Slots and positions count from 0."),
         &CtlEditCommands::edit},
    };
}

int CtlEditCommands::edit(CtlContext &context, const QStringList &args)
{
    if (args.size() < 2)
        return context.usageError();
    const QString strFile = args.at(0);
    const QString strVerb = args.at(1);
    const QStringList operands = args.mid(2);
    int iFirst = -1;
    int iSecond = -1;
    // Each known verb needs its exact operand count with its numbers parsed. param and add keep
    // their number in iFirst, and move uses both. Any other verb is a usage error. For "move 2 0",
    // iFirst is 2 and iSecond is 0.
    const bool bUsage = (strVerb == QLatin1String("param") && !(operands.size() == 2 && parseNumber(operands.at(1), iFirst)))
        || (strVerb == QLatin1String("move")
            && !(operands.size() == 2 && parseNumber(operands.at(0), iFirst) && parseNumber(operands.at(1), iSecond)))
        || (strVerb == QLatin1String("delete") && !(operands.size() == 1 && parseNumber(operands.at(0), iFirst)))
        || (strVerb == QLatin1String("add") && !(operands.size() == 2 && parseNumber(operands.at(1), iFirst)))
        || !QStringList{"param", "move", "delete", "add"}.contains(strVerb);
    if (bUsage)
        return context.usageError();
    // A catalogue that fails to load ends the command with ExitFailure and no message of its own
    // here.
    if (!CtlCatalogueCommands::loadCatalogue(context))
        return CtlContext::ExitFailure;

    Json::Value preset;
    QString strReason;
    // Any read result other than Read ends here with the reader's reason.
    if (KVPresetFile::readPreset(strFile, preset, &strReason) != KVPresetFile::Read)
        return context.fail(QStringLiteral("cannot edit %1: %2").arg(strFile, strReason));

    // A session of its own, never attached to a port: it only ever holds this file.
    KVCommunicationManager session;
    session.setConnectionProbe([] { return false; });
    session.setSchedulerInterval(0);
    // The file's base name names the session and heads the printed line.
    const QString strName = QFileInfo(strFile).fileName();
    if (!session.openOffline(preset, strName))
        return context.fail(QStringLiteral("cannot edit %1: %2").arg(strFile, CtlContext::plainReason(session.lastError())));
    QString strDone;
    // strDone holds the text of the last edit step recorded; it stays empty when the operation
    // recorded nothing, and the final line then says unchanged.
    QObject::connect(&session, &KVCommunicationManager::editRecorded, &session,
                     [&strDone](KVEditStepPtr pStep) { strDone = pStep->strText; });

    bool bDone = false;
    if (strVerb == QLatin1String("param")) {
        bDone = setValue(session, operands.at(0), iFirst, strReason);
    } else if (strVerb == QLatin1String("move")) {
        bDone = session.moveComponent(iFirst, iSecond);
        // The reason is set whether or not the move succeeded; it is printed only when bDone is
        // false.
        strReason = QStringLiteral("the chain has no slot %1 or %2").arg(iFirst).arg(iSecond);
    } else if (strVerb == QLatin1String("delete")) {
        bDone = session.deleteComponent(iFirst);
        // When the slot holds a component the refusal is the session's last error; otherwise the
        // missing slot number is the reason.
        strReason = session.deviceDataSnapshot().componentAtSlot(iFirst) ? session.lastError()
                                                                         : QStringLiteral("the chain has no slot %1").arg(iFirst);
    } else {
        bDone = session.addComponent(operands.at(0), iFirst);
        strReason = QStringLiteral("the catalogue has no model %1").arg(CtlContext::escaped(operands.at(0)));
    }
    if (!bDone)
        return context.fail(QStringLiteral("%1 is unchanged: %2").arg(strFile, strReason));

    // What the unit would refuse is not written: the file stays as it was.
    const Json::Value edited = session.buildPresetObject();
    if (!KVPresetValidator::check(edited, &strReason) || !KVPresetRules::check(edited, &strReason))
        return context.fail(QStringLiteral("%1 is unchanged: %2").arg(strFile, strReason));
    if (!KVPresetFile::write(strFile, edited, &strReason))
        return context.fail(QStringLiteral("%1 is unchanged: %2").arg(strFile, strReason));
    context.print(strDone.isEmpty() ? strName + QStringLiteral(": unchanged")
                                    : QStringLiteral("%1: %2").arg(strName, strDone));
    return 0;
}
