#pragma once

// The one place that chooses how a text is signed, for the employee's own signature and for the
// organisation's alike: by the credential, a store certificate or a token key number. It also
// checks what the signer gave back before anything stores it or puts it into a request.

#include "core/RulesCheck.h"
#include "signature/CertChecks.h"
#include "signature/CertTrust.h"
#include "signature/Crypt.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace vesk {

// The signers behind every signature of the program. The program uses those of this layer;
// tests may put their own in place.
struct Signers {
    // SignPKCS7 with an empty owner name and the credential's certificate, once that certificate
    // has passed CertificateRefusal for who: DER signature of the text.
    std::function<QByteArray(const QByteArray& text, const SignerIdentity& who)> storeSign;
    // CheckSertNotAfter: raises when the token certificate has expired.
    std::function<void(const QByteArray& keyNumber)> checkNotAfter;
    // PKCS11TrySignPKCS7 with the credential's key number and the remembered PIN, signing only with
    // a token certificate that passes CertificateRefusal for who: nothing when the user cancelled
    // the PIN prompt, otherwise what the token gave back.
    std::function<std::optional<QByteArray>(const QByteArray& text, const SignerIdentity& who, QString& pin)>
        tokenSign;
    // SignatureMismatch: why the signature is not one of the text by who's certificate; empty when
    // it is.
    std::function<QString(const QByteArray& text, const QByteArray& signature, const SignerIdentity& who)>
        checkSignature;
};
Signers& signers();
// The store and token signers of this layer, and the real check.
Signers defaultSigners();

// Why `signature` is not a valid detached signature of `text` (checked as VerifyPKCS7 checks it)
// made with the certificate of who's credential: that very certificate when it is a store
// certificate; for a key number, the certificate whose serial number it is (colons, blanks, case
// and leading zeros do not count); and a certificate that passes CertificateRefusal for who.
// Empty when it is.
QString SignatureMismatch(const QByteArray& text, const QByteArray& signature, const SignerIdentity& who);

// The detached signature of text made with who's credential: a certificate signs through the
// store; a key number through the token, after its certificate's end of validity is checked, with
// pin (asked for and remembered there when empty). Empty when the PIN prompt was cancelled. A
// certificate that may not sign for who is refused by name before it signs. Otherwise the
// signature has been checked against the text and who; one that fails the check (a token
// answering without a signature included) raises a message naming the document by
// documentNumber.
QByteArray signWithCredential(const QByteArray& text, const SignerIdentity& who, QString& pin,
                              const QString& documentNumber);

// One command that signs documents with the user's credential ("Подписать все", "Отправить
// все", automatic sending): while it lives, whose certificate signs is established once and kept
// (RememberIdentity), the token certificate's end of validity is read once (RememberNotAfter),
// a store key decoded once (RememberStoreKey) and the format-logic rules' catalog found once
// (KeepRules). Nestable.
class SigningCommand {
public:
    SigningCommand();
    ~SigningCommand();
    SigningCommand(const SigningCommand&) = delete;
    SigningCommand& operator=(const SigningCommand&) = delete;

private:
    RememberIdentity identity_;
    RememberNotAfter notAfter_;
    RememberStoreKey storeKey_;
    KeepRules rules_;
};

} // namespace vesk
