#pragma once

#include "reports/DataSetModel.h"

namespace vesk::ws {

// The shown columns of the document list, in display order.
QList<GridColumn> MainGridColumns();
// The columns of the signature list.
QList<GridColumn> SignsGridColumns();
// Rows whose ERROR is not empty are drawn red and bold.
RowStyle MainRowStyle(const fb::Query& q, int row);

// A click on a column title of a document list: a sortable column orders the list by its field
// (a second click descending), any other does nothing.
void SortByTitle(DataSetModel& model, int column);

// "Печать списка" of a document list: its rows into a spreadsheet opened with the desktop's
// program; returns the file's path.
QString PrintDocumentList(const DataSetModel& model);

} // namespace vesk::ws
