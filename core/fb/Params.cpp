/*
 * Turns ":NAME" placeholders into positional "?" markers and keeps the values bound to those
 * names. rewrite walks the text once, copying quoted strings and comments as they stand, and asks
 * PlaceholderScope whether a colon at that point binds a value. positional keeps up to 32
 * rewritten texts per thread, so a statement repeated for many documents is scanned only once.
 * Params holds names and values in two parallel lists matched without regard to case, and value
 * throws a message error for a name that was never set.
 */
#include "core/fb/Params.h"
#include "core/Errors.h"
#include "core/fb/Win1251.h"

#include <QRegularExpression>

#include <deque>
#include <utility>

namespace fb {

namespace {

// Where the placeholders of a statement may stand: anywhere, except in an execute block, whose
// body names its own variables with a colon; only its input parameter list takes values. The
// definition of a procedure, trigger or function takes none: its body is kept as written.
class PlaceholderScope {
public:
    // Example: for "execute block (A int = :A) as ..." the head matches and the next character is
    // "(", so inputs_ is set; the depth counted in see returns to zero at the list's closing
    // parenthesis, and the body then takes no values. A module definition sets block_ with inputs_
    // false, so none of its text takes values.
    explicit PlaceholderScope(const QString& sql) {
        static const QRegularExpression head(QStringLiteral("^\\s*execute\\s+block\\s*"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression module(
            QStringLiteral(
                "^\\s*(create(\\s+or\\s+alter)?|alter|recreate)\\s+(procedure|trigger|function|package)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = head.match(sql);
        block_ = m.hasMatch();
        // The head pattern consumes the whitespace after "block", so the input list's parenthesis,
        // if any, is the very next character.
        inputs_ = block_ && sql.mid(m.capturedEnd(), 1) == QLatin1String("(");
        if (module.match(sql).hasMatch())
            block_ = true;
    }
    // Follows the parentheses outside quotes and comments.
    void see(QChar c) {
        // Only characters outside quotes, comments and placeholders reach here, so a parenthesis
        // inside a string literal is not counted.
        if (!block_)
            return;
        if (c == u'(')
            ++depth_;
        else if (c == u')' && --depth_ == 0)
            inputs_ = false;
    }
    // Before the input list's "(" is seen, depth is 0 and nothing binds, but no placeholder can
    // come before it since it follows the head directly.
    bool takesValues() const { return !block_ || (inputs_ && depth_ > 0); }

private:
    bool block_ = false, inputs_ = false;
    int depth_ = 0;
};

// What positional gives, worked out.
std::string rewrite(const QString& sql, QStringList& names) {
    QString out;
    out.reserve(sql.size());
    PlaceholderScope scope(sql);
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // A string with no closing quote is copied to the end. A doubled quote inside a string is
        // scanned as two adjacent strings and still copied unchanged.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out += sql.mid(i, stop - i + 1);
            i = stop;
        } else if (c == u'-' && sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out += sql.mid(i, stop - i + 1);
            i = stop;
        } else if (c == u'/' && sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end + 1;
            out += sql.mid(i, stop - i + 1);
            i = stop;
        } else if (c == u':' && scope.takesValues() && i + 1 < sql.size() &&
                   (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            names << sql.mid(i + 1, j - i - 1);
            out += u'?';
            // The loop's own increment moves past the last character of the name.
            i = j - 1;
        } else {
            scope.see(c);
            out += c;
        }
    }
    return toWin1251(out).toStdString();
}

// A statement run for every document of a command is rewritten once, not once a document.
struct Rewritten {
    QString sql;
    std::string text;
    QStringList names;
};
constexpr std::size_t RewrittenKept = 32;

} // namespace

std::string positional(const QString& sql, QStringList& names) {
    // A hit does not move its entry forward, so entries leave in the order they were added: the
    // oldest goes when a 33rd is added. Names are appended to the caller's list, never replacing
    // what it already holds.
    thread_local std::deque<Rewritten> kept;
    for (const Rewritten& r : kept)
        if (r.sql == sql) {
            names += r.names;
            return r.text;
        }
    Rewritten r{sql, {}, {}};
    r.text = rewrite(sql, r.names);
    names += r.names;
    if (kept.size() == RewrittenKept)
        kept.pop_back();
    kept.push_front(std::move(r));
    // r was moved into the deque, so the text is read from its new place.
    return kept.front().text;
}

// An existing name, in any case, has its value replaced and keeps its first spelling and position;
// a new name is appended.
void Params::set(const QString& name, const QVariant& value) {
    for (qsizetype i = 0; i < names_.size(); ++i) {
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) {
            values_[i] = value;
            return;
        }
    }
    names_ << name;
    values_ << value;
}

QVariant Params::value(const QString& name) const {
    for (qsizetype i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            return values_[i];
    throw vesk::MessageError(QStringLiteral("Не задан параметр запроса ") + name);
}

} // namespace fb
