#pragma once

// The one place that chooses how a text is signed, for the employee's own signature and for the
// organisation's alike: by the credential, a store certificate or a token key number. It also
// checks what the signer gave back before anything stores it or puts it into a request.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace vesk {

// The signers behind every signature of the program. The program uses those of this layer;
// tests may put their own in place.
struct Signers {
    // SignPKCS7 with an empty owner name: DER signature of the text.
    std::function<QByteArray(const QByteArray& text, const QByteArray& certificate)> storeSign;
    // CheckSertNotAfter: raises when the token certificate has expired.
    std::function<void(const QByteArray& keyNumber)> checkNotAfter;
    // PKCS11TrySignPKCS7 with the remembered PIN: nothing when the user cancelled the PIN prompt,
    // otherwise what the token gave back.
    std::function<std::optional<QByteArray>(const QByteArray& text, const QByteArray& keyNumber,
                                            QString& pin)>
        tokenSign;
    // SignatureMismatch: why the signature is not one of the text by the credential's certificate;
    // empty when it is.
    std::function<QString(const QByteArray& text, const QByteArray& signature, const QByteArray& credential)>
        checkSignature;
};
Signers& signers();
// The store and token signers of this layer, and the real check.
Signers defaultSigners();

// A credential of more than 70 bytes is a DER certificate; a shorter one, empty included, a token
// key number.
bool isStoreCertificate(const QByteArray& credential);

// Why `signature` is not a valid detached signature of `text` (checked as VerifyPKCS7 checks it)
// made with the certificate of `credential`: that very certificate when it is a store
// certificate; for a key number, the certificate whose serial number it is (colons, blanks, case
// and leading zeros do not count). Empty when it is.
QString SignatureMismatch(const QByteArray& text, const QByteArray& signature, const QByteArray& credential);

// The detached signature of text made with credential: a certificate signs through the store; a
// key number through the token, after its certificate's end of validity is checked, with pin
// (asked for and remembered there when empty). Empty when the PIN prompt was cancelled.
// Otherwise the signature has been checked against the text and the credential; one that fails
// the check (a token answering without a signature included) raises a message naming the
// document by documentNumber.
QByteArray signWithCredential(const QByteArray& text, const QByteArray& credential, QString& pin,
                              const QString& documentNumber);

} // namespace vesk
