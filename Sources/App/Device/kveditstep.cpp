/*
 * Undoes or repeats a recorded edit by calling the session's own operations again, so the unit
 * receives the change the same way it received the edit. Value steps on one path merge, so a whole
 * drag becomes one step. The static helpers build a step's words from the catalogue label, the
 * component's name and the controller's name.
 */
#include "kveditstep.h"

#include "kvcommunicationmanager.h"
#include "kvparameterdisplay.h"

namespace {

// Only steps that carry a single value can merge; each move, add, remove, model change or link
// stays its own step.
bool isValueKind(KVEditStep::Kind eKind)
{
    return eKind == KVEditStep::Parameter || eKind == KVEditStep::PresetLevel
        || eKind == KVEditStep::ControllerValue;
}

// "preset/ctrls/lfo1/SPEED" through the setter the controller views call.
bool setControllerValue(KVCommunicationManager &session, const QString &strPath, int iValue)
{
    // For "preset/ctrls/lfo1/SPEED", section 2 gives "lfo1" and section 3 onward gives "SPEED"; a
    // deeper path keeps its whole tail, matches no property and ends in false.
    const QString strController = strPath.section(QLatin1Char('/'), 2, 2);
    const QString strProperty = strPath.section(QLatin1Char('/'), 3);
    const bool bMin = strProperty == QLatin1String("MIN");
    const bool bMax = strProperty == QLatin1String("MAX");
    // The treadles take only MIN and MAX; any other treadle property, and any controller other
    // than these three, returns false without touching the session.
    if (strController == QLatin1String("treadle") && (bMin || bMax))
        bMin ? session.setTreadleMin(iValue) : session.setTreadleMax(iValue);
    else if (strController == QLatin1String("altTreadle") && (bMin || bMax))
        bMin ? session.setAltTreadleMin(iValue) : session.setAltTreadleMax(iValue);
    else if (strController != QLatin1String("lfo1"))
        return false;
    else if (bMin)
        session.setLfoMin(iValue);
    else if (bMax)
        session.setLfoMax(iValue);
    else if (strProperty == QLatin1String("SPEED"))
        session.setLfoSpeed(iValue);
    else if (strProperty == QLatin1String("WAVEFORM"))
        session.setLfoWaveform(iValue);
    else
        return false;
    return true;
}

} // namespace

bool KVEditStep::mergeWith(const KVEditStep &next)
{
    if (!isValueKind(kind) || next.kind != kind || next.strPath != strPath)
        return false;
    // This step keeps its own iBefore, so undo goes back to the value before the whole drag: 10→12
    // merged with 12→15 becomes 10→15.
    iAfter = next.iAfter;
    return true;
}

bool KVEditStep::undo(KVCommunicationManager &session) const
{
    switch (kind) {
    case Parameter:
        session.onSliderValueChanged(iBefore, strPath);
        return true;
    case PresetLevel:
        session.setPresetLevel(iBefore);
        return true;
    case ControllerValue:
        return setControllerValue(session, strPath, iBefore);
    case Move:
        // Undoing a move takes the pedal from where it ended up back to where it came from.
        return session.moveComponent(iAfter, iBefore);
    case Add:
        return session.deleteComponent(iAfter);
    case Remove:
        // The pedal goes back first and its links after it, because the restored links name the
        // slot the pedal must already occupy.
        if (!session.insertComponent(component, iBefore))
            return false;
        session.restoreControllers(linksBefore);
        return true;
    case ChangeModel:
        if (!session.replaceComponent(iBefore, component))
            return false;
        session.restoreControllers(linksBefore);
        return true;
    case ControllerLink:
        session.restoreControllers(linksBefore);
        return true;
    }
    return false;
}

bool KVEditStep::redo(KVCommunicationManager &session) const
{
    switch (kind) {
    case Parameter:
        session.onSliderValueChanged(iAfter, strPath);
        return true;
    case PresetLevel:
        session.setPresetLevel(iAfter);
        return true;
    case ControllerValue:
        return setControllerValue(session, strPath, iAfter);
    case Move:
        return session.moveComponent(iBefore, iAfter);
    case Add:
        return session.addComponent(strModel, iAfter);
    case Remove:
        return session.deleteComponent(iBefore);
    case ChangeModel:
        return session.changeComponentModel(iBefore, strModel);
    case ControllerLink:
        // An empty link means the step unlinked, whichever controller it names; for "ctrl3" the
        // footswitch id passed on is "3", together with iAfter.
        if (strLink.isEmpty())
            session.unlinkController(strPath);
        else if (strPath == QLatin1String("treadle"))
            session.linkTreadle(strLink);
        else if (strPath == QLatin1String("lfo1"))
            session.linkLfo(strLink);
        else if (strPath.startsWith(QLatin1String("ctrl")))
            session.assignFootswitch(strPath.mid(4), iAfter);
        else
            return false;
        return true;
    }
    return false;
}

QString KVEditStep::parameterText(const stAmpPedalData &component, const QString &strParameter)
{
    QString strLabel;
    if (strParameter == QLatin1String("ENABLE"))
        strLabel = QStringLiteral("ON/OFF");
    else
        strLabel = KVParameterDisplay::parameterLabel(component.effectType, strParameter, component.address);
    // Falls back to the raw parameter name when the catalogue has no label for it.
    if (strLabel.isEmpty())
        strLabel = strParameter;
    const QString strName = componentText(component);
    // Gives "TIME on Clear Echo"; a component with neither a display name nor an address leaves
    // only the label.
    return strName.isEmpty() ? strLabel : strLabel + QStringLiteral(" on ") + strName;
}

QString KVEditStep::componentText(const stAmpPedalData &component)
{
    return component.displayName.isEmpty() ? component.address : component.displayName;
}

QString KVEditStep::controllerText(const QString &strController)
{
    if (strController == QLatin1String("treadle"))
        return QStringLiteral("Expression");
    if (strController == QLatin1String("altTreadle"))
        return QStringLiteral("Alternate expression");
    if (strController == QLatin1String("lfo1"))
        return QStringLiteral("LFO");
    if (strController == QLatin1String("ctrlVSw"))
        return QStringLiteral("Toe switch");
    // "ctrlVSw" is matched above first, since this prefix test would otherwise call it "Footswitch
    // VSw".
    if (strController.startsWith(QLatin1String("ctrl")))
        return QStringLiteral("Footswitch ") + strController.mid(4);
    return strController;
}
