#include "workspace/ClearingStatement.h"

#include "core/Errors.h"
#include "workspace/FirebirdTokens.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace vesk::ws {

namespace {

using Kind = SqlNode::Kind;
using Tok = SqlToken::Kind;

// Nesting of parentheses, functions, signs and "not" together; it also bounds the depth of the
// tree, which is walked recursively.
constexpr int MaxDepth = 64;
// What Firebird 3 takes as one statement, and as one string literal.
constexpr qsizetype MaxStatement = 65535;
constexpr qsizetype MaxString = 32765;

const QStringList emdColumns =
    QStringLiteral(
        "ID TS LOCALUID KIND ORGANIZATION DOCUMENTNUMBER CREATIONDATE P_SURNAME P_NAME P_PATRNAME "
        "P_BIRTHDATE P_GENDER P_LOCALID P_SNILS P_ENP DESCRIPTION REPLACE_ROOT REPLACE_VERSION SIGNER_ID "
        "DEPARTMENT_NAME DEPARTMENTID SENDER_SYSTEM SEMD_BETA PROGRAMVERSION XML TEXT TS_PERS_SIGN "
        "TS_MO_SIGN TS_SEND TRY_COUNT SYNC_RESPONSE ERROR TS_RESPONSE TEXT_RESPONSE EMDRID "
        "REGISTRATIONDATE TS_GETDOCUMENTFILE TS_VIMIS VIMIS_STATUS VIMIS_TEXT_RESPONSE")
        .split(u' ');

// The sending state, which is all that clearing for a new posting changes.
const QStringList clearableColumns{QStringLiteral("TS_SEND"),       QStringLiteral("ERROR"),
                                   QStringLiteral("TS_RESPONSE"),   QStringLiteral("TEXT_RESPONSE"),
                                   QStringLiteral("SYNC_RESPONSE"), QStringLiteral("TS_GETDOCUMENTFILE"),
                                   QStringLiteral("TRY_COUNT")};

const QStringList nowWords{QStringLiteral("CURRENT_DATE"), QStringLiteral("CURRENT_TIMESTAMP"),
                           QStringLiteral("CURRENT_TIME"), QStringLiteral("LOCALTIMESTAMP")};
const QStringList dateUnits{QStringLiteral("YEAR"),   QStringLiteral("MONTH"),      QStringLiteral("WEEK"),
                            QStringLiteral("DAY"),    QStringLiteral("HOUR"),       QStringLiteral("MINUTE"),
                            QStringLiteral("SECOND"), QStringLiteral("MILLISECOND")};

// Words that would reach beyond the row, named in the refusal.
const QStringList subqueryWords{QStringLiteral("SELECT"),   QStringLiteral("EXISTS"),
                                QStringLiteral("SINGULAR"), QStringLiteral("ANY"),
                                QStringLiteral("SOME"),     QStringLiteral("ALL")};
const QStringList generatorWords{QStringLiteral("GEN_ID"), QStringLiteral("NEXT")};
const QStringList contextWords =
    QStringLiteral("CURRENT_USER CURRENT_ROLE CURRENT_CONNECTION CURRENT_TRANSACTION USER ROW_COUNT SQLCODE "
                   "GDSCODE SQLSTATE RDB$GET_CONTEXT RDB$SET_CONTEXT")
        .split(u' ');

const QHash<QString, QString> comparisons{
    {QStringLiteral("="), QStringLiteral("=")},   {QStringLiteral("<>"), QStringLiteral("<>")},
    {QStringLiteral("!="), QStringLiteral("<>")}, {QStringLiteral("<"), QStringLiteral("<")},
    {QStringLiteral(">"), QStringLiteral(">")},   {QStringLiteral("<="), QStringLiteral("<=")},
    {QStringLiteral(">="), QStringLiteral(">=")}};

// What may follow a parenthesised value inside a condition; anything else after a closing
// parenthesis means it held a condition.
const QStringList valueFollowers =
    QStringLiteral("= <> != ^= ~= < > <= >= !< ^< ~< !> ^> ~> + - * / ||").split(u' ');
const QStringList predicateWords{QStringLiteral("IS"),         QStringLiteral("NOT"),
                                 QStringLiteral("LIKE"),       QStringLiteral("STARTING"),
                                 QStringLiteral("CONTAINING"), QStringLiteral("IN"),
                                 QStringLiteral("BETWEEN"),    QStringLiteral("SIMILAR")};

const char* const expectedPredicate =
    "ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, is null, in, between";

QString negated(bool no, const char* op) {
    return (no ? QStringLiteral("not ") : QString()) + QLatin1String(op);
}

// A literal's or a name's text as a message shows it: on one line, and not too long.
QString shown(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = u' ';
    return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

bool isName(const SqlToken& t) {
    return t.kind == Tok::Word || t.kind == Tok::QuotedName;
}
bool isTable(const SqlToken& t) {
    return isName(t) && t.text == QLatin1String("EMD");
}

// A number as Firebird 3 reads it in dialect 3 without losing digits: an integer of 64 bits, a
// decimal of at most 18 digits, or a double.
bool numberFits(const QString& text) {
    bool ok = false;
    if (text.contains(u'e') || text.contains(u'E')) {
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d);
    }
    if (!text.contains(u'.')) {
        text.toLongLong(&ok);
        return ok;
    }
    QString digits = text;
    digits.remove(u'.');
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    const qsizetype scale = text.size() - text.indexOf(u'.') - 1;
    return digits.size() <= 18 && scale <= 18;
}

// Positions of the matching closing parenthesis of every opening one, -1 where there is none.
std::vector<int> closingParentheses(const std::vector<SqlToken>& t) {
    std::vector<int> match(t.size(), -1);
    std::vector<int> open;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].isSymbol("(")) {
            open.push_back(int(i));
        } else if (t[i].isSymbol(")") && !open.empty()) {
            match[size_t(open.back())] = int(i);
            open.pop_back();
        }
    }
    return match;
}

