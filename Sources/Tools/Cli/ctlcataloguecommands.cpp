/*
 * Implements the two catalogue commands. One lists effect families with their models; the other
 * prints one model's parameter table. Both get the catalogue through loadCatalogue, which
 * registers the resource file, builds the display tables, parses the catalogue and unregisters the
 * file again. After the first successful read it does nothing more for the rest of the run.
 * Arguments are checked before the catalogue is loaded, so a usage error never opens the resource
 * file. Family names come from KVPedalInfo::familyName and follow the order of kFamilies.
 */
#include "ctlcataloguecommands.h"

#include "ctlcontext.h"
#include "kvparameterdisplay.h"
#include "kvpaths.h"
#include "kvpedalinfo.h"

#include <QResource>

namespace {

// The families in the order the editor's palette and pickers show them.
const int kFamilies[] = {EffectWah, EffectCompressor, EffectDistortion, EffectMod, EffectDelay, EffectReverb,
                         EffectGate, EffectEQ, EffectOther, EffectAmp, EffectCabinet};

// The match ignores case, so any capitalisation of a family's name finds it. Returns -1 when no
// family in kFamilies has that name, which catalogue() reports as a usage error.
int familyOf(const QString &strName)
{
    for (int iType : kFamilies) {
        if (KVPedalInfo::familyName(iType).compare(strName, Qt::CaseInsensitive) == 0)
            return iType;
    }
    return -1;
}

// The valid names in kFamilies order, listed in the message for an unknown family.
QStringList familyNames()
{
    QStringList names;
    for (int iType : kFamilies)
        names << KVPedalInfo::familyName(iType);
    return names;
}

} // namespace

QList<CtlCommand> CtlCatalogueCommands::commands()
{
    return {
        {QStringLiteral("catalogue"), QStringLiteral("[FAMILY]"),
         QStringLiteral("list the effect families and their models (address and name)"), QString(), &catalogue},
        {QStringLiteral("describe"), QStringLiteral("MODEL"),
         QStringLiteral("show a model's parameters: caption, range and value texts"),
         QStringLiteral("MODEL is the unit's name of the model (\"DM DELAY\"), as \"kv740ctl catalogue\" lists it."),
         &describe},
    };
}

// The same Resources.rcc as the editor, from the folder of the executable.
bool CtlCatalogueCommands::loadCatalogue(CtlContext &context)
{
    // The catalogue also counts as loaded when the amp family already has models, as when other
    // code read it first. A failed read leaves bLoaded false, so a later call tries again.
    static bool bLoaded = false;
    if (bLoaded || !KVPedalInfo::instance()->effectsOfType(EffectAmp).isEmpty())
        return true;
    const QString strResources = KVPaths::resourceFilePath();
    if (!QResource::registerResource(strResources)) {
        context.fail(QStringLiteral("cannot read %1").arg(strResources));
        return false;
    }
    KVParameterDisplay::buildDisplayTables();
    const bool bRead = KVPedalInfo::instance()->loadCatalogue();
    // The commands use only the parsed catalogue, not the images.
    QResource::unregisterResource(strResources);
    if (!bRead) {
        context.fail(QStringLiteral("cannot read the catalogue in %1").arg(strResources));
        return false;
    }
    bLoaded = true;
    return true;
}

int CtlCatalogueCommands::catalogue(CtlContext &context, const QStringList &args)
{
    // No argument lists every family; one argument names a single family; more is a usage error.
    if (args.size() > 1)
        return context.usageError();
    QList<int> families;
    if (args.isEmpty()) {
        for (int iType : kFamilies)
            families << iType;
    } else {
        const int iType = familyOf(args.first());
        if (iType < 0) {
            return context.usageError(QStringLiteral("unknown family %1; one of: %2")
                                          .arg(CtlContext::escaped(args.first()), familyNames().join(QStringLiteral(", "))));
        }
        families << iType;
    }
    // loadCatalogue has already printed the reason, so only the exit code is left to return.
    if (!loadCatalogue(context))
        return 1;

    for (int iType : families) {
        const KVPedalList models = KVPedalInfo::instance()->effectsOfType(iType);
        context.print(QStringLiteral("%1 (%2)").arg(KVPedalInfo::familyName(iType)).arg(models.size()));
        for (const QSharedPointer<stAmpPedalData> &model : models)
            context.print(QStringLiteral("  %1  %2").arg(model->address.leftJustified(8), model->displayName));
    }
    return 0;
}

int CtlCatalogueCommands::describe(CtlContext &context, const QStringList &args)
{
    // Device names hold blanks ("DM DELAY"); unquoted words are joined again.
    const QString strAddress = args.join(QLatin1Char(' '));
    if (strAddress.isEmpty())
        return context.usageError();
    if (!loadCatalogue(context))
        return 1;

    stAmpPedalData model;
    bool bIsAmp = false;
    if (!KVPedalInfo::instance()->findEffectByAddress(strAddress, model, bIsAmp))
        return context.fail(QStringLiteral("no model %1 in the catalogue").arg(CtlContext::escaped(strAddress)));

    context.print(QStringLiteral("%1: %2 (%3, id %4)")
                      .arg(model.address, model.displayName, KVPedalInfo::familyName(model.effectType))
                      .arg(model.id));
    // Cabinets get no parameter table, only their knob type and image path.
    if (model.effectType == EffectCabinet) {
        context.print(QStringLiteral("cabinet %1, image %2").arg(model.knobType, KVPedalInfo::cabinetImagePath(model.thumb)));
        return 0;
    }
    const QStringList header{QStringLiteral("PARAM"), QStringLiteral("LABEL"), QStringLiteral("RANGE"),
                             QStringLiteral("MINIMUM"), QStringLiteral("MIDDLE"), QStringLiteral("MAXIMUM")};
    QList<QStringList> rows{header};
    for (const stParamData &param : model.params) {
        const int iMaximum = KVParameterDisplay::parameterMaximum(model.effectType, param.address, model.address);
        auto text = [&](int iValue) {
            return KVParameterDisplay::parameterText(model.effectType, param.address, model.address, iValue);
        };
        rows << QStringList{param.address,
                            KVParameterDisplay::parameterLabel(model.effectType, param.address, model.address),
                            QStringLiteral("0..%1").arg(iMaximum), text(0), text(iMaximum / 2), text(iMaximum)};
    }
    // Each column's width is that of its widest cell, the header row included.
    QList<int> widths;
    for (const QStringList &row : rows) {
        for (int i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths << 0;
            widths[i] = qMax(widths[i], row.at(i).size());
        }
    }
    for (const QStringList &row : rows) {
        QString strLine;
        for (int i = 0; i < row.size(); ++i)
            strLine += (i + 1 < row.size() ? row.at(i).leftJustified(widths.at(i) + 2) : row.at(i));
        context.print(strLine);
    }
    return 0;
}
