#include "reports/ListExport.h"

#include "core/DataSetModel.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "reports/TextFit.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QList>
#include <cmath>
#include <xlsxwriter.h>

namespace vesk {

namespace {

// Rows of the sheet: the title, the conditions, the column titles, then the list.
constexpr lxw_row_t TitleRow = 0, ConditionsRow = 1, HeaderRow = 2, FirstDataRow = 3;
// Texts wider than this many digits wrap; narrower columns are no narrower than this.
constexpr double MaxTextWidth = 34, MinWidth = 5;
const char* const FontName = "Arial";
// The title's font against the cells' (14 points bold against 10), the width a title may take
// before it wraps, and the width of a column the list leaves as it is.
constexpr double TitleScale = 1.55, MaxTitleWidth = 110, DefaultWidth = 9.14;

lxw_datetime toLxw(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

void check(lxw_error err, const QString& path) {
    if (err != LXW_NO_ERROR)
        raise(QStringLiteral("Не удалось записать файл \"%1\":\r\n%2")
                  .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(err))));
}

double longestLine(const QString& s) {
    double w = 0;
    for (const QString& line : s.split(QLatin1Char('\n')))
        w = std::max(w, TextUnits(line));
    return w;
}

// What a column needs: its title in at most three lines without breaking a word, its dates and
// numbers whole, its texts up to the wrapping width. Cell margins take about two digits.
class ColumnWidth {
public:
    explicit ColumnWidth(const QString& title) {
        constexpr double bold = 1.1;
        double word = 0;
        for (const QString& w : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            word = std::max(word, TextUnits(w));
        need_ = std::max({MinWidth, word * bold + 2, TextUnits(title) * bold / 3 + 2});
    }
    void fit(const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            return;
        case QMetaType::QDate:
            need_ = std::max(need_, TextUnits(u"00.00.0000") + 3.5);
            return;
        case QMetaType::QDateTime:
            need_ = std::max(need_, TextUnits(u"00.00.0000 00:00:00") + 3.5);
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            need_ = std::max(need_, TextUnits(QString::number(v.toDouble(), 'g', 15)) + 2.5);
            return;
        default:
            need_ = std::max(need_, std::min(longestLine(v.toString()), MaxTextWidth) + 2);
        }
    }
    double width() const { return std::ceil(need_ * 2) / 2; }

private:
    double need_;
};

struct Formats {
    lxw_format *title, *conditions, *header, *text, *number, *date, *stamp, *none, *totalText, *totalNumber;
};

lxw_format* cellFormat(lxw_workbook* wb, bool bold = false) {
    lxw_format* f = workbook_add_format(wb);
    format_set_font_name(f, FontName);
    format_set_font_size(f, 10);
    format_set_border(f, LXW_BORDER_THIN);
    format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    if (bold)
        format_set_bold(f);
    return f;
}

Formats makeFormats(lxw_workbook* wb) {
    Formats f{};
    f.title = workbook_add_format(wb);
    format_set_font_name(f.title, FontName);
    format_set_font_size(f.title, 14);
    format_set_bold(f.title);
    format_set_text_wrap(f.title);
    format_set_align(f.title, LXW_ALIGN_VERTICAL_TOP);
    f.conditions = workbook_add_format(wb);
    format_set_font_name(f.conditions, FontName);
    format_set_font_size(f.conditions, 10);
    format_set_text_wrap(f.conditions);
    format_set_align(f.conditions, LXW_ALIGN_VERTICAL_TOP);
    f.header = cellFormat(wb, true);
    format_set_text_wrap(f.header);
    format_set_align(f.header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bg_color(f.header, 0xE4E4E4);
    f.text = cellFormat(wb);
    format_set_text_wrap(f.text);
    f.number = cellFormat(wb);
    f.date = cellFormat(wb);
    format_set_num_format(f.date, "dd.mm.yyyy");
    f.stamp = cellFormat(wb);
    format_set_num_format(f.stamp, "dd.mm.yyyy hh:mm:ss");
    f.none = cellFormat(wb);
    format_set_italic(f.none);
    format_set_align(f.none, LXW_ALIGN_CENTER);
    f.totalText = cellFormat(wb, true);
    f.totalNumber = cellFormat(wb, true);
    return f;
}

void writeValue(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const QVariant& v, const Formats& f,
                bool total) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        worksheet_write_blank(ws, row, col, total ? f.totalText : f.text);
        break;
    case QMetaType::QDate: {
        lxw_datetime d = toLxw(v.toDate().startOfDay());
        worksheet_write_datetime(ws, row, col, &d, f.date);
        break;
    }
    case QMetaType::QDateTime: {
        lxw_datetime d = toLxw(v.toDateTime());
        worksheet_write_datetime(ws, row, col, &d, f.stamp);
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        worksheet_write_number(ws, row, col, v.toDouble(), total ? f.totalNumber : f.number);
        break;
    default:
        if (const QString s = v.toString(); !s.isEmpty())
            worksheet_write_string(ws, row, col, s.toUtf8().constData(), total ? f.totalText : f.text);
        else
            worksheet_write_blank(ws, row, col, total ? f.totalText : f.text);
    }
}

// A text across the whole width of the list.
void writeAcross(lxw_worksheet* ws, lxw_row_t row, int cols, const QString& text, lxw_format* format) {
    const QByteArray utf8 = text.toUtf8();
    if (cols > 1)
        worksheet_merge_range(ws, row, 0, row, lxw_col_t(cols - 1), utf8.constData(), format);
    else
        worksheet_write_string(ws, row, 0, utf8.constData(), format);
}

// The paper: landscape A4 less its side margins, in points.
constexpr double SideMarginInches = 0.4;
constexpr double PrintableWidthPt = (297 / 25.4 - 2 * SideMarginInches) * 72;

// A column's width in points as the spreadsheet programs lay it out: so many digits of the
// workbook's font (7 pixels in Arial 10) and a few pixels of padding, at 96 pixels an inch.
double columnPoints(double width) {
    return (width * 7 + 5) * 0.75;
}

// Landscape A4 with the title, the conditions and the column titles on every page, the page's
// number at its foot. Where one page wide would shrink the font below the legible size the list
// keeps its size and takes several pages across, its key columns on each.
void pageSetup(lxw_worksheet* ws, const QList<double>& widths, int keyColumns) {
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9);
    worksheet_set_margins(ws, SideMarginInches, SideMarginInches, 0.5, 0.6);
    worksheet_repeat_rows(ws, TitleRow, HeaderRow);
    if (FitsOnePageWide(widths)) {
        worksheet_fit_to_pages(ws, 1, 0);
    } else {
        worksheet_print_across(ws);
        if (keyColumns > 0 && keyColumns < widths.size())
            worksheet_repeat_columns(ws, 0, lxw_col_t(keyColumns - 1));
    }
    worksheet_set_footer(ws, "&CСтраница &P из &N");
    worksheet_freeze_panes(ws, FirstDataRow, 0);
}

