/*
 * Keeps process-wide update state behind two mutexes: the application version, read lazily or set,
 * and a map from image address to expected SHA-256 that rememberDigests fills and expectedDigest
 * reads. verifyDigest hashes a downloaded file and compares it with such a digest.
 */
#include "cfirmwareupdate.h"

#include "kvpreferences.h"

#include <QMutex>
#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

QMutex s_versionMutex; ///< guards s_strApplicationVersion
QString s_strApplicationVersion;
QMutex s_digestMutex;             ///< guards s_digests
QMap<QString, QString> s_digests; ///< image address -> SHA-256 from the signed documents read so far

// Normalises an address the way a QUrl prints it, so keys stored here equal expectedDigest's
// url.toString() for the same address.
QString digestKey(const QString &strUrl)
{
    return QUrl::fromUserInput(strUrl).toString();
}

} // namespace

QString CFirmwareUpdate::defaultUpdateUrl()
{
    return QStringLiteral("http://update.vantric.com/updater/common/config/UpdateTargets.xml");
}

QUrl CFirmwareUpdate::configuredUpdateUrl()
{
    return QUrl::fromUserInput(
        KVPreferences::configuredValue("KV740_UPDATE_URL", QStringLiteral("UpdateUrl"), defaultUpdateUrl()));
}

QString CFirmwareUpdate::queryUrl(const QUrl &updateUrl)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The query is appended as text, e.g. the address gains "?unused=aZ3k"; bounded(62) picks an
    // index from 0 to 61, one for each of the alphabet's 62 characters.
    QString strUrl = updateUrl.toDisplayString() + QStringLiteral("?unused=");
    for (int i = 0; i < 4; ++i)
        strUrl.append(QLatin1Char(Alphabet[QRandomGenerator::global()->bounded(62)]));
    return strUrl;
}

QString CFirmwareUpdate::applicationVersion()
{
    QMutexLocker lock(&s_versionMutex);
    // An empty version means not read yet: if the resource cannot be opened it stays empty and the
    // next call tries again, and setting an empty version also forces a re-read.
    if (s_strApplicationVersion.isEmpty()) {
        QFile about(QStringLiteral(":/config/about.txt"));
        if (about.open(QIODevice::ReadOnly | QIODevice::Text))
            s_strApplicationVersion = QTextStream(&about).readLine().trimmed().right(5);
    }
    return s_strApplicationVersion;
}

void CFirmwareUpdate::setApplicationVersion(const QString &strVersion)
{
    QMutexLocker lock(&s_versionMutex);
    s_strApplicationVersion = strVersion;
}

bool CFirmwareUpdate::verifyDigest(const QString &strFilePath, const QString &strExpectedHex, QString *pStrReason)
{
    if (strExpectedHex.isEmpty()) {
        *pStrReason = QStringLiteral("the update server gave no Sha256 for this file");
        return false;
    }
    QFile file(strFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *pStrReason = QStringLiteral("cannot read %1: %2").arg(strFilePath, file.errorString());
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const QString strActual = QString::fromLatin1(hash.result().toHex());
    // toHex() gives lowercase digits, so the expected value is trimmed and lowered before the
    // comparison.
    if (strActual != strExpectedHex.trimmed().toLower()) {
        *pStrReason = QStringLiteral("SHA-256 %1 does not match %2").arg(strActual, strExpectedHex);
        return false;
    }
    return true;
}

QString CFirmwareUpdate::expectedDigest(const QUrl &url)
{
    QMutexLocker lock(&s_digestMutex);
    return s_digests.value(url.toString());
}

void CFirmwareUpdate::rememberDigests(const QMap<QString, QString> &digests)
{
    QMutexLocker lock(&s_digestMutex);
    // A later document's digest for the same address replaces the earlier one, and no entry is
    // ever removed.
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        s_digests.insert(digestKey(it.key()), it.value());
}
