#pragma once

// The text of a certificate, shared by the token and the store signers and calling back into
// neither: the token library's information text (its key number and its dates), the serial
// number as the token writes it, and the validity checks with their messages. The information
// text comes from the token, so every reading raises a message or gives nothing on text of another
// shape.

#include "signature/GostCrypto.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The text without leading and trailing characters of codes 0 to 32, as the token's information
// text is read.
QString TrimControl(const QString& s);

// The certificate's key number as the library writes it after "Serial Number:"; none without it.
std::optional<QString> keyNumberOf(const QString& info);

// Whether the key number is the wanted one; colons and blanks do not count.
bool sameKeyNumber(const std::optional<QString>& number, const QString& wanted);

// The certificate's serial number as the token writes it: hex bytes joined by colons.
QString serialText(X509* cert);

// Whether the certificate's serial number is that key number as the user record may write it:
// colons, blanks, case and leading zeros do not count.
bool serialIsKeyNumber(X509* cert, const QString& keyNumber);

// A date of the text after `label` ("Not Before: ", "Not After : "), "Mar  1 12:00:00 2024 GMT",
// as a UTC moment. The month may be written in any case, whole or by three letters or more; the
// seconds may be left out or carry a fraction.
QDateTime certificateInfoDate(const QString& info, const QString& label);

// The end of validity after "Not After : "; a section that is missing or empty is raised.
QDateTime certificateNotAfter(const QString& info);

// A certificate's time as a UTC moment; a time that does not read is raised.
QDateTime certificateTime(const ASN1_TIME* t);

// Refuses a certificate whose validity (UTC bounds) has not begun:
// "Срок действия сертификата ЭП (с ... по ...) еще не наступил!".
void CheckSertNotBefore(const QDateTime& dBefore, const QDateTime& dAfter);
// The same by the certificate's own dates.
void CheckSertNotBefore(X509* cert);
// Refuses a certificate outside its validity: not begun as CheckSertNotBefore, or
// "Срок действия сертификата ЭП (с ... по ...) уже истек!".
void CheckSertValidity(const QDateTime& dBefore, const QDateTime& dAfter);

namespace vesk {

// A credential of more than 70 bytes is a DER certificate; a shorter one, empty included, a token
// key number.
bool isStoreCertificate(const QByteArray& credential);

// The certificate's DER encoding; empty when it does not encode.
QByteArray CertificateDer(X509* cert);

// Whether the two certificates have the same DER encoding.
bool SameCertificate(X509* a, X509* b);

// Text that comes from a certificate (a token's included) shown on one line and at a sane length.
QString CertificateTextShown(QString text);

// Every value of the attribute `nid` in the name, in order.
QStringList NameValues(const X509_NAME* name, int nid);

// The certificate as the messages name it: "Сертификат "owner" (серийный номер ..., издатель ...)".
QString CertificateTitle(X509* cert);

} // namespace vesk
