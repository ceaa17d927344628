/*
 * Splits a statement into tokens with one Reader that walks the text once, keeping its position in
 * i_. all() skips blanks, asks next() for one token and stops after an Invalid token or at the end
 * of the text, then adds the End token. next() chooses the token's form from its first characters,
 * and each form method finds where the token ends and hands that to make(), which records start
 * and end and moves the position past it. Reader holds a reference to the text, so it may live
 * only as long as the string it was given, as FirebirdTokens ensures by using it within one
 * expression.
 */
#include "workspace/FirebirdTokens.h"

#include "core/fb/Fb.h"

#include <array>

namespace vesk::ws {

namespace {

using Kind = SqlToken::Kind;

// Firebird's blanks: no vertical tab, no other Unicode space.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}
bool isAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isHexDigit(QChar c) {
    return isDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}
// A name goes on with letters, digits, "_" and "$". Firebird also takes braces for letters, a
// leftover of escape syntax; we read them as characters nobody may use.
bool isNameChar(QChar c) {
    return isAsciiLetter(c) || isDigit(c) || c == u'_' || c == u'$';
}

// Tried in next() before the one-character symbols, so "<>" gives one token rather than "<" and
// ">"; all are two characters long, so at most one of them can match at a position.
const std::array<const char*, 13> twoCharSymbols{"<>", "!=", "^=", "~=", "<=", ">=", "!<",
                                                 "^<", "~<", "!>", "^>", "~>", "||"};
const QString oneCharSymbols = QStringLiteral("()=<>+-*/,.;:?[]^!~|%&@#\\`");

class Reader {
public:
    explicit Reader(const QString& s) : s_(s) {}

    std::vector<SqlToken> all() {
        std::vector<SqlToken> out;
        for (;;) {
            while (i_ < s_.size() && isBlank(s_[i_]))
                ++i_;
            if (i_ >= s_.size())
                break;
            out.push_back(next());
            // Reading stops here because an invalid token spans only one character from where its
            // construct began: going on would read, say, the inside of an unclosed string as
            // further tokens.
            if (out.back().kind == Kind::Invalid)
                break;
        }
        // End carries no text and spans no characters; for a ten-character statement its start and
        // end are both 10.
        out.push_back({Kind::End, {}, s_.size(), s_.size()});
        return out;
    }

private:
    // Past the end gives a null QChar, which is no letter, digit, quote or symbol, so lookaheads
    // such as at(i_ + 1) near the end simply fail instead of reading outside the text.
    QChar at(qsizetype i) const { return i < s_.size() ? s_[i] : QChar(); }
    bool startsWith(const char* text) const {
        return QStringView(s_).mid(i_).startsWith(QLatin1String(text));
    }

    // The token spans from the current position to end, exclusive, and reading then continues at
    // end.
    SqlToken make(Kind kind, qsizetype end, QString text) {
        SqlToken t{kind, std::move(text), i_, end};
        i_ = end;
        return t;
    }
    // One character long, starting where the faulty construct began, e.g. at the opening quote of
    // an unclosed string; the reason becomes the token's text.
    SqlToken invalid(const char* why) { return make(Kind::Invalid, i_ + 1, QString::fromUtf8(why)); }

    SqlToken next() {
        const QChar c = s_[i_];
        if (startsWith("--"))
            return lineComment();
        if (startsWith("/*"))
            return blockComment();
        // Only the "_" is taken: in _win1251 'x' the next calls read WIN1251 as a Word and 'x' as
        // a String. A "_" followed by none of these matches no later rule and ends as invalid.
        if (c == u'_' && (isNameChar(at(i_ + 1)) || at(i_ + 1) == u'\'' || at(i_ + 1) == u'"'))
            return make(Kind::Introducer, i_ + 1, QStringLiteral("_"));
        if (c == u'\'' || c == u'"')
            return quoted(c);
        // Checked before words, so x'41' is a hex string rather than the name X followed by a
        // string; an x without a quote after it falls through to word().
        if ((c == u'x' || c == u'X') && at(i_ + 1) == u'\'')
            return hexString();
        // Needs five characters from the q (q, quote, opening delimiter, closing one, final
        // quote), q'<>' being the shortest; shorter input falls through and the q is read as the
        // word Q.
        if ((c == u'q' || c == u'Q') && at(i_ + 1) == u'\'' && i_ + 4 < s_.size())
            return alternativeString();
        // A hex digit must follow the 0x: "0x" alone is read as the number 0 followed by the word
        // X.
        if (c == u'0' && (at(i_ + 1) == u'x' || at(i_ + 1) == u'X') && isHexDigit(at(i_ + 2)))
            return hexNumber();
        // ".5" starts a number; a point followed by anything else becomes the symbol ".".
        if (isDigit(c) || (c == u'.' && isDigit(at(i_ + 1))))
            return number();
        if (isAsciiLetter(c))
            return word();
        for (const char* symbol : twoCharSymbols)
            if (startsWith(symbol))
                return make(Kind::Symbol, i_ + 2, QString::fromLatin1(symbol));
        if (oneCharSymbols.contains(c))
            return make(Kind::Symbol, i_ + 1, QString(c));
        return invalid("недопустимый символ");
    }

    SqlToken lineComment() {
        qsizetype end = i_ + 2;
        // Stops before the line break, which all() then skips as a blank; a comment on the last
        // line runs to the end of the text.
        while (end < s_.size() && s_[end] != u'\n' && s_[end] != u'\r')
            ++end;
        return make(Kind::Comment, end, {});
    }