class Parser {
public:
    explicit Parser(const QString& sql)
        : sql_(sql), t_(FirebirdTokens(sql)), close_(closingParentheses(t_)) {}

    SqlNode statement() {
        if (!takeWord("UPDATE"))
            refuse(peek(), "ожидался оператор update EMD set ... where ...");
        if (!isTable(peek()))
            refuse(peek(), "изменять можно только таблицу EMD");
        ++pos_;
        expectWord("SET");
        SqlNode update{Kind::Update, {}, {}};
        do
            update.parts.push_back(assignment(update));
        while (takeSymbol(","));
        expectWord("WHERE");
        update.parts.push_back(condition());
        if (peek().kind != Tok::End)
            refuse(peek(), peek().isSymbol(")") ? "лишняя закрывающая скобка" : "ожидался конец оператора");
        return update;
    }

    [[noreturn]] void refuse(const SqlToken& t, const char* why) const {
        QString what;
        if (t.kind == Tok::End)
            what = QStringLiteral("конец оператора");
        else if (t.kind == Tok::Invalid)
            what = QStringLiteral("«") + shown(sql_.mid(t.start, 20)) + QStringLiteral("»");
        else
            what = QStringLiteral("«") + shown(sql_.mid(t.start, t.end - t.start)) + QStringLiteral("»");
        raise(QStringLiteral("Сервис очистки ошибок вернул недопустимый оператор SQL: ") + what +
              QStringLiteral(" в позиции %1: ").arg(t.start + 1) +
              (t.kind == Tok::Invalid ? t.text : QString::fromUtf8(why)) +
              QStringLiteral(".\r\nОшибки не очищены."));
    }

private:
    // The token at hand; what may stand nowhere in the statement is refused as soon as it is
    // reached, so that the first thing refused is the one named.
    const SqlToken& peek() const {
        const SqlToken& t = t_[pos_];
        if (t.kind == Tok::Invalid)
            refuse(t, "");
        if (t.kind == Tok::Comment)
            refuse(t, "комментарии не допускаются");
        if (t.isSymbol(";"))
            refuse(t, "допускается один оператор, без «;»");
        return t;
    }
    // A look further ahead, refusing nothing.
    const SqlToken& ahead(size_t n) const { return t_[std::min(pos_ + n, t_.size() - 1)]; }

