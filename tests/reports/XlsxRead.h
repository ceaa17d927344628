#pragma once

// Reading back the workbooks the reports write: the zip's parts, the cells of a sheet with their
// formats, and LibreOffice to open them as a user's spreadsheet program would.

#include "tests/common/OfficeConvert.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

namespace vesk::test {

// A zip file made of the given parts, in order.
void writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& parts);
QStringList zipParts(const QString& path);
QByteArray zipPart(const QString& path, const QString& part);

struct Cell {
    QString type; // "n", "s", "inlineStr", "str", "b"
    QString text; // the value; shared and inline strings resolved
    QString formula;
    int style = 0;
};

struct Border {
    QString left, right, top, bottom;
    bool thin() const { return left == "thin" && right == "thin" && top == "thin" && bottom == "thin"; }
};

struct Sheet {
    QMap<QString, Cell> cells;          // by address
    QList<int> rows;                    // row numbers in document order
    QList<QList<int>> columns;          // column numbers of each row, in document order
    QStringList merges;                 // merged ranges
    QString dimension;                  // its ref
    QMap<QString, QString> rowStyles;   // row number -> s of rows with their own format
    QMap<int, double> rowHeights;       // row number -> ht of rows with their own height
    QStringList conditional, validated; // sqref of conditional formats and validations
    QStringList hyperlinks;
    bool ordered() const; // rows and the cells of every row strictly ascending
};

struct Book {
    Sheet sheet;                       // the sheet at the given part
    QList<QMap<QString, QString>> xfs; // attributes of each cell format
    QList<Border> borders;
    QStringList sharedStrings;
    QMap<QString, QString> definedNames;
    QString sstCount; // the shared string table's count attribute ("" when absent)
    QString calcPr;   // fullCalcOnLoad
    Border borderOf(int style) const;
    QString xfAttr(int style, const QString& name) const { return xfs.value(style).value(name); }
};

Book readBook(const QString& path, const QString& sheetPart = QStringLiteral("xl/worksheets/sheet1.xml"));

// A CSV file as rows of fields (UTF-8, comma, double quotes).
QList<QStringList> readCsv(const QString& path);

} // namespace vesk::test
