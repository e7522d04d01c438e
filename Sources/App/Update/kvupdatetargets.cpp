/*
 * Parses the update-targets XML with a QXmlStreamReader, walking down from the root to the
 * matching Family, the Product named for firmware or application, and its Revisions. Each Revision
 * that has a version is weighed against the best seen so far, which starts as the caller's current
 * version, so only a newer one replaces it and its address. Every address and Sha256 pair is
 * collected as a digest along the way. compareVersions() orders versions part by part, and
 * KVUpdateCheck also uses it to decide whether the best version is newer.
 */
#include "kvupdatetargets.h"

#include "kvtrace.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

QString stripToLastV(const QString &strVersion)
{
    // "fw v1.2.3" gives "1.2.3", while text with no lower-case 'v' is returned whole.
    const int iAt = strVersion.lastIndexOf(QLatin1Char('v'));
    return iAt >= 0 ? strVersion.mid(iAt + 1) : strVersion;
}

// Reads the "Revision" elements of an open "Revisions" element up to its end tag.
void readRevisions(QXmlStreamReader &xml, bool bApplicationMode, stUpdateTargets &result)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Revision")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            QString strVersion = attributes.value(QStringLiteral("Version")).toString();
            const QString strMacUrl = attributes.value(QStringLiteral("MacImageUrl")).toString();
            // Trimmed and lowered, so the stored digest is lower case whatever case the document
            // used.
            const QString strSha256 = attributes.value(QStringLiteral("Sha256")).toString().trimmed().toLower();
            KV_LOG("got new revision: %s", qPrintable(strVersion));
            KV_LOG("got new app: %s", qPrintable(strMacUrl));
            if (!strVersion.isEmpty()) {
                const QString strUrl = attributes.value(bApplicationMode ? QStringLiteral("WinImageUrl")
                                                                         : QStringLiteral("ImageUrl"))
                                           .toString();
                // Recorded for every Revision that has both an address and a digest, not only the
                // best one, so any image the document lists can be checked later.
                if (!strUrl.isEmpty() && !strSha256.isEmpty())
                    result.digests.insert(strUrl, strSha256);
                if (bApplicationMode) {
                    KV_LOG("reading app details");
                } else {
                    if (strVersion.size() == 8)
                        strVersion += QStringLiteral(".00");
                    KV_LOG("reading fw details");
                }
                // Strictly greater, so among equal versions the first one listed keeps its place.
                if (KVUpdateTargets::compareVersions(strVersion, result.strBestVersion) > 0) {
                    result.strBestVersion = strVersion;
                    result.strBestUrl = strUrl;
                    if (bApplicationMode)
                        KV_LOG("app url is %s", qPrintable(strUrl));
                }
            }
        }
        // Reads to the end of the current element, so the next readNextStartElement() sees its
        // next sibling; for an element other than a Revision, this skips its whole subtree.
        xml.skipCurrentElement();
    }
}

} // namespace

int KVUpdateTargets::compareVersions(const QString &strNew, const QString &strCurrent)
{
    const QString strNewPart = stripToLastV(strNew);
    const QString strCurPart = stripToLastV(strCurrent);
    KV_LOG("versionNew: %s, versionCur:%s", qPrintable(strNewPart), qPrintable(strCurPart));

    const QStringList newParts = strNewPart.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList curParts = strCurPart.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const int iCommon = qMin(newParts.size(), curParts.size());
    // "1.10" against "1.9" splits into [1,10] and [1,9]; the first parts tie, and 10 > 9 gives 1.
    // A part that is not a number reads as 0.
    for (int i = 0; i < iCommon; ++i) {
        const int iNew = newParts.at(i).toInt();
        const int iCur = curParts.at(i).toInt();
        // Not iNew - iCur: parts are any int the document holds, and the difference of
        // two far apart overflows, which made an older version the newer one.
        if (iNew != iCur)
            return iNew < iCur ? -1 : 1;
    }
    // When all the common parts are equal, the version with more parts counts as newer: "1.2.0"
    // against "1.2" gives 1.
    return newParts.size() - curParts.size();
}

stUpdateTargets KVUpdateTargets::read(const QString &strPath, bool bApplicationMode, const QString &strCurrentVersion)
{
    QFile file(strPath);
    // A file that cannot be opened keeps the default Unreadable outcome, with the current version
    // as the best.
    if (!file.open(QIODevice::ReadOnly)) {
        stUpdateTargets result;
        result.strBestVersion = strCurrentVersion;
        return result;
    }
    return readDocument(file.readAll(), bApplicationMode, strCurrentVersion);
}

stUpdateTargets KVUpdateTargets::readDocument(const QByteArray &document, bool bApplicationMode,
                                              const QString &strCurrentVersion)
{
    stUpdateTargets result;
    result.strBestVersion = strCurrentVersion;

    const QString strProduct = QString::fromLatin1(bApplicationMode ? ApplicationProduct : FirmwareProduct);
    QXmlStreamReader xml(document);
    // Stays NotFound unless some Revisions element is read through to its end.
    result.outcome = stUpdateTargets::NotFound;
    // The root element is entered whatever its name; only its children are matched.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            const QXmlStreamAttributes family = xml.attributes();
            if (xml.name() != QLatin1String("Family") || family.value(QStringLiteral("Name")) != QLatin1String("KV") ||
                family.value(QStringLiteral("FamilyID")) != QLatin1String("0x5E")) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("Product") ||
                    xml.attributes().value(QStringLiteral("Name")) != strProduct) {
                    xml.skipCurrentElement();
                    continue;
                }
                while (xml.readNextStartElement()) {
                    if (xml.name() != QLatin1String("Revisions")) {
                        xml.skipCurrentElement();
                        continue;
                    }
                    readRevisions(xml, bApplicationMode, result);
                    // The first Revisions element read without error ends the reading, and later
                    // Products or Families are not looked at.
                    if (!xml.hasError()) {
                        KV_LOG("reached end element");
                        result.outcome = stUpdateTargets::ReadToEnd;
                        return result;
                    }
                }
            }
        }
    }
    // readNextStartElement() returns false on an error, so every loop above stops and the error
    // lands here.
    if (xml.hasError()) {
        result.outcome = stUpdateTargets::ParseError;
        result.strError = QStringLiteral("%1 at line: %2, column: %3")
                              .arg(xml.errorString())
                              .arg(xml.lineNumber())
                              .arg(xml.columnNumber());
        KV_LOG("%s at line: %d, column: %d", qPrintable(xml.errorString()), int(xml.lineNumber()),
               int(xml.columnNumber()));
        // The address is cleared on an error, while strBestVersion may still hold a version read
        // before the error.
        result.strBestUrl.clear();
    }
    return result;
}
