#include "signature/Signer.h"

#include "core/Errors.h"
#include "core/StepTimes.h"
#include "signature/CertChecks.h"
#include "signature/CertText.h"
#include "signature/Crypt.h"
#include "signature/pkcs11.h"

#include <openssl/asn1.h>

#include <cstring>
#include <utility>

namespace vesk {

namespace {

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
    if (serialIsKeyNumber(signer, QString::fromLatin1(credential)))
        return {};
    return QStringLiteral("она сделана сертификатом с серийным номером %1, а не сертификатом ключа %2")
        .arg(serialText(signer), QString::fromLatin1(credential));
}

// The store signs with the very certificate of the user record, so that certificate is judged
// before its key is opened.
QByteArray storeSign(const QByteArray& text, const SignerIdentity& who) {
    {
        const StepTimer step(Step::Identity);
        const gost::X509Ptr own = SignCreateCertificateContext(who.credential);
        if (!own)
            raise(QStringLiteral("Не удалось загрузить сертификат!"));
        CheckSigningCertificate(own.get(), who);
    }
    return SignPKCS7(text, who.credential, QString());
}

std::optional<QByteArray> tokenSign(const QByteArray& text, const SignerIdentity& who, QString& pin) {
    return PKCS11TrySignPKCS7(text, QString::fromLatin1(who.credential), pin,
                              [&who](X509* cert) { return SigningCertificateRefusal(cert, who); });
}

} // namespace

Signers defaultSigners() {
    Signers s;
    s.storeSign = storeSign;
    s.checkNotAfter = [](const QByteArray& keyNumber) { CheckSertNotAfter(QString::fromLatin1(keyNumber)); };
    s.tokenSign = tokenSign;
    s.checkSignature = SignatureMismatch;
    return s;
}

Signers& signers() {
    static Signers s = defaultSigners();
    return s;
}

QString SignatureMismatch(const QByteArray& text, const QByteArray& signature, const SignerIdentity& who) {
    if (signature.isEmpty())
        return QStringLiteral("подпись пуста");
    std::vector<gost::X509Ptr> signersOf;
    try {
        const StepTimer step(Step::Verification);
        signersOf = VerifyPKCS7Signers(text, signature);
    } catch (const MessageError& e) {
        return QStringLiteral("подпись не читается (") + oneLine(e.message()) + QLatin1Char(')');
    }
    if (signersOf.empty())
        return QStringLiteral("подпись не соответствует тексту документа");
    const StepTimer step(Step::Identity);
    for (const gost::X509Ptr& signer : signersOf) {
        if (QString why = otherCertificate(signer.get(), who.credential); !why.isEmpty())
            return why;
        // A store signature made with the very certificate of the user record is judged as that
        // certificate, decoded once and judged before signing, so nothing is encoded again.
        const gost::X509Ptr own =
            isStoreCertificate(who.credential)
                ? gost::readCertificate({who.credential.constData(), size_t(who.credential.size())})
                : gost::X509Ptr();
        if (QString why = CertificateRefusal(own ? own.get() : signer.get(), who); !why.isEmpty())
            return QStringLiteral("она сделана сертификатом ") + CertificateTitle(signer.get()) +
                   QStringLiteral(", который не может использоваться для подписи: ") + why;
    }
    return {};
}

SigningCommand::SigningCommand() = default;
SigningCommand::~SigningCommand() = default;

namespace {

// The signer's answer: nothing when the PIN prompt was cancelled.
std::optional<QByteArray> signedBySigner(const QByteArray& text, const SignerIdentity& who, QString& pin) {
    Signers& s = signers();
    if (isStoreCertificate(who.credential)) {
        const StepTimer step(Step::Signature);
        return s.storeSign(text, who);
    }
    {
        const StepTimer step(Step::Identity);
        s.checkNotAfter(who.credential);
    }
    const StepTimer step(Step::Signature);
    return s.tokenSign(text, who, pin);
}

} // namespace

QByteArray signWithCredential(const QByteArray& text, const SignerIdentity& who, QString& pin,
                              const QString& documentNumber) {
    Signers& s = signers();
    // The certificate judged before signing is judged once: the check afterwards finds the same one.
    const RememberIdentity thisSignature;
    std::optional<QByteArray> answer;
    try {
        answer = signedBySigner(text, who, pin);
    } catch (...) {
        // A token that failed may have been pulled out: whatever is there next is judged anew.
        ForgetIdentity(who.credential);
        throw;
    }
    if (!answer)
        return {};
    QByteArray signature = std::move(*answer);
    // A token that answers "done" without a signature is no cancelled PIN prompt: it is checked
    // and refused like any other signature that is not the user's signature of this text.
    const QString why = signature.isEmpty() ? QStringLiteral("ключ не вернул подпись")
                                            : s.checkSignature(text, signature, who);
    if (!why.isEmpty())
        raise(QStringLiteral("Подпись документа № %1 не прошла проверку: %2. Подпись не сохранена.")
                  .arg(documentNumber, why));
    return signature;
}

} // namespace vesk
