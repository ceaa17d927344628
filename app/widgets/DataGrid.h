#pragma once

// A grid over a DataSetModel: its current row follows the query's current row and back, rows are
// drawn with their RowStyle, and the header shows the sort marker of the ordering line.

#include "core/DataSetModel.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vesk::widgets {

// The width a column needs to show its title whole at the header's font, with room for the sort
// marker when the column sorts.
int TitleWidth(const QHeaderView* header, int section, bool sortable);

// Cells hold the database's texts: their tooltips show them as plain text, whatever they look
// like. The grids of the program draw through it.
class PlainToolTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    void setDataSet(DataSetModel* model);
    DataSetModel* dataSet() const { return model_; }
    // Every other row painted in this colour; grids that do not set it keep one background.
    void setRowColor2(const QColor& color);

Q_SIGNALS:
    // A click on the title of a sortable column.
    void titleClicked(int column);
    // Any mouse click on a cell.
    void cellClicked(const QModelIndex& index);

private:
    void syncFromQuery(int row);
    void fitRowNumbers();
    void updateMarker();
    DataSetModel* model_ = nullptr;
    bool syncing_ = false;
};

} // namespace vesk::widgets
