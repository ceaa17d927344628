#pragma once

// What a user sees of a grid's columns: every title and every cell's text whole, and no column
// much wider than its widest text.

#include "core/DataSetModel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <gtest/gtest.h>

namespace vesk::test {

// The width the widest text of the column takes in the view, with the margins the view draws
// around a cell's text (a bold row in bold) and its grid line, the first `rows` rows.
inline int widestText(const QTableView& view, int column, int rows = 1000) {
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) +
                       (view.showGrid() ? 1 : 0);
    QFont bold = view.font();
    bold.setBold(true);
    int widest = 0;
    const QAbstractItemModel& m = *view.model();
    for (int r = 0; r < std::min(rows, m.rowCount()); ++r) {
        const QModelIndex i = m.index(r, column);
        const bool isBold = i.data(DataSetModel::RowStyleRole).toInt() & 1;
        const QFontMetrics fm(isBold ? bold : view.font());
        widest = std::max(widest, fm.horizontalAdvance(i.data(Qt::DisplayRole).toString()) + margin);
    }
    return widest;
}

// Every cell of the column reads whole (up to `cap`, where a long text is cut and its tooltip
// shows it), and the column is no wider than its title or its widest text needs.
inline void expectColumnFitsItsTexts(const QTableView& view, int column, int titleWidth, int cap = 1 << 20) {
    const int text = widestText(view, column);
    const int width = view.columnWidth(column);
    EXPECT_GE(width, std::min(text, cap)) << "column " << column << " cuts its values";
    EXPECT_GE(width, titleWidth) << "column " << column << " cuts its title";
    EXPECT_LE(width, std::max(titleWidth, text) + 6) << "column " << column << " is wider than it needs";
}

} // namespace vesk::test
