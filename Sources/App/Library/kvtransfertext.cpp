/*
 * Builds one sentence saying how far a cancelled transfer got: no preset, all presets, or the
 * range done and the range not done, with presets counted from 1.
 */
#include "kvtransfertext.h"

QString KVTransferText::cancelledText(const QString &strTransfer, int iDone, int iTotal, const QString &strVerb)
{
    QString strHowFar;
    // e.g. iDone 37 and iTotal 99 give "presets 1-37 were written, 38-99 were not"; iDone 98 gives
    // the tail ", 99 was not".
    if (iDone <= 0)
        strHowFar = QStringLiteral("no preset was %1").arg(strVerb);
    else if (iDone >= iTotal)
        strHowFar = QStringLiteral("all %1 presets were %2").arg(iTotal).arg(strVerb);
    else
        strHowFar = (iDone == 1 ? QStringLiteral("preset 1 was %1").arg(strVerb)
                                : QStringLiteral("presets 1-%1 were %2").arg(iDone).arg(strVerb))
                    + (iDone + 1 == iTotal ? QStringLiteral(", %1 was not").arg(iTotal)
                                           : QStringLiteral(", %1-%2 were not").arg(iDone + 1).arg(iTotal));
    return QStringLiteral("%1 cancelled: %2.").arg(strTransfer, strHowFar);
}
