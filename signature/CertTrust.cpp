#include "signature/CertTrust.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "core/StepTimes.h"
#include "signature/CertText.h"
#include "signature/Crypt.h"

#include <QDir>
#include <QFile>

#include <openssl/asn1.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <tuple>
#include <vector>

namespace vesk {

namespace {

QString first(const X509_NAME* name, int nid) {
    const QStringList all = NameValues(name, nid);
    return all.isEmpty() ? QString() : all.first();
}

QString digits(const QString& text) {
    QString only;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            only += c;
    return only;
}

QString otherThanTheUsers(X509* cert, const QByteArray& credential) {
    const gost::X509Ptr own = gost::readCertificate({credential.constData(), size_t(credential.size())});
    ERR_clear_error();
    if (!own)
        return QStringLiteral("сертификат в учетной записи пользователя не читается");
    if (SameCertificate(cert, own.get()))
        return {};
    return QStringLiteral(
               "это не сертификат пользователя (в учетной записи пользователя сертификат с серийным "
               "номером %1), хотя серийный номер может совпадать")
        .arg(serialText(own.get()));
}

// The employee's own signature: the certificate must carry the SNILS of the user record.
QString otherSnils(X509* cert, const SignerIdentity& who) {
    const QString own = digits(who.snils);
    const QStringList inCertificate = CertificateSnils(cert);
    if (own.isEmpty())
        return {};
    if (inCertificate.isEmpty())
        return QStringLiteral("в сертификате нет СНИЛС, а у пользователя указан СНИЛС %1").arg(own);
    for (const QString& snils : inCertificate)
        if (snils != own)
            return QStringLiteral("СНИЛС в сертификате (%1) не совпадает со СНИЛС пользователя (%2)")
                .arg(CertificateTextShown(snils), own);
    return {};
}

// A token key number is all a user record without SNILS says of a token certificate: a copy made
// by another authority under the employee's name and serial number would pass for it. Without a
// SNILS to compare and without authorities to check the chain against, the token signs nothing
// personal; the administrator enters the SNILS in the user's card.
QString nothingToTellALookAlike(const SignerIdentity& who) {
    if (isStoreCertificate(who.credential) || !digits(who.snils).isEmpty() || !TrustFolder().isEmpty())
        return {};
    return QStringLiteral(
        "у пользователя не указан СНИЛС, и без него (или без папки доверенных сертификатов, настройка "
        "TrustFolder) сертификат ключа нельзя отличить от чужого сертификата с тем же серийным номером; "
        "администратору нужно указать СНИЛС в карточке пользователя");
}

// The organisation's signature is made only with the organisation's certificate: one whose
// subject carries the organisation's registration number (OGRN, 1.2.643.100.1) as an attribute.
// Whose SNILS it carries does not matter: it is often issued to the head, while another employee
// holds the right to sign for the organisation.
QString notTheOrganisations(X509* cert) {
    if (!CertificateOgrn(cert).isEmpty())
        return {};
    return QStringLiteral("в сертификате нет ОГРН организации (атрибут OGRN, 1.2.643.100.1, в имени "
                          "владельца), а подпись организации делается только сертификатом организации");
}

// A trust folder that others may write, or certificates that others may change, trust nobody.
QString openToOthers(const struct stat& st, bool folder) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral(" принадлежит другому пользователю компьютера (uid %1)").arg(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return (folder ? QStringLiteral(" открыта") : QStringLiteral(" открыт")) +
               QStringLiteral(" на запись другим пользователям компьютера (права %1)")
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

// The authorities of the folder, or why there are none to trust.
struct Anchors {
    std::vector<gost::X509Ptr> certificates;
    QString problem;
};

Anchors readAnchors(const QString& folder) {
    Anchors a;
    const QString named =
        QStringLiteral("папка доверенных сертификатов \"%1\" (настройка TrustFolder)").arg(folder);
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        a.problem = named + QStringLiteral(" не найдена");
        return a;
    }
    if (const QString why = openToOthers(st, true); !why.isEmpty()) {
        a.problem = named + why;
        return a;
    }
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        QFile file;
        struct stat fs {};
        const bool regular = ::fstat(fd, &fs) == 0 && S_ISREG(fs.st_mode) && fs.st_size < (off_t(16) << 20);
        if (regular && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (const QString why = openToOthers(fs, false); !why.isEmpty()) {
                a.problem =
                    QStringLiteral("файл \"%1\" папки доверенных сертификатов (настройка TrustFolder)")
                        .arg(path) +
                    why;
                return a;
            }
            for (gost::X509Ptr& cert : ReadCertificates(file.readAll()))
                a.certificates.push_back(std::move(cert));
        } else {
            ::close(fd);
        }
    }
    if (a.certificates.empty())
        a.problem = named + QStringLiteral(" не содержит ни одного сертификата");
    return a;
}

QString noChain(X509* cert, STACK_OF(X509) * untrusted, ValidityPeriod& holds) {
    const QString folder = TrustFolder();
    if (folder.isEmpty())
        return {};
    const Anchors anchors = readAnchors(folder);
    if (!anchors.problem.isEmpty())
        return anchors.problem;
    const QString why = CertificateChainFailure(cert, anchors.certificates, untrusted, &holds);
    if (why.isEmpty())
        return {};
    return QStringLiteral("цепочка сертификатов не ведет к удостоверяющему центру из папки доверенных "
                          "сертификатов \"%1\" (настройка TrustFolder): %2")
        .arg(folder, why);
}

// The rule itself. `holds` is narrowed to the validity of what a chain was checked through.
QString judge(X509* cert, const SignerIdentity& who, STACK_OF(X509) * untrusted, ValidityPeriod& holds) {
    if (isStoreCertificate(who.credential))
        if (QString why = otherThanTheUsers(cert, who.credential); !why.isEmpty())
            return why;
    if (who.kind == SignatureKind::Organisation) {
        if (QString why = notTheOrganisations(cert); !why.isEmpty())
            return why;
    } else {
        if (QString why = otherSnils(cert, who); !why.isEmpty())
            return why;
        if (QString why = nothingToTellALookAlike(who); !why.isEmpty())
            return why;
    }
    return noChain(cert, untrusted, holds);
}

// What the commands established for an identity (credential, SNILS, kind): the certificates
// that passed, each with its DER and until when the judgment holds. The certificate object itself
// is kept too: the signers hand back the very object they decoded before, which is then known
// without encoding it again.
struct Passed {
    gost::X509Ptr cert;
    QByteArray der;
    ValidityPeriod holds;
};
using Identity = std::tuple<QByteArray, QString, SignatureKind>;
int rememberIdentityDepth = 0;
std::map<Identity, std::vector<Passed>>& passed() {
    static std::map<Identity, std::vector<Passed>> judged;
    return judged;
}

Identity identityOf(const SignerIdentity& who) {
    return {who.credential, who.snils, who.kind};
}

// What was established for the certificate, or null. `der` is its encoding once worked out.
const Passed* established(X509* cert, const SignerIdentity& who, QByteArray& der) {
    const auto it = passed().find(identityOf(who));
    if (it == passed().end())
        return nullptr;
    for (const Passed& p : it->second)
        if (p.cert.get() == cert)
            return &p;
    der = CertificateDer(cert);
    for (const Passed& p : it->second)
        if (p.der == der)
            return &p;
    return nullptr;
}

} // namespace

