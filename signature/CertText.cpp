/*
 * Reads the token library's information text and, through OpenSSL, the certificates of both
 * signers. dateText isolates the date after a label, and dateOf splits it into month, day, time
 * and year with monthOf, timeOf and number. certificateInfoDate turns a failure at either step
 * into a raised message. The validity checks compare UTC bounds with vesk::now() and word their
 * refusals through period, in local time. The vesk functions encode a certificate to DER, read its
 * name attributes and build the one-line title used in messages.
 */
#include "signature/CertText.h"

#include "core/Clock.h"
#include "core/Errors.h"

#include <QStringList>

#include <openssl/asn1.h>

#include <ctime>

namespace {

// Everything after the first occurrence of label, or nothing when it does not occur.
std::optional<QString> after(const QString& text, const QString& label) {
    const qsizetype at = text.indexOf(label);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + label.size());
}

QString withoutSeparators(QString number) {
    return number.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
}

// Digits only, at most `most` of them; -1 otherwise.
int number(const QString& text, int most) {
    // Empty text, text longer than most, or any character outside 0-9 (a sign included) gives -1,
    // so number("123", 2) is -1 and number("07", 2) is 7.
    bool ok = !text.isEmpty() && text.size() <= most;
    for (const QChar c : text)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return ok ? text.toInt() : -1;
}

// A month's name in any case, whole or its first three letters or more: "Mar", "mar", "March".
int monthOf(const QString& word) {
    static const char* const names[] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                        "MAY",       "JUNE",     "JULY",     "AUGUST",
                                        "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
    // Fewer than three letters never match, so "Ma" gives 0 instead of March or May.
    if (word.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m)
        if (QLatin1String(names[m]).startsWith(word, Qt::CaseInsensitive))
            return m + 1;
    return 0;
}

// "12:00:00", "12:00", "1:2:3" or with a fraction of a second, "12:00:00.5".
QTime timeOf(const QString& word) {
    const QStringList hms = word.split(QLatin1Char(':'));
    // Two parts are hours and minutes, with seconds taken as 0; three add seconds; any other count
    // is invalid.
    if (hms.size() < 2 || hms.size() > 3)
        return {};
    const QStringList sf =
        hms.size() == 3 ? hms[2].split(QLatin1Char('.')) : QStringList{QStringLiteral("0")};
    if (sf.size() > 2)
        return {};
    // The fraction is padded with zeros and its first three digits are taken as milliseconds: ".5"
    // gives 500, ".1234" gives 123.
    const int ms = sf.size() == 2 ? number((sf[1] + QStringLiteral("000")).left(3), 3) : 0;
    // The fraction itself must be one to four digits; "12:00:00." fails here even though the
    // padding above gave 0.
    if (sf.size() == 2 && number(sf[1], 4) < 0)
        return {};
    const int h = number(hms[0], 2), m = number(hms[1], 2), sec = number(sf[0], 2);
    // Each field must be one or two digits; QTime::isValid then refuses out-of-range values such
    // as hour 24 or minute 60.
    if (h < 0 || m < 0 || sec < 0 || ms < 0 || !QTime::isValid(h, m, sec, ms))
        return {};
    return QTime(h, m, sec, ms);
}

