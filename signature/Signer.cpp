#include "signature/Signer.h"

#include "signature/CertChecks.h"
#include "signature/Crypt.h"
#include "signature/pkcs11.h"

namespace vesk {

Signers defaultSigners() {
    Signers s;
    s.storeSign = [](const QByteArray& text, const QByteArray& certificate) {
        return SignPKCS7(text, certificate, QString());
    };
    s.checkNotAfter = [](const QByteArray& keyNumber) { CheckSertNotAfter(QString::fromLatin1(keyNumber)); };
    s.tokenSign = [](const QByteArray& text, const QByteArray& keyNumber, QString& pin) {
        return PKCS11SignPKCS7(text, QString::fromLatin1(keyNumber), pin);
    };
    return s;
}

Signers& signers() {
    static Signers s = defaultSigners();
    return s;
}

bool isStoreCertificate(const QByteArray& credential) {
    return credential.size() > 70;
}

QByteArray signWithCredential(const QByteArray& text, const QByteArray& credential, QString& pin) {
    Signers& s = signers();
    if (isStoreCertificate(credential))
        return s.storeSign(text, credential);
    s.checkNotAfter(credential);
    return s.tokenSign(text, credential, pin);
}

} // namespace vesk
