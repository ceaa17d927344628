#pragma once

// The early warning before the logged-in user's certificate ends: once a day after login, when
// the store certificate or the token key ends within CertWarnDays days (a configuration value,
// 30 by default), so that a new one is ordered before signing stops.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The end of validity of a signing credential: a store certificate's own; a token key's as the
// token tells it. Nothing when there is no credential, or the token or its library is not there.
std::optional<QDateTime> CredentialNotAfter(const QByteArray& credential);

// The warning for a certificate ending at notAfter, seen at `now`; empty unless it ends within
// `days` days and has not ended yet.
QString CertExpiryWarning(const QDateTime& notAfter, const QDateTime& now, int days);

// The configuration value CertWarnDays; 30 when absent or not a number of days.
int CertWarnDays();

// After login: warns the logged-in user, at most once a day (the day is remembered per user in
// the per-user settings). A missing token is no error here: signing will say what is wrong.
void WarnCertificateExpiry();