QList<double> columnWidths(const QAbstractItemModel& model, const ListHeading& heading) {
    QList<ColumnWidth> need;
    for (int c = 0; c < model.columnCount(); ++c)
        need << ColumnWidth(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < need.size(); ++c)
            need[c].fit(model.data(model.index(r, c), DataSetModel::ExportValueRole));
    if (model.rowCount() > 0)
        for (int c = 0; c < need.size(); ++c)
            need[c].fit(heading.totals.value(c));
    QList<double> widths;
    for (const ColumnWidth& w : need)
        widths << w.width();
    return widths;
}

// The column titles in bold, as high as the most lines one of them wraps into.
void writeHeader(lxw_worksheet* ws, const QAbstractItemModel& model, const QList<double>& widths,
                 const Formats& f) {
    int lines = 1;
    for (int c = 0; c < widths.size(); ++c) {
        const QString title = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        lines = std::max(lines, WrappedLines(title, 1.1, widths[c]));
        worksheet_write_string(ws, HeaderRow, lxw_col_t(c), title.toUtf8().constData(), f.header);
    }
    worksheet_set_row(ws, HeaderRow, RowHeight(lines, 10), nullptr);
}

// A row of the list, as high as its longest wrapped text.
void writeRow(lxw_worksheet* ws, lxw_row_t row, const QAbstractItemModel& model, int r,
              const QList<double>& widths, const Formats& f) {
    int lines = 1;
    for (int c = 0; c < widths.size(); ++c) {
        const QVariant v = model.data(model.index(r, c), DataSetModel::ExportValueRole);
        if (v.typeId() == QMetaType::QString)
            lines = std::max(lines, WrappedLines(v.toString(), 1.0, widths[c]));
        writeValue(ws, row, lxw_col_t(c), v, f, false);
    }
    if (lines > 1)
        worksheet_set_row(ws, row, RowHeight(lines, 10), nullptr);
}

