#ifndef CFIRMWAREUPDATE_H
#define CFIRMWAREUPDATE_H

#include <QMap>
#include <QString>
#include <QUrl>

// What every part of an update shares: the update server's address, this
// application's version, and the image digests the signed update documents gave, against
// which KVFirmwareUpdateJob checks what it downloads. The work itself is done by jobs
// with their own end: KVUpdateCheck (one check) and KVFirmwareUpdateJob (one download
// and flash), each made and heard by whoever starts it.
class CFirmwareUpdate
{
public:
    CFirmwareUpdate() = delete;

    // Env KV740_UPDATE_URL, else the stored setting "UpdateUrl", else our server.
    static QUrl configuredUpdateUrl();
    static QString defaultUpdateUrl();
    // The document's address with "?unused=" and four random letters or digits, so
    // that no cache on the way answers for the server.
    static QString queryUrl(const QUrl &updateUrl);

    // The application's own version: the last five characters of the first line
    // of ":/config/about.txt" unless set.
    static QString applicationVersion();
    static void setApplicationVersion(const QString &strVersion);

    // Whether a downloaded file has the SHA-256 its Revision promised; the reason
    // in *pStrReason when not.
    static bool verifyDigest(const QString &strFilePath, const QString &strExpectedHex, QString *pStrReason);
    /// The digest a signed document gave for an image address; empty when none.
    static QString expectedDigest(const QUrl &url);
    /// Kept from every signed document a check read (KVUpdateCheck), for the images.
    static void rememberDigests(const QMap<QString, QString> &digests);
};

#endif // CFIRMWAREUPDATE_H
