#pragma once

// A statement text cut into tokens as Firebird 3 cuts it: the same quotes, literal forms,
// comments and numbers, so that a reader of outside SQL sees the very tokens the server would.

#include <QString>
#include <vector>

namespace vesk::ws {

struct SqlToken {
    enum class Kind {
        Word,       // a bare name or keyword; text in capitals
        QuotedName, // "name", doubled quotes undone; text as written
        String,     // '...' or q'{...}' and its kin; text is the value
        HexString,  // x'4142'; text is the digits
        Number,     // 12, 1.5, .5, 2e-3; text as written
        HexNumber,  // 0x1F; text as written
        Introducer, // the "_" of _win1251 '...'
        Symbol,     // an operator or punctuation: ( ) , . = <> || ...
        Comment,    // -- ... or /* ... */
        Invalid,    // what Firebird would refuse to read; text is why, in Russian
        End,
    };
    Kind kind = Kind::End;
    QString text;
    qsizetype start = 0, end = 0; // characters of the statement, end exclusive

    bool isWord(const char* word) const { return kind == Kind::Word && text == QLatin1String(word); }
    bool isSymbol(const char* symbol) const { return kind == Kind::Symbol && text == QLatin1String(symbol); }
};

// The tokens of the statement, ending with an End token; reading stops at the first Invalid one,
// which then comes last before End.
std::vector<SqlToken> FirebirdTokens(const QString& sql);

} // namespace vesk::ws
