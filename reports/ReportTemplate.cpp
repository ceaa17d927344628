// Makes the spreadsheet template of the report by organisations and document kinds: the title
// with the period's placeholder in the first row and the formatted data row under it, which the
// report repeats for its headings, its organisations and its total row.

#include <cstdio>
#include <xlsxwriter.h>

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

    lxw_worksheet* ws = workbook_add_worksheet(wb, "Отчет");
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    format_set_font_size(title, 12);
    lxw_format* data = workbook_add_format(wb);
    format_set_font_size(data, 9);
    format_set_text_wrap(data);
    format_set_align(data, LXW_ALIGN_VERTICAL_CENTER);

    worksheet_write_string(ws, 0, 0, "Отчет по ЛПУ и видам документов [Условия]", title);
    // Four lines of the small font: room for the wrapped headings and long organisation names.
    worksheet_set_row(ws, 1, 46, data);
    worksheet_set_column(ws, 0, 0, 9, data);
    worksheet_set_column(ws, 1, 1, 38, data);
    worksheet_set_column(ws, 2, 255, 10.5, data);
    // The headings and the organisations stay in view, and on every printed page.
    worksheet_freeze_panes(ws, 2, 2);
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9);
    worksheet_repeat_rows(ws, 1, 1);
    worksheet_repeat_columns(ws, 0, 1);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