// "Mar  1 12:00:00 2024" (month, day, time, year; anything after them does not count) as a UTC
// moment, or an invalid one.
QDateTime dateOf(const QString& text) {
    const QStringList w = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Words past the fourth, such as a trailing zone, are ignored.
    if (w.size() < 4)
        return {};
    const int year = number(w[3], 4), month = monthOf(w[0]), day = number(w[1], 2);
    // The year needs one to four digits and at least 100, the day one or two digits above 0; QDate
    // refuses a day the month lacks, such as Feb 30.
    const QDate date = year >= 100 && month > 0 && day > 0 ? QDate(year, month, day) : QDate();
    const QTime time = timeOf(w[2]);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// The text after `label` up to the end of its line or "GMT"; nothing when the label is missing.
std::optional<QString> dateText(const QString& info, const QString& label) {
    const std::optional<QString> rest = after(info, label);
    if (!rest)
        return std::nullopt;
    QString line = TrimControl(*rest);
    // left(-1) keeps the whole text when it has no newline, so a date in the last section still
    // reads.
    line = line.left(line.indexOf(QLatin1Char('\n')));
    // The zone word is cut off: "Mar  1 12:00:00 2024 GMT" leaves "Mar  1 12:00:00 2024" after the
    // final trim.
    if (const qsizetype gmt = line.indexOf(QStringLiteral("GMT")); gmt >= 0)
        line = line.left(gmt);
    return TrimControl(line);
}

QString sectionName(const QString& label) {
    // Turns a label into the section name used in messages: "Not After : " gives "Not After", and
    // "Not Before: " gives "Not Before".
    return label.trimmed().chopped(1).trimmed();
}

// A serial number as a key number may be written: colons, blanks, case and leading zeros do
// not count.
QString sameSerial(QString number) {
    // For example "00:0a:FF" becomes "000AFF" and then "AFF".
    number.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    number = number.toUpper();
    qsizetype zeros = 0;
    while (zeros < number.size() && number[zeros] == QLatin1Char('0'))
        ++zeros;
    return number.mid(zeros);
}

// As the system shows a date-time: short date and long time, the time left out at midnight.
QString DateTimeToStr(const QDateTime& utc) {
    const QDateTime local = utc.toLocalTime();
    // Midnight is judged in local time, so 21:00 UTC shown at UTC+3 prints as the date alone.
    if (local.time() == QTime(0, 0))
        return local.toString(QStringLiteral("dd.MM.yyyy"));
    return local.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

QString period(const QDateTime& dBefore, const QDateTime& dAfter) {
    return QStringLiteral("Срок действия сертификата ЭП (с ") + DateTimeToStr(dBefore) +
           QStringLiteral(" по ") + DateTimeToStr(dAfter);
}

} // namespace

QString TrimControl(const QString& s) {
    qsizetype from = 0, to = s.size();
    // Every code up to 32 is trimmed from both ends, blank, tab and newline alike; text made only
    // of such codes gives an empty string.
    while (from < to && s[from].unicode() <= 32)
        ++from;
    while (to > from && s[to - 1].unicode() <= 32)
        --to;
    return s.mid(from, to - from);
}

QString serialText(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    const QByteArray bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                           ASN1_STRING_length(serial));
    // Bytes 0x01 0xAB give "01:ab": lower-case pairs joined by colons.
    return QString::fromLatin1(bytes.toHex(':'));
}

bool serialIsKeyNumber(X509* cert, const QString& keyNumber) {
    return sameSerial(serialText(cert)) == sameSerial(keyNumber);
}

std::optional<QString> keyNumberOf(const QString& info) {
    static const QString label = QStringLiteral("Serial Number:");
    const qsizetype at = info.indexOf(label);
    if (at < 0)
        return std::nullopt;
    // The label is skipped together with the next three characters before trimming; the number
    // ends at the first newline, or at the end of the text when there is none.
    const QString rest = TrimControl(info.mid(at + label.size() + 3));
    return TrimControl(rest.left(rest.indexOf(QLatin1Char('\n'))));
}

bool sameKeyNumber(const std::optional<QString>& number, const QString& wanted) {
    // An empty optional never matches, not even an empty wanted number.
    return number && withoutSeparators(*number) == withoutSeparators(wanted);
}

QDateTime certificateInfoDate(const QString& info, const QString& label) {
    const std::optional<QString> text = dateText(info, label);
    // A missing label raises with the section's name; a present label whose text dateOf cannot
    // read raises the unreadable-date message instead.
    if (!text)
        vesk::raise(QStringLiteral("В сертификате не найдена секция \"") + sectionName(label) +
                    QStringLiteral("\"!"));
    QDateTime moment = dateOf(*text);
    if (!moment.isValid())
        vesk::raise(QStringLiteral("Не удалось прочитать срок действия сертификата!"));
    return moment;
}

QDateTime certificateNotAfter(const QString& info) {
    static const QString label = QStringLiteral("Not After : ");
    // A label whose date text comes out empty gets its own message; otherwise certificateInfoDate
    // reads the same text again and raises for a missing label or an unreadable date.
    if (const std::optional<QString> text = dateText(info, label); text && text->isEmpty())
        vesk::raise(QStringLiteral("В вашем сертификате пустая секция \"Not After\"!"));
    return certificateInfoDate(info, label);
}

