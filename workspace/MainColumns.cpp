/*
 * Builds the column sets of the document and signature lists, the row style of the document list,
 * title-click sorting and the printed list's heading and file. Both document lists copy their
 * columns from one shared table by field name, so a field is titled and sized alike in each.
 * ColumnOf throws std::out_of_range on an unknown field, so a misspelled name fails as soon as a
 * list's columns are built. DocumentListHeading makes the heading that PrintDocumentList exports
 * under, and whose title it turns into the file's name.
 */
#include "workspace/MainColumns.h"

#include "core/Helpers.h"
#include "reports/ListExport.h"
#include "workspace/Notice.h"

namespace vesk::ws {

namespace {

// Every column a document list shows, titled and sized alike in the main window and the quick
// search; each window names the ones it shows.
const QList<GridColumn>& documentColumns() {
    // A function-local static is built once, on the first call, and the reference returned stays
    // valid for the rest of the program. TS_PERS_SIGN takes GridColumn's default width.
    static const QList<GridColumn> cols{
        gridColumn("TS", "Время получения запроса", 138),
        gridColumn("DOCUMENTNUMBER", "№ документа", 81),
        gridColumn("CREATIONDATE", "Дата документа", 93),
        gridColumn("KIND_NAME", "Вид документа", 263),
        gridColumn("DEPARTMENT_NAME", "Подразделение организации", 156, false),
        gridColumn("P_SURNAME", "Фамилия пациента", 110),
        gridColumn("P_NAME", "Имя пациента", 81),
        gridColumn("P_PATRNAME", "Отчество пациента", 108),
        gridColumn("P_BIRTHDATE", "Дата рождения пациента", 138),
        gridColumn("P_GENDER", "Пол пациента", 77),
        gridColumn("P_SNILS", "СНИЛС пациента", 93),
        gridColumn("P_LOCALID", "Идентификатор пациента", 144, false),
        gridColumn("P_ENP", "Единый номер полиса пациента", 168),
        gridColumn("DESCRIPTION", "Описание документа", 206),
        gridColumn("TRY_COUNT", "Попыток отправки", 104),
        gridColumn("TS_SEND", "Дата отправки в ВЕСК", 128),
        gridColumn("ERROR", "Ошибка при проверке в ВЕСК", 219),
        gridColumn("REGISTRATIONDATE", "Дата регистрации", 100),
        gridColumn("EMDRID", "Номер в реестре", 109),
        gridColumn("PROGRAMVERSION", "Версия отправившей программы", 136),
        gridColumn("TS_GETDOCUMENTFILE", "Дата запроса ВЕСКом текста документа", 219),
        gridColumn("TS_NOTICE", "Дата ответа через ВЕСК", 136, false),
        gridColumn("VIMIS_STATUS", "Статус ВИМИС", 191),
        gridColumn("NAME_ORG", "ЛПУ", 265, false),
        gridColumn("SIGNER_FIO", "Автор", 173, false),
        gridColumn("TS_PERS_SIGN", "Подписано автором", GridColumn{}.width, false),
        gridColumn("TS_MO_SIGN", "Подписано организацией", 138, false),
    };
    return cols;
}

} // namespace

QList<GridColumn> DocumentColumns(std::initializer_list<const char*> fields) {
    QList<GridColumn> cols;
    // Columns come out in the order of `fields`, not of the table. A repeated field gives two
    // copies, and an empty list gives no columns.
    for (const char* field : fields)
        cols << ColumnOf(documentColumns(), QLatin1String(field));
    return cols;
}

QList<GridColumn> MainGridColumns() {
    QList<GridColumn> cols = DocumentColumns(
        {"TS",        "DOCUMENTNUMBER",   "CREATIONDATE", "KIND_NAME",      "DEPARTMENT_NAME",
         "P_SURNAME", "P_NAME",           "P_PATRNAME",   "P_BIRTHDATE",    "P_GENDER",
         "P_SNILS",   "P_LOCALID",        "DESCRIPTION",  "TRY_COUNT",      "TS_SEND",
         "ERROR",     "REGISTRATIONDATE", "EMDRID",       "PROGRAMVERSION", "TS_GETDOCUMENTFILE",
         "TS_NOTICE", "VIMIS_STATUS"});
    // ColumnOf returns a reference into the local copy `cols`, so the status text is swapped only
    // for the main window. The shared table, and with it the quick search, keeps the raw value.
    ColumnOf(cols, QLatin1String("VIMIS_STATUS")).getText = [](const fb::Field& f) {
        return qEmdVIMIS_STATUSGetText(f.asString());
    };
    return cols;
}

QList<GridColumn> SignsGridColumns() {
    auto c = [](const char* field, const char* title, int width) {
        return gridColumn(field, title, width, false);
    };
    return {c("NAME", "Пользователь", 100), c("FIO", "ФИО", 161), c("TS", "На подпись", 120),
            c("TS_SIGN", "Подписано", 120), c("SIGNER_ID", "Код", 82)};
}

RowStyle MainRowStyle(const fb::Query& q, int row) {
    // A query without an ERROR field gives a negative index, and then no row is styled.
    const int col = q.fieldIndex(QStringLiteral("ERROR"));
    const bool error = col >= 0 && !q.at(row, col).asString().isEmpty();
    // Both parts of the style follow the same flag, so an erroneous row is red and bold at once.
    return {error, error};
}

void SortByTitle(DataSetModel& model, int column) {
    const auto& cols = model.columns();
    // A negative or out-of-range column index, or a column marked unsortable, returns before the
    // query is touched.
    if (column < 0 || column >= cols.size() || !cols[column].sortable)
        return;
    GridTitleBtnClick(model.query(), cols[column].field);
}

ListHeading DocumentListHeading(const QString& where, const QDate& from, const QDate& to,
                                const QString& kindName) {
    // The time the request came and the document's number say which row a line is.
    return {QStringLiteral("Список документов: ") + where,
            ListConditions(QStringLiteral("Дата запроса"), from, to, kindName),
            {},
            2};
}

QString PrintDocumentList(const DataSetModel& model, const ListHeading& heading) {
    // Named after what it holds ("Список документов - На подпись"): the spreadsheet program's
    // window and its print preview show the name.
    return vesk::ExportList(
        model, QString(heading.title).replace(QStringLiteral(": "), QStringLiteral(" - ")), heading);
}

} // namespace vesk::ws
