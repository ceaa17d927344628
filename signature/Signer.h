#pragma once

// The one place that chooses how a text is signed, for the employee's own signature and for the
// organisation's alike: by the credential, a store certificate or a token key number.

#include <QByteArray>
#include <QString>
#include <functional>

namespace vesk {

// The signers behind every signature of the program. The program uses those of this layer;
// tests may put their own in place.
struct Signers {
    // SignPKCS7 with an empty owner name: DER signature of the text.
    std::function<QByteArray(const QByteArray& text, const QByteArray& certificate)> storeSign;
    // CheckSertNotAfter: raises when the token certificate has expired.
    std::function<void(const QByteArray& keyNumber)> checkNotAfter;
    // PKCS11SignPKCS7 with the remembered PIN; empty when the user cancelled.
    std::function<QByteArray(const QByteArray& text, const QByteArray& keyNumber, QString& pin)> tokenSign;
};
Signers& signers();
// The store and token signers of this layer.
Signers defaultSigners();

// A credential of more than 70 bytes is a DER certificate; a shorter one, empty included, a token
// key number.
bool isStoreCertificate(const QByteArray& credential);

// The detached signature of text made with credential: a certificate signs through the store; a
// key number through the token, after its certificate's end of validity is checked, with pin
// (asked for and remembered there when empty). Empty when the PIN prompt was cancelled.
QByteArray signWithCredential(const QByteArray& text, const QByteArray& credential, QString& pin);

} // namespace vesk
