/*
 * Runs the statistics dialog: a filter row of kind and request dates, the list grid on a
 * StatModel, and a bold one-row footer grid that follows the list's column widths and horizontal
 * scroll. prepare has to run before the first filter, because it fills the kinds and presets the
 * dates that filter() reads. Each filter click reruns the list through StatRows, refills the
 * footer, sizes the row-number column and refits the columns. The filter and kind used are kept,
 * so a print describes the shown list rather than what the fields hold now. The window's position
 * is restored on construction and saved in done.
 */
#include "reports/Stat.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Guard.h"
#include "reports/ListExport.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString caption = QStringLiteral("Статистика");
const QString storageName = QStringLiteral("fmStat");

// Common look of the list and its footer: whole-row single selection, read-only cells, unwrapped
// text and a fixed row height of one text line plus 6 pixels. The footer's own height is derived
// from that row height.
void gridLook(QTableView* g) {
    g->setItemDelegate(new vesk::widgets::PlainToolTipDelegate(g));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->horizontalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The row numbers read whole; the footer's first column is as wide, so the columns line up.
void fitRowNumbers(QTableView* grid, QTableView* footer, int rows) {
    QHeaderView* h = grid->verticalHeader();
    // A string of zeros as long as the largest row number, never shorter than one digit. For
    // example, 120 rows give "000" and 0 rows give "0".
    const QString widest(QString::number(std::max(rows, 9)).size(), QLatin1Char('0'));
    // The text width plus the header margin on both sides and 4 pixels of slack.
    const int width =
        h->fontMetrics().horizontalAdvance(widest) + 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin) + 4;
    h->setFixedWidth(width);
    footer->verticalHeader()->setFixedWidth(width);
}

} // namespace

