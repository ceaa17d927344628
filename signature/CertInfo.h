#pragma once

// Reading the token library's information text of a certificate: its key number and its dates.
// The text comes from the token, so every reading
// raises a message or gives nothing on text of another shape.

#include "signature/GostCrypto.h"

#include <QDateTime>
#include <QString>
#include <optional>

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
