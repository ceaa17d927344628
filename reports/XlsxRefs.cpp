/*
 * Rewrites cell references when rows are inserted into a sheet and when a formula is moved by a
 * row and column offset. shiftFormula runs a Scanner once over the formula. String literals,
 * bracket groups and quoted names are copied unchanged, while the sheet prefix in force is tracked
 * so that the insertion moves only references on the target sheet. Relative coordinates then move
 * by the offset and absolute ones do not; a reference that leaves the sheet becomes #REF!.
 * shiftRanges applies the insertion alone to space-separated range lists.
 */
#include "reports/XlsxRefs.h"

#include <QStringList>

namespace vesk::xlsx {

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Characters of names, numbers and addresses in a formula.
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('\\') ||
           c == QLatin1Char('$') || c == QLatin1Char('?');
}

// "$AB" or "AB": a column number, 0 when it is none.
int parseColumn(QStringView text, bool& absolute) {
    absolute = text.startsWith(QLatin1Char('$'));
    if (absolute)
        text = text.mid(1);
    // A column has at most three letters and must be within MaxCol: "AB" is 1*26+2 = 28.
    if (text.isEmpty() || text.size() > 3)
        return 0;
    int col = 0;
    for (QChar c : text) {
        if (!isAsciiLetter(c))
            return 0;
        col = col * 26 + (c.toUpper().unicode() - 'A' + 1);
    }
    return col <= MaxCol ? col : 0;
}

// "$12" or "12": a row number, 0 when it is none.
int parseRow(QStringView text, bool& absolute) {
    absolute = text.startsWith(QLatin1Char('$'));
    if (absolute)
        text = text.mid(1);
    // A row has at most seven digits, so toInt cannot overflow; only 1 to MaxRow is a row.
    if (text.isEmpty() || text.size() > 7)
        return 0;
    for (QChar c : text)
        if (!isDigit(c))
            return 0;
    const int row = text.toInt();
    return row >= 1 && row <= MaxRow ? row : 0;
}

// Moves one row coordinate; 0 when it leaves the sheet.
int moveRow(int row, bool absolute, bool inserted, const Shift& s) {
    // The insertion moves rows at or after insertAt, whether absolute or not; the offset then
    // moves only relative rows. Row 5, with 2 rows inserted at 3 and dRow 1, becomes 8.
    if (inserted && s.count > 0 && row >= s.insertAt)
        row += s.count;
    if (!absolute)
        row += s.dRow;
    return row >= 1 && row <= MaxRow ? row : 0;
}

int moveCol(int col, bool absolute, const Shift& s) {
    // Columns move only by the offset; no columns are inserted here.
    if (!absolute)
        col += s.dCol;
    return col >= 1 && col <= MaxCol ? col : 0;
}

QString mark(bool absolute) {
    return absolute ? QStringLiteral("$") : QString();
}

class Scanner {
public:
    Scanner(const QString& f, const Shift& s, const Target& t) : f_(f), s_(s), t_(t) {}

    QString run() {
        while (i_ < f_.size()) {
            const QChar c = f_[i_];
            if (c == QLatin1Char('"'))
                copyString();
            else if (c == QLatin1Char('['))
                copyBrackets();
            else if (c == QLatin1Char('\''))
                quotedName();
            else if (isNameChar(c))
                token();
            else {
                out_ += c;
                ++i_;
                // A range keeps the sheet of its first end for its second.
                if (c != QLatin1Char(':'))
                    clearSheet();
            }
        }
        return out_;
    }

private:
    void clearSheet() {
        qualified_ = external_ = false;
        sheet_.clear();
    }

    // A reference into another workbook never moves with the insertion. One without a sheet moves
    // only when unqualifiedToo is set, and a qualified one when its sheet matches the target,
    // ignoring case.
    bool inserted() const {
        if (external_)
            return false;
        if (!qualified_)
            return t_.unqualifiedToo;
        return sheet_.compare(t_.sheet, Qt::CaseInsensitive) == 0;
    }