QDateTime certificateTime(const ASN1_TIME* t) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, hence the offsets below; the moment is
    // built in UTC.
    if (!ASN1_TIME_to_tm(t, &tm)) // the certificate decodes, but its time does not
        vesk::raise(QStringLiteral("Не удалось прочитать срок действия сертификата!"));
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

void CheckSertNotBefore(const QDateTime& dBefore, const QDateTime& dAfter) {
    // Only a strictly later beginning refuses, so a validity that begins at this very moment is
    // accepted.
    if (dBefore > vesk::now())
        vesk::raise(period(dBefore, dAfter) + QStringLiteral(") еще не наступил!"));
}

void CheckSertNotBefore(X509* cert) {
    CheckSertNotBefore(certificateTime(X509_get0_notBefore(cert)), certificateTime(X509_get0_notAfter(cert)));
}

void CheckSertValidity(const QDateTime& dBefore, const QDateTime& dAfter) {
    CheckSertNotBefore(dBefore, dAfter);
    // Only a strictly earlier end refuses, so the end moment itself is still valid.
    if (vesk::now() > dAfter)
        vesk::raise(period(dBefore, dAfter) + QStringLiteral(") уже истек!"));
}

namespace vesk {

bool isStoreCertificate(const QByteArray& credential) {
    // Only the length decides: 71 bytes or more is taken as DER; 70 or fewer, empty included, as a
    // key number.
    return credential.size() > 70;
}

QByteArray CertificateDer(X509* cert) {
    unsigned char* der = nullptr;
    // With a null buffer, i2d_X509 allocates one and returns its length; a length of zero or below
    // gives an empty array, and freeing a null pointer does nothing.
    const int len = i2d_X509(cert, &der);
    QByteArray bytes = len > 0 ? QByteArray(reinterpret_cast<const char*>(der), len) : QByteArray();
    OPENSSL_free(der);
    return bytes;
}

QString CertificateTextShown(QString text) {
    // Control codes below 32 and DEL become blanks, so a line break or tab from a token's text
    // stays out of the message.
    for (QChar& c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    constexpr qsizetype longest = 120;
    // Text longer than 120 characters is cut to 120 and "..." is added, 123 characters in all.
    if (text.size() > longest)
        text = text.left(longest) + QStringLiteral("...");
    return text;
}

QStringList NameValues(const X509_NAME* name, int nid) {
    QStringList found;
    // Each search starts after the last index found and -1 ends it, so repeated attributes come
    // back in the name's order.
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, nid, i)) {
        unsigned char* utf8 = nullptr;
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
        // An entry that does not convert to UTF-8 still adds an empty string, so the list has one
        // item per entry found.
        found << (len >= 0 ? QString::fromUtf8(reinterpret_cast<char*>(utf8), len) : QString());
        OPENSSL_free(utf8);
    }
    return found;
}

namespace {

QString firstValue(const X509_NAME* name, int nid) {
    const QStringList all = NameValues(name, nid);
    return all.isEmpty() ? QString() : all.first();
}

} // namespace

QString CertificateTitle(X509* cert) {
    const X509_NAME* subject = X509_get_subject_name(cert);
    const QString surname = firstValue(subject, NID_surname);
    // A surname wins and is followed by the given name; without a surname the common name is used.
    // The issuer is named by its common name, else by its organisation.
    const QString owner = surname.isEmpty() ? firstValue(subject, NID_commonName)
                                            : surname + QLatin1Char(' ') + firstValue(subject, NID_givenName);
    const X509_NAME* issuer = X509_get_issuer_name(cert);
    QString by = firstValue(issuer, NID_commonName);
    if (by.isEmpty())
        by = firstValue(issuer, NID_organizationName);
    // Owner and issuer pass through CertificateTextShown; the serial number is already hex bytes
    // and colons.
    return QStringLiteral("\"%1\" (серийный номер %2, издатель \"%3\")")
        .arg(CertificateTextShown(owner), serialText(cert), CertificateTextShown(by));
}

bool SameCertificate(X509* a, X509* b) {
    const QByteArray der = CertificateDer(a);
    // A certificate that does not encode never matches, not even another one that does not encode.
    return !der.isEmpty() && der == CertificateDer(b);
}

} // namespace vesk
