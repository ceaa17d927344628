/*
 * Builds a QTableView over a DataSetModel and keeps it in step with the model's query in both
 * directions. The view's current row follows the query's current record, and a selection made in
 * the view moves the query. The syncing_ flag and a row comparison stop each side from echoing the
 * other. Columns are sized to their titles and to the text of at most 1000 rows at every model
 * reset, except those the user resized, which fitting_ tells apart from the grid's own resizing. A
 * delegate draws the model's row style and shows tooltips as plain text. The row-number column and
 * the sort marker are refreshed from the model.
 */
#include "widgets/DataGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace vesk::widgets {

namespace {

// Reads RowStyleRole as bit flags: 1 makes the text bold, 2 makes it red.
class RowStyleDelegate : public PlainToolTipDelegate {
public:
    using PlainToolTipDelegate::PlainToolTipDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        PlainToolTipDelegate::initStyleOption(option, index);
        const int style = index.data(DataSetModel::RowStyleRole).toInt();
        if (style & 1)
            option->font.setBold(true);
        // The current row keeps the selection's own text colour: red on the selection's blue is
        // hard to read, and the bold font still marks the row.
        if (style & 2)
            option->palette.setColor(QPalette::Text, Qt::red);
    }
};

} // namespace

namespace {

// The wider line of a title broken into two at the blank that makes it narrowest.
QString widerOfTwoLines(const QString& title, const QFontMetrics& fm) {
    // A title with no blank, or one beginning with a blank, stays whole. Otherwise each blank is
    // tried and the narrowest wider half wins: for "Дата окончания работы", splitting after
    // "окончания" leaves "Дата окончания" as the wider line.
    QString best = title;
    for (qsizetype at = title.indexOf(QLatin1Char(' ')); at > 0;
         at = title.indexOf(QLatin1Char(' '), at + 1)) {
        const QString first = title.left(at), second = title.mid(at + 1);
        const QString wider = fm.horizontalAdvance(first) >= fm.horizontalAdvance(second) ? first : second;
        if (fm.horizontalAdvance(wider) < fm.horizontalAdvance(best))
            best = wider;
    }
    return best;
}

} // namespace

// The header section is measured through the style, with room for the sort arrow when the column
// is sortable. A sortable column's title therefore still fits once the marker appears.
int TitleWidth(const QHeaderView* header, int section, bool sortable) {
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.section = section;
    opt.orientation = Qt::Horizontal;
    opt.textAlignment = header->defaultAlignment();
    opt.fontMetrics = header->fontMetrics();
    if (header->model())
        opt.text = header->model()->headerData(section, Qt::Horizontal).toString();
    // With word wrap on, the title is measured as the wider of its two lines.
    if (header->defaultAlignment().toInt() & Qt::TextWordWrap)
        opt.text = widerOfTwoLines(opt.text, opt.fontMetrics);
    opt.sortIndicator = sortable ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header).width();
}

void FitColumnsToContents(QTableView* view, const std::function<bool(int)>& sortable, const QSet<int>& keep) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    // At most 1000 rows are measured, and no column's text is counted wider than 60 average
    // characters.
    constexpr int measuredRows = 1000;
    const int rows = std::min(model->rowCount(), measuredRows);
    const int cap = view->fontMetrics().averageCharWidth() * 60;
    QFont bold = view->font();
    bold.setBold(true);
    const QFontMetrics plainMetrics(view->font()), boldMetrics(bold);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = plainMetrics;
    for (int c = 0; c < model->columnCount(); ++c) {
        // Columns the caller asks to keep, the ones the user resized, and hidden columns keep
        // their widths.
        if (keep.contains(c) || view->isColumnHidden(c))
            continue;
        int text = 0;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = model->index(r, c);
            // Bold rows are measured in the bold font, since they are drawn wider.
            const bool isBold = index.data(DataSetModel::RowStyleRole).toInt() & 1;
            const QString shown = index.data(Qt::DisplayRole).toString();
            text = std::max(text, (isBold ? boldMetrics : plainMetrics).horizontalAdvance(shown));
        }
        int width = TitleWidth(view->horizontalHeader(), c, sortable(c));
        // An empty model sizes each column to its title alone. Otherwise, for example, text of 300
        // pixels with 8 pixels of margins needs 310, unless the title is wider.
        if (rows > 0) {
            // The cell's margins as the view's delegate draws them, measured on its first cell.
            const QModelIndex first = model->index(0, c);
            const QString firstText = first.data(Qt::DisplayRole).toString();
            QAbstractItemDelegate* delegate = view->itemDelegateForIndex(first);
            const int margins = std::max(
                0, delegate->sizeHint(option, first).width() -
                       (first.data(DataSetModel::RowStyleRole).toInt() & 1 ? boldMetrics : plainMetrics)
                           .horizontalAdvance(firstText));
            // The grid's line takes a pixel of the cell, and the text is laid out at fractional
            // widths the integer metrics round: two pixels more, or the last letters are cut.
            width = std::max(width, std::min(text, cap) + margins + 2);
        }
        view->setColumnWidth(c, width);
    }
}

