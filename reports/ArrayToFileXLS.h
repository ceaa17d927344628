#pragma once

// The template report: a copy of an .xlsx template with its placeholders replaced and a block of
// values written over its data row, which is repeated once for every row of the block.

#include <QString>
#include <QVariant>
#include <vector>

namespace vesk {

// A block of cells with 1-based row and column numbers, as the reports fill it. A cell holds
// text, a number or nothing (an invalid value).
class VarArray {
public:
    VarArray(int rows, int cols) : rows_(rows), cols_(cols), cells_(size_t(rows) * size_t(cols)) {}
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    QVariant& operator()(int row, int col) { return cells_[index(row, col)]; }
    const QVariant& operator()(int row, int col) const { return cells_[index(row, col)]; }

private:
    size_t index(int row, int col) const { return size_t(row - 1) * size_t(cols_) + size_t(col - 1); }
    int rows_, cols_;
    std::vector<QVariant> cells_;
};

// Writes the filled copy of `templatePath` to `outPath` (which must not exist):
// - every line "name=value" of `params` replaces the name (in any letter case) in the text cells
//   of the first sheet; a value longer than 200 characters is cut to 200 and "..." added;
// - the template's row `firstRow` is repeated `rowCount` - 1 times below itself, rows below it
//   move down with their merged cells, formulas, ranges and the sheet's dimension;
// - the block goes into the cells from (`firstRow`, `firstCol`) on, each with a thin border.
// Fails with the report's messages for a missing or unreadable template.
void FillXlsxTemplate(const QString& templatePath, const QString& outPath, int firstCol, int firstRow,
                      const QString& params, const VarArray& data, int rowCount, int colCount);

// The whole routine: the filled copy goes to a new file of the private temporary folder named
// after the template, which is opened with the desktop's spreadsheet program. Returns the path.
QString ArrayToFileXLS(const QString& templatePath, int firstCol, int firstRow, const QString& params,
                       const VarArray& data, int rowCount, int colCount);

// A parameter value as it goes into the sheet: at most 200 characters, then "...".
QString CutParamValue(const QString& value);

} // namespace vesk