    SqlToken blockComment() {
        const qsizetype close = s_.indexOf(QLatin1String("*/"), i_ + 2);
        if (close < 0)
            return invalid("незакрытый комментарий");
        return make(Kind::Comment, close + 2, {});
    }

    // '...' and "...": a doubled quote stands for one.
    SqlToken quoted(QChar quote) {
        QString value;
        for (qsizetype j = i_ + 1; j < s_.size(); ++j) {
            if (s_[j] != quote) {
                value += s_[j];
            } else if (at(j + 1) == quote) {
                value += quote;
                ++j;
            } else {
                // The closing quote is at j, so the token ends just after it.
                return quote == u'"' ? quotedName(j + 1, value) : string(j + 1, value);
            }
        }
        return invalid(quote == u'"' ? "незакрытое имя в кавычках" : "незакрытая строка");
    }

    SqlToken quotedName(qsizetype end, const QString& value) {
        // An empty quoted name "" is refused, while an empty string '' goes on to string().
        if (value.isEmpty())
            return invalid("пустое имя в кавычках");
        return make(Kind::QuotedName, end, value);
    }

    // The statement travels in WIN1251: a character without a place there would reach the server
    // as "?", another value than the one written.
    SqlToken string(qsizetype end, const QString& value) {
        if (!fb::fitsWin1251(value))
            return invalid("строка с символом вне кодировки WIN1251");
        return make(Kind::String, end, value);
    }

    // q'<start>...<end>': the end is the start, or its partner for ( [ { <, followed by a quote.
    // Firebird reads "q" as a name when no such end follows; that name could stand nowhere.
    SqlToken alternativeString() {
        const QChar open = s_[i_ + 2];
        if (open.isSurrogate())
            return invalid("недопустимый ограничитель строки");
        const QChar close = open == u'('   ? u')'
                            : open == u'[' ? u']'
                            : open == u'{' ? u'}'
                            : open == u'<' ? u'>'
                                           : open;
        // Example: q'{ab}' at position 0 has open "{" and close "}", finds "}" at 5 followed by a
        // quote, and gives the String "ab" ending at 7; the value is taken as written, with no
        // doubled quotes undone, and still faces the WIN1251 check.
        for (qsizetype j = i_ + 3; j + 1 < s_.size(); ++j)
            if (s_[j] == close && s_[j + 1] == u'\'')
                return string(j + 2, s_.mid(i_ + 3, j - i_ - 3));
        return invalid("незакрытая строка");
    }

    // x'4142': pairs of hexadecimal digits.
    SqlToken hexString() {
        qsizetype j = i_ + 2;
        while (j < s_.size() && isHexDigit(s_[j]))
            ++j;
        // Example: x'414' stops at the quote after three digits and is refused as odd; x'41 with
        // no closing quote is refused as well.
        if (at(j) != u'\'' || (j - i_ - 2) % 2 != 0)
            return invalid("неверная шестнадцатеричная строка");
        return make(Kind::HexString, j + 1, s_.mid(i_ + 2, j - i_ - 2));
    }

    SqlToken hexNumber() {
        qsizetype j = i_ + 2;
        while (j < s_.size() && isHexDigit(s_[j]))
            ++j;
        // More than 16 digits, i.e. more than 64 bits, are refused; whatever follows the digits
        // starts the next token.
        if (j - i_ - 2 > 16)
            return invalid("слишком длинное шестнадцатеричное число");
        return make(Kind::HexNumber, j, s_.mid(i_, j - i_));
    }

    // Digits with at most one point, then an exponent whose sign is optional and whose digits
    // are not; the first other character ends the number.
    SqlToken number() {
        // Trace of 2e-3: "2" sets digit, "e" sets exponent, "-" sets sign without exponentDigit,
        // "3" sets exponentDigit, and the end of text gives the number "2e-3". In 2e3x the "x"
        // after an exponent digit ends the number as "2e3"; 2e-x and a bare 2e are refused.
        bool point = false, digit = false, exponent = false, sign = false, exponentDigit = false;
        qsizetype j = i_;
        for (; j < s_.size(); ++j) {
            const QChar c = s_[j];
            if (exponentDigit && !isDigit(c))
                break;
            if (sign && !isDigit(c))
                return invalid("неверное число");
            if (exponent) {
                if (c == u'+' || c == u'-' || isDigit(c))
                    sign = true;
                else
                    return invalid("неверное число");
                exponentDigit = isDigit(c);
            } else if (c == u'.') {
                if (point)
                    return invalid("неверное число");
                point = true;
            } else if (isDigit(c)) {
                digit = true;
            } else if ((c == u'e' || c == u'E') && digit) {
                exponent = true;
            } else {
                break;
            }
        }
        if (exponent && !exponentDigit)
            return invalid("неверное число");
        return make(Kind::Number, j, s_.mid(i_, j - i_));
    }

    SqlToken word() {
        qsizetype j = i_;
        while (j < s_.size() && isNameChar(s_[j]))
            ++j;
        // Stored in capitals, so 'select' and 'SELECT' give the same token and isWord compares
        // with capitalised keywords.
        return make(Kind::Word, j, s_.mid(i_, j - i_).toUpper());
    }

    const QString& s_;
    qsizetype i_ = 0;
};

} // namespace

std::vector<SqlToken> FirebirdTokens(const QString& sql) {
    return Reader(sql).all();
}

} // namespace vesk::ws
