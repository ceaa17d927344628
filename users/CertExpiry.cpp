/*
 * Finds when the logged-in user's signing credential stops being valid and warns at most once a
 * day per user when that end is near. WarnCertificateExpiry reads the login state, compares the
 * per-user setting CertWarnedOn with today, gets the end date from CredentialNotAfter, builds the
 * text with CertExpiryWarning and records today only after a warning is produced, so a day without
 * a warning is checked again at the next login.
 */
#include "users/CertExpiry.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "signature/CertChecks.h"
#include "signature/CertText.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"

std::optional<QDateTime> CredentialNotAfter(const QByteArray& credential) {
    if (credential.isEmpty())
        return std::nullopt;
    try {
        if (vesk::isStoreCertificate(credential)) {
            QString owner, serial;
            QDateTime notBefore, notAfter;
            GetSertParams(credential, owner, serial, notBefore, notAfter);
            return notAfter;
        }
        // Not a store certificate: the credential's bytes are read as local 8-bit text and handed
        // to GetSertNotAfter.
        return GetSertNotAfter(QString::fromLocal8Bit(credential));
    } catch (const vesk::MessageError&) {
        // No token, no library, no such certificate: the signature reports it when it matters.
        return std::nullopt;
    }
}

QString CertExpiryWarning(const QDateTime& notAfter, const QDateTime& now, int days) {
    // An invalid date or a certificate that has already ended gives no warning.
    if (!notAfter.isValid() || notAfter < now)
        return {};
    const QDate end = notAfter.toLocalTime().date();
    // Counted in calendar days between dates, not in hours: now on the 10th at 23:00 and an end on
    // the 12th at 01:00 local time give 2.
    const qint64 left = now.date().daysTo(end);
    if (left > days)
        return {};
    return QStringLiteral("Срок действия сертификата ЭП истекает ") +
           end.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" (через ") + QString::number(left) +
           QStringLiteral(" дн.)");
}

int CertWarnDays() {
    return vesk::settingNumber(vesk::Setting::CertWarnDays);
}

void WarnCertificateExpiry() {
    const vesk::LoginState& user = vesk::login();
    if (user.pUser.isEmpty() || user.pSERT.isEmpty())
        return;
    const QString today = vesk::today().toString(Qt::ISODate);
    if (vesk::setting(vesk::Setting::CertWarnedOn, user.pUser) == today)
        return;
    const std::optional<QDateTime> notAfter = CredentialNotAfter(user.pSERT);
    if (!notAfter)
        return;
    const QString warning = CertExpiryWarning(*notAfter, vesk::now(), CertWarnDays());
    if (warning.isEmpty())
        return;
    // Written before the message is shown.
    vesk::setSetting(vesk::Setting::CertWarnedOn, today, user.pUser);
    vesk::ui().message(warning, QStringLiteral("Сообщение"), vesk::Icon::Warning, vesk::Buttons::Ok);
}
