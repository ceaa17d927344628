#pragma once

// Cell addresses and the references inside spreadsheet formulas, for a template whose rows are
// multiplied: inserting rows moves every reference below the insertion point, and a copied row
// moves its relative references along with it.

#include <QString>
#include <optional>

namespace vesk::xlsx {

constexpr int MaxRow = 1048576;
constexpr int MaxCol = 16384;

struct CellRef {
    int col = 0; // 1-based
    int row = 0; // 1-based
    bool absCol = false, absRow = false;
};

// "C12", "$C$12" (letters in either case); nothing for anything else.
std::optional<CellRef> parseCellRef(const QString& text);
QString columnName(int col);
// "C12", without markers.
QString cellName(int col, int row);

struct Shift {
    // Rows inserted: references to rows at or below `insertAt` move down by `count`.
    int insertAt = 0, count = 0;
    // A copy of a formula: its relative references move by these offsets.
    int dRow = 0, dCol = 0;
};

// Which references the row insertion applies to: those of the sheet named `sheet`, written with
// its name, and, when `unqualifiedToo`, those written without a sheet name (a formula on that
// sheet). The copy offsets apply to every reference.
struct Target {
    QString sheet;
    bool unqualifiedToo = false;
};

// The formula with its references moved. A reference pushed off the sheet becomes #REF!.
QString shiftFormula(const QString& formula, const Shift& shift, const Target& target);

// A list of ranges separated by blanks ("A1:B2 D5") after the insertion of rows; ranges pushed
// off the sheet are cut at its end or dropped.
QString shiftRanges(const QString& sqref, int insertAt, int count);

} // namespace vesk::xlsx
