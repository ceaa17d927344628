#pragma once

#include "reports/DataSetModel.h"

namespace vesk::ws {

// The shown columns of the document list, in display order.
QList<GridColumn> MainGridColumns();
// The columns of the signature list.
QList<GridColumn> SignsGridColumns();
// Rows whose ERROR is not empty are drawn red and bold.
RowStyle MainRowStyle(const fb::Query& q, int row);

} // namespace vesk::ws