lxw_workbook* newWorkbook(const QString& path, const ListHeading& heading) {
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(name.constData());
    if (!wb)
        raise(QStringLiteral("Не удалось создать файл \"%1\"").arg(QDir::toNativeSeparators(path)));
    // The workbook's own font (its "Normal" style) is the first format the library made. Widths
    // of columns are counted in its digits: Arial is metric-compatible with the fonts every
    // spreadsheet program has, so the columns are as wide everywhere.
    lxw_format* normal = STAILQ_FIRST(wb->formats);
    format_set_font_name(normal, FontName);
    format_set_font_size(normal, 10);
    // The spreadsheet program shows it in its window and its print preview: what is printed.
    QByteArray title =
        (heading.conditions.isEmpty() ? heading.title
                                      : heading.title + QStringLiteral(", ") + heading.conditions)
            .toUtf8();
    lxw_doc_properties properties{};
    properties.title = title.data(); // copied by the library
    workbook_set_properties(wb, &properties);
    return wb;
}

// The title and the conditions over the columns of `widths`. Over a narrow list they reach over
// empty columns beside it rather than wrap into a column of words; over the key columns of a list
// printed several pages across they wrap there, since the columns beside are another page's.
void writeHeading(lxw_worksheet* ws, const ListHeading& heading, const QList<double>& widths,
                  const Formats& f, bool keyColumnsOnly) {
    double total = 0;
    for (double w : widths)
        total += w;
    const double across =
        keyColumnsOnly ? total
                       : std::max({total, std::min(TextUnits(heading.title) * TitleScale + 2, MaxTitleWidth),
                                   std::min(TextUnits(heading.conditions) + 2, MaxTitleWidth)});
    const int cols = int(widths.size()) + int(std::ceil((across - total) / DefaultWidth));
    writeAcross(ws, TitleRow, cols, heading.title, f.title);
    worksheet_set_row(ws, TitleRow, RowHeight(WrappedLines(heading.title, TitleScale, across), 14), nullptr);
    writeAcross(ws, ConditionsRow, cols, heading.conditions, f.conditions);
    worksheet_set_row(ws, ConditionsRow, RowHeight(WrappedLines(heading.conditions, 1.0, across), 10),
                      nullptr);
}

} // namespace

QString NoDataText() {
    return QStringLiteral("Нет данных за период");
}

QString ReportDate(const QDate& d) {
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString PeriodText(const QDate& from, const QDate& to) {
    QStringList parts;
    if (from.isValid())
        parts << QStringLiteral("с ") + ReportDate(from);
    if (to.isValid())
        parts << QStringLiteral("по ") + ReportDate(to);
    return parts.join(QLatin1Char(' '));
}

QString ListConditions(const QString& what, const QDate& from, const QDate& to, const QString& kindName) {
    QStringList parts;
    if (const QString period = PeriodText(from, to); !period.isEmpty())
        parts << what + QStringLiteral(": ") + period;
    if (!kindName.isEmpty())
        parts << QStringLiteral("вид документа: ") + kindName;
    return parts.join(QStringLiteral("; "));
}

bool FitsOnePageWide(const QList<double>& columnWidths) {
    double total = 0;
    for (double w : columnWidths)
        total += columnPoints(w);
    return total * SmallestPrintScale <= PrintableWidthPt;
}

QString WriteListXlsx(const QAbstractItemModel& model, const ListHeading& heading, const QString& path) {
    lxw_workbook* wb = newWorkbook(path, heading);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    const Formats f = makeFormats(wb);
    const QList<double> widths = columnWidths(model, heading);
    for (int c = 0; c < widths.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    // Printed several pages across, each page shows the key columns of the heading's rows: the
    // title and the conditions stay over those, whole on every page.
    const int keys =
        FitsOnePageWide(widths) ? int(widths.size()) : std::clamp(heading.keyColumns, 1, int(widths.size()));
    writeHeading(ws, heading, widths.mid(0, keys), f, keys < widths.size());
    writeHeader(ws, model, widths, f);
    const int rows = model.rowCount();
    for (int r = 0; r < rows; ++r)
        writeRow(ws, FirstDataRow + lxw_row_t(r), model, r, widths, f);
    const lxw_row_t last = FirstDataRow + lxw_row_t(rows);
    if (rows == 0)
        writeAcross(ws, last, std::max(1, keys), NoDataText(), f.none);
    else
        for (int c = 0; c < heading.totals.size() && c < widths.size(); ++c)
            writeValue(ws, last, lxw_col_t(c), heading.totals[c], f, true);
    pageSetup(ws, widths, heading.keyColumns);
    check(workbook_close(wb), path);
    return path;
}

QString ExportList(const QAbstractItemModel& model, const QString& baseName, const ListHeading& heading) {
    WaitCursor wait;
    QString path = ::GetVESKTempFileName(baseName, QStringLiteral("xlsx"));
    WriteListXlsx(model, heading, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!ui().openWithDefaultProgram(path))
        raise(QStringLiteral("Не удалось открыть файл \"%1\"").arg(QDir::toNativeSeparators(path)));
    return path;
}

} // namespace vesk
