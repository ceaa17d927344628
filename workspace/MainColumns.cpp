#include "workspace/MainColumns.h"

#include "core/Helpers.h"
#include "reports/ListExport.h"
#include "workspace/Notice.h"

namespace vesk::ws {

QList<GridColumn> MainGridColumns() {
    auto c = [](const char* field, const char* title, int width, bool sortable = true) {
        return GridColumn{QString::fromLatin1(field), QString::fromUtf8(title), width, sortable, {}};
    };
    QList<GridColumn> cols{
        c("TS", "Время получения запроса", 138),
        c("DOCUMENTNUMBER", "№ документа", 81),
        c("CREATIONDATE", "Дата документа", 93),
        c("KIND_NAME", "Вид документа", 263),
        c("DEPARTMENT_NAME", "Подразделение организации", 156, false),
        c("P_SURNAME", "Фамилия пациента", 110),
        c("P_NAME", "Имя пациента", 81),
        c("P_PATRNAME", "Отчество пациента", 108),
        c("P_BIRTHDATE", "Дата рождения пациента", 138),
        c("P_GENDER", "Пол пациента", 77),
        c("P_SNILS", "СНИЛС пациента", 93),
        c("P_LOCALID", "Идентификатор пациента", 144, false),
        c("DESCRIPTION", "Описание документа", 206),
        c("TRY_COUNT", "Попыток отправки", 104),
        c("TS_SEND", "Дата отправки в ВЕСК", 128),
        c("ERROR", "Ошибка при проверке в ВЕСК", 219),
        c("REGISTRATIONDATE", "Дата регистрации", 100),
        c("EMDRID", "Номер в реестре", 109),
        c("PROGRAMVERSION", "Версия отправившей программы", 136),
        c("TS_GETDOCUMENTFILE", "Дата запроса ВЕСКом текста документа", 219),
        c("TS_NOTICE", "Дата ответа через ВЕСК", 136, false),
        c("VIMIS_STATUS", "Статус ВИМИС", 191),
    };
    cols.last().getText = [](const fb::Field& f) { return qEmdVIMIS_STATUSGetText(f.asString()); };
    return cols;
}

QList<GridColumn> SignsGridColumns() {
    auto c = [](const char* field, const char* title, int width) {
        return GridColumn{QString::fromLatin1(field), QString::fromUtf8(title), width, false, {}};
    };
    return {c("NAME", "Пользователь", 100), c("FIO", "ФИО", 161), c("TS", "На подпись", 120),
            c("TS_SIGN", "Подписано", 120), c("SIGNER_ID", "Код", 82)};
}

RowStyle MainRowStyle(const fb::Query& q, int row) {
    const int col = q.fieldIndex(QStringLiteral("ERROR"));
    const bool error = col >= 0 && !q.at(row, col).asString().isEmpty();
    return {error, error};
}

void SortByTitle(DataSetModel& model, int column) {
    const auto& cols = model.columns();
    if (column < 0 || column >= cols.size() || !cols[column].sortable)
        return;
    GridTitleBtnClick(model.query(), cols[column].field);
}

QString PrintDocumentList(const DataSetModel& model) {
    return vesk::ExportList(model, QStringLiteral("Список документов"));
}

} // namespace vesk::ws
