// Binds the organisation signature to the certificate-store and token signers.

#include "exchange/SendToVESK.h"
#include "signature/CertChecks.h"
#include "signature/Crypt.h"
#include "signature/pkcs11.h"

namespace vesk {

// Each entry wraps one signing routine. The store signer passes an empty string as SignPKCS7's
// third argument, and the key number bytes are read as Latin-1 text for both the expiry check and
// the token signer.
OrgSigners defaultOrgSigners() {
    OrgSigners s;
    s.storeSign = [](const QByteArray& text, const QByteArray& certificate) {
        return SignPKCS7(text, certificate, QString());
    };
    s.checkNotAfter = [](const QByteArray& keyNumber) { CheckSertNotAfter(QString::fromLatin1(keyNumber)); };
    s.tokenSign = [](const QByteArray& text, const QByteArray& keyNumber, QString& pin) {
        return PKCS11SignPKCS7(text, QString::fromLatin1(keyNumber), pin);
    };
    return s;
}

} // namespace vesk
