#include "signature/CertChecks.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "signature/pkcs11.h"

#include <map>
#include <optional>

namespace {

// Everything after the first occurrence of label, or nothing when it does not occur.
std::optional<QString> after(const QString& text, const QString& label) {
    const qsizetype at = text.indexOf(label);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + label.size());
}

QString before(const QString& text, QChar c) {
    const qsizetype at = text.indexOf(c);
    return at < 0 ? text : text.left(at);
}

// "Mar  1 12:00:00 2024" becomes "2024-Mar-1 12:00:00".
QString databaseDate(const QString& notAfter) {
    const QStringList w = notAfter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto word = [&](int i) { return i < w.size() ? w[i] : QString(); };
    return word(3) + QLatin1Char('-') + word(0) + QLatin1Char('-') + word(1) + QLatin1Char(' ') + word(2);
}

QString keyNumber() {
    return QString::fromLocal8Bit(vesk::login().pSERT);
}

int rememberDepth = 0;
std::map<QString, QDateTime>& remembered() {
    static std::map<QString, QDateTime> ends;
    return ends;
}

QDateTime readSertNotAfter(const QString& sSERT) {
    const QString info = PKCS11GetCertificateInfo(sSERT);
    if (info.isEmpty())
        vesk::raise(QStringLiteral("Сертификат \"") + sSERT + QStringLiteral("\" не найден!"));
    std::optional<QString> rest = after(info, QStringLiteral("Not After : "));
    if (!rest)
        vesk::raise(QStringLiteral("В сертификате не найдена секция \"Not After\"!"));
    QString date = TrimControl(*rest);
    if (date.contains(QStringLiteral("GMT")))
        date = TrimControl(date.left(date.indexOf(QStringLiteral("GMT"))));
    if (date.isEmpty())
        vesk::raise(QStringLiteral("В вашем сертификате пустая секция \"Not After\"!"));
    // The text comes from the token: it is bound as a value and cast by the database.
    fb::Query& q = DM->qWork;
    q.close();
    q.setSql(QStringLiteral("select cast(:NOT_AFTER as timestamp) from rdb$database"));
    q.params().clear();
    q.setParam(QStringLiteral("NOT_AFTER"), databaseDate(date));
    q.open();
    QDateTime result = q.field(0).asDateTime();
    q.close();
    result.setTimeSpec(Qt::UTC);
    return result;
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
    const QDateTime end = readSertNotAfter(sSERT);
    if (rememberDepth > 0)
        remembered()[sSERT] = end;
    return end;
}

void CheckSertNotAfter(const QString& sSERT) {
    const QDateTime notAfter = GetSertNotAfter(sSERT);
    if (vesk::now() > notAfter)
        vesk::raise(QStringLiteral("Срок действия вашего сертификата (") + sSERT +
                    QStringLiteral(") истек!"));
}

void CheckOrgSertificate() {
    const QString noOgrn =
        QStringLiteral("Невозможно подписать документ подписью организации, так как в вашем "
                       "сертификате не найден ОГРН организации!");
    if (vesk::login().pSERT.isEmpty())
        vesk::raise(QStringLiteral("Для этого пользователя не указан сертификат!"));
    if (!vesk::login().pSIGN_ORGANIZATION)
        vesk::raise(QStringLiteral("У вас нет прав на подпись ЭП организации и отправку в ВЕСК!"));
    const QString info = PKCS11GetCertificateInfo(keyNumber());
    if (info.isEmpty())
        vesk::raise(QStringLiteral("Ключ с сертификатом ") + keyNumber() + QStringLiteral(" не найден!"));
    const std::optional<QString> subject = after(info, QStringLiteral("Subject: "));
    if (!subject)
        vesk::raise(QStringLiteral("В сертификате не найдена секция \"Subject\"!\r\n") + info);
    const QString line = TrimControl(before(TrimControl(*subject), QLatin1Char('\n')));
    std::optional<QString> ogrn = after(line, QStringLiteral("OGRN="));
    if (!ogrn)
        ogrn = after(line, QStringLiteral("1.2.643.100.1="));
    if (!ogrn || TrimControl(before(TrimControl(*ogrn), QLatin1Char(','))).isEmpty())
        vesk::raise(noOgrn);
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
    if (digits.isEmpty())
        return true;
    if (digits.size() != 11)
        return false;
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += digits[i].digitValue() * (9 - i);
    int check = sum % 101;
    if (check == 100)
        check = 0;
    return check == digits.mid(9, 2).toInt();
}