TfmStat::TfmStat(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      cbKind(new QComboBox(this)), edDate1(new vesk::widgets::NullableDateEdit(this)),
      edDate2(new vesk::widgets::NullableDateEdit(this)),
      btnFilter(new QPushButton(QStringLiteral("&Фильтр"), this)), gStat(new QTableView(this)),
      gFooter(new QTableView(this)), lblCount(new QLabel(this)),
      btnPrint(new QPushButton(QStringLiteral("&Печать"), this)),
      btnClose(new QPushButton(QStringLiteral("&Закрыть"), this)), model(new vesk::StatModel(this)),
      qStat_(new fb::Query(DM->Database, DM->Transaction, this)), footer_(new QStandardItemModel(this)) {
    setWindowTitle(caption);
    cbKind->setMinimumContentsLength(30);
    cbKind->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Вид документа"), this));
    top->addWidget(cbKind);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Дата запроса: с"), this));
    top->addWidget(edDate1);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    top->addWidget(edDate2);
    top->addWidget(btnFilter);
    top->addStretch();

    gridLook(gStat);
    gStat->setModel(model);
    // The counters' long titles take two lines, so that every column fits a wide screen.
    QHeaderView* titles = gStat->horizontalHeader();
    // Qt::TextWordWrap is a text flag rather than an alignment, so fromInt carries it in with the
    // alignment to let long titles wrap.
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::Alignment::fromInt(Qt::TextWordWrap));
    // Fixed at two lines plus the margins, so a title that would need a third line is clipped
    // rather than growing the header.
    titles->setFixedHeight(2 * titles->fontMetrics().lineSpacing() +
                           2 * titles->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles) + 2);
    // The footer is a one-row grid under the list that follows its columns.
    gridLook(gFooter);
    // The footer gets as many columns as the model, so updateFooter's cells and the copied widths
    // line up with the list column for column.
    footer_->setColumnCount(model->columnCount());
    footer_->setRowCount(1);
    // An empty label in place of the default row number. The header itself stays, so fitRowNumbers
    // can give it the list's width and the footer's cells start where the list's do.
    footer_->setVerticalHeaderLabels({QString()});
    gFooter->setModel(footer_);
    gFooter->horizontalHeader()->hide();
    gFooter->setSelectionMode(QAbstractItemView::NoSelection);
    gFooter->setFocusPolicy(Qt::NoFocus);
    gFooter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gFooter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Exactly one row high, the frame counted at top and bottom. No scroll bar takes room.
    gFooter->setFixedHeight(gFooter->verticalHeader()->defaultSectionSize() + 2 * gFooter->frameWidth());
    QFont bold = gFooter->font();
    bold.setBold(true);
    gFooter->setFont(bold);
    // Every width change of a list column is copied to the footer. Unless fitColumns is running,
    // the column is also marked as sized by the user, so later fits leave it alone.
    connect(gStat->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        gFooter->setColumnWidth(c, size);
        if (!fitting_)
            sizedByUser_.insert(c);
    });
    // The footer has no visible scroll bar of its own, so it scrolls across together with the
    // list.
    connect(gStat->horizontalScrollBar(), &QScrollBar::valueChanged, gFooter->horizontalScrollBar(),
            &QScrollBar::setValue);
    // Before any filter has run: an empty footer, a one-digit row-number column, and columns
    // fitted to their titles.
    updateFooter();
    fitRowNumbers(gStat, gFooter, 0);
    fitColumns();

    QPalette navy = lblCount->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblCount->setPalette(navy);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblCount);
    bottom->addStretch();
    bottom->addWidget(btnPrint);
    bottom->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(gStat, 1);
    layout->setSpacing(4);
    layout->addWidget(gFooter);
    layout->addLayout(bottom);

    // Sized after the buttons as the user directory is; the position is remembered per user.
    const QSize minimum = vesk::StatMinimumSize(btnClose->sizeHint().height());
    setMinimumSize(minimum);
    // Opens at 1200 by 560 unless the minimum is larger in either direction; the remembered
    // position is applied after this.
    resize(minimum.expandedTo(QSize(1200, 560)));
    vesk::widgets::restoreFormPosition(this, storageName);

    vesk::widgets::onClick(btnFilter, this, &TfmStat::btnFilterClick);
    vesk::widgets::onClick(btnPrint, this, &TfmStat::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Presets the request period to the last seven days with an open end. The kinds follow the
// all-kinds item in name order, each with its name as a tooltip; convertFromPlainText escapes it,
// so a name containing "<" or "&" shows as written.
void TfmStat::prepare() {
    edDate1->setNullableDate(vesk::today().addDays(-7));
    edDate2->setNullableDate({});
    cbKind->clear();
    cbKind->addItem(QStringLiteral("<Все виды документов>"), QStringLiteral("0"));
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("select * from S_KIND order by name"));
    q.open();
    for (int r = 0; r < q.recordCount(); ++r) {
        cbKind->addItem(q.at(r, QStringLiteral("NAME")).asString(), q.at(r, QStringLiteral("ID")).asString());
        cbKind->setItemData(cbKind->count() - 1,
                            Qt::convertFromPlainText(cbKind->itemText(cbKind->count() - 1)), Qt::ToolTipRole);
    }
    q.close();
    // Selects the all-kinds item at index 0, so that filter() starts with an empty kind.
    cbKind->setCurrentIndex(cbKind->findData(QStringLiteral("0")));
    lblCount->clear();
}

// Index 0 is the all-kinds item, whose data "0" never reaches the filter. The kind then stays
// empty, which means every kind.
vesk::StatFilter TfmStat::filter() const {
    vesk::StatFilter f;
    f.from = edDate1->nullableDate();
    f.to = edDate2->nullableDate();
    if (cbKind->currentIndex() > 0)
        f.kind = cbKind->currentData().toString();
    return f;
}

