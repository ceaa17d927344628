#pragma once

// "Печать списка": the rows of a grid into a spreadsheet opened with the desktop's program,
// laid out for paper.

#include <QDate>
#include <QString>
#include <QVariantList>

class QAbstractItemModel;

namespace vesk {

// What a printed list says around its rows.
struct ListHeading {
    QString title;       // what the list is
    QString conditions;  // the period and the kind it was made for; empty when none apply
    QVariantList totals; // the totals row the window shows under the list, a value per column
    // The columns that say which row a printed line is (its first ones), repeated on every page
    // when the list is printed several pages wide.
    int keyColumns = 1;
};

// The smallest font a printed list may shrink to, against its 10 points.
constexpr double SmallestPrintScale = 0.8;

// The text a list without rows prints in their place.
QString NoDataText();

// A date as the reports write it, whatever the locale: "01.03.2024".
QString ReportDate(const QDate& d);
// "с 01.03.2024 по 31.03.2024"; an open end is left out ("с 01.03.2024", "по 31.03.2024").
QString PeriodText(const QDate& from, const QDate& to);
// "<what>: с ... по ...; вид документа: ...", of the parts that apply; empty when none does.
QString ListConditions(const QString& what, const QDate& from, const QDate& to, const QString& kindName);

// Writes every row of the model to a new .xlsx file: the title, the conditions, the column
// titles from the model's header, the rows from its DataSetModel::ExportValueRole (dates and
// numbers as typed cells) and the totals. Columns are as wide as their values, longer texts
// wrap; every cell has a border. The sheet prints landscape with the column titles on every
// page: one page wide when its font stays at SmallestPrintScale or larger, otherwise at its own
// size several pages wide, page after page across before down, the key columns on each. The
// workbook's title (which the spreadsheet program shows) is the list's title and conditions.
// Returns the path.
QString WriteListXlsx(const QAbstractItemModel& model, const ListHeading& heading, const QString& path);

// Whether the list's columns print one page wide at a legible size (see WriteListXlsx).
bool FitsOnePageWide(const QList<double>& columnWidths);

// The whole command: a free name from the base name, the file written and made read-only, then
// opened with the default program.
QString ExportList(const QAbstractItemModel& model, const QString& baseName, const ListHeading& heading);

} // namespace vesk
