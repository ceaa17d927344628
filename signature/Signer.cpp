#include "signature/Signer.h"

#include "core/Errors.h"
#include "signature/CertChecks.h"
#include "signature/Crypt.h"
#include "signature/pkcs11.h"

#include <openssl/asn1.h>

#include <cstring>

namespace vesk {

namespace {

// The serial number as the token writes it: hex bytes joined by colons.
QString serialText(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    const QByteArray bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                           ASN1_STRING_length(serial));
    return QString::fromLatin1(bytes.toHex(':'));
}

// A serial number as a key number may be written: colons, blanks, case and leading zeros do
// not count.
QString sameSerial(QString number) {
    number.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    number = number.toUpper();
    qsizetype zeros = 0;
    while (zeros < number.size() && number[zeros] == QLatin1Char('0'))
        ++zeros;
    return number.mid(zeros);
}

QString oneLine(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The certificate's DER encoding is exactly these bytes: the common case, with no decoding.
bool sameBytes(X509* cert, const QByteArray& bytes) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    const bool same = len == bytes.size() && std::memcmp(der, bytes.constData(), size_t(len)) == 0;
    OPENSSL_free(der);
    return same;
}

// Why the signer's certificate is not the one of the credential; empty when it is.
QString otherCertificate(X509* signer, const QByteArray& credential) {
    if (isStoreCertificate(credential)) {
        if (sameBytes(signer, credential))
            return {};
        const gost::X509Ptr own = gost::readCertificate({credential.constData(), size_t(credential.size())});
        ERR_clear_error();
        if (!own)
            return QStringLiteral("сертификат пользователя не читается");
        if (X509_cmp(signer, own.get()) == 0)
            return {};
        return QStringLiteral("она сделана другим сертификатом (серийный номер %1), а не сертификатом "
                              "пользователя (серийный номер %2)")
            .arg(serialText(signer), serialText(own.get()));
    }
    if (sameSerial(serialText(signer)) == sameSerial(QString::fromLatin1(credential)))
        return {};
    return QStringLiteral("она сделана сертификатом с серийным номером %1, а не сертификатом ключа %2")
        .arg(serialText(signer), QString::fromLatin1(credential));
}

} // namespace

Signers defaultSigners() {
    Signers s;
    s.storeSign = [](const QByteArray& text, const QByteArray& certificate) {
        return SignPKCS7(text, certificate, QString());
    };
    s.checkNotAfter = [](const QByteArray& keyNumber) { CheckSertNotAfter(QString::fromLatin1(keyNumber)); };
    s.tokenSign = [](const QByteArray& text, const QByteArray& keyNumber, QString& pin) {
        return PKCS11TrySignPKCS7(text, QString::fromLatin1(keyNumber), pin);
    };
    s.checkSignature = SignatureMismatch;
    return s;
}

Signers& signers() {
    static Signers s = defaultSigners();
    return s;
}

bool isStoreCertificate(const QByteArray& credential) {
    return credential.size() > 70;
}

QString SignatureMismatch(const QByteArray& text, const QByteArray& signature, const QByteArray& credential) {
    if (signature.isEmpty())
        return QStringLiteral("подпись пуста");
    std::vector<gost::X509Ptr> signersOf;
    try {
        signersOf = VerifyPKCS7Signers(text, signature);
    } catch (const MessageError& e) {
        return QStringLiteral("подпись не читается (") + oneLine(e.message()) + QLatin1Char(')');
    }
    if (signersOf.empty())
        return QStringLiteral("подпись не соответствует тексту документа");
    for (const gost::X509Ptr& signer : signersOf)
        if (QString why = otherCertificate(signer.get(), credential); !why.isEmpty())
            return why;
    return {};
}

QByteArray signWithCredential(const QByteArray& text, const QByteArray& credential, QString& pin,
                              const QString& documentNumber) {
    Signers& s = signers();
    QByteArray signature;
    if (isStoreCertificate(credential)) {
        signature = s.storeSign(text, credential);
    } else {
        s.checkNotAfter(credential);
        std::optional<QByteArray> answer = s.tokenSign(text, credential, pin);
        if (!answer)
            return {};
        signature = *answer;
    }
    // A token that answers "done" without a signature is no cancelled PIN prompt: it is checked
    // and refused like any other signature that is not the user's signature of this text.
    const QString why = signature.isEmpty() ? QStringLiteral("ключ не вернул подпись")
                                            : s.checkSignature(text, signature, credential);
    if (!why.isEmpty())
        raise(QStringLiteral("Подпись документа № %1 не прошла проверку: %2. Подпись не сохранена.")
                  .arg(documentNumber, why));
    return signature;
}

} // namespace vesk
