/*
 * Checks the update document's detached Ed25519 signature with OpenSSL and picks the public key to
 * check it with. configuredPublicKey() takes the key text from the environment or the settings
 * through KVPreferences::configuredValue(), falling back to the shipped resource. verify() decodes
 * the key and the signature as strict base64, checks their sizes and runs one EVP_DigestVerify
 * over the whole document. Each refusal leaves a reason for the caller to log and show.
 */
#include "kvupdatesignature.h"

#include "kvpreferences.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

// Deleters for unique_ptr, so the OpenSSL key and context are freed on every return path of
// verify().
struct PkeyFree
{
    void operator()(EVP_PKEY *pKey) const { EVP_PKEY_free(pKey); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *pContext) const { EVP_MD_CTX_free(pContext); }
};

// Strict base64: a stray character is an error, not something to skip.
bool decodeBase64(const QByteArray &text, QByteArray *pDecoded)
{
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *pDecoded = result.decoded;
    return true;
}

QByteArray shippedKey()
{
    QFile file(QString::fromLatin1(KVUpdateSignature::ShippedKeyPath));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The read is capped at MaxSignatureText bytes. An unreadable resource gives an empty key,
    // which verify() then refuses as not being 32 bytes.
    return file.read(KVUpdateSignature::MaxSignatureText).trimmed();
}

} // namespace

QByteArray KVUpdateSignature::configuredPublicKey(QString *pstrSource)
{
    const QByteArray configured =
        KVPreferences::configuredValue("KV740_UPDATE_KEY", QStringLiteral("UpdatePublicKey"), QString())
            .trimmed()
            .toLatin1();
    QString strSource;
    // The label follows the same order as configuredValue(): a non-empty environment variable
    // wins, and otherwise a non-empty value came from the setting.
    if (configured.isEmpty())
        strSource = QStringLiteral("the shipped key");
    else if (!qEnvironmentVariableIsEmpty("KV740_UPDATE_KEY"))
        strSource = QStringLiteral("KV740_UPDATE_KEY");
    else
        strSource = QStringLiteral("the setting UpdatePublicKey");
    if (pstrSource)
        *pstrSource = strSource;
    return configured.isEmpty() ? shippedKey() : configured;
}

QUrl KVUpdateSignature::signatureUrl(const QUrl &documentUrl)
{
    QUrl url = documentUrl;
    url.setPath(documentUrl.path() + QStringLiteral(".sig"));
    return url;
}

bool KVUpdateSignature::verify(const QByteArray &document, const QByteArray &signatureText,
                               const QByteArray &publicKeyText, QString *pstrReason)
{
    QByteArray key;
    // 44 base64 characters with padding decode to 32 bytes and pass; any other length is refused
    // here.
    if (!decodeBase64(publicKeyText, &key) || key.size() != PublicKeySize) {
        *pstrReason = QStringLiteral("the update key is not base64 of %1 bytes").arg(PublicKeySize);
        return false;
    }
    // Checked before decoding because empty text would decode without error to zero bytes, and the
    // size check below would then give a less telling reason.
    if (signatureText.trimmed().isEmpty()) {
        *pstrReason = QStringLiteral("the signature is empty");
        return false;
    }
    QByteArray signature;
    if (!decodeBase64(signatureText, &signature)) {
        *pstrReason = QStringLiteral("the signature is not base64 text");
        return false;
    }
    if (signature.size() != SignatureSize) {
        *pstrReason = QStringLiteral("the signature has %1 bytes, not %2").arg(signature.size()).arg(SignatureSize);
        return false;
    }

    std::unique_ptr<EVP_PKEY, PkeyFree> pKey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> pContext(EVP_MD_CTX_new());
    // The null digest is the form Ed25519 needs, because it hashes the message internally.
    if (!pKey || !pContext || EVP_DigestVerifyInit(pContext.get(), nullptr, nullptr, nullptr, pKey.get()) != 1) {
        *pstrReason = QStringLiteral("the update key cannot be used");
        return false;
    }
    // Ed25519 signs the message itself (no digest first), so the whole document goes in at once.
    const int iResult = EVP_DigestVerify(pContext.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                         size_t(signature.size()),
                                         reinterpret_cast<const unsigned char *>(document.constData()),
                                         size_t(document.size()));
    // Any result other than 1, whether a mismatch or an OpenSSL error, is refused with the same
    // reason.
    if (iResult != 1) {
        *pstrReason = QStringLiteral("the signature does not match the document");
        return false;
    }
    return true;
}
