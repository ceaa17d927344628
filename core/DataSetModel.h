#pragma once

// A table model over an fb::Query that fetched all its rows: the grids of the main window, the
// quick search, the users and the statistics windows show their queries through it. It is
// QtCore only; fonts and colours are applied by the grid from RowStyleRole.

#include "core/fb/Fb.h"

#include <QAbstractTableModel>
#include <functional>

namespace vesk {

// Sort marker of a column at 1-based position `position`, read from the ordering line.
enum class SortMarker { None, Ascending, Descending };
SortMarker SortMarkerOf(const QString& orderLine, int position);

struct GridColumn {
    QString field;
    QString title;
    int width = 100;
    bool sortable = true;
    // Display (and export) text of a value; the default formats the field by its type.
    std::function<QString(const fb::Field&)> getText;
};

// A column of a field with the default text, from the literals of a column table.
inline GridColumn gridColumn(const char* field, const char* title, int width, bool sortable = true) {
    return GridColumn{QString::fromLatin1(field), QString::fromUtf8(title), width, sortable, {}};
}

// How a row is drawn apart from the grid's default.
struct RowStyle {
    bool bold = false;
    bool red = false;
};

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { RowStyleRole = Qt::UserRole + 1, SortMarkerRole, ExportValueRole };

    DataSetModel(fb::Query& query, QList<GridColumn> columns, QObject* parent = nullptr);

    fb::Query& query() const { return q_; }
    const QList<GridColumn>& columns() const { return columns_; }
    void setRowStyle(std::function<RowStyle(const fb::Query&, int row)> f) {
        rowStyle_ = std::move(f);
        styleRow_ = -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString displayText(int row, int col) const;
    // The value a spreadsheet cell takes: a handler's text, else a typed value (date, number, text).
    QVariant exportValue(int row, int col) const;
    // The 1-based position of the column's field in the result, 0 when it has none.
    int fieldPosition(int col) const;
    SortMarker sortMarker(int col) const;

    // Default text of a value by its column's type.
    static QString formatField(const fb::Field& f, fb::Query::Type type);

private:
    void resolve();
    fb::Query& q_;
    QList<GridColumn> columns_;
    std::vector<int> fieldIndex_;
    std::function<RowStyle(const fb::Query&, int)> rowStyle_;
    bool reset_ = false;
    mutable int styleRow_ = -1; // the row whose style styleBits_ holds
    mutable int styleBits_ = 0;
};

} // namespace vesk
