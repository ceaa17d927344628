/*
 * Checks an SQL statement handed over by the error-clearing service before it may run. The text is
 * bounded in size, cut into Firebird tokens, and read by a recursive-descent Parser that accepts
 * only "update EMD set ... where ...". The set list may only put the sending-state columns back to
 * null and TRY_COUNT back to 0. The condition may only compare EMD columns with constant values.
 * The reading builds a SqlNode tree: an Update node whose parts are the Assign nodes followed by
 * one condition node. Anything else is thrown through raise, with a message naming the first token
 * refused and its position counted from 1. The limits on tokens, nesting, comparisons and literal
 * length come from ClearingBounds.
 */
#include "workspace/ClearingStatement.h"

#include "core/Errors.h"
#include "workspace/FirebirdTokens.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <functional>

namespace vesk::ws {

namespace {

using Kind = SqlNode::Kind;
using Tok = SqlToken::Kind;
using Bounds = ClearingBounds;

// What a column holds decides where it may stand: the texts (blobs) nowhere in the condition,
// since a function or a comparison over them makes the engine copy whole documents per row.
enum class Holds { Text, Number, Date, Blob };

const QHash<QString, Holds>& emdColumns() {
    // Built once, on the first call, from space-separated lists; a name missing here is refused by
    // columnOf as not a column of EMD.
    static const QHash<QString, Holds> columns = [] {
        QHash<QString, Holds> c;
        const auto add = [&c](const char* names, Holds holds) {
            for (const QString& name : QString::fromLatin1(names).split(u' '))
                c.insert(name, holds);
        };
        add("ID LOCALUID KIND ORGANIZATION DOCUMENTNUMBER P_SURNAME P_NAME P_PATRNAME P_GENDER P_LOCALID "
            "P_SNILS P_ENP DESCRIPTION REPLACE_ROOT SIGNER_ID DEPARTMENT_NAME DEPARTMENTID SENDER_SYSTEM "
            "SEMD_BETA PROGRAMVERSION ERROR EMDRID VIMIS_STATUS",
            Holds::Text);
        add("REPLACE_VERSION TRY_COUNT", Holds::Number);
        add("TS CREATIONDATE P_BIRTHDATE TS_PERS_SIGN TS_MO_SIGN TS_SEND TS_RESPONSE REGISTRATIONDATE "
            "TS_GETDOCUMENTFILE TS_VIMIS",
            Holds::Date);
        add("XML TEXT SYNC_RESPONSE TEXT_RESPONSE VIMIS_TEXT_RESPONSE", Holds::Blob);
        return c;
    }();
    return columns;
}

// The sending state, which is all that clearing for a new posting changes: back to null, the
// attempts back to 0. Another value would post a registered document again, hide one from every
// folder or break the sending service's counting.
const QStringList clearedToNull{QStringLiteral("TS_SEND"),       QStringLiteral("ERROR"),
                                QStringLiteral("TS_RESPONSE"),   QStringLiteral("TEXT_RESPONSE"),
                                QStringLiteral("SYNC_RESPONSE"), QStringLiteral("TS_GETDOCUMENTFILE")};
const QString attempts = QStringLiteral("TRY_COUNT");

const QStringList nowWords{QStringLiteral("CURRENT_DATE"), QStringLiteral("CURRENT_TIMESTAMP"),
                           QStringLiteral("LOCALTIMESTAMP")};
const QStringList dateUnits{QStringLiteral("YEAR"),   QStringLiteral("MONTH"),      QStringLiteral("WEEK"),
                            QStringLiteral("DAY"),    QStringLiteral("HOUR"),       QStringLiteral("MINUTE"),
                            QStringLiteral("SECOND"), QStringLiteral("MILLISECOND")};

// Words that would reach beyond the row, named in the refusal.
const QStringList subqueryWords{QStringLiteral("SELECT"),   QStringLiteral("EXISTS"),
                                QStringLiteral("SINGULAR"), QStringLiteral("ANY"),
                                QStringLiteral("SOME"),     QStringLiteral("ALL")};
const QStringList generatorWords{QStringLiteral("GEN_ID"), QStringLiteral("NEXT")};
// Split at single spaces into the list that refuseWord checks.
const QStringList contextWords =
    QStringLiteral("CURRENT_USER CURRENT_ROLE CURRENT_CONNECTION CURRENT_TRANSACTION USER ROW_COUNT SQLCODE "
                   "GDSCODE SQLSTATE RDB$GET_CONTEXT RDB$SET_CONTEXT")
        .split(u' ');

// "!=" is stored as "<>", so the tree carries one spelling of each operator; an operator symbol
// not in this table is refused in predicate.
const QHash<QString, QString> comparisons{
    {QStringLiteral("="), QStringLiteral("=")},   {QStringLiteral("<>"), QStringLiteral("<>")},
    {QStringLiteral("!="), QStringLiteral("<>")}, {QStringLiteral("<"), QStringLiteral("<")},
    {QStringLiteral(">"), QStringLiteral(">")},   {QStringLiteral("<="), QStringLiteral("<=")},
    {QStringLiteral(">="), QStringLiteral(">=")}};

const char* const expectedPredicate =
    "ожидалось сравнение: =, <>, <, >, <=, >=, like, starting with, containing, is null, in, between";
const char* const expectedValue =
    "ожидалось постоянное значение: строка, число, upper или lower от строки, текущая дата или время "
    "(с числом дней или dateadd)";
const char* const allowedFunctions = "из функций допускаются только upper и lower от поля или строки и "
                                     "dateadd от текущей даты";

QString negated(bool no, const char* op) {
    return (no ? QStringLiteral("not ") : QString()) + QLatin1String(op);
}

// A literal's or a name's text as a message shows it: on one line, and not too long.
QString shown(QString text) {
    // Control characters turn into spaces so the message stays on one line; a 50-character text
    // shows as its first 40 characters and "…".
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = u' ';
    return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

QString refusal(const QString& what) {
    return QStringLiteral("Сервис очистки ошибок вернул недопустимый оператор SQL: ") + what +
           QStringLiteral(".\r\nОшибки не очищены.");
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
    // The exponent form counts only when it converts and is finite, for example "1e400" is
    // refused.
    if (text.contains(u'e') || text.contains(u'E')) {
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d);
    }
    if (!text.contains(u'.')) {
        // Text without a point must fit in 64 bits: "9223372036854775807" passes,
        // "9223372036854775808" does not.
        text.toLongLong(&ok);
        return ok;
    }
    QString digits = text;
    digits.remove(u'.');
    digits.remove(u'-');
    // Leading zeros are no precision: "-000123.4500" leaves "1234500", 7 digits, and its scale is
    // 12 - 7 - 1 = 4, so it passes.
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    const qsizetype scale = text.size() - text.indexOf(u'.') - 1;
    return digits.size() <= 18 && scale <= 18;
}

bool isWhole(const QString& number) {
    return !number.contains(u'.') && !number.contains(u'e') && !number.contains(u'E');
}

class Parser {
public:
    // sql_ is a reference, so the text must outlive the Parser; t_ always ends with an End token,
    // which peek and ahead rely on.
    explicit Parser(const QString& sql) : sql_(sql), t_(FirebirdTokens(sql)) {}