    bool takeWord(const char* word) {
        if (!peek().isWord(word))
            return false;
        ++pos_;
        return true;
    }
    bool takeSymbol(const char* symbol) {
        if (!peek().isSymbol(symbol))
            return false;
        ++pos_;
        return true;
    }
    void expectWord(const char* word) {
        if (!takeWord(word))
            refuse(peek(),
                   QStringLiteral("ожидалось «%1»").arg(QString::fromLatin1(word).toLower()).toUtf8());
    }
    void expectSymbol(const char* symbol) {
        if (!takeSymbol(symbol))
            refuse(peek(), QStringLiteral("ожидалось «%1»").arg(QLatin1String(symbol)).toUtf8());
    }
    [[noreturn]] void refuse(const SqlToken& t, const QByteArray& why) const { refuse(t, why.constData()); }

    class Deeper {
    public:
        explicit Deeper(Parser& p) : p_(p) {
            if (++p_.depth_ > MaxDepth)
                p_.refuse(p_.peek(), "слишком глубокая вложенность");
        }
        ~Deeper() { --p_.depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

    private:
        Parser& p_;
    };

    static SqlNode single(SqlNode n) {
        if (n.parts.size() == 1)
            return std::move(n.parts.front());
        return n;
    }

    // ---- the set list ----

    SqlNode assignment(const SqlNode& update) {
        const SqlToken& name = columnToken();
        const QString column = columnOf(name);
        if (!clearableColumns.contains(column))
            refuse(name, "это поле очистка ошибок не меняет");
        for (const SqlNode& a : update.parts)
            if (a.text == column)
                refuse(name, "поле уже есть в списке set");
        expectSymbol("=");
        return {Kind::Assign, column, {expression(false)}};
    }

    // A column of EMD, bare or as EMD.column, by its name or by its name in quotes; the token
    // of the name, whose text is checked by columnOf.
    const SqlToken& columnToken() {
        if (isName(peek()) && ahead(1).isSymbol(".")) {
            if (!isTable(peek()))
                refuse(peek(), "другие таблицы не допускаются");
            pos_ += 2;
        }
        if (!isName(peek()))
            refuse(peek(), "ожидалось поле таблицы EMD");
        return t_[pos_++];
    }
    QString columnOf(const SqlToken& name) const {
        const qsizetype i = emdColumns.indexOf(name.text);
        if (i < 0)
            refuse(name, "такого поля нет в таблице EMD");
        return emdColumns[i];
    }

    // ---- values: + and - below * and /, below signs, below || ----

    SqlNode expression(bool columns) {
        SqlNode sum{Kind::Sum, {}, {product(columns)}};
        while (peek().isSymbol("+") || peek().isSymbol("-")) {
            sum.text += t_[pos_++].text;
            sum.parts.push_back(product(columns));
        }
        return single(std::move(sum));
    }

    SqlNode product(bool columns) {
        SqlNode product{Kind::Product, {}, {unary(columns)}};
        while (peek().isSymbol("*") || peek().isSymbol("/")) {
            product.text += t_[pos_++].text;
            product.parts.push_back(unary(columns));
        }
        return single(std::move(product));
    }

    SqlNode unary(bool columns) {
        if (!peek().isSymbol("-") && !peek().isSymbol("+"))
            return concat(columns);
        const QString sign = t_[pos_++].text;
        const Deeper deeper(*this);
        return {Kind::Sign, sign, {unary(columns)}};
    }

    SqlNode concat(bool columns) {
        SqlNode concat{Kind::Concat, {}, {primary(columns)}};
        while (takeSymbol("||"))
            concat.parts.push_back(primary(columns));
        return single(std::move(concat));
    }

    SqlNode primary(bool columns) {
        const SqlToken& t = peek();
        switch (t.kind) {
        case Tok::String:
            if (t.text.size() > MaxString)
                refuse(t, "строка длиннее 32765 символов");
            ++pos_;
            return {Kind::Text, t.text, {}};
        case Tok::Number:
            if (!numberFits(t.text))
                refuse(t, "число вне допустимого диапазона");
            ++pos_;
            return {Kind::Number, t.text, {}};
        case Tok::Introducer:
            return introduced();
        case Tok::HexString:
        case Tok::HexNumber:
            refuse(t, "шестнадцатеричная запись не допускается");
        case Tok::Word:
            return word(columns);
        case Tok::QuotedName:
            return column(columns);
        default:
            break;
        }
        if (!t.isSymbol("("))
            refuse(t, "ожидалось значение");
        ++pos_;
        const Deeper deeper(*this);
        SqlNode inner = expression(columns);
        expectSymbol(")");
        return inner;
    }

