#pragma once

#include "core/DataSetModel.h"
#include "reports/ListExport.h"

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace vesk::ws {

// The document list's columns of `fields`, in that order, as both document lists title and size
// them; a field no document list shows raises.
QList<GridColumn> DocumentColumns(std::initializer_list<const char*> fields);

// The column of `field` among `cols`; a field that is not there raises.
template <typename Columns> auto& ColumnOf(Columns& cols, QLatin1String field) {
    for (auto& col : cols)
        if (col.field == field)
            return col;
    throw std::out_of_range("no column " + std::string(field.data(), size_t(field.size())));
}

// The shown columns of the document list, in display order.
QList<GridColumn> MainGridColumns();
// The columns of the signature list.
QList<GridColumn> SignsGridColumns();
// Rows whose ERROR is not empty are drawn red and bold.
RowStyle MainRowStyle(const fb::Query& q, int row);

// A click on a column title of a document list: a sortable column orders the list by its field
// (a second click descending), any other does nothing.
void SortByTitle(DataSetModel& model, int column);

// What a printed document list says above its rows: "Список документов: " and where the list
// comes from (a folder, the search), then the request dates and the kind it shows.
ListHeading DocumentListHeading(const QString& where, const QDate& from, const QDate& to,
                                const QString& kindName);

// "Печать списка" of a document list: its rows into a spreadsheet opened with the desktop's
// program, named after the heading; returns the file's path.
QString PrintDocumentList(const DataSetModel& model, const ListHeading& heading);

} // namespace vesk::ws
