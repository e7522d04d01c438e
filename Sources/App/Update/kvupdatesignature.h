#ifndef KVUPDATESIGNATURE_H
#define KVUPDATESIGNATURE_H

#include <QByteArray>
#include <QString>
#include <QUrl>

// The update-targets document is believed only with a detached Ed25519 signature
// over its exact bytes: the document's address with ".sig" appended serves the
// base64 text of the 64-byte signature. The Sha256 digests the document lists then
// vouch for the images, so whoever answers for the update server cannot flash or
// install anything the key holder did not sign. Both the editor and kv740ctl read
// the document through CFirmwareUpdate, which checks it here.
class KVUpdateSignature
{
public:
    /// The public key shipped in Resources.rcc (base64 of the raw 32 bytes).
    static constexpr const char *ShippedKeyPath = ":/config/UpdatePublicKey.txt";
    static constexpr int SignatureSize = 64;
    static constexpr int PublicKeySize = 32;
    /// A signature file longer than this is not read.
    static constexpr int MaxSignatureText = 1024;

    /// The public key text, chosen as the update address is: the environment variable
    /// KV740_UPDATE_KEY, else the setting "UpdatePublicKey", else the shipped key.
    /// *pstrSource names where it came from, for the log.
    static QByteArray configuredPublicKey(QString *pstrSource = nullptr);

    /// Where the signature of the document at documentUrl is served.
    static QUrl signatureUrl(const QUrl &documentUrl);

    /// Whether signatureText (base64, surrounding white space ignored) is the Ed25519
    /// signature of document under publicKeyText (base64 of 32 bytes). The reason in
    /// *pstrReason when not.
    static bool verify(const QByteArray &document, const QByteArray &signatureText, const QByteArray &publicKeyText,
                       QString *pstrReason);
};

#endif // KVUPDATESIGNATURE_H
