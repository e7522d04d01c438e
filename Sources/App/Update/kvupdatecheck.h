#ifndef KVUPDATECHECK_H
#define KVUPDATECHECK_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class DownloadManager;
class QTemporaryDir;

// One update check, with an end: it fetches the update-targets document and its
// signature into a folder of its own, believes the document only under its signature
// (KVUpdateSignature), reads it for the firmware or the application and ends exactly
// once with finished(). Whoever started it is the only one to hear the result, so two
// checks at once (the start-up check and Check Now) neither hear each other's results
// nor empty each other's folder; the folder goes with the check.
//
// It lives and runs on the thread that made it: downloads are asynchronous, so a check
// made on the GUI thread never blocks it. The digests of a signed document are handed
// to CFirmwareUpdate, which checks the images it downloads against them.
//
//   auto *pCheck = new KVUpdateCheck(KVUpdateCheck::Application, this);
//   connect(pCheck, &KVUpdateCheck::finished, this, [pCheck] { ... pCheck->deleteLater(); });
//   pCheck->start(CFirmwareUpdate::applicationVersion());
class KVUpdateCheck : public QObject
{
    Q_OBJECT
public:
    enum Kind { Firmware, Application };
    enum Outcome {
        Running,
        Newer,         ///< newerVersion() and url() tell what to offer
        UpToDate,      ///< reason() says so
        NoAnswer,      ///< the server did not answer (or with an error) in time
        EmptyDocument, ///< the server's answer held nothing
        BadSignature,  ///< the document's signature is missing or does not verify
        Unreadable,    ///< the document is not well-formed
        NotFound,      ///< no family or product of ours in it
        UnitGone       ///< a firmware check whose unit is not connected
    };
    Q_ENUM(Outcome)

    explicit KVUpdateCheck(Kind eKind, QObject *parent = nullptr);
    ~KVUpdateCheck() override;

    /// The document's address; CFirmwareUpdate::configuredUpdateUrl() unless set.
    void setUpdateUrl(const QUrl &url) { m_updateUrl = url; }
    /// DownloadManager::TransferTimeoutMs unless set.
    void setTransferTimeout(int iMilliseconds) { m_iTransferTimeoutMs = iMilliseconds; }
    /// Starts the check against the current version (the unit's firmware or this
    /// application's). A second call is ignored.
    void start(const QString &strCurrentVersion);

    Kind kind() const { return m_eKind; }
    Outcome outcome() const { return m_eOutcome; }
    bool isFinished() const { return m_eOutcome != Running; }
    bool succeeded() const { return m_eOutcome == Newer || m_eOutcome == UpToDate; }
    /// One line for the user: why the check failed, or that nothing is newer.
    QString reason() const { return m_strReason; }
    QString newerVersion() const { return m_strVersion; }
    QString url() const { return m_strUrl; }
    /// The folder the check downloads into while it runs.
    QString folder() const;

    static QString noAnswerText(const QString &strDetail);
    static QString emptyDocumentText();
    static QString badSignatureText(const QString &strDetail);
    static QString badChecksumText(const QString &strFileName);
    static QString unreadableText() { return QStringLiteral("Could not parse the update info in server."); }
    static QString notFoundText() { return QStringLiteral("No update found."); }
    static QString disconnectedText() { return QStringLiteral("Device disconnected. Please connect the device."); }
    static QString upToDateText(Kind eKind);

signals:
    /// Once, when the check has ended; succeeded() tells how.
    void finished(bool bSucceeded);

private:
    void onDownloadFinished(const QString &strFilePath, bool bSuccess, const QString &strError);
    void checkSignature(const QString &strSignaturePath, bool bSuccess, const QString &strError);
    void readDocument(const QByteArray &document);
    void finish(Outcome eOutcome, const QString &strReason);

    Kind m_eKind;
    Outcome m_eOutcome = Running;
    bool m_bStarted = false;
    QUrl m_updateUrl;
    int m_iTransferTimeoutMs;
    QString m_strCurrentVersion;
    QString m_strReason;
    QString m_strVersion;
    QString m_strUrl;
    QByteArray m_document; ///< the document waiting for its signature
    std::unique_ptr<QTemporaryDir> m_pFolder;
    DownloadManager *m_pDownloader = nullptr;
};

#endif // KVUPDATECHECK_H
