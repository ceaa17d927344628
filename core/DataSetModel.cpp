/*
 * Shows the rows of an fb::Query that holds its whole result in memory as a flat Qt table, one
 * column per GridColumn. resolve maps each column's field name to a field index of the query, or
 * −1 while the query is closed. The constructor hooks the query's closed and opened signals, so
 * each reopen resets the model and maps the columns again. data sends text through displayText,
 * export values through exportValue, and row style bits through a one-row cache. Headers give the
 * column title and a sort marker read from the last SQL line, in the "order by N" form that
 * GridTitleBtnClick writes.
 */
#include "core/DataSetModel.h"

#include <cstdio>

namespace vesk {

// Only an exact match counts: for position 3, "order by 3" gives Ascending and "order by 3
// descending" gives Descending, while "order by 13" or "order by 3, 1" gives None.
SortMarker SortMarkerOf(const QString& orderLine, int position) {
    const QString asc = QStringLiteral("order by %1").arg(position);
    if (orderLine == asc)
        return SortMarker::Ascending;
    if (orderLine == asc + QStringLiteral(" descending"))
        return SortMarker::Descending;
    return SortMarker::None;
}

DataSetModel::DataSetModel(fb::Query& query, QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), q_(query), columns_(std::move(columns)) {
    // The whole result is in memory after open, so a reset is all a view needs.
    connect(&q_, &fb::Query::closed, this, [this] {
        beginResetModel();
        // The vector is refilled with −1 rather than cleared, so displayText and exportValue,
        // which index it by column, stay in range until the next open.
        fieldIndex_.assign(size_t(columns_.size()), -1);
        // Forgets the cached row style, which belonged to the old result.
        styleRow_ = -1;
        endResetModel();
    });
    connect(&q_, &fb::Query::opened, this, [this] {
        beginResetModel();
        resolve();
        endResetModel();
        // The sort markers come from the SQL that was just reopened, so the header must repaint as
        // well as the cells.
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(columns_.size()) - 1);
    });
    // Covers a query that is already open when the model is built.
    resolve();
}

void DataSetModel::resolve() {
    styleRow_ = -1;
    fieldIndex_.clear();
    for (const GridColumn& c : columns_)
        fieldIndex_.push_back(q_.active() ? q_.fieldIndex(c.field) : -1);
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    // The model is flat, so a valid parent has no rows, and a closed query shows none.
    return parent.isValid() || !q_.active() ? 0 : q_.recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

namespace {

// Dates and times as dd.MM.yyyy and hh:mm:ss. A grid asks for every shown cell; the general
// formatting of the date classes costs more than the fetch of a small list.
QString dateText(const QDate& d) {
    char buf[16];
    // Ten characters and the terminator fit in the buffer; snprintf truncates anything longer
    // rather than overrunning it.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day(), d.month(), d.year());
    return QString::fromLatin1(buf);
}

QString timeText(const QTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    return QString::fromLatin1(buf);
}

} // namespace

QString DataSetModel::formatField(const fb::Field& f, fb::Query::Type type) {
    if (f.isNull())
        return {};
    switch (type) {
    case fb::Query::Type::Date:
        return dateText(f.asDate());
    case fb::Query::Type::Timestamp:
        // A timestamp reads its date and time parts from the same field and joins them with one
        // space, giving "dd.MM.yyyy hh:mm:ss".
        return dateText(f.asDate()) + QLatin1Char(' ') + timeText(f.asTime());
    case fb::Query::Type::Time:
        return timeText(f.asTime());
    case fb::Query::Type::Blob:
        return QStringLiteral("(BLOB)"); // not read for a text that does not show it
    default:
        // Other types fall back to the QVariant's own text.
        return f.value().toString();
    }
}

QString DataSetModel::displayText(int row, int col) const {
    // col must lie in [0, columnCount()); data checks this before it calls.
    const int fi = fieldIndex_[size_t(col)];
    if (fi < 0)
        return {};
    const fb::Field f = q_.at(row, fi);
    const GridColumn& c = columns_[col];
    // A column's handler replaces the default formatting entirely and also receives null fields.
    return c.getText ? c.getText(f) : formatField(f, q_.fieldType(fi));
}

QVariant DataSetModel::exportValue(int row, int col) const {
    const int fi = fieldIndex_[size_t(col)];
    if (fi < 0)
        return {};
    const fb::Field f = q_.at(row, fi);
    // A handler's text wins here too, so such a column exports as text even over a numeric field.
    if (columns_[col].getText)
        return columns_[col].getText(f);
    if (f.isNull())
        return {};
    // Numbers, dates and timestamps keep their QVariant type for the spreadsheet; a Time falls to
    // the default and exports as "hh:mm:ss" text; a blob exports as an empty text, not "(BLOB)".
    switch (q_.fieldType(fi)) {
    case fb::Query::Type::Integer:
    case fb::Query::Type::Float:
    case fb::Query::Type::Date:
    case fb::Query::Type::Timestamp:
        return f.value();
    case fb::Query::Type::Blob:
        return QString();
    default:
        return formatField(f, q_.fieldType(fi));
    }
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    // This bounds check is what keeps fieldIndex_ and columns_ indexing in range.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(index.row(), index.column());
    case ExportValueRole:
        return exportValue(index.row(), index.column());
    case RowStyleRole:
        // Asked for every cell; a grid draws a row's cells one after another.
        if (rowStyle_ && styleRow_ != index.row()) {
            const RowStyle s = rowStyle_(q_, index.row());
            styleRow_ = index.row();
            styleBits_ = (s.bold ? 1 : 0) | (s.red ? 2 : 0);
        }
        return rowStyle_ ? styleBits_ : 0;
    default:
        return {};
    }
}

int DataSetModel::fieldPosition(int col) const {
    // An unmapped column (−1) gives 0, the same as a column out of range.
    return col >= 0 && col < columnCount() ? fieldIndex_[size_t(col)] + 1 : 0;
}

SortMarker DataSetModel::sortMarker(int col) const {
    const int pos = fieldPosition(col);
    // No SQL line, or a column with no field, has no marker.
    if (pos == 0 || q_.sql().isEmpty())
        return SortMarker::None;
    return SortMarkerOf(q_.sql().last(), pos);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections get the base class's default.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return columns_[section].title;
    case SortMarkerRole:
        return int(sortMarker(section));
    default:
        return {};
    }
}

} // namespace vesk
