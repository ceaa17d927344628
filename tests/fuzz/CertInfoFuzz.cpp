// The token library's information text of a certificate: key number and validity.

#include "signature/CertText.h"
#include "tests/fuzz/Fuzz.h"

// The input is read as UTF-8 certificate information text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString info = QString::fromUtf8(vesk::fuzz::bytes(data, size));
    // When a key number is found, sameKeyNumber must accept it compared with itself.
    const std::optional<QString> number = keyNumberOf(info);
    if (number)
        vesk::fuzz::require(sameKeyNumber(number, *number), "a key number matches itself");
    vesk::fuzz::tolerateMessages([&] {
        // A date that is read without a message must be valid and in UTC.
        const QDateTime from = certificateInfoDate(info, QStringLiteral("Not Before: "));
        vesk::fuzz::require(from.isValid() && from.timeSpec() == Qt::UTC, "a read date is a UTC moment");
    });
    // "Not After : " is read only to find crashes; its result is not checked.
    vesk::fuzz::tolerateMessages([&] { (void)certificateInfoDate(info, QStringLiteral("Not After : ")); });
    vesk::fuzz::tolerateMessages([&] { (void)certificateNotAfter(info); });
    return 0;
}
