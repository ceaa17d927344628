#pragma once

// A grid over a DataSetModel: its current row follows the query's current row and back, rows are
// drawn with their RowStyle, and the header shows the sort marker of the ordering line.

#include "core/DataSetModel.h"

#include <QHeaderView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace vesk::widgets {

// The width a column needs to show its title whole at the header's font, with room for the sort
// marker when the column sorts; in two lines where the header wraps its titles.
int TitleWidth(const QHeaderView* header, int section, bool sortable);

// Sizes the columns of a view to their titles (with room for the sort marker where `sortable`
// says so) and to the texts of their rows as the view draws them, a bold row in bold. As Qt's own
// views do, the first thousand rows are measured; a long text gets about sixty characters, and
// its tooltip shows it whole. Columns in `keep` (sized by the user) stay as they are.
void FitColumnsToContents(QTableView* view, const std::function<bool(int)>& sortable,
                          const QSet<int>& keep = {});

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
    // The columns as wide as their titles and the rows now shown need; a column the user
    // resized keeps his width. Done whenever the list is opened again.
    void fitColumns();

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
    bool fitting_ = false;
    QSet<int> sizedByUser_;
};

} // namespace vesk::widgets
