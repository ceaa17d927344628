#pragma once

// "Печать списка": the rows of a grid into a spreadsheet opened with the desktop's program.

#include <QList>
#include <QString>

class QAbstractItemModel;

namespace vesk {

class DataSetModel;

// Any list: the titles from the model's header, the values from its DataSetModel::ExportValueRole,
// the column widths in pixels as the window shows them.
QString WriteListXlsx(const QAbstractItemModel& model, const QList<int>& widths, const QString& path);
QString ExportList(const QAbstractItemModel& model, const QList<int>& widths, const QString& baseName);

// Writes every row of the model with its column titles to a new .xlsx file in the private
// temporary folder and returns its path. Dates and numbers become typed cells.
QString WriteListXlsx(const DataSetModel& model, const QString& path);

// The whole command: a free name from the base name, the file written and made read-only, then
// opened with the default program.
QString ExportList(const DataSetModel& model, const QString& baseName);

} // namespace vesk
