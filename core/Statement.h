#pragma once

// A select as our own fixed pieces of text with its values bound by name, built without a
// query and run on one.

#include "core/fb/Fb.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

using SqlParams = QList<std::pair<QString, QVariant>>;

namespace vesk {

struct Statement {
    QStringList lines; // the last line is the ordering line
    SqlParams params;

    // A line of our own; with a name, the value it binds.
    Statement& add(const QString& line);
    Statement& add(const QString& line, const QString& name, const QVariant& value);
    Statement& bind(const QString& name, const QVariant& value);
    // Whole days on `column`: from the start of `from` (:DATE_FROM) to before the start of the
    // day after `to` (:DATE_TO), so that the last day counts up to its end; a null date leaves
    // its end open. One line a bound end.
    Statement& addDayPeriod(const QString& column, const QDate& from, const QDate& to);
};

// Puts the statement into the query, closed first; the query is not opened.
void ApplyStatement(fb::Query& q, const Statement& s);
// Puts the statement into the query and opens it.
fb::Query& OpenStatement(fb::Query& q, const Statement& s);

} // namespace vesk