void TfmStat::btnFilterClick() {
    vesk::widgets::requireTypedDates({edDate1, edDate2});
    vesk::WaitCursor wait;
    setWindowTitle(QStringLiteral("Начало обработки..."));
    // The destructor runs on every way out of this method, an exception from the query included.
    // It turns repainting back on and removes the progress text from the title.
    struct Restore {
        TfmStat* w;
        ~Restore() {
            w->gStat->setUpdatesEnabled(true);
            w->setWindowTitle(caption);
        }
    } restore{this};
    // The list and totals are emptied before the query. A failed query therefore leaves an empty
    // window, not the old counts under the new filter.
    model->setRows({});
    updateFooter();
    gStat->setUpdatesEnabled(false);
    // Kept for btnPrintClick, so the print names the filter that produced the shown rows even
    // after the fields are changed.
    shownFilter_ = filter();
    shownKind_ = cbKind->currentText();
    // The title reads, for example, "3 из 120" while StatRows sets each row's counters.
    const QList<vesk::StatRow> rows =
        vesk::StatRows(*qStat_, shownFilter_, vesk::StatUser::current(),
                       [this](int i, int n) { setWindowTitle(QStringLiteral("%1 из %2").arg(i).arg(n)); });
    model->setRows(rows);
    updateFooter();
    fitRowNumbers(gStat, gFooter, int(rows.size()));
    fitColumns();
    // Only a non-empty list gets a current row, since index (0,0) of an empty model is invalid.
    if (!rows.isEmpty())
        gStat->setCurrentIndex(model->index(0, 0));
    lblCount->setText(vesk::StatCountText(int(rows.size())));
}

// Exports the shown model with the window caption as its base file name. The heading is built from
// the remembered filter and kind, not from the current fields.
void TfmStat::btnPrintClick() {
    vesk::ExportList(*model, caption, vesk::StatPrintHeading(shownFilter_, shownKind_, *model));
}

// Each column as wide as its title, its rows and its sum under them need; one the user resized
// keeps his width.
void TfmStat::fitColumns() {
    // Stops the sectionResized handler from taking these programmatic widths for the user's own.
    fitting_ = true;
    const auto unsorted = [](int) { return false; };
    // The footer is fitted first and its widths are read at once. Fitting the list next resizes
    // its sections, and the handler copies each of those widths onto the footer.
    vesk::widgets::FitColumnsToContents(gFooter, unsorted, sizedByUser_);
    QList<int> sums;
    for (int c = 0; c < model->columnCount(); ++c)
        sums << gFooter->columnWidth(c);
    vesk::widgets::FitColumnsToContents(gStat, unsorted, sizedByUser_);
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!sizedByUser_.contains(c))
            gStat->setColumnWidth(c, std::max(gStat->columnWidth(c), sums[c]));
        gFooter->setColumnWidth(c, gStat->columnWidth(c));
    }
    fitting_ = false;
}

// Replaces every footer cell with a new item holding the model's footer text; an empty total
// becomes an empty string. The counters, from column 5 on, are right-aligned as the list's
// counters are.
void TfmStat::updateFooter() {
    const QStringList texts = model->footer();
    for (int c = 0; c < texts.size(); ++c) {
        auto* item = new QStandardItem(texts[c]);
        item->setTextAlignment(c >= 5 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        footer_->setItem(0, c, item);
    }
}

void TfmStat::done(int result) {
    // Closing by the button, by Esc or by the window's close box all pass through done, so the
    // position is saved on every close.
    vesk::widgets::saveFormPosition(this, storageName);
    QDialog::done(result);
}

// The form has no parent and is destroyed when this function returns. The wait cursor covers only
// construction and prepare, because btnFilterClick sets its own.
bool ShowStat() {
    std::unique_ptr<TfmStat> form;
    {
        vesk::WaitCursor wait;
        form = std::make_unique<TfmStat>();
        form->prepare();
    }
    // It opens with the counts of its preset filter rather than an empty list and zero totals; a
    // failure to count still leaves the window to filter again.
    vesk::guard([&form] { form->btnFilterClick(); });
    // Blocks until the dialog closes. Its result is ignored, and true is returned whatever it was.
    form->exec();
    return true;
}
