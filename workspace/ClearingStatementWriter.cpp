// Writing the node's clearing statement back from its tree: with the literals in place, or as
// what runs, every literal a parameter. Everything else written comes from the tree's fixed
// names and operators.

#include "workspace/ClearingStatement.h"

#include <QStringList>

namespace vesk::ws {

namespace {

using Kind = SqlNode::Kind;

// A chain is And or Or; only chains need parentheses when they stand inside another condition.
bool isChain(const SqlNode& n) {
    return n.kind == Kind::And || n.kind == Kind::Or;
}
// The kinds that condition() writes; value() hands these to it, and any other kind it does not
// handle writes as an empty string.
bool isCondition(const SqlNode& n) {
    switch (n.kind) {
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
    case Kind::Compare:
    case Kind::Like:
    case Kind::Starting:
    case Kind::Contains:
    case Kind::IsNull:
    case Kind::In:
    case Kind::Between:
        return true;
    default:
        return false;
    }
}

// Writes a tree in one pass. With bind_ set, each Text and Number becomes the next numbered
// parameter in params; otherwise the literal stays in place. One Writer serves one statement,
// since params only grows.
class Writer {
public:
    explicit Writer(bool bind) : bind_(bind) {}

    // Expects the Update tree: every part but the last is an Assign, and the last is the
    // condition. The outer parentheses are asked for when our own conditions follow.
    QString statement(const SqlNode& update, bool conditionInParentheses) {
        QStringList sets;
        // The values are the columns' start values, written as they are: null, or 0 attempts.
        for (size_t i = 0; i + 1 < update.parts.size(); ++i)
            sets << update.parts[i].text + QStringLiteral(" = ") +
                        (update.parts[i].parts.front().kind == Kind::Null ? QStringLiteral("null")
                                                                          : QStringLiteral("0"));
        const QString where = condition(update.parts.back());
        return QStringLiteral("update EMD set ") + sets.join(QStringLiteral(", ")) +
               QStringLiteral(" where ") +
               (conditionInParentheses ? QStringLiteral("(") + where + QStringLiteral(")") : where);
    }

    // Filled while statement() writes, in the order the literals appear, so it is read only
    // afterwards.
    SqlParams params;

private:
    // A condition inside another keeps its own parentheses, so that it reads back the same.
    QString grouped(const SqlNode& n) {
        // With And over Or(a, b) and c this gives (a or b) and c; a Not or a comparison needs no
        // parentheses of its own.
        return isChain(n) ? QStringLiteral("(") + condition(n) + QStringLiteral(")") : condition(n);
    }

    QString condition(const SqlNode& n) {
        if (isChain(n)) {
            QStringList parts;
            for (const SqlNode& p : n.parts)
                parts << grouped(p);
            return parts.join(n.kind == Kind::And ? QStringLiteral(" and ") : QStringLiteral(" or "));
        }
        // A chain under not is parenthesized by grouped, so not (a or b) keeps its meaning.
        if (n.kind == Kind::Not)
            return QStringLiteral("not ") + grouped(n.parts.front());
        // The sides in the order they are written, which numbers the parameters.
        QStringList side;
        for (const SqlNode& p : n.parts)
            side << value(p);
        switch (n.kind) {
        case Kind::Compare:
        case Kind::Starting:
        case Kind::Contains:
            return side[0] + u' ' + n.text + u' ' + side[1];
        case Kind::Like:
            return side[0] + u' ' + n.text + u' ' + side[1] +
                   (side.size() > 2 ? QStringLiteral(" escape ") + side[2] : QString());
        case Kind::IsNull:
            return side[0] + u' ' + n.text;
        case Kind::Between:
            return side[0] + u' ' + n.text + u' ' + side[1] + QStringLiteral(" and ") + side[2];
        case Kind::In:
            // side[0] is the value and the rest is the list, as in X in (1, 2).
            return side[0] + u' ' + n.text + QStringLiteral(" (") + side.mid(1).join(QStringLiteral(", ")) +
                   u')';
        default:
            return value(n);
        }
    }

