// Makes the spreadsheet template of the report by organisations and document kinds: the title
// with the period's placeholder in the first row and the formatted data row under it, which the
// report repeats for its headings, its organisations and its total row.

#include <cstdio>
#include <vector>
#include <xlsxwriter.h>

namespace {

const char* const FontName = "Arial";
// The report's columns: the organisation's ID and name, then four for each kind, as wide as the
// longest word of their headings ("зарегистрированных").
constexpr double IdWidth = 11, NameWidth = 26, CountWidth = 15;
// Two kinds to a printed page beside the repeated organisation columns, so that every page
// begins with a kind's heading.
constexpr int FirstKindColumn = 2, ColumnsPerPage = 8;

lxw_format* font(lxw_workbook* wb, double size) {
    lxw_format* f = workbook_add_format(wb);
    format_set_font_name(f, FontName);
    format_set_font_size(f, size);
    return f;
}

// The headings on grey and the total row in bold: the template row is one format for all rows,
// so these follow the row's place and content.
void headingsAndTotals(lxw_worksheet* ws, lxw_workbook* wb) {
    lxw_format* heading = workbook_add_format(wb);
    format_set_bg_color(heading, 0xE4E4E4);
    lxw_format* total = workbook_add_format(wb);
    format_set_bold(total);
    char headingRule[] = "=AND(ROW()=2,OR(COLUMN()=1,A2<>\"\"))";
    char totalRule[] = "=$B2=\"ИТОГО\"";
    for (auto [rule, format] : {std::pair{headingRule, heading}, std::pair{totalRule, total}}) {
        lxw_conditional_format cf{};
        cf.type = LXW_CONDITIONAL_TYPE_FORMULA;
        cf.value_string = rule;
        cf.format = format;
        worksheet_conditional_format_range(ws, 1, 0, 1, LXW_COL_MAX - 1, &cf);
    }
}

// Landscape A4; the title, the headings and the organisation columns on every page.
void pageSetup(lxw_worksheet* ws) {
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9);
    worksheet_set_margins(ws, 0.3, 0.3, 0.5, 0.6);
    worksheet_set_print_scale(ws, 85);
    worksheet_repeat_rows(ws, 0, 1);
    worksheet_repeat_columns(ws, 0, 1);
    worksheet_set_footer(ws, "&CСтраница &P из &N");
    std::vector<lxw_col_t> breaks;
    for (int c = FirstKindColumn + ColumnsPerPage; c < LXW_COL_MAX && breaks.size() < LXW_BREAKS_MAX;
         c += ColumnsPerPage)
        breaks.push_back(lxw_col_t(c));
    breaks.push_back(0);
    worksheet_set_v_pagebreaks(ws, breaks.data());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TEMPLATE.xlsx\n", argv[0]);
        return 2;
    }
    lxw_workbook* wb = workbook_new(argv[1]);
    if (!wb)
        return 1;
    // A fixed creation time, so that every build makes the same file.
    char name[] = "Отчет по ЛПУ и видам документов";
    lxw_doc_properties props{};
    props.title = name;
    props.created = 1704067200;
    workbook_set_properties(wb, &props);

    // The workbook's own font (its "Normal" style) is the first format the library made. Widths
    // of columns are counted in its digits: Arial is metric-compatible with the fonts every
    // spreadsheet program has, so the columns are as wide everywhere.
    lxw_format* normal = STAILQ_FIRST(wb->formats);
    format_set_font_name(normal, FontName);
    format_set_font_size(normal, 10);

    lxw_worksheet* ws = workbook_add_worksheet(wb, "Отчет");
    lxw_format* title = font(wb, 12);
    format_set_bold(title);
    format_set_text_wrap(title);
    format_set_align(title, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* data = font(wb, 8);
    format_set_text_wrap(data);
    format_set_align(data, LXW_ALIGN_VERTICAL_CENTER);

    // The title wraps over the organisation columns, which every page repeats.
    worksheet_merge_range(ws, 0, 0, 0, 1, "Отчет по ЛПУ и видам документов [Условия]", title);
    worksheet_set_row(ws, 0, 36, nullptr);
    // No height of its own: each row is as high as its wrapped headings or names.
    worksheet_set_row(ws, 1, LXW_DEF_ROW_HEIGHT, data);
    worksheet_set_column(ws, 0, 0, IdWidth, data);
    worksheet_set_column(ws, 1, 1, NameWidth, data);
    worksheet_set_column(ws, FirstKindColumn, LXW_COL_MAX - 1, CountWidth, data);
    headingsAndTotals(ws, wb);
    // The headings and the organisations stay in view, and on every printed page.
    worksheet_freeze_panes(ws, 2, 2);
    pageSetup(ws);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