    // _win1251 '...': the connection's own character set, so the same value.
    SqlNode introduced() {
        ++pos_;
        if (!peek().isWord("WIN1251"))
            refuse(peek(), "допускается только кодировка соединения WIN1251");
        ++pos_;
        if (peek().kind != Tok::String)
            refuse(peek(), "ожидалась строка");
        return primary(false);
    }

    SqlNode word(bool columns) {
        const SqlToken& t = peek();
        if (t.isWord("NULL")) {
            ++pos_;
            return {Kind::Null, {}, {}};
        }
        if (nowWords.contains(t.text)) {
            ++pos_;
            return {Kind::Now, t.text, {}};
        }
        if (subqueryWords.contains(t.text))
            refuse(t, "подзапросы не допускаются");
        if (generatorWords.contains(t.text))
            refuse(t, "обращение к генератору не допускается");
        if (contextWords.contains(t.text))
            refuse(t, "контекстные переменные не допускаются");
        if (ahead(1).isSymbol("("))
            return call(columns);
        return column(columns);
    }

    SqlNode column(bool columns) {
        if (!columns)
            refuse(peek(), "значение может быть только постоянным: строка, число, null, дата или время");
        const SqlToken& name = columnToken();
        return {Kind::Column, columnOf(name), {}};
    }

    SqlNode call(bool columns) {
        const SqlToken& name = peek();
        const bool known = name.isWord("UPPER") || name.isWord("LOWER") || name.isWord("COALESCE") ||
                           name.isWord("CAST") || name.isWord("DATEADD");
        if (!known)
            refuse(name, "из функций допускаются только upper, lower, coalesce, cast и dateadd");
        pos_ += 2;
        const Deeper deeper(*this);
        SqlNode f;
        if (name.isWord("CAST")) {
            f = {Kind::Cast, {}, {expression(columns)}};
            expectWord("AS");
            f.text = type();
        } else if (name.isWord("DATEADD")) {
            f = dateAdd(columns);
        } else {
            f = {Kind::Function, name.text, {expression(columns)}};
            if (name.isWord("COALESCE")) {
                expectSymbol(",");
                do
                    f.parts.push_back(expression(columns));
                while (takeSymbol(","));
            }
        }
        expectSymbol(")");
        return f;
    }

    // The type of a cast, written back in our own words.
    QString type() {
        const SqlToken& t = peek();
        const auto known = [&](std::initializer_list<const char*> words) {
            for (const char* w : words)
                if (t.isWord(w))
                    return true;
            return false;
        };
        if (!known({"VARCHAR", "CHAR", "INTEGER", "INT", "BIGINT", "SMALLINT", "DATE", "TIME", "TIMESTAMP",
                    "FLOAT", "DOUBLE", "NUMERIC", "DECIMAL"}))
            refuse(t, "тип не допускается: можно varchar, char, integer, bigint, smallint, numeric, "
                      "decimal, double precision, float, date, time, timestamp");
        ++pos_;
        if (known({"VARCHAR", "CHAR"})) {
            expectSymbol("(");
            const int length = integer(1, MaxString);
            expectSymbol(")");
            return t.text + QStringLiteral("(%1)").arg(length);
        }
        if (t.isWord("INT"))
            return QStringLiteral("INTEGER");
        if (t.isWord("DOUBLE")) {
            expectWord("PRECISION");
            return QStringLiteral("DOUBLE PRECISION");
        }
        if (!known({"NUMERIC", "DECIMAL"}) || !takeSymbol("("))
            return t.text;
        const int precision = integer(1, 18);
        const int scale = takeSymbol(",") ? integer(0, precision) : 0;
        expectSymbol(")");
        return t.text + QStringLiteral("(%1,%2)").arg(precision).arg(scale);
    }

    int integer(int low, int high) {
        const SqlToken& t = peek();
        bool ok = false;
        const int n = t.kind == Tok::Number ? t.text.toInt(&ok) : 0;
        if (!ok || n < low || n > high || t.text.contains(u'.'))
            refuse(t, QStringLiteral("ожидалось целое число от %1 до %2").arg(low).arg(high).toUtf8());
        ++pos_;
        return n;
    }