    void copyString() {
        // A doubled quote inside a literal belongs to it; an unclosed literal runs to the end of
        // the formula.
        qsizetype j = i_ + 1;
        while (j < f_.size()) {
            if (f_[j] == QLatin1Char('"')) {
                if (j + 1 < f_.size() && f_[j + 1] == QLatin1Char('"')) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        out_ += f_.mid(i_, j - i_ + 1);
        i_ = j + 1;
        clearSheet();
    }

    // A workbook index ("[1]Sheet!A1") or a structured reference ("Table[[#Data],[Sum]]").
    void copyBrackets() {
        // Nesting is counted, so "[[#Data],[Sum]]" is copied whole. The flag then keeps the rest
        // of this reference from moving with the insertion.
        qsizetype j = i_;
        int depth = 0;
        do {
            if (f_[j] == QLatin1Char('['))
                ++depth;
            else if (f_[j] == QLatin1Char(']'))
                --depth;
            ++j;
        } while (j < f_.size() && depth > 0);
        out_ += f_.mid(i_, j - i_);
        i_ = j;
        external_ = true;
    }

    void quotedName() {
        qsizetype j = i_ + 1;
        // Doubled quotes are undone in name for the comparison with the target, while the output
        // keeps the text as written.
        QString name;
        while (j < f_.size()) {
            if (f_[j] == QLatin1Char('\'')) {
                if (j + 1 < f_.size() && f_[j + 1] == QLatin1Char('\'')) {
                    name += QLatin1Char('\'');
                    j += 2;
                    continue;
                }
                break;
            }
            name += f_[j++];
        }
        // Quotes not followed by '!' are not a sheet name, and they reset the prefix.
        const bool sheet = j + 1 < f_.size() && f_[j + 1] == QLatin1Char('!');
        const qsizetype end = sheet ? j + 2 : j + 1;
        out_ += f_.mid(i_, end - i_);
        i_ = end;
        if (sheet) {
            // "'[1]Sheet'!A1" names another workbook inside the quotes.
            external_ = external_ || name.startsWith(QLatin1Char('['));
            qualified_ = true;
            sheet_ = name;
        } else {
            clearSheet();
        }
    }

    qsizetype tokenEnd(qsizetype from) const {
        qsizetype j = from;
        while (j < f_.size() && isNameChar(f_[j]))
            ++j;
        return j;
    }

    void token() {
        const qsizetype j = tokenEnd(i_);
        const QString tok = f_.mid(i_, j - i_);
        const QChar next = j < f_.size() ? f_[j] : QChar();
        // A token before '!' is the sheet name for the reference that follows.
        if (next == QLatin1Char('!')) {
            out_ += tok + next;
            i_ = j + 1;
            qualified_ = true;
            sheet_ = tok;
            return;
        }
        // A name before '(' is never read as a cell; "LOG10(" would otherwise parse as column LOG,
        // row 10.
        if (next == QLatin1Char('(')) { // a function
            out_ += tok;
            i_ = j;
            clearSheet();
            return;
        }
        // Whole-row and whole-column ranges are tried before cells; "A1:B2" falls through, because
        // "A1" is neither a row nor a column.
        if (next == QLatin1Char(':') && lineRange(tok, j))
            return;
        if (const auto ref = parseCellRef(tok)) {
            const bool ins = inserted();
            const int row = moveRow(ref->row, ref->absRow, ins, s_);
            const int col = moveCol(ref->col, ref->absCol, s_);
            out_ += row && col
                        ? mark(ref->absCol) + columnName(col) + mark(ref->absRow) + QString::number(row)
                        : QStringLiteral("#REF!");
            i_ = j;
            // Before ':', the sheet is kept for the range's second end.
            if (next != QLatin1Char(':'))
                clearSheet();
            return;
        }
        out_ += tok;
        i_ = j;
        clearSheet();
    }

    // "3:5", "$3:$5" (whole rows) or "A:C" (whole columns) starting at the current token.
    bool lineRange(const QString& first, qsizetype colon) {
        const qsizetype end = tokenEnd(colon + 1);
        const QString second = f_.mid(colon + 1, end - colon - 1);
        bool abs1 = false, abs2 = false;
        const bool ins = inserted();
        QString text;
        // Rows are tried first: "3:5" is a row range, while "A:C" fails as rows and passes as
        // columns.
        if (const int r1 = parseRow(first, abs1), r2 = parseRow(second, abs2); r1 && r2) {
            const int m1 = moveRow(r1, abs1, ins, s_), m2 = moveRow(r2, abs2, ins, s_);
            text = m1 && m2 ? mark(abs1) + QString::number(m1) + QLatin1Char(':') + mark(abs2) +
                                  QString::number(m2)
                            : QStringLiteral("#REF!");
        } else if (const int c1 = parseColumn(first, abs1), c2 = parseColumn(second, abs2); c1 && c2) {
            const int m1 = moveCol(c1, abs1, s_), m2 = moveCol(c2, abs2, s_);
            text = m1 && m2 ? mark(abs1) + columnName(m1) + QLatin1Char(':') + mark(abs2) + columnName(m2)
                            : QStringLiteral("#REF!");
        } else {
            return false;
        }
        out_ += text;
        i_ = end;
        clearSheet();
        return true;
    }

    const QString& f_;
    const Shift& s_;
    const Target& t_;
    QString out_;
    qsizetype i_ = 0;
    bool qualified_ = false, external_ = false;
    QString sheet_;
};

} // namespace

std::optional<CellRef> parseCellRef(const QString& text) {
    // The letters after an optional '$' are the column and the rest is the row: "$B$3" splits into
    // "$B" and "$3".
    qsizetype split = text.startsWith(QLatin1Char('$')) ? 1 : 0;
    while (split < text.size() && isAsciiLetter(text[split]))
        ++split;
    CellRef ref;
    ref.col = parseColumn(QStringView(text).left(split), ref.absCol);
    ref.row = parseRow(QStringView(text).mid(split), ref.absRow);
    if (!ref.col || !ref.row)
        return std::nullopt;
    return ref;
}

QString columnName(int col) {
    QString name;
    // Bijective base 26: for 28, (28-1)%26 = 1 gives 'B', then col 1 gives 'A', so the name is
    // "AB".
    for (; col > 0; col = (col - 1) / 26)
        name.prepend(QChar('A' + (col - 1) % 26));
    return name;
}

QString cellName(int col, int row) {
    return columnName(col) + QString::number(row);
}

QString shiftFormula(const QString& formula, const Shift& shift, const Target& target) {
    return Scanner(formula, shift, target).run();
}

QString shiftRanges(const QString& sqref, int insertAt, int count) {
    QStringList out;
    for (const QString& range : sqref.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QLatin1Char(':'));
        auto a = parseCellRef(ends.first());
        auto b = parseCellRef(ends.last());
        // A range that does not parse, or has more than two ends, is kept unchanged.
        if (!a || !b || ends.size() > 2) {
            out << range;
            continue;
        }
        // Only the insertion applies here: "A2:C4" with 2 rows inserted at 3 becomes "A2:C6".
        for (CellRef* r : {&*a, &*b})
            if (r->row >= insertAt)
                r->row += count;
        // A range pushed wholly past the last row is dropped, and one pushed partly past it is cut
        // at MaxRow.
        if (a->row > MaxRow)
            continue;
        b->row = std::min(b->row, MaxRow);
        QString text = cellName(a->col, a->row);
        if (ends.size() == 2)
            text += QLatin1Char(':') + cellName(b->col, b->row);
        out << text;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace vesk::xlsx
