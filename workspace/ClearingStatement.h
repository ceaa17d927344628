#pragma once

// The statement with which the regional service node clears sending errors. It is never run as
// it comes: it is read by Firebird's own lexical rules into a tree of the one shape that job
// needs, and what runs is written from that tree with our own names and operators, every literal
// a parameter. The shape:
//
//   update EMD set <column> = <value> {, <column> = <value>} where <condition>
//
// - set columns: TS_SEND, ERROR, TS_RESPONSE, TEXT_RESPONSE, SYNC_RESPONSE, TS_GETDOCUMENTFILE,
//   TRY_COUNT, each once;
// - values: literals, null, current_date, current_timestamp, current_time, localtimestamp,
//   + - * / || and parentheses over them, and the functions below;
// - the condition: and, or, not and parentheses over comparisons (=, <>, !=, <, >, <=, >=),
//   [not] like ... [escape ...], [not] starting [with], [not] containing, is [not] null,
//   [not] in (values), [not] between ... and ..., whose operands are EMD's own columns, values,
//   and the pure functions upper, lower, coalesce, cast and dateadd.
//
// Anything else (a subquery, another table, a generator, a procedure or other function, a context
// variable, a comment, a second statement, ";") is refused with a message naming the first thing
// refused and its position.

#include "core/Helpers.h"

#include <QString>
#include <optional>
#include <vector>

namespace vesk::ws {

// One node of the read statement. Operators and names are ours, taken from fixed lists; only
// literals carry the node's text.
struct SqlNode {
    enum class Kind {
        Update,   // parts: the assignments, then the condition
        Assign,   // text: the column; parts: the value
        Column,   // text: the column
        Text,     // text: the value of a string literal
        Number,   // text: the number as written
        Null,     //
        Now,      // text: CURRENT_DATE, CURRENT_TIMESTAMP, CURRENT_TIME or LOCALTIMESTAMP
        Sign,     // text: "-" or "+"; parts: the operand
        Sum,      // text: the operators between the parts, "+" or "-" each
        Product,  // text: the operators between the parts, "*" or "/" each
        Concat,   // parts joined by ||
        Function, // text: UPPER, LOWER or COALESCE; parts: the arguments
        Cast,     // text: the type; parts: the operand
        DateAdd,  // text: the unit; parts: the amount and the date
        Compare,  // text: =, <>, <, >, <= or >=; parts: both sides
        Like,     // text: "like" or "not like"; parts: value, pattern and the escape if any
        Starting, // text: "starting with" or "not starting with"; parts: value, start
        Contains, // text: "containing" or "not containing"; parts: value, part
        IsNull,   // text: "is null" or "is not null"; parts: the value
        In,       // text: "in" or "not in"; parts: the value, then the list
        Between,  // text: "between" or "not between"; parts: value, low, high
        And,      // parts: two or more conditions
        Or,       // parts: two or more conditions
        Not,      // parts: the condition
    };
    Kind kind = Kind::Null;
    QString text;
    std::vector<SqlNode> parts;

    bool operator==(const SqlNode&) const = default;
};

// Reads the node's statement; anything outside the shape raises a message, and nothing may run.
SqlNode ParseClearingStatement(const QString& nodeSql);

// The tree written back as a statement with its literals in place: what the node could have sent
// to mean the same. Reading it again gives the same tree.
QString ClearingStatementText(const SqlNode& update);

// What runs: the tree with every literal a parameter, the node's condition in parentheses, then
// ours: the organisation, and the signer when one is given.
struct BoundStatement {
    QString sql;
    SqlParams params;
};
BoundStatement ClearingStatementToRun(const SqlNode& update, const QString& organisation,
                                      const std::optional<QString>& signer);

} // namespace vesk::ws
