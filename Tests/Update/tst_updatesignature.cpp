// The update-targets document is believed only under a valid Ed25519 signature: the
// update check fetches the document and its ".sig" from a real HTTP server on 127.0.0.1 and
// either offers what the document lists or refuses it, saying that the signature does
// not hold, with the reason in the log. The key comes from KV740_UPDATE_KEY, else
// the setting "UpdatePublicKey", else the key shipped in Resources.rcc.

#include "cfirmwareupdate.h"
#include "kvupdatecheck.h"
#include "kvupdatesignature.h"
#include "loopbackhttpserver.h"
#include "updatetestsupport.h"

#include <QFile>
#include <QMutex>
#include <QResource>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString TargetsPath = QStringLiteral("/updater/common/config/UpdateTargets.xml");
// The 64-character digest every row's document lists. A believed row must get back exactly this
// from expectedDigest.
const QByteArray AppSha = QByteArray(64, 'a');
// Another key pair than the tests' own.
const QByteArray OtherSeed = "7wDbFDTwaPBV9rAR6vYG5N0Bo0H9J2x8p9F2S2qJ3mQ=";

// Version 9.9 is above the application's 1.0, so a believed document always ends Newer.
QByteArray document(const QByteArray &appUrl)
{
    return "<UpdateTargets><Family Name=\"KV\" FamilyID=\"0x5E\"><Product Name=\"Orrel\"><Revisions>"
           "<Revision Version=\"9.9\" WinImageUrl=\"" + appUrl + "\" Sha256=\"" + AppSha +
           "\"/></Revisions></Product></Family></UpdateTargets>";
}

// The log lines, from whichever thread writes them.
QMutex s_logMutex;
// Every message text, guarded by s_logMutex because messages may come from other threads.
QStringList s_log;
// Kept so keepLog can pass messages on and cleanupTestCase can put it back.
QtMessageHandler s_previousHandler = nullptr;

// Records every message, debug ones included, but forwards only non-debug messages to the previous
// handler. The debug output enabled in initTestCase is captured without reaching the console.
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &strMessage)
{
    {
        QMutexLocker lock(&s_logMutex);
        s_log << strMessage;
    }
    if (type != QtDebugMsg && s_previousHandler)
        s_previousHandler(type, context, strMessage);
}

// Returns the first logged line that contains the refusal marker, or an empty string when no
// document was refused.
QString refusal()
{
    QMutexLocker lock(&s_logMutex);
    for (const QString &strLine : qAsConst(s_log)) {
        if (strLine.contains(QLatin1String("Update document refused")))
            return strLine;
    }
    return QString();
}

// An empty key removes the setting, so the lookup falls through to the next source instead of
// finding an empty value.
void setStoredKey(const QByteArray &key)
{
    QSettings settings(QStringLiteral("Vantric"), QStringLiteral("KV 740"));
    settings.beginGroup(QStringLiteral("Settings"));
    if (key.isEmpty())
        settings.remove(QStringLiteral("UpdatePublicKey"));
    else
        settings.setValue(QStringLiteral("UpdatePublicKey"), QString::fromLatin1(key));
}

// An empty key unsets the variable rather than leaving it set to empty.
void setEnvironmentKey(const QByteArray &key)
{
    if (key.isEmpty())
        qunsetenv("KV740_UPDATE_KEY");
    else
        qputenv("KV740_UPDATE_KEY", key);
}

} // namespace

class TestUpdateSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void keyIsChosenAsTheUpdateAddress();
    void signatureOfTheSigningScriptHolds();
    void documentIsBelievedOnlyWhenSigned_data();
    void documentIsBelievedOnlyWhenSigned();

private:
    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
    // The environment's key at start-up. init and cleanupTestCase restore it after rows that
    // change or unset it.
    QByteArray m_testKey;
};

