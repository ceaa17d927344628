#pragma once

// How much room a text takes in a spreadsheet cell, for the rows and columns that the workbooks
// we write size themselves: spreadsheet programs size a row to its wrapped text only when a user
// edits it, not when they open a file.

#include <QString>
#include <QStringView>

namespace vesk {

// The width of a text in widths of a digit of a 10-point Arial, rather more than less: capitals
// and most Cyrillic letters are wider than a digit, blanks and stops narrower.
double TextUnits(QStringView text);

// The lines a text takes when wrapped at blanks (a word longer than a line is broken) in a cell
// `width` digits wide, its font `scale` times the 10-point one. Line breaks of the text count.
int WrappedLines(const QString& text, double scale, double width);

// The height in points of a row of `lines` lines of a `points`-point font, at most the highest
// row a spreadsheet program takes.
double RowHeight(int lines, double points);

} // namespace vesk
