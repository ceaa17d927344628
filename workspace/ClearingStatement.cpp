#include "workspace/ClearingStatement.h"

#include "core/Errors.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace vesk::ws {

namespace {

const QStringList clearableColumns{QStringLiteral("TS_SEND"),       QStringLiteral("ERROR"),
                                   QStringLiteral("TS_RESPONSE"),   QStringLiteral("TEXT_RESPONSE"),
                                   QStringLiteral("SYNC_RESPONSE"), QStringLiteral("TS_GETDOCUMENTFILE"),
                                   QStringLiteral("TRY_COUNT")};

enum class Kind { Word, Quoted, Literal, Number, Symbol };

struct Token {
    Kind kind;
    QString text; // a word in capitals; a symbol as written
    qsizetype start = 0, end = 0;
    bool is(const char* word) const { return kind == Kind::Word && text == QLatin1String(word); }
    bool isSymbol(char c) const { return kind == Kind::Symbol && text == QLatin1Char(c); }
};

[[noreturn]] void refuse(const QString& why) {
    raise(QStringLiteral("Сервис очистки ошибок вернул недопустимый оператор SQL: ") + why +
          QStringLiteral(".\r\nОшибки не очищены."));
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Reads a literal or a quoted name up to its closing quote; doubled quotes stand for one.
qsizetype quotedEnd(const QString& s, qsizetype i) {
    const QChar quote = s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] != quote)
            continue;
        if (i + 1 < s.size() && s[i + 1] == quote)
            ++i;
        else
            return i + 1;
    }
    refuse(QStringLiteral("незакрытая кавычка"));
}

std::vector<Token> tokens(const QString& s) {
    std::vector<Token> out;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (s.mid(i, 2) == QLatin1String("--") || s.mid(i, 2) == QLatin1String("/*"))
            refuse(QStringLiteral("комментарий"));
        if (c == QLatin1Char(';'))
            refuse(QStringLiteral("несколько операторов"));
        Token t{Kind::Symbol, c, i, i + 1};
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            t.end = quotedEnd(s, i);
            t.kind = c == QLatin1Char('\'') ? Kind::Literal : Kind::Quoted;
        } else if (c.isDigit()) {
            while (t.end < s.size() && (s[t.end].isDigit() || s[t.end] == QLatin1Char('.')))
                ++t.end;
            t.kind = Kind::Number;
        } else if (isWordChar(c)) {
            while (t.end < s.size() && isWordChar(s[t.end]))
                ++t.end;
            t.kind = Kind::Word;
        }
        t.text = s.mid(i, t.end - i);
        if (t.kind == Kind::Word)
            t.text = t.text.toUpper();
        out.push_back(t);
        i = t.end;
    }
    return out;
}

// A column of the set list, bare or as EMD.column.
std::optional<QString> columnAt(const std::vector<Token>& t, size_t& i, size_t end) {
    if (i + 2 < end && t[i].is("EMD") && t[i + 1].isSymbol('.'))
        i += 2;
    if (i >= end || t[i].kind != Kind::Word)
        return std::nullopt;
    return t[i++].text;
}

// A value may be a literal, a number, null, a date-time variable or arithmetic over them: it
// must not read anything into the columns the user sees.
void checkValue(const std::vector<Token>& t, size_t from, size_t to) {
    if (from >= to)
        refuse(QStringLiteral("пустое значение в списке set"));
    for (size_t i = from; i < to; ++i) {
        const Token& k = t[i];
        const bool plain = k.kind == Kind::Literal || k.kind == Kind::Number || k.is("NULL") ||
                           k.is("CURRENT_TIMESTAMP") || k.is("CURRENT_DATE") || k.is("CURRENT_TIME") ||
                           k.is("LOCALTIMESTAMP") ||
                           (k.kind == Kind::Symbol && QStringLiteral("+-*/()|").contains(k.text));
        if (!plain)
            refuse(QStringLiteral("значение \"") + k.text + QStringLiteral("\" в списке set"));
    }
}

// The assignments between "set" and "where", split at the commas outside parentheses.
void checkSetList(const std::vector<Token>& t, size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
        const std::optional<QString> column = columnAt(t, i, to);
        if (!column || !clearableColumns.contains(*column))
            refuse(QStringLiteral("изменение поля ") + (column ? *column : QStringLiteral("?")));
        if (i >= to || !t[i].isSymbol('='))
            refuse(QStringLiteral("ожидался знак = после ") + *column);
        size_t end = ++i;
        for (int depth = 0; end < to && !(depth == 0 && t[end].isSymbol(',')); ++end)
            depth += t[end].isSymbol('(') ? 1 : t[end].isSymbol(')') ? -1 : 0;
        checkValue(t, i, end);
        i = end + 1;
        if (end < to && i >= to)
            refuse(QStringLiteral("пустое присваивание в списке set"));
    }
}

// The condition must keep its parentheses balanced, so that it cannot close ours.
void checkCondition(const std::vector<Token>& t, size_t from) {
    if (from >= t.size())
        refuse(QStringLiteral("пустое условие where"));
    int depth = 0;
    for (size_t i = from; i < t.size(); ++i) {
        depth += t[i].isSymbol('(') ? 1 : t[i].isSymbol(')') ? -1 : 0;
        if (depth < 0)
            refuse(QStringLiteral("лишняя закрывающая скобка"));
    }
    if (depth != 0)
        refuse(QStringLiteral("незакрытая скобка"));
}

size_t topLevelWhere(const std::vector<Token>& t, size_t from) {
    int depth = 0;
    for (size_t i = from; i < t.size(); ++i) {
        depth += t[i].isSymbol('(') ? 1 : t[i].isSymbol(')') ? -1 : 0;
        if (depth == 0 && t[i].is("WHERE"))
            return i;
    }
    refuse(QStringLiteral("нет условия where"));
}

} // namespace

QString CheckedClearingStatement(const QString& nodeSql) {
    const std::vector<Token> t = tokens(nodeSql);
    if (t.size() < 4 || !t[0].is("UPDATE") || !t[1].is("EMD") || !t[2].is("SET"))
        refuse(QStringLiteral("ожидался оператор update EMD set ... where ..."));
    const size_t where = topLevelWhere(t, 3);
    checkSetList(t, 3, where);
    checkCondition(t, where + 1);
    const qsizetype conditionStart = t[where + 1].start;
    return nodeSql.left(t[where].end) + QStringLiteral(" (") + nodeSql.mid(conditionStart).trimmed() +
           QStringLiteral(") ");
}

} // namespace vesk::ws
