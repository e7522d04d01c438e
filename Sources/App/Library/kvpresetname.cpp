#include "kvpresetname.h"

#include <algorithm>

namespace {

// C0 and C1 controls and DEL: nothing the unit's display can show.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

} // namespace

bool KVPresetName::isValid(const QString &strName, int iMaxLength, QString *pstrReason)
{
    QString strReason;
    if (strName.contains(QLatin1Char('\\')))
        strReason = QStringLiteral("A preset name cannot contain a backslash (\\).");
    else if (std::any_of(strName.cbegin(), strName.cend(), isControl))
        strReason = QStringLiteral("A preset name cannot contain control characters such as tabs or line breaks.");
    else if (strName.size() > iMaxLength)
        strReason = QStringLiteral("A preset name has at most %1 characters; this one has %2.")
                        .arg(iMaxLength)
                        .arg(strName.size());
    if (strReason.isEmpty())
        return true;
    if (pstrReason)
        *pstrReason = strReason;
    return false;
}

QString KVPresetName::pattern(int iMaxLength)
{
    // \A and \z rather than ^ and $: "$" would also match before a final line feed.
    return QStringLiteral("\\A[^\\\\\\x{0}-\\x{1F}\\x{7F}-\\x{9F}]{0,%1}\\z").arg(qMax(0, iMaxLength));
}

bool KVPresetName::matches(const QString &strName, const QString &strText)
{
    return strName.contains(strText, Qt::CaseInsensitive);
}