// Enables debug messages and installs keepLog before any check runs, so refusal lines from every
// row are captured.
void TestUpdateSignature::initTestCase()
{
    QVERIFY(m_home.isValid());
    UpdateTestSupport::useTemporaryHome(m_home);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    s_previousHandler = qInstallMessageHandler(keepLog);
    // Read before any row alters the environment. The server must sign with this same key, or no
    // signature could ever hold.
    m_testKey = qgetenv("KV740_UPDATE_KEY");
    // The server signs with the key the tests trust (cmake/KVTesting.cmake).
    QCOMPARE(LoopbackHttpServer::testPublicKey(), m_testKey);
    // Registers the resource file found in the binary folder, so the shipped key path can be
    // opened. cleanupTestCase unregisters it.
    QVERIFY(QResource::registerResource(qEnvironmentVariable("KV740_BIN") + QStringLiteral("/Resources.rcc")));
    QVERIFY(m_server.start());
    CFirmwareUpdate::setApplicationVersion(QStringLiteral("1.0"));
}

// Runs before every test function and data row. It restores the environment key, removes the
// stored key, clears the routes and empties the log, so a refusal line found later comes from that
// row's own check.
void TestUpdateSignature::init()
{
    setEnvironmentKey(m_testKey);
    setStoredKey(QByteArray());
    m_server.clearRoutes();
    QMutexLocker lock(&s_logMutex);
    s_log.clear();
}

void TestUpdateSignature::cleanupTestCase()
{
    QResource::unregisterResource(qEnvironmentVariable("KV740_BIN") + QStringLiteral("/Resources.rcc"));
    qInstallMessageHandler(s_previousHandler);
    setEnvironmentKey(m_testKey);
}

void TestUpdateSignature::keyIsChosenAsTheUpdateAddress()
{
    // The shipped key must decode to PublicKeySize bytes and differ from the test key; otherwise
    // the fallback case below could not be told apart.
    QFile shipped(QString::fromLatin1(KVUpdateSignature::ShippedKeyPath));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedKey = shipped.readAll().trimmed();
    QCOMPARE(QByteArray::fromBase64(shippedKey).size(), int(KVUpdateSignature::PublicKeySize));
    QVERIFY(shippedKey != m_testKey);

    // Traces the order of precedence. With both set, the environment wins. With the environment
    // unset, the setting wins. With both cleared, the shipped key is used. strSource names the
    // winner each time.
    const QByteArray otherKey = LoopbackHttpServer::publicKeyOf(OtherSeed);
    QString strSource;
    setStoredKey(otherKey);
    QCOMPARE(KVUpdateSignature::configuredPublicKey(&strSource), m_testKey);
    QCOMPARE(strSource, QStringLiteral("KV740_UPDATE_KEY"));
    setEnvironmentKey(QByteArray());
    QCOMPARE(KVUpdateSignature::configuredPublicKey(&strSource), otherKey);
    QCOMPARE(strSource, QStringLiteral("the setting UpdatePublicKey"));
    setStoredKey(QByteArray());
    QCOMPARE(KVUpdateSignature::configuredPublicKey(&strSource), shippedKey);
    QCOMPARE(strSource, QStringLiteral("the shipped key"));

    // The signature sits at the document's own URL with ".sig" appended to its path.
    QCOMPARE(KVUpdateSignature::signatureUrl(QUrl(QStringLiteral("http://h:8/a/UpdateTargets.xml"))),
             QUrl(QStringLiteral("http://h:8/a/UpdateTargets.xml.sig")));
}

// What scripts/sign-update-targets.sh wrote for "<doc/>" with the test key (Ed25519
// signatures are deterministic), as the release server would serve it.
void TestUpdateSignature::signatureOfTheSigningScriptHolds()
{
    // The script's output ends in a newline, and verify accepts it. sign returns no newline, so
    // the comparison appends one. The last check shows that a single added space in the document
    // breaks the signature.
    const QByteArray fromScript =
        "VW6407odzB4edTGdhYxlV83hnwBtsf/SryaXNX5ZgT8C6fZJ9UnqiuZwgHbmgKdsuFZEAJTwF5YF9ZDc5PoKCw==\n";
    QString strReason;
    QVERIFY2(KVUpdateSignature::verify("<doc/>", fromScript, m_testKey, &strReason), qPrintable(strReason));
    QCOMPARE(LoopbackHttpServer::sign("<doc/>") + '\n', fromScript);
    QVERIFY(!KVUpdateSignature::verify("<doc />", fromScript, m_testKey, &strReason));
}

