#pragma once

// The organisation signature: hands a fully signed document over to the sending service.

#include "core/fb/Fb.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Completes the request of the document on which `emd` stands (fields ID, DOCUMENTNUMBER,
// ORGANIZATION, KIND, XML, TEXT), signs EMD.TEXT with the organisation credential `pSERT` and
// stores the request with TS_MO_SIGN, unless the sending service has posted the document
// meanwhile. The document is locked before it is signed. Returns an empty text on success,
// otherwise the reason, and leaves EMD unchanged after a failure; only a lost connection is
// raised, since no further document can go either.
QString SendToVESK(fb::Query& emd);

namespace vesk {

// The signers behind the organisation signature. The program binds the certificate-store and
// token signers (exchange/OrgSigner.cpp); tests may put their own in place.
struct OrgSigners {
    // SignPKCS7 with an empty owner name: DER signature of the text.
    std::function<QByteArray(const QByteArray& text, const QByteArray& certificate)> storeSign;
    // CheckSertNotAfter: raises when the token certificate has expired.
    std::function<void(const QByteArray& keyNumber)> checkNotAfter;
    // PKCS11SignPKCS7 with the remembered PIN; empty when the user cancelled.
    std::function<QByteArray(const QByteArray& text, const QByteArray& keyNumber, QString& pin)> tokenSign;
};
OrgSigners& orgSigners();
// The signers of the signature subsystem.
OrgSigners defaultOrgSigners();

// A credential of more than 70 bytes is a DER certificate; a shorter one a token key number.
bool isStoreCertificate(const QByteArray& credential);

} // namespace vesk
