#pragma once

// One worksheet of a template being filled: its text cells, its rows and what refers to them.

#include "reports/XlsxPackage.h"
#include "reports/XlsxRefs.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

namespace vesk::xlsx {

// Text as a cell holds it: at most the 32767 characters a cell takes, and the characters XML
// cannot carry (control characters, a carriage return) written as _xHHHH_.
QString cellText(const QString& text);

// The text of a string item or an inline string: its text and its runs, without phonetic runs.
QString plainText(xmlNode* item);

class Sheet {
public:
    // `sharedStrings` are the raw texts of the shared string table, by index.
    Sheet(xmlDoc* doc, QString name, const QStringList& sharedStrings);

    // Replaces `name` (in any letter case) by `value` in every text cell. Cells that held a
    // shared string get their own text. Returns whether a shared string cell changed.
    bool replaceText(const QString& name, const QString& value);

    // Formulas written once for a range of cells become plain formulas of each cell, so that a
    // copied row carries no second master of the same group.
    void expandSharedFormulas();

    // The row `row` is repeated `copies` times below itself (the rows below move down); every
    // reference of the sheet follows.
    void repeatRow(int row, int copies);

    // Formulas of this sheet that name the sheet `sheet` follow the rows inserted there.
    void followRowsOf(const QString& sheet, int insertAt, int count);

    // Writes a value into a cell (kept or created in column order); an invalid value empties it.
    // Returns the cell.
    xmlNode* writeCell(int row, int col, const QVariant& value);
    // The cell's style index, and setting it.
    int styleOf(xmlNode* cell) const;
    void setStyle(xmlNode* cell, int style);

    // A column's width in digits, as the sheet sets it or by default.
    double columnWidth(int col) const;
    // Whether a row keeps a height of its own, and giving it one.
    bool hasOwnHeight(int row) const;
    void setRowHeight(int row, double points);

    // The dimension element set to the used range.
    void updateDimension();
    bool hasFormulas() const;
    // True when a cell that held a shared string no longer does.
    bool sharedStringsReleased() const { return released_; }

private:
    xmlNode* sheetData() const { return sheetData_; }
    xmlNode* rowElement(int row, bool create);
    void normalise();
    void shiftFormulas(const Shift& shift, const Target& target,
                       const std::function<bool(xmlNode* row)>& inRow = {});
    void shiftRangeLists(int insertAt, int count, int templateRow);
    void copyMerges(int row, int copies);
    int defaultStyle(xmlNode* rowNode, int col) const;

    xmlDoc* doc_;
    xmlNode* sheetData_ = nullptr;
    QString name_;
    QStringList shared_;
    bool released_ = false;
    std::map<int, xmlNode*> rows_;
};

} // namespace vesk::xlsx
