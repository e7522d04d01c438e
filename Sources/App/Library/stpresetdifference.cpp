/*
 * Renders one difference as a single line. The wording is chosen by kind and filled from
 * component, item, before and after.
 */
#include "stpresetdifference.h"

namespace {

// An empty side means the preset lacks the item, e.g. level "" and "5" give "none -> 5".
QString side(const QString &strText)
{
    return strText.isEmpty() ? QStringLiteral("none") : strText;
}

} // namespace

QString stPresetDifference::text() const
{
    // Built once for the kinds that show a before -> after change; the other kinds ignore it.
    const QString strChange = QStringLiteral("%1 -> %2").arg(side(before), side(after));
    switch (kind) {
    case NameChanged:
        // Names are quoted and given raw, so an empty name shows as "" rather than none.
        return QStringLiteral("name: \"%1\" -> \"%2\"").arg(before, after);
    case LevelChanged:
        return QStringLiteral("preset level: ") + strChange;
    case MarkerChanged:
        return QStringLiteral("factory modified: ") + strChange;
    case EffectAdded:
        return QStringLiteral("%1 added in %2").arg(component, after);
    case EffectRemoved:
        return QStringLiteral("%1 removed from %2").arg(component, before);
    case EffectMoved:
        return QStringLiteral("%1 moved from %2 to %3").arg(component, before, after);
    case ModelChanged:
        return QStringLiteral("%1 model: %2").arg(component, strChange);
    case ParameterChanged:
    case ControllerChanged:
        return QStringLiteral("%1 %2: %3").arg(component, item, strChange);
    case CabinetChanged:
        return QStringLiteral("cabinet: ") + strChange;
    case LinkChanged:
        return QStringLiteral("%1 link: %2").arg(component, strChange);
    case OtherChanged:
        return QStringLiteral("%1: %2").arg(item, strChange);
    case Unreadable:
        return QStringLiteral("unreadable in the %1: %2").arg(component, item);
    }
    // Reached only for a kind value outside the enum; the item text alone is then returned.
    return item;
}
