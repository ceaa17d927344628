/*
 * Reads the token library's information text of a certificate. It finds labelled sections with
 * after and before, and normalises serial and key numbers so that differently written forms
 * compare equal. It turns a labelled date into a UTC moment or into a text for the database, and
 * checks that the subject names the organisation's registration number. A reader that misses its
 * label either returns an empty optional or raises a message through vesk::raise; no function
 * keeps state between calls.
 */
#include "signature/CertInfo.h"

#include "core/Errors.h"
#include "signature/pkcs11.h"

#include <QStringList>

namespace {

// Everything after the first occurrence of label, or nothing when it does not occur.
std::optional<QString> after(const QString& text, const QString& label) {
    const qsizetype at = text.indexOf(label);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + label.size());
}

// Everything up to the first c, or the whole text when c does not occur.
QString before(const QString& text, QChar c) {
    const qsizetype at = text.indexOf(c);
    return at < 0 ? text : text.left(at);
}

// Only colons and blanks are removed; case and leading zeros stay, unlike in sameSerial.
QString withoutSeparators(QString number) {
    return number.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
}

// "Mar  1 12:00:00 2024" becomes "2024-Mar-1 12:00:00".
QString databaseDate(const QString& notAfter) {
    // Runs of blanks count as one separator, so the two blanks before a one-digit day still give
    // the words Mar, 1, 12:00:00, 2024; a missing word becomes empty, so "Mar 1" gives "-Mar-1 ".
    const QStringList w = notAfter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto word = [&](int i) { return i < w.size() ? w[i] : QString(); };
    return word(3) + QLatin1Char('-') + word(0) + QLatin1Char('-') + word(1) + QLatin1Char(' ') + word(2);
}

// A serial number as a key number may be written: colons, blanks, case and leading zeros do
// not count.
QString sameSerial(QString number) {
    // For example "00:0a:FF" becomes "000AFF" and then "AFF", so "0A:FF" and "a ff" compare equal
    // to it.
    number.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    number = number.toUpper();
    qsizetype zeros = 0;
    while (zeros < number.size() && number[zeros] == QLatin1Char('0'))
        ++zeros;
    return number.mid(zeros);
}

} // namespace

QString serialText(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    const QByteArray bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                           ASN1_STRING_length(serial));
    // toHex(':') writes each byte as two lower-case hex digits, so bytes 0x01 0xAB become "01:ab";
    // serialIsKeyNumber relies on sameSerial to ignore that case.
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
    // The label is skipped together with the next three characters, then codes up to 32 are
    // trimmed; the number ends at the first newline, and left(-1) keeps the whole rest when there
    // is none.
    const QString rest = TrimControl(info.mid(at + label.size() + 3));
    return TrimControl(rest.left(rest.indexOf(QLatin1Char('\n'))));
}

bool sameKeyNumber(const std::optional<QString>& number, const QString& wanted) {
    // An empty optional never matches, not even an empty wanted number.
    return number && withoutSeparators(*number) == withoutSeparators(wanted);
}

QDateTime certificateInfoDate(const QString& info, const QString& label) {
    const qsizetype at = info.indexOf(label);
    // The section name comes from the label: "Not After : " trimmed, its last character chopped
    // and trimmed again gives "Not After".
    if (at < 0)
        vesk::raise(QStringLiteral("В сертификате не найдена секция \"") +
                    label.trimmed().chopped(1).trimmed() + QStringLiteral("\"!"));
    const QString rest = TrimControl(info.mid(at + label.size()));
    // Only the first line after the label counts, split on runs of blanks.
    const QStringList w =
        rest.left(rest.indexOf(QLatin1Char('\n'))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    // Fewer than four words leave the date invalid. So does a month not written exactly as one of
    // these three-letter names, because indexOf gives -1 and the month becomes 0. QDate also
    // refuses a day the month lacks.
    const QDate day =
        w.size() >= 4 ? QDate(w[3].toInt(), int(months.indexOf(w[0])) + 1, w[1].toInt()) : QDate();
    // The time must read in the HH:mm:ss format, hours, minutes and seconds all present.
    const QTime time = w.size() >= 4 ? QTime::fromString(w[2], QStringLiteral("HH:mm:ss")) : QTime();
    if (!day.isValid() || !time.isValid())
        vesk::raise(QStringLiteral("Не удалось прочитать срок действия сертификата!"));
    return QDateTime(day, time, Qt::UTC);
}

QString notAfterForDatabase(const QString& info) {
    std::optional<QString> rest = after(info, QStringLiteral("Not After : "));
    if (!rest)
        vesk::raise(QStringLiteral("В сертификате не найдена секция \"Not After\"!"));
    QString date = TrimControl(*rest);
    // The text is trimmed and cut before the first "GMT", if any, so "Mar  1 12:00:00 2024 GMT"
    // becomes "Mar  1 12:00:00 2024" before databaseDate reorders it.
    if (date.contains(QStringLiteral("GMT")))
        date = TrimControl(date.left(date.indexOf(QStringLiteral("GMT"))));
    // A label followed only by blanks or by "GMT" leaves nothing and gets its own message.
    if (date.isEmpty())
        vesk::raise(QStringLiteral("В вашем сертификате пустая секция \"Not After\"!"));
    return databaseDate(date);
}

void checkOrganisationSubject(const QString& info) {
    const std::optional<QString> subject = after(info, QStringLiteral("Subject: "));
    // The message for a missing Subject carries the whole information text after a line break.
    if (!subject)
        vesk::raise(QStringLiteral("В сертификате не найдена секция \"Subject\"!\r\n") + info);
    // Only the first line of the subject is searched.
    const QString line = TrimControl(before(TrimControl(*subject), QLatin1Char('\n')));
    // The name form "OGRN=" is tried first, then the attribute's number "1.2.643.100.1=".
    std::optional<QString> ogrn = after(line, QStringLiteral("OGRN="));
    if (!ogrn)
        ogrn = after(line, QStringLiteral("1.2.643.100.1="));
    // The value runs to the first comma; a value that trims to nothing raises the same message as
    // a missing one.
    if (!ogrn || TrimControl(before(TrimControl(*ogrn), QLatin1Char(','))).isEmpty())
        vesk::raise(QStringLiteral("Невозможно подписать документ подписью организации, так как в вашем "
                                   "сертификате не найден ОГРН организации!"));
}
