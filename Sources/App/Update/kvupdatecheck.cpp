/*
 * Carries one update check from its start to its single end. start() makes a temporary folder
 * under the downloads folder and queues the document with a DownloadManager. onDownloadFinished()
 * keeps the document in memory and queues its signature, checkSignature() verifies those bytes
 * with KVUpdateSignature, and readDocument() reads them with KVUpdateTargets and compares the best
 * version with the current one. Every path, early failures included, ends in finish(), which
 * records the outcome and reason, cuts off the downloader, removes the folder and emits
 * finished().
 */
#include "kvupdatecheck.h"

#include "cfirmwareupdate.h"
#include "downloadmanager.h"
#include "kvpaths.h"
#include "kvserialcommunicationthread.h"
#include "kvtrace.h"
#include "kvupdatesignature.h"
#include "kvupdatetargets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

KVUpdateCheck::KVUpdateCheck(Kind eKind, QObject *parent)
    : QObject(parent)
    , m_eKind(eKind)
    , m_updateUrl(CFirmwareUpdate::configuredUpdateUrl())
    , m_iTransferTimeoutMs(DownloadManager::TransferTimeoutMs)
{
}

// Defined here, where QTemporaryDir is complete, because the header only declares it and the
// unique_ptr needs its full type to delete it.
KVUpdateCheck::~KVUpdateCheck() = default;

QString KVUpdateCheck::noAnswerText(const QString &strDetail)
{
    return QStringLiteral("No answer from the update server (%1). Please check your internet connection.")
        .arg(strDetail);
}

QString KVUpdateCheck::emptyDocumentText()
{
    return QStringLiteral("The update server sent an empty update document.");
}

QString KVUpdateCheck::badSignatureText(const QString &strDetail)
{
    return QStringLiteral("The update information from the server does not carry a valid signature (%1), so it "
                          "was not used.")
        .arg(strDetail);
}

QString KVUpdateCheck::badChecksumText(const QString &strFileName)
{
    return QStringLiteral("The downloaded file %1 differs from the checksum the update server gave for it, so it "
                          "was not used.")
        .arg(strFileName);
}

QString KVUpdateCheck::upToDateText(Kind eKind)
{
    return eKind == Firmware ? QStringLiteral("Device firmware is up to date.")
                             : QStringLiteral("Application is up to date.");
}

QString KVUpdateCheck::folder() const
{
    // Empty before start() has made the folder, and empty again once finish() has removed it.
    return m_pFolder ? m_pFolder->path() : QString();
}

void KVUpdateCheck::start(const QString &strCurrentVersion)
{
    // m_bStarted, not the outcome, is the guard, so a check that has already ended also ignores a
    // later start().
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_strCurrentVersion = strCurrentVersion;
    if (m_eKind == Firmware && !KVSerialCommunicationThread::isDeviceConnected()) {
        // Reported from the event loop, as every other end, so a caller connects first.
        QTimer::singleShot(0, this, [this] { finish(UnitGone, disconnectedText()); });
        return;
    }
    // A folder of its own, named by the check, under the downloads folder.
    const QString strDownloads = KVPaths::downloadsFolder();
    // mkpath makes every missing parent. QTemporaryDir replaces XXXXXX with a unique suffix, so
    // two checks running at once get different folders.
    QDir().mkpath(strDownloads);
    m_pFolder = std::make_unique<QTemporaryDir>(strDownloads + QStringLiteral("/UpdateCheck-XXXXXX"));
    if (!m_pFolder->isValid()) {
        const QString strError = m_pFolder->errorString();
        // The error text is copied into the lambda because the deferred finish runs after this
        // function has returned.
        QTimer::singleShot(0, this, [this, strError] {
            finish(NoAnswer, noAnswerText(QStringLiteral("cannot create a download folder: %1").arg(strError)));
        });
        return;
    }
    // Parented to this check, so the downloader is destroyed along with it.
    m_pDownloader = new DownloadManager(this);
    m_pDownloader->setTransferTimeout(m_iTransferTimeoutMs);
    connect(m_pDownloader, &DownloadManager::finished, this, &KVUpdateCheck::onDownloadFinished);
    // Both downloads land in the same folder, and the downloader's finished signal is the only way
    // back into this check.
    m_pDownloader->append(QUrl(CFirmwareUpdate::queryUrl(m_updateUrl)), m_pFolder->path());
}