// Tooltips are shown as plain text without wrapping, so text that looks like markup appears as it
// is. With no tooltip, any shown one is hidden and the event is ignored.
bool PlainToolTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !view)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // The cell's rectangle is passed so that the tip closes once the mouse leaves that cell.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap),
                       view->viewport(), view->visualRect(index));
    return true;
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new RowStyleDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // Fixed row heights of the font's height plus 6 pixels; rows cannot be resized.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fitRowNumbers();
    horizontalHeader()->setHighlightSections(false);
    // Long titles are cut at their end, not on both sides.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    // Only a sortable column within the model's columns emits titleClicked. updateMarker runs on
    // every click and puts the indicator back to what the model's sortMarker says, whatever the
    // header changed.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        if (model_ && col < model_->columns().size() && model_->columns()[col].sortable)
            Q_EMIT titleClicked(col);
        updateMarker();
    });
    connect(this, &QAbstractItemView::clicked, this, &DataGrid::cellClicked);
}

void DataGrid::setDataSet(DataSetModel* model) {
    model_ = model;
    setModel(model);
    // The user's resizes belong to the previous model, so they are forgotten before the first
    // fitting.
    sizedByUser_.clear();
    fitColumns();
    // The grid's own fitting also resizes sections. fitting_ keeps those resizes from being
    // recorded as the user's.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c) {
        if (!fitting_)
            sizedByUser_.insert(c);
    });
    // A move in the view is copied to the query. Moves made by syncFromQuery, and rows the query
    // already stands on, are skipped so the two don't chase each other.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        if (!syncing_ && cur.isValid() && model_->query().recNo() != cur.row())
            model_->query().setRecNo(cur.row());
    });
    connect(&model->query(), &fb::Query::currentChanged, this, &DataGrid::syncFromQuery);
    // After a reset, the current row, marker, row-number width and columns are refreshed; columns
    // the user sized keep their widths.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        syncFromQuery(model_->query().recNo());
        updateMarker();
        fitRowNumbers();
        fitColumns();
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &DataGrid::fitRowNumbers);
    fitRowNumbers();
    updateMarker();
}

// The row numbers read whole: the column is as wide as the largest number, however many rows.
void DataGrid::fitRowNumbers() {
    const int rows = model_ ? model_->rowCount() : 0;
    // The width is measured as that many zeros: 5 rows still give one digit through the floor of
    // 9, 123 rows give "000".
    const QString widest(QString::number(std::max(rows, 9)).size(), QLatin1Char('0'));
    QHeaderView* h = verticalHeader();
    h->setFixedWidth(h->fontMetrics().horizontalAdvance(widest) +
                     2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin) + 4);
}

void DataGrid::fitColumns() {
    if (!model_)
        return;
    fitting_ = true;
    FitColumnsToContents(
        this, [this](int c) { return c < model_->columns().size() && model_->columns()[c].sortable; },
        sizedByUser_);
    fitting_ = false;
}

void DataGrid::setRowColor2(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::AlternateBase, color);
    setPalette(p);
    setAlternatingRowColors(true);
}

// A row outside the model, such as -1 with no current record, is ignored. The current column is
// kept, or column 0 when there is none.
void DataGrid::syncFromQuery(int row) {
    if (!model_ || row < 0 || row >= model_->rowCount())
        return;
    if (currentIndex().row() == row)
        return;
    syncing_ = true;
    // Only the row changes; the user's column stays where it was.
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model_->index(row, col));
    syncing_ = false;
}

void DataGrid::updateMarker() {
    QHeaderView* h = horizontalHeader();
    // The first column with a marker shows it. With no marker anywhere the indicator is hidden.
    for (int c = 0; model_ && c < model_->columnCount(); ++c) {
        const SortMarker m = model_->sortMarker(c);
        if (m != SortMarker::None) {
            h->setSortIndicatorShown(true);
            h->setSortIndicator(c, m == SortMarker::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
    }
    h->setSortIndicatorShown(false);
}

} // namespace vesk::widgets
