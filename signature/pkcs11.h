#pragma once

// The token signer: detached CMS signatures made by the token's library with the certificate of a
// given key number, and the certificates of the connected tokens. A key number is a certificate's
// serial number as the library writes it; colons and blanks do not count when matching.

#include "signature/GostCrypto.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Why a certificate of the token may not sign (the whole message); empty when it may.
using TokenCertificateCheck = std::function<QString(X509* certificate)>;

// Signs the bytes of sText with the certificate of key number CertificateNumber. The PIN is
// pSERT_Password, or asked for (masked) and remembered there; a PIN the token refuses is forgotten.
// A certificate whose validity has not begun is refused as store "MY" refuses it. With a check,
// the certificate's value is read from the token first: it must carry the key number as its
// serial number and pass the check; the first certificate of that key number that does signs,
// and when none does, the first refusal is raised.
// Nothing when the PIN prompt is cancelled; otherwise the bytes the token gave back, which may be
// empty when the token answers without a signature.
std::optional<QByteArray> PKCS11TrySignPKCS7(const QByteArray& sText, const QString& CertificateNumber,
                                             QString& pSERT_Password,
                                             const TokenCertificateCheck& check = {});

// PKCS11TrySignPKCS7, empty when the PIN prompt is cancelled.
QByteArray PKCS11SignPKCS7(const QByteArray& sText, const QString& CertificateNumber,
                           QString& pSERT_Password);

// The key numbers of all certificates on the connected tokens, each followed by CR LF.
QString PKCS11SertList();

// The library's information text of the first certificate with that key number; empty when none.
QString PKCS11GetCertificateInfo(const QString& CertificateNumber);

// The certificates with that key number on the connected tokens, as the token gives them (DER),
// in the order found; one the token will not give is an empty value. Empty when none has it.
std::vector<QByteArray> PKCS11GetCertificates(const QString& CertificateNumber);

// The user PIN offered in the PIN prompt (a setting; the token vendor's default unless changed).
QString DefaultUserPin();