    // dateadd(<amount> <unit> to <date>) or dateadd(<unit>, <amount>, <date>).
    SqlNode dateAdd(bool columns) {
        if (peek().kind == Tok::Word && dateUnits.contains(peek().text) && ahead(1).isSymbol(",")) {
            const QString unit = peek().text;
            pos_ += 2;
            SqlNode amount = expression(columns);
            expectSymbol(",");
            return {Kind::DateAdd, unit, {std::move(amount), expression(columns)}};
        }
        SqlNode amount = expression(columns);
        const SqlToken& unit = peek();
        if (unit.kind != Tok::Word || !dateUnits.contains(unit.text))
            refuse(unit, "ожидалась единица: year, month, week, day, hour, minute, second, millisecond");
        ++pos_;
        expectWord("TO");
        return {Kind::DateAdd, unit.text, {std::move(amount), expression(columns)}};
    }

    // ---- the condition: or below and, below not ----

    SqlNode chain(Kind kind, const char* word, const std::function<SqlNode()>& operand) {
        SqlNode chain{kind, {}, {operand()}};
        while (takeWord(word))
            chain.parts.push_back(operand());
        return single(std::move(chain));
    }
    SqlNode condition() {
        return chain(Kind::Or, "OR", [this] { return conjunction(); });
    }
    SqlNode conjunction() {
        return chain(Kind::And, "AND", [this] { return negation(); });
    }

    SqlNode negation() {
        if (takeWord("NOT")) {
            const Deeper deeper(*this);
            return {Kind::Not, {}, {negation()}};
        }
        if (peek().isSymbol("(") && groupsCondition()) {
            ++pos_;
            const Deeper deeper(*this);
            SqlNode inner = condition();
            expectSymbol(")");
            return inner;
        }
        return predicate();
    }

    // Whether the parenthesis at hand holds a condition rather than a value: told by what follows
    // its closing parenthesis.
    bool groupsCondition() const {
        const int close = close_[pos_];
        if (close < 0)
            return true;
        const SqlToken& after = t_[size_t(close) + 1];
        if (after.kind == Tok::Symbol)
            return !valueFollowers.contains(after.text);
        return !(after.kind == Tok::Word && predicateWords.contains(after.text));
    }

    SqlNode predicate() {
        SqlNode value = expression(true);
        const SqlToken& t = peek();
        if (t.kind == Tok::Symbol) {
            const QString op = comparisons.value(t.text);
            if (op.isEmpty())
                refuse(t, expectedPredicate);
            ++pos_;
            return {Kind::Compare, op, {std::move(value), expression(true)}};
        }
        if (takeWord("IS")) {
            const bool no = takeWord("NOT");
            expectWord("NULL");
            return {Kind::IsNull,
                    no ? QStringLiteral("is not null") : QStringLiteral("is null"),
                    {std::move(value)}};
        }
        const bool no = takeWord("NOT");
        if (takeWord("LIKE")) {
            SqlNode like{Kind::Like, negated(no, "like"), {std::move(value), expression(true)}};
            if (takeWord("ESCAPE"))
                like.parts.push_back(expression(true));
            return like;
        }
        if (takeWord("STARTING")) {
            takeWord("WITH");
            return {Kind::Starting, negated(no, "starting with"), {std::move(value), expression(true)}};
        }
        if (takeWord("CONTAINING"))
            return {Kind::Contains, negated(no, "containing"), {std::move(value), expression(true)}};
        if (takeWord("IN"))
            return in(std::move(value), no);
        if (takeWord("BETWEEN")) {
            SqlNode low = expression(true);
            expectWord("AND");
            return {
                Kind::Between, negated(no, "between"), {std::move(value), std::move(low), expression(true)}};
        }
        refuse(peek(), expectedPredicate);
    }

    SqlNode in(SqlNode value, bool no) {
        expectSymbol("(");
        SqlNode in{Kind::In, negated(no, "in"), {std::move(value)}};
        do
            in.parts.push_back(expression(false));
        while (takeSymbol(","));
        expectSymbol(")");
        return in;
    }

    const QString& sql_;
    std::vector<SqlToken> t_;
    std::vector<int> close_;
    size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace

SqlNode ParseClearingStatement(const QString& nodeSql) {
    if (nodeSql.size() > MaxStatement)
        raise(QStringLiteral("Сервис очистки ошибок вернул недопустимый оператор SQL: оператор длиннее %1 "
                             "символов.\r\nОшибки не очищены.")
                  .arg(MaxStatement));
    return Parser(nodeSql).statement();
}

} // namespace vesk::ws