void TestUpdateSignature::documentIsBelievedOnlyWhenSigned_data()
{
    QTest::addColumn<QByteArray>("signature"); // served at the document's address + ".sig"; "404" for none
    QTest::addColumn<QByteArray>("served");    // the document the server gives out
    QTest::addColumn<QByteArray>("appUrl");    // the installer it lists, its own per row
    QTest::addColumn<QByteArray>("environmentKey");
    QTest::addColumn<QByteArray>("storedKey");
    QTest::addColumn<QString>("reason");       // empty: believed

    // Ways the signature file can differ from a valid one. Each row pairs one of them with its own
    // key sources and expected reason.
    enum Signature { Valid, Padded, Missing, Empty, BadBase64, Short, OfOtherBytes, OfOtherKey };
    const QByteArray testKey = LoopbackHttpServer::testPublicKey();
    const QByteArray otherKey = LoopbackHttpServer::publicKeyOf(OtherSeed);
    // The row number goes into each installer path, so a digest recorded by one row cannot satisfy
    // another row's expectedDigest check.
    int iRow = 0;
    auto row = [&](const char *pName, Signature eSignature, bool bAltered, const QByteArray &environmentKey,
                   const QByteArray &storedKey, const QString &strReason) {
        const QByteArray url = "http://127.0.0.1:1/" + QByteArray::number(++iRow) + "/OrrelSetup.exe";
        const QByteArray doc = document(url);
        const QByteArray valid = LoopbackHttpServer::sign(doc);
        QByteArray signature = valid;
        switch (eSignature) {
        case Valid: break;
        // Padded: white space and line breaks around a valid signature must still verify.
        case Padded: signature = " \r\n" + valid + "\n\n"; break;
        case Missing: signature = "404"; break;
        case Empty: signature = ""; break;
        case BadBase64: signature = "not*base64!"; break;
        // Short: decodes, keeps 63 of the 64 bytes and re-encodes. The result is valid base64 but
        // one byte short, which yields "has 63 bytes, not 64".
        case Short: signature = QByteArray::fromBase64(valid).left(63).toBase64(); break;
        case OfOtherBytes: signature = LoopbackHttpServer::sign(doc + ' '); break;
        // Signed with the other seed, so it holds only under otherKey.
        case OfOtherKey: signature = LoopbackHttpServer::sign(doc, OtherSeed); break;
        }
        QByteArray served = doc;
        // The first "9.9" is the version attribute. Index + 2 is its last digit, so the served
        // version becomes 9.8 while the signature still covers 9.9.
        if (bAltered)
            served[served.indexOf("9.9") + 2] = '8';
        QTest::newRow(pName) << signature << served << url << environmentKey << storedKey << strReason;
    };
    // Fragments matched with contains against the logged refusal line.
    const QString strNoMatch = QStringLiteral("the signature does not match the document");
    const QString strBadKey = QStringLiteral("the update key is not base64 of 32 bytes");

    row("valid", Valid, false, testKey, {}, {});
    row("valid, white space around", Padded, false, testKey, {}, {});
    row("no signature (404)", Missing, false, testKey, {}, QStringLiteral("no signature from the update server"));
    row("empty signature", Empty, false, testKey, {}, QStringLiteral("the signature is empty"));
    row("bad base64", BadBase64, false, testKey, {}, QStringLiteral("the signature is not base64 text"));
    row("63 bytes", Short, false, testKey, {}, QStringLiteral("the signature has 63 bytes, not 64"));
    row("signature of other bytes", OfOtherBytes, false, testKey, {}, strNoMatch);
    row("document altered by one byte", Valid, true, testKey, {}, strNoMatch);
    row("signed with another key", OfOtherKey, false, testKey, {}, strNoMatch);
    // When the key is the wrong one, the refusal also names where the key came from.
    row("wrong key", Valid, false, otherKey, {}, strNoMatch + QStringLiteral(" (key from KV740_UPDATE_KEY"));
    row("malformed key", Valid, false, "not a key", {}, strBadKey);
    // Valid base64, but of 31 bytes, so it is refused as a key, like the malformed one above.
    row("key of 31 bytes", Valid, false, QByteArray(31, 'k').toBase64(), {}, strBadKey);
    // The rows from here test source precedence: the environment before the setting, the setting
    // before the shipped key. In each row only the winning key decides.
    row("setting when no environment", Valid, false, {}, testKey, {});
    row("environment before setting", Valid, false, testKey, otherKey, {});
    row("environment before setting, wrong", Valid, false, otherKey, testKey,
        strNoMatch + QStringLiteral(" (key from KV740_UPDATE_KEY"));
    row("wrong setting", Valid, false, {}, otherKey, strNoMatch + QStringLiteral(" (key from the setting UpdatePublicKey"));
    row("shipped key when neither", Valid, false, {}, {}, strNoMatch + QStringLiteral(" (key from the shipped key"));
}

