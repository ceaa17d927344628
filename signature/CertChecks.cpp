/*
 * Checks made before signing: a certificate's end date is read through PKCS11 and, while a
 * RememberNotAfter guard is alive, cached by certificate number. The organisation check needs a
 * certificate, the signing right and a certificate whose subject carries an OGRN.
 * CheckPFCertificate checks an 11-digit number's two check digits.
 */
#include "signature/CertChecks.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/StepTimes.h"
#include "signature/CertText.h"
#include "signature/CertTrust.h"
#include "signature/pkcs11.h"

#include <map>
#include <optional>

namespace {

QString keyNumber() {
    return QString::fromLocal8Bit(vesk::login().pSERT);
}

// Counts live RememberNotAfter guards; dates are cached only while it is positive, and the cache
// is emptied when the last guard ends.
int rememberDepth = 0;
std::map<QString, QDateTime>& remembered() {
    static std::map<QString, QDateTime> ends;
    return ends;
}

QDateTime readSertNotAfter(const QString& sSERT) {
    const QString info = PKCS11GetCertificateInfo(sSERT);
    // Throws when PKCS11 returns no information for that certificate.
    if (info.isEmpty())
        vesk::raise(QStringLiteral("Сертификат \"") + sSERT + QStringLiteral("\" не найден!"));
    return certificateNotAfter(info);
}

} // namespace

RememberNotAfter::RememberNotAfter() {
    ++rememberDepth;
}

RememberNotAfter::~RememberNotAfter() {
    if (--rememberDepth == 0)
        remembered().clear();
}

QDateTime GetSertNotAfter(const QString& sSERT) {
    if (const auto it = remembered().find(sSERT); it != remembered().end())
        return it->second;
    QDateTime end = readSertNotAfter(sSERT);
    if (rememberDepth > 0)
        remembered()[sSERT] = end;
    return end;
}

void CheckSertNotAfter(const QString& sSERT) {
    const QDateTime notAfter = GetSertNotAfter(sSERT);
    // Only a time strictly after the end date fails.
    if (vesk::now() > notAfter)
        vesk::raise(QStringLiteral("Срок действия вашего сертификата (") + sSERT +
                    QStringLiteral(") истек!"));
}

void CheckOrgSertificate() {
    const vesk::StepTimer step(vesk::Step::Identity);
    const QByteArray& credential = vesk::login().pSERT;
    if (credential.isEmpty())
        vesk::raise(QStringLiteral("Для этого пользователя не указан сертификат!"));
    if (!vesk::login().pSIGN_ORGANIZATION)
        vesk::raise(QStringLiteral("У вас нет прав на подпись ЭП организации и отправку в ВЕСК!"));
    // The certificate itself is read, from the user record or from the token, and its subject's
    // OGRN attribute looked at: a text that only says "OGRN=" (in a common name) is no OGRN.
    std::vector<QByteArray> certificates;
    // A credential that isStoreCertificate accepts is the only candidate; otherwise every
    // certificate under the key number is tried.
    if (vesk::isStoreCertificate(credential)) {
        certificates.push_back(credential);
    } else {
        certificates = PKCS11GetCertificates(keyNumber());
        if (certificates.empty())
            vesk::raise(QStringLiteral("Ключ с сертификатом ") + keyNumber() + QStringLiteral(" не найден!"));
    }
    for (const QByteArray& der : certificates) {
        const gost::X509Ptr cert = gost::readCertificate({der.constData(), size_t(der.size())});
        // Clears the OpenSSL error queue, so a certificate that fails to parse leaves no error
        // behind; it is simply skipped.
        ERR_clear_error();
        if (cert && !vesk::CertificateOgrn(cert.get()).isEmpty())
            return;
    }
    vesk::raise(QStringLiteral("Невозможно подписать документ подписью организации, так как в вашем "
                               "сертификате не найден ОГРН организации!"));
}

bool CheckPFCertificate(const QString& PF) {
    auto fmtSnils = [](const QString& s) {
        QString digits;
        for (QChar c : s)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        return digits;
    };
    const QString digits = fmtSnils(PF);
    // No digits at all passes the check; non-digits are ignored, so "112-233-445 95" gives
    // "11223344595".
    if (digits.isEmpty())
        return true;
    if (digits.size() != 11)
        return false;
    int sum = 0;
    // Weights 9 down to 1: the example gives 9+8+14+12+15+12+12+8+5 = 95, matching its last two
    // digits.
    for (int i = 0; i < 9; ++i)
        sum += digits[i].digitValue() * (9 - i);
    int check = sum % 101;
    // A remainder of 100 is written as 00.
    if (check == 100)
        check = 0;
    return check == digits.mid(9, 2).toInt();
}
