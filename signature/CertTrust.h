#pragma once

// Whose certificate may sign. A certificate with the user's serial number is not yet the user's:
// the store certificate must be the very certificate of the user record; the employee's own
// signature needs the user's SNILS in the certificate when the user has one, and a token signs it
// only when something can tell the employee's certificate from a copy (the SNILS, or TrustFolder);
// the organisation's signature needs the organisation's certificate (with OGRN); and with the
// setting TrustFolder (section MAIN; a folder of the authorities' certificates, empty = not
// checked) the chain must lead to one of them. The rules are pure: certificate, identity,
// settings.

#include "signature/GostCrypto.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// The employee's own signature, or the organisation's made with the employee's credential.
enum class SignatureKind { Personal, Organisation };

// What a signature is to be made with, and for whom.
struct SignerIdentity {
    QByteArray credential; // S_USER.SERT: a DER certificate (more than 70 bytes) or a token key number
    QString snils;         // S_USER.SS; empty when the user has none
    SignatureKind kind = SignatureKind::Personal;
};

// The logged-in user's identity for a signature of that kind, from the login state.
SignerIdentity LoginIdentity(SignatureKind kind);

// The setting TrustFolder, "~" standing for the home folder; empty when not set.
QString TrustFolder();

// The organisation's registration number (OGRN, attribute 1.2.643.100.1) of the certificate's
// subject: digits; empty when it has none.
QString CertificateOgrn(X509* cert);

// The SNILS of the certificate's subject (attribute 1.2.643.100.3), its digits only; one text
// per occurrence.
QStringList CertificateSnils(X509* cert);

// Why `cert` may not make the signature of `who`: another certificate than the store
// certificate of the user record; for the employee's own signature another SNILS (or none where
// the user's is due), or a token key of a user without SNILS while TrustFolder is empty; for the
// organisation's, a certificate without OGRN (its SNILS, whoever's, does not count); or no chain
// to the authorities of TrustFolder (through the certificates of `untrusted`, may be null).
// Empty when it may. While a RememberIdentity lives, a certificate it passed is passed again as
// long as the judgment holds.
QString CertificateRefusal(X509* cert, const SignerIdentity& who, STACK_OF(X509) * untrusted = nullptr);

// While one lives (a command that signs many documents with one credential), what
// CertificateRefusal established about a certificate for an identity is kept: the very same
// certificate (the same DER) for the same credential, SNILS and kind of signature passes again
// without being judged, as long as the clock stays within the validity of the certificate and
// of the chain that led to TrustFolder. Another certificate behind the same key number is judged
// anew; a refusal is never kept. Nestable.
class RememberIdentity {
public:
    RememberIdentity();
    ~RememberIdentity();
    RememberIdentity(const RememberIdentity&) = delete;
    RememberIdentity& operator=(const RememberIdentity&) = delete;
};

// Drops what was established for the credential: its token failed or was pulled out, and the
// next signature judges whatever certificate is there then.
void ForgetIdentity(const QByteArray& credential);

// CertificateRefusal as the message that refuses the certificate by name; empty when it may sign.
QString SigningCertificateRefusal(X509* cert, const SignerIdentity& who,
                                  STACK_OF(X509) * untrusted = nullptr);

// Raises SigningCertificateRefusal unless it is empty.
void CheckSigningCertificate(X509* cert, const SignerIdentity& who);

} // namespace vesk
