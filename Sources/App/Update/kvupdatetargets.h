#ifndef KVUPDATETARGETS_H
#define KVUPDATETARGETS_H

#include <QByteArray>
#include <QMap>
#include <QString>

// What one reading of the update-targets document found for one product.
struct stUpdateTargets
{
    enum Outcome {
        Unreadable,    ///< the file could not be opened
        ParseError,    ///< the XML reader stopped on an error
        NotFound,      ///< family or product missing
        ReadToEnd      ///< "Revisions" read through its end tag
    };

    Outcome outcome = Unreadable;
    QString strError;                ///< the reader's error line for ParseError
    QString strBestVersion;          ///< the newest version seen, or the current one
    QString strBestUrl;              ///< its image or installer address, empty if none is newer
    QMap<QString, QString> digests;  ///< image address -> "Sha256" of its Revision, lower case
};

// Reads the update-targets document: root, "Family" (Name "KV", FamilyID "0x5E"),
// "Product" by name, "Revisions" with its "Revision" elements.
class KVUpdateTargets
{
public:
    static constexpr const char *FirmwareProduct = "KV740";
    static constexpr const char *ApplicationProduct = "Orrel";

    static stUpdateTargets read(const QString &strPath, bool bApplicationMode, const QString &strCurrentVersion);
    /// The same reading of a document already in memory (the bytes whose signature
    /// was checked, so nothing can change between the check and the reading).
    static stUpdateTargets readDocument(const QByteArray &document, bool bApplicationMode,
                                        const QString &strCurrentVersion);

    // Positive when strNew is newer than strCurrent, 0 when equal, negative when older.
    static int compareVersions(const QString &strNew, const QString &strCurrent);
};

#endif // KVUPDATETARGETS_H
