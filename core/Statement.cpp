/*
 * Keeps a statement's lines and named values apart from any query. Each builder returns the
 * statement so calls chain, and ApplyStatement replaces the query's whole text and parameter list,
 * so one query can take one statement after another.
 */
#include "core/Statement.h"

namespace vesk {

Statement& Statement::add(const QString& line) {
    lines << line;
    return *this;
}

Statement& Statement::add(const QString& line, const QString& name, const QVariant& value) {
    return add(line).bind(name, value);
}

Statement& Statement::bind(const QString& name, const QVariant& value) {
    params << std::pair{name, value};
    return *this;
}

Statement& Statement::addDayPeriod(const QString& column, const QDate& from, const QDate& to) {
    if (from.isValid())
        add(QStringLiteral("and %1>=:DATE_FROM").arg(column), QStringLiteral("DATE_FROM"), from.startOfDay());
    if (to.isValid())
        add(QStringLiteral("and %1<:DATE_TO").arg(column), QStringLiteral("DATE_TO"),
            to.addDays(1).startOfDay());
    return *this;
}

void ApplyStatement(fb::Query& q, const Statement& s) {
    q.close();
    q.sql() = s.lines;
    // Cleared first so that values bound by an earlier statement on this query do not stay bound.
    q.params().clear();
    for (const auto& [name, value] : s.params)
        q.setParam(name, value);
}

fb::Query& OpenStatement(fb::Query& q, const Statement& s) {
    ApplyStatement(q, s);
    q.open();
    return q;
}

} // namespace vesk
