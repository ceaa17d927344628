/*
 * Builds two lookup tables between WIN1251 bytes and UTF-16 on first use, asking iconv only for
 * bytes from 0x80 up; lower bytes map to themselves. After that, each conversion is one table
 * lookup per character, and fitsWin1251 uses the reverse table to find characters that have no
 * byte.
 */
#include "core/fb/Win1251.h"

#include <array>
#include <iconv.h>
#include <vector>

namespace fb {

namespace {

struct Win1251Tables {
    std::array<char16_t, 256> toUnicode{};
    // Every code unit that no byte reaches stays "?", which is how fitsWin1251 tells that a
    // character has no place.
    std::vector<unsigned char> fromUnicode = std::vector<unsigned char>(65536, '?');

    Win1251Tables() {
        // iconv says it failed with (iconv_t)-1, an integer cast to a pointer by its own definition.
        const iconv_t failed = iconv_t(-1); // NOLINT(performance-no-int-to-ptr)
        iconv_t cd = iconv_open("UTF-16LE", "CP1251");
        for (unsigned b = 0; b < 256; ++b) {
            char in = char(b);
            char16_t out = char16_t(b);
            // If iconv cannot be opened, each high byte also maps to the code unit of the same
            // number.
            if (b >= 0x80 && cd != failed) {
                char* ip = &in;
                size_t il = 1, ol = 2;
                char* op = reinterpret_cast<char*>(&out);
                if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1))
                    out = char16_t(b); // a hole in the code page round-trips as itself
            }
            toUnicode[b] = out;
            // If two bytes give the same character, the later byte is the one written back.
            fromUnicode[out] = static_cast<unsigned char>(b);
        }
        if (cd != failed)
            iconv_close(cd);
    }
};

const Win1251Tables& win1251() {
    // Built once per process; initialization of a function-local static is thread-safe in C++11
    // and later.
    static const Win1251Tables tables;
    return tables;
}

} // namespace

QString fromWin1251(const char* data, int size) {
    const auto& t = win1251().toUnicode;
    QString s(size, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(s.data());
    for (int i = 0; i < size; ++i)
        out[i] = t[static_cast<unsigned char>(data[i])];
    return s;
}

QByteArray toWin1251(const QString& text) {
    const auto& t = win1251().fromUnicode;
    // One byte per UTF-16 code unit, so each half of a surrogate pair becomes "?".
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(t[text[i].unicode()]);
    return out;
}

bool fitsWin1251(const QString& text) {
    const auto& t = win1251().fromUnicode;
    for (const QChar c : text)
        if (t[c.unicode()] == '?' && c != QLatin1Char('?'))
            return false;
    return true;
}

} // namespace fb