RememberIdentity::RememberIdentity() {
    ++rememberIdentityDepth;
}

RememberIdentity::~RememberIdentity() {
    if (--rememberIdentityDepth == 0)
        passed().clear();
}

void ForgetIdentity(const QByteArray& credential) {
    std::erase_if(passed(), [&](const auto& entry) { return std::get<0>(entry.first) == credential; });
}

SignerIdentity LoginIdentity(SignatureKind kind) {
    return {login().pSERT, login().pSIGNER_SS, kind};
}

QString TrustFolder() {
    return settingFolder(Setting::TrustFolder);
}

QString CertificateOgrn(X509* cert) {
    // NID_OGRN is OpenSSL's name of 1.2.643.100.1: the attribute itself, never a text that only
    // looks like it inside another attribute (a common name "OGRN=...").
    const QString value = first(X509_get_subject_name(cert), NID_OGRN).trimmed();
    return !value.isEmpty() && digits(value) == value ? value : QString();
}

QStringList CertificateSnils(X509* cert) {
    QStringList found;
    for (const QString& value : NameValues(X509_get_subject_name(cert), NID_SNILS))
        found << digits(value);
    return found;
}

QString CertificateRefusal(X509* cert, const SignerIdentity& who, STACK_OF(X509) * untrusted) {
    const StepTimer step(Step::Identity);
    // Certificates carried beside it may have made a chain that the certificate alone lacks.
    const bool remember = rememberIdentityDepth > 0 && !untrusted;
    QByteArray der;
    if (remember)
        if (const Passed* p = established(cert, who, der); p && p->holds.contains(now()))
            return {};
    ValidityPeriod holds;
    holds.narrowTo(cert);
    QString why = judge(cert, who, untrusted, holds);
    if (remember && why.isEmpty()) {
        if (der.isEmpty())
            der = CertificateDer(cert);
        std::vector<Passed>& kept = passed()[identityOf(who)];
        std::erase_if(kept, [&](const Passed& p) { return p.der == der; });
        if (!der.isEmpty()) {
            X509_up_ref(cert);
            kept.push_back({gost::X509Ptr(cert), der, holds});
        }
    }
    return why;
}

QString SigningCertificateRefusal(X509* cert, const SignerIdentity& who, STACK_OF(X509) * untrusted) {
    const QString why = CertificateRefusal(cert, who, untrusted);
    if (why.isEmpty())
        return {};
    return QStringLiteral("Сертификат ") + CertificateTitle(cert) +
           QStringLiteral(" не может использоваться для подписи: ") + why + QLatin1Char('!');
}

void CheckSigningCertificate(X509* cert, const SignerIdentity& who) {
    if (QString refusal = SigningCertificateRefusal(cert, who); !refusal.isEmpty())
        raise(refusal);
}

} // namespace vesk
