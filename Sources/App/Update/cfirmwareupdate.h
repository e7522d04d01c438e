#ifndef CFIRMWAREUPDATE_H
#define CFIRMWAREUPDATE_H

#include "downloadmanager.h"

#include <QMap>
#include <QThread>
#include <QUrl>

#include <atomic>

class KVUpdateCheck;

// The update worker: a thread with its own event loop that runs the settings dialog's
// update checks (KVUpdateCheck jobs) when posted the custom events below, and tells
// their results in its signals. It also keeps what every part of an update shares:
// the server's address, this application's version and the image digests that signed
// documents gave, against which KVFirmwareUpdateJob checks what it downloads.
//
// The object lives on its own thread (it moves itself there), so its events, the
// downloads and the reading never run on the GUI thread.
class CFirmwareUpdate : public QThread
{
    Q_OBJECT
public:
    enum EventType {
        CheckApplication = 1001,
        CheckFirmware = 1002
    };

    static CFirmwareUpdate *instance();
    static void postUpdateEvent(int iType);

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
    // Set by the tool bar while it starts its preset synchronisation.
    static bool presetSyncActive();
    static void setPresetSyncActive(bool bActive);

    // Whether a downloaded file has the SHA-256 its Revision promised; the reason
    // in *pStrReason when not.
    static bool verifyDigest(const QString &strFilePath, const QString &strExpectedHex, QString *pStrReason);

    QUrl updateUrl() const { return m_updateUrl; }
    void setUpdateUrl(const QUrl &url) { m_updateUrl = url; }
    void setAbort(bool bAbort) { m_bAbort = bAbort; }
    /// The digest a signed document gave for an image address; empty when none.
    static QString expectedDigest(const QUrl &url);
    /// Kept from every signed document a check read (KVUpdateCheck), for the images.
    static void rememberDigests(const QMap<QString, QString> &digests);

    /// The transfer time-out of the checks this worker runs (events 1001, 1002).
    void setCheckTransferTimeout(int iMilliseconds) { m_iCheckTransferTimeoutMs = iMilliseconds; }

signals:
    void firmwareUpdateCheckComplete();
    void applicationUpdateCheckComplete();
    void newVersions(QString fwVersion, QString fwUrl, QString appVersion, QString appUrl);
    void updateCheckFailed(QString errorString, bool);
    void operationFinished(int, bool bClose);
    void updateText(QString);

protected:
    void run() override;
    void customEvent(QEvent *pEvent) override;

private:
    explicit CFirmwareUpdate(QObject *parent = nullptr);

    void report(const QString &strText);
    void onCheckFinished(KVUpdateCheck *pCheck);
    void finishEarly(bool bApplication);
    void reportDisconnected();

    QUrl m_updateUrl;
    std::atomic<bool> m_bAbort{false};
    std::atomic<int> m_iCheckTransferTimeoutMs{DownloadManager::TransferTimeoutMs};
};

#endif // CFIRMWAREUPDATE_H