    QString value(const SqlNode& n) {
        switch (n.kind) {
        case Kind::Column:
            return n.text;
        case Kind::Text:
            return text(n.text);
        case Kind::Number:
            return number(n.text);
        case Kind::Null:
            return QStringLiteral("null");
        case Kind::Now:
            return n.text.toLower();
        case Kind::Shift:
            // Written as current_date + 3; the days are a Number, so when bound they become a
            // bigint parameter.
            return value(n.parts[0]) + u' ' + n.text + u' ' + value(n.parts[1]);
        case Kind::Function:
            return n.text.toLower() + u'(' + value(n.parts.front()) + u')';
        case Kind::DateAdd: {
            // The amount is written in its own statement first, so its parameter is numbered
            // before anything to its right.
            const QString amount = value(n.parts[0]);
            return QStringLiteral("dateadd(") + n.text + QStringLiteral(", ") + amount +
                   QStringLiteral(", ") + value(n.parts[1]) + u')';
        }
        default:
            return isCondition(n) ? condition(n) : QString();
        }
    }

    // A literal in place, or a parameter cast to the type Firebird gives that literal, so that
    // the server knows its type wherever it stands.
    QString bound(const QVariant& v, const QString& type) {
        // Names run L1, L2 and on, one past the parameters so far, so each literal gets its own
        // name.
        const QString name = QStringLiteral("L%1").arg(params.size() + 1);
        params.append({name, v});
        return QStringLiteral("cast(:") + name + QStringLiteral(" as ") + type + u')';
    }

    QString text(const QString& value) {
        if (!bind_)
            return u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\'';
        return bound(
            value,
            QStringLiteral("varchar(%1) character set WIN1251").arg(std::max<qsizetype>(1, value.size())));
    }

    QString number(const QString& written) {
        if (!bind_)
            return written;
        // An exponent makes it a double: 1e3 binds as double precision.
        if (written.contains(u'e') || written.contains(u'E'))
            return bound(written.toDouble(), QStringLiteral("double precision"));
        const qsizetype point = written.indexOf(u'.');
        // With no point the number is whole and binds as bigint, as -42 does.
        if (point < 0)
            return bound(written.toLongLong(), QStringLiteral("bigint"));
        // 1.50 is numeric(18,2); ".5" and "1." are written out in full for the conversion.
        QString full = written;
        // ".5" becomes "0.5" and "-.5" becomes "-0.5", with the 0 put just before the point.
        if (full.startsWith(u'.') || full.startsWith(QLatin1String("-.")))
            full.insert(full.indexOf(u'.'), u'0');
        // "1." becomes "1"; its scale below is 2 - 1 - 1 = 0.
        if (full.endsWith(u'.'))
            full.chop(1);
        // The scale counts the digits after the point in the written form: 1.50 gives 4 - 1 - 1 =
        // 2.
        return bound(full, QStringLiteral("numeric(18,%1)").arg(written.size() - point - 1));
    }

    bool bind_;
};

} // namespace

QString ClearingStatementText(const SqlNode& update) {
    // The literals stay in place and there are no outer parentheses, as the node could have
    // written it.
    return Writer(false).statement(update, false);
}

BoundStatement ClearingStatementToRun(const SqlNode& update, const QString& organisation,
                                      const std::optional<QString>& signer) {
    Writer writer(true);
    // The node's condition is parenthesized so that an or in it cannot reach past our ands: a or b
    // becomes (a or b) and EMDRID is null and ...
    BoundStatement run{writer.statement(update, true) +
                           QStringLiteral(" and EMDRID is null and ORGANIZATION = :VESK_ORGANIZATION"),
                       {}};
    // Copied only after statement() has written, since writing is what fills the writer's
    // parameters; ours follow, and their VESK_ names cannot meet the L names.
    run.params = writer.params;
    run.params.append({QStringLiteral("VESK_ORGANIZATION"), organisation});
    if (signer) {
        // Without a signer the statement is not narrowed to one signer.
        run.sql += QStringLiteral(" and SIGNER_ID = :VESK_SIGNER_ID");
        run.params.append({QStringLiteral("VESK_SIGNER_ID"), *signer});
    }
    return run;
}

} // namespace vesk::ws