void TestUpdateSignature::documentIsBelievedOnlyWhenSigned()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, appUrl);
    QFETCH(QByteArray, environmentKey);
    QFETCH(QByteArray, storedKey);
    QFETCH(QString, reason);

    m_server.setFile(TargetsPath, served, "text/xml");
    if (signature == "404")
        m_server.setError(TargetsPath + QStringLiteral(".sig"), 404);
    else
        m_server.setFile(TargetsPath + QStringLiteral(".sig"), signature, "text/plain");
    setEnvironmentKey(environmentKey);
    setStoredKey(storedKey);

    KVUpdateCheck check(KVUpdateCheck::Application);
    // Set explicitly, because this file's initTestCase sets no update URL environment variable.
    check.setUpdateUrl(m_server.url(TargetsPath));
    QSignalSpy finished(&check, &KVUpdateCheck::finished);
    check.start(CFirmwareUpdate::applicationVersion());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);

    QStringList requested;
    // Only the path of each request is kept, so the comparison ignores host and port.
    for (const QString &strTarget : m_server.requestedTargets())
        requested << QUrl(strTarget).path();
    // Even refused rows fetch the document first and then its signature. Only the last two
    // requests are compared, since the log spans all rows.
    QCOMPARE(requested.mid(requested.size() - 2), QStringList({TargetsPath, TargetsPath + QStringLiteral(".sig")}));

    // Looked up by the row's own installer URL, so an earlier row's digest cannot answer.
    const QString strDigest = CFirmwareUpdate::expectedDigest(QUrl(QString::fromLatin1(appUrl)));
    if (reason.isEmpty()) {
        QCOMPARE(check.outcome(), KVUpdateCheck::Newer);
        QCOMPARE(check.newerVersion(), QStringLiteral("9.9"));
        QCOMPARE(check.url(), QString::fromLatin1(appUrl));
        QCOMPARE(strDigest, QString::fromLatin1(AppSha));
        // A believed document logs no refusal.
        QVERIFY2(refusal().isEmpty(), qPrintable(refusal()));
    } else {
        QCOMPARE(check.outcome(), KVUpdateCheck::BadSignature);
        QVERIFY2(check.reason().startsWith(QLatin1String("The update information from the server does not carry a valid signature (")),
                 qPrintable(check.reason()));
        // Nothing of a refused document is believed: no offer, no digest for the image.
        QVERIFY(check.newerVersion().isEmpty());
        // A refused document leaves no digest for the installer it lists.
        QVERIFY(strDigest.isEmpty());
        // The logged refusal carries the row's specific reason, which the user-facing text leaves
        // out.
        QVERIFY2(refusal().contains(reason), qPrintable(refusal()));
    }
}

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"
