#pragma once

// The statement with which the regional service node clears sending errors. It is never run as
// it comes: it is read by Firebird's own lexical rules into a tree of the one shape that job
// needs, and what runs is written from that tree with our own names and operators, every literal
// a parameter. The shape:
//
//   update EMD set <column> = <start value> {, <column> = <start value>} where <condition>
//
// - set: the sending state back to where a document starts, each column once: TS_SEND, ERROR,
//   TS_RESPONSE, TEXT_RESPONSE, SYNC_RESPONSE and TS_GETDOCUMENTFILE to null, TRY_COUNT to 0;
// - the condition: and, or, not and parentheses over comparisons (=, <>, !=, <, >, <=, >=),
//   [not] like ... [escape ...], [not] starting [with], [not] containing, is [not] null,
//   [not] in (values), [not] between ... and ...; the left side of each is one of EMD's columns
//   other than its texts (XML, TEXT, SYNC_RESPONSE, TEXT_RESPONSE, VIMIS_TEXT_RESPONSE), or
//   upper or lower of such a column; the right side a literal (a string of at most 255
//   characters, a number), upper or lower of a string, or a day relative to today:
//   current_date, current_timestamp, localtimestamp, either plus or minus whole days, or
//   dateadd of whole units to it.
// - bounds: at most 8192 characters and 1024 tokens, at most 128 comparisons (each value of an
//   in list counts), which also bounds every chain of and and or, and 16 levels of parentheses
//   and not.
//
// Anything else (an expression, a subquery, another table, a generator, a procedure or other
// function, a context variable, a comment, a second statement, ";") is refused with a message
// naming the first thing refused and its position. Within these bounds a statement compiles at
// once and does a bounded amount of work per document; the run's time limit bounds the rest.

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
        Assign,   // text: the column; parts: the value (Null, or the Number 0)
        Column,   // text: the column
        Text,     // text: the value of a string literal
        Number,   // text: the number as written, "-" before it when negative
        Null,     //
        Now,      // text: CURRENT_DATE, CURRENT_TIMESTAMP or LOCALTIMESTAMP
        Shift,    // text: "+" or "-"; parts: Now and the whole number of days
        Function, // text: UPPER or LOWER; parts: the Column or the Text
        DateAdd,  // text: the unit; parts: the whole number and Now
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

// The bounds above, for the fuzz harness and the tests to hold accepted statements to.
struct ClearingBounds {
    static constexpr qsizetype Characters = 8192;
    static constexpr qsizetype Tokens = 1024;
    static constexpr int Comparisons = 128;
    static constexpr int Depth = 16;
    static constexpr qsizetype Literal = 255;
};

// Reads the node's statement; anything outside the shape raises a message, and nothing may run.
SqlNode ParseClearingStatement(const QString& nodeSql);

// The tree written back as a statement with its literals in place: what the node could have sent
// to mean the same. Reading it again gives the same tree.
QString ClearingStatementText(const SqlNode& update);

// What runs: the tree with every literal a parameter, the node's condition in parentheses, then
// ours: no register number (a registered document is never changed), the organisation, and the
// signer when one is given.
struct BoundStatement {
    QString sql;
    SqlParams params;
};
BoundStatement ClearingStatementToRun(const SqlNode& update, const QString& organisation,
                                      const std::optional<QString>& signer);

} // namespace vesk::ws