    SqlNode statement() {
        // The last token is End; a token Firebird would refuse ends the list early and is
        // refused where the reading reaches it.
        if (qsizetype(t_.size()) - 1 > Bounds::Tokens)
            refuse(t_[size_t(Bounds::Tokens)],
                   QStringLiteral("в операторе больше %1 лексем").arg(Bounds::Tokens).toUtf8());
        if (!takeWord("UPDATE"))
            refuse(peek(), "ожидался оператор update EMD set ... where ...");
        if (!isTable(peek()))
            refuse(peek(), "изменять можно только таблицу EMD");
        ++pos_;
        expectWord("SET");
        SqlNode update{Kind::Update, {}, {}};
        // At least one assignment is read; the Update node is passed in so that each column can be
        // checked against those already read.
        do
            update.parts.push_back(assignment(update));
        while (takeSymbol(","));
        expectWord("WHERE");
        update.parts.push_back(condition());
        // Anything left after the condition is refused, with its own message when it is a ")".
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
        // Positions are counted from 1 in the message. An Invalid token is shown as its first 20
        // characters, and its own text serves as the reason.
        raise(refusal(what + QStringLiteral(" в позиции %1: ").arg(t.start + 1) +
                      (t.kind == Tok::Invalid ? t.text : QString::fromUtf8(why))));
    }

private:
    // The token at hand; what may stand nowhere in the statement is refused as soon as it is
    // reached, so that the first thing refused is the one named.
    const SqlToken& peek() const {
        // Each look at the current token checks it again, so a comment or ";" is refused wherever
        // the reading reaches it.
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
        // Each NOT and each opening parenthesis counts one level; the destructor gives the level
        // back when the nested reading returns.
        explicit Deeper(Parser& p) : p_(p) {
            if (++p_.depth_ > Bounds::Depth)
                p_.refuse(p_.peek(), "слишком глубокая вложенность");
        }
        ~Deeper() { --p_.depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

    private:
        Parser& p_;
    };

    // Counts one comparison against the bound; `at` is where the count ran over.
    void compared(const SqlToken& at) {
        // Every comparison counts, wherever it stands; `at` is the token named in the refusal when
        // the count goes over the bound.
        if (++comparisons_ > Bounds::Comparisons)
            refuse(at, QStringLiteral("в условии больше %1 сравнений").arg(Bounds::Comparisons).toUtf8());
    }

    // ---- the set list ----

    SqlNode assignment(const SqlNode& update) {
        const SqlToken& name = columnToken();
        const QString column = columnOf(name);
        // Only the sending-state columns and TRY_COUNT may be set; any other known column of EMD
        // is refused here.
        if (!clearedToNull.contains(column) && column != attempts)
            refuse(name, "это поле очистка ошибок не меняет");
        for (const SqlNode& a : update.parts)
            if (a.text == column)
                refuse(name, "поле уже есть в списке set");
        expectSymbol("=");
        const SqlToken& value = peek();
        if (column == attempts) {
            // The value must be a whole Number token equal to 0: "00" passes, "0.0" and "-0" do
            // not, since a sign is a separate symbol. Each passing value is stored as "0".
            if (value.kind != Tok::Number || !isWhole(value.text) || value.text.toLongLong() != 0)
                refuse(value, "счетчик попыток TRY_COUNT сбрасывается только в 0");
            ++pos_;
            return {Kind::Assign, column, {{Kind::Number, QStringLiteral("0"), {}}}};
        }
        if (!value.isWord("NULL"))
            refuse(value, "поле состояния отправки сбрасывается только в null");
        ++pos_;
        return {Kind::Assign, column, {{Kind::Null, {}, {}}}};
    }

    // A column of EMD, bare or as EMD.column, by its name or by its name in quotes; the token
    // of the name, whose text is checked by columnOf.
    const SqlToken& columnToken() {
        // A qualified name must be qualified by EMD itself; the table name and the dot are skipped
        // together.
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
        if (!emdColumns().contains(name.text))
            refuse(name, "такого поля нет в таблице EMD");
        return name.text;
    }

    // ---- the left side: a column, or upper or lower of a text column ----

    SqlNode operand() {
        const SqlToken& t = peek();
        // A word followed by "(" is read as a call first. refuseWord then runs before the name
        // check, so a word such as USER gets its own refusal rather than "no such field".
        if (t.kind == Tok::Word && ahead(1).isSymbol("("))
            return operandFunction();
        refuseWord(t);
        if (!isName(t))
            refuse(t, "слева в сравнении может стоять только поле таблицы EMD, upper или lower от него");
        const SqlToken& name = columnToken();
        const QString column = columnOf(name);
        // Blob columns are refused on the left; value never reads columns, so they cannot stand on
        // the right either.
        if (emdColumns().value(column) == Holds::Blob)
            refuse(name, "поля с текстами (XML, TEXT, SYNC_RESPONSE, TEXT_RESPONSE, VIMIS_TEXT_RESPONSE) в "
                         "условии не допускаются");
        return {Kind::Column, column, {}};
    }

    SqlNode operandFunction() {
        const SqlToken& name = peek();
        refuseWord(name);
        if (!name.isWord("UPPER") && !name.isWord("LOWER"))
            refuse(name, allowedFunctions);
        // Skips the function name and its "(".
        pos_ += 2;
        // A call inside upper or lower is refused here, before operand reads it, with its own
        // message.
        if (peek().kind == Tok::Word && ahead(1).isSymbol("("))
            refuse(peek(), "upper и lower допускаются только от поля, без других функций внутри");
        const SqlNode column = operand();
        if (emdColumns().value(column.text) != Holds::Text)
            refuse(t_[pos_ - 1], "upper и lower допускаются только от текстового поля");
        expectSymbol(")");
        return {Kind::Function, name.text, {column}};
    }

    // Words that stand for something beyond the row are refused by what they are.
    void refuseWord(const SqlToken& t) const {
        if (t.kind != Tok::Word)
            return;
        if (subqueryWords.contains(t.text))
            refuse(t, "подзапросы не допускаются");
        if (generatorWords.contains(t.text))
            refuse(t, "обращение к генератору не допускается");
        if (contextWords.contains(t.text))
            refuse(t, "контекстные переменные не допускаются");
    }

    // ---- the right side: literals, and days relative to today ----

    SqlNode value() {
        const SqlToken& t = peek();
        // The order of the checks picks the message: sign or digits give a number, hex is refused,
        // words beyond the row are refused, a "now" word gives a date, a call goes to
        // valueFunction, and null or a column name get messages of their own.
        if (t.kind == Tok::String || t.kind == Tok::Introducer)
            return text();
        if (t.kind == Tok::Number || t.isSymbol("-") || t.isSymbol("+"))
            return number();
        if (t.kind == Tok::HexString || t.kind == Tok::HexNumber)
            refuse(t, "шестнадцатеричная запись не допускается");
        refuseWord(t);
        if (t.kind == Tok::Word && nowWords.contains(t.text))
            return shifted();
        if (t.kind == Tok::Word && ahead(1).isSymbol("("))
            return valueFunction();
        if (t.isWord("NULL"))
            refuse(t, "с null не сравнивают: нужно is null или is not null");
        if (isName(t))
            refuse(t, "справа в сравнении может стоять только постоянное значение, не поле");
        refuse(t, expectedValue);
    }

    SqlNode pattern() {
        const SqlToken& t = peek();
        refuseWord(t);
        // A pattern is a string literal or upper or lower of one; a "now" word, a number or
        // dateadd is refused.
        if (t.kind == Tok::Word && ahead(1).isSymbol("(") && (t.isWord("UPPER") || t.isWord("LOWER")))
            return valueFunction();
        if (t.kind != Tok::String && t.kind != Tok::Introducer)
            refuse(t, "ожидалась строка");
        return text();
    }

    // '...' and its kin, or _win1251 '...': the connection's own character set, so the same value.
    SqlNode text() {
        if (peek().kind == Tok::Introducer) {
            // Skips the introducer; only WIN1251 may follow it.
            ++pos_;
            if (!peek().isWord("WIN1251"))
                refuse(peek(), "допускается только кодировка соединения WIN1251");
            ++pos_;
        }
        const SqlToken& t = peek();
        if (t.kind != Tok::String)
            refuse(t, "ожидалась строка");
        // The limit is checked on the token's text as the tokenizer gives it.
        if (t.text.size() > Bounds::Literal)
            refuse(t, QStringLiteral("строка длиннее %1 символов").arg(Bounds::Literal).toUtf8());
        ++pos_;
        return {Kind::Text, t.text, {}};
    }

    // A number, with one sign before it.
    SqlNode number() {
        QString sign;
        if (peek().isSymbol("-") || peek().isSymbol("+"))
            sign = t_[pos_++].text;
        const SqlToken& t = peek();
        if (t.kind != Tok::Number)
            refuse(t, "ожидалось число");
        // "+" is dropped and "-" kept, so "+5" reads as "5". The range is checked with the sign:
        // "-9223372036854775808" fits, while the same digits without the sign would not.
        const QString written = (sign == QLatin1String("-") ? sign : QString()) + t.text;
        if (!numberFits(written))
            refuse(t, "число вне допустимого диапазона");
        ++pos_;
        return {Kind::Number, written, {}};
    }

    SqlNode wholeNumber() {
        // Taken before number consumes a sign, so the refusal points at the start of the value.
        const SqlToken& at = peek();
        SqlNode n = number();
        if (!isWhole(n.text))
            refuse(at, "ожидалось целое число");
        return n;
    }

    // current_date, and the like, alone or plus or minus whole days.
    SqlNode shifted() {
        // For example "current_date - 7" reads as Shift "-" over Now and the number "7";
        // "current_date - 1.5" is refused.
        SqlNode now{Kind::Now, t_[pos_++].text, {}};
        if (!peek().isSymbol("+") && !peek().isSymbol("-"))
            return now;
        const QString op = t_[pos_++].text;
        return {Kind::Shift, op, {std::move(now), wholeNumber()}};
    }

    SqlNode valueFunction() {
        const SqlToken& name = peek();
        if (name.isWord("DATEADD")) {
            pos_ += 2;
            SqlNode f = dateAdd();
            expectSymbol(")");
            return f;
        }
        if (!name.isWord("UPPER") && !name.isWord("LOWER"))
            refuse(name, allowedFunctions);
        pos_ += 2;
        SqlNode f{Kind::Function, name.text, {text()}};
        expectSymbol(")");
        return f;
    }

    // dateadd(<whole number> <unit> to <now>) or dateadd(<unit>, <whole number>, <now>).
    SqlNode dateAdd() {
        QString unit;
        SqlNode amount;
        // A unit followed by a comma picks the list form. "dateadd(day, -30, current_date)" and
        // "dateadd(-30 day to current_date)" both read as DateAdd "DAY" over the number "-30" and
        // Now.
        if (peek().kind == Tok::Word && dateUnits.contains(peek().text) && ahead(1).isSymbol(",")) {
            unit = peek().text;
            pos_ += 2;
            amount = wholeNumber();
            expectSymbol(",");
        } else {
            amount = wholeNumber();
            const SqlToken& t = peek();
            if (t.kind != Tok::Word || !dateUnits.contains(t.text))
                refuse(t, "ожидалась единица: year, month, week, day, hour, minute, second, millisecond");
            unit = t.text;
            ++pos_;
            expectWord("TO");
        }
        const SqlToken& t = peek();
        if (t.kind != Tok::Word || !nowWords.contains(t.text))
            refuse(t, "dateadd допускается только от current_date, current_timestamp или localtimestamp");
        ++pos_;
        return {Kind::DateAdd, unit, {std::move(amount), {Kind::Now, t.text, {}}}};
    }

    // ---- the condition: or below and, below not ----

    SqlNode chain(Kind kind, const char* word, const std::function<SqlNode()>& operand) {
        SqlNode chain{kind, {}, {operand()}};
        while (takeWord(word))
            chain.parts.push_back(operand());
        // A chain of one operand is returned as that operand, so the tree never holds an And or Or
        // with a single part.
        if (chain.parts.size() == 1)
            return std::move(chain.parts.front());
        return chain;
    }
    SqlNode condition() {
        // "or" is read above "and", so "a or b and c" reads as Or(a, And(b, c)).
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
        if (takeSymbol("(")) {
            const Deeper deeper(*this);
            SqlNode inner = condition();
            expectSymbol(")");
            // The brackets leave no node of their own; they only group the inner condition.
            return inner;
        }
        return predicate();
    }

    SqlNode predicate() {
        const SqlToken& start = peek();
        // Counted before the operand is read, so the refusal names the start of the comparison.
        compared(start);
        SqlNode left = operand();
        const SqlToken& t = peek();
        // Any symbol after the operand is taken as a comparison operator; one not in the table is
        // refused.
        if (t.kind == Tok::Symbol) {
            const QString op = comparisons.value(t.text);
            if (op.isEmpty())
                refuse(t, expectedPredicate);
            ++pos_;
            return {Kind::Compare, op, {std::move(left), value()}};
        }
        if (takeWord("IS")) {
            const bool no = takeWord("NOT");
            expectWord("NULL");
            return {Kind::IsNull,
                    no ? QStringLiteral("is not null") : QStringLiteral("is null"),
                    {std::move(left)}};
        }
        // This NOT belongs to like, starting, containing, in or between; "not" before a whole
        // predicate is read in negation.
        const bool no = takeWord("NOT");
        if (takeWord("LIKE")) {
            SqlNode like{Kind::Like, negated(no, "like"), {std::move(left), pattern()}};
            if (takeWord("ESCAPE"))
                like.parts.push_back(text());
            return like;
        }
        if (takeWord("STARTING")) {
            // "with" may be left out after "starting".
            takeWord("WITH");
            return {Kind::Starting, negated(no, "starting with"), {std::move(left), pattern()}};
        }
        if (takeWord("CONTAINING"))
            return {Kind::Contains, negated(no, "containing"), {std::move(left), pattern()}};
        if (takeWord("IN"))
            return in(std::move(left), no);
        if (takeWord("BETWEEN")) {
            // between holds two comparisons, so it counts one more than the one counted at the
            // predicate's start.
            compared(t_[pos_ - 1]);
            SqlNode low = value();
            expectWord("AND");
            return {Kind::Between, negated(no, "between"), {std::move(left), std::move(low), value()}};
        }
        refuse(peek(), expectedPredicate);
    }

    SqlNode in(SqlNode left, bool no) {
        expectSymbol("(");
        SqlNode in{Kind::In, negated(no, "in"), {std::move(left)}};
        do {
            // The first value is covered by the predicate's count; each further value counts one
            // more, so "KIND in ('a', 'b', 'c')" counts 3.
            if (in.parts.size() > 1)
                compared(peek());
            in.parts.push_back(value());
        } while (takeSymbol(","));
        expectSymbol(")");
        return in;
    }

    const QString& sql_;
    std::vector<SqlToken> t_;
    size_t pos_ = 0;
    int depth_ = 0;
    int comparisons_ = 0;
};

} // namespace

// The length is checked before any token is cut, so an overlong text is refused without being
// read.
SqlNode ParseClearingStatement(const QString& nodeSql) {
    // The size is the first bound: a statement of a few lines never needs more, and nothing
    // longer is even cut into tokens.
    if (nodeSql.size() > Bounds::Characters)
        raise(refusal(QStringLiteral("оператор длиннее %1 символов").arg(Bounds::Characters)));
    return Parser(nodeSql).statement();
}

} // namespace vesk::ws