void KVUpdateCheck::onDownloadFinished(const QString &strFilePath, bool bSuccess, const QString &strError)
{
    if (isFinished())
        return;
    // One slot serves both downloads. An empty m_document means this is the document's own
    // download; a held document means this is its signature arriving.
    if (!m_document.isEmpty()) {
        checkSignature(strFilePath, bSuccess, strError);
        return;
    }
    if (!bSuccess) {
        finish(NoAnswer, noAnswerText(strError));
        return;
    }
    QFile file(strFilePath);
    // A zero-byte answer and a file that cannot be opened both end as an empty document.
    if (QFileInfo(strFilePath).size() <= 0 || !file.open(QIODevice::ReadOnly)) {
        finish(EmptyDocument, emptyDocumentText());
        return;
    }
    // Kept in memory: exactly these bytes are checked and then read.
    m_document = file.readAll();
    file.close();
    // Second phase: the signature is fetched only after the document bytes are held, and its
    // arrival comes back through the same slot.
    m_pDownloader->append(QUrl(CFirmwareUpdate::queryUrl(KVUpdateSignature::signatureUrl(m_updateUrl))),
                          m_pFolder->path());
}

// No Revision of the document is believed, and none of its digests, before its
// signature holds under the configured key.
void KVUpdateCheck::checkSignature(const QString &strSignaturePath, bool bSuccess, const QString &strError)
{
    // Moved out of m_document, which is left empty, so only this call holds the bytes from here
    // on.
    const QByteArray document = std::exchange(m_document, QByteArray());
    QString strReason;
    QByteArray signature;
    if (!bSuccess) {
        strReason = QStringLiteral("no signature from the update server: %1").arg(strError);
    } else {
        QFile file(strSignaturePath);
        if (!file.open(QIODevice::ReadOnly))
            strReason = QStringLiteral("cannot read the signature: %1").arg(file.errorString());
        else if ((signature = file.read(KVUpdateSignature::MaxSignatureText + 1)).size() >
                 KVUpdateSignature::MaxSignatureText)
            strReason = QStringLiteral("the signature is longer than %1 bytes").arg(KVUpdateSignature::MaxSignatureText);
    }
    QString strKeySource;
    // Looked up even when the signature has already failed, so the log line names the key source
    // either way.
    const QByteArray publicKey = KVUpdateSignature::configuredPublicKey(&strKeySource);
    if (strReason.isEmpty())
        KVUpdateSignature::verify(document, signature, publicKey, &strReason);
    if (!strReason.isEmpty()) {
        KV_LOG("Update document refused: %s (key from %s)", qPrintable(strReason), qPrintable(strKeySource));
        finish(BadSignature, badSignatureText(strReason));
        return;
    }
    KV_LOG("Update document signature verified (key from %s)", qPrintable(strKeySource));
    readDocument(document);
}

void KVUpdateCheck::readDocument(const QByteArray &document)
{
    // The unit may have left while the document was on its way.
    if (m_eKind == Firmware && !KVSerialCommunicationThread::isDeviceConnected()) {
        // Checked again after the downloads, so a firmware result is never reported for a unit
        // that has gone.
        finish(UnitGone, disconnectedText());
        return;
    }
    const bool bApplication = m_eKind == Application;
    const stUpdateTargets targets = KVUpdateTargets::readDocument(document, bApplication, m_strCurrentVersion);
    // The digests are handed over before the outcome is looked at, so they are kept even when
    // nothing newer is found.
    CFirmwareUpdate::rememberDigests(targets.digests);
    switch (targets.outcome) {
    case stUpdateTargets::Unreadable:
    case stUpdateTargets::ParseError:
        finish(Unreadable, unreadableText());
        return;
    case stUpdateTargets::NotFound:
        finish(NotFound, notFoundText());
        return;
    case stUpdateTargets::ReadToEnd:
        break;
    }
    // targets.strBestVersion starts as the current version and is replaced only by a newer one, so
    // this is positive only when some Revision beat the current version.
    if (KVUpdateTargets::compareVersions(targets.strBestVersion, m_strCurrentVersion) > 0) {
        m_strVersion = targets.strBestVersion;
        m_strUrl = targets.strBestUrl;
        finish(Newer, QString());
    } else {
        finish(UpToDate, upToDateText(m_eKind));
    }
}

void KVUpdateCheck::finish(Outcome eOutcome, const QString &strReason)
{
    // Makes the outcome and finished() happen at most once, whichever end comes first.
    if (isFinished())
        return;
    m_eOutcome = eOutcome;
    m_strReason = strReason;
    KV_LOG("update check ended: %s %s", QMetaEnum::fromType<Outcome>().valueToKey(eOutcome),
           qPrintable(strReason));
    // The check's folder goes with its end; the document is in memory already.
    if (m_pDownloader)
        m_pDownloader->disconnect(this);
    // Destroying the QTemporaryDir removes the folder and its files, because auto-remove is its
    // default.
    m_pFolder.reset();
    emit finished(succeeded());
}
