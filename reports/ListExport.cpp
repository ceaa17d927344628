#include "reports/ListExport.h"

#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "reports/DataSetModel.h"

#include <QDir>
#include <QFile>
#include <xlsxwriter.h>

namespace vesk {

namespace {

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

QList<int> widthsOf(const DataSetModel& model) {
    QList<int> widths;
    for (const GridColumn& c : model.columns())
        widths << c.width;
    return widths;
}

} // namespace

QString WriteListXlsx(const QAbstractItemModel& model, const QList<int>& widths, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(name.constData());
    if (!wb)
        raise(QStringLiteral("Не удалось создать файл \"%1\"").arg(QDir::toNativeSeparators(path)));
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm:ss");
    const int cols = model.columnCount();
    for (int c = 0; c < cols; ++c) {
        const QString text = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths.value(c, 100) / 7.0, nullptr);
        worksheet_write_string(ws, 0, lxw_col_t(c), text.toUtf8().constData(), title);
    }
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < cols; ++c) {
            const QVariant v = model.data(model.index(r, c), DataSetModel::ExportValueRole);
            const auto row = lxw_row_t(r + 1);
            const auto cc = lxw_col_t(c);
            switch (v.typeId()) {
            case QMetaType::UnknownType:
                break;
            case QMetaType::QDate: {
                lxw_datetime d = toLxw(v.toDate().startOfDay());
                worksheet_write_datetime(ws, row, cc, &d, date);
                break;
            }
            case QMetaType::QDateTime: {
                lxw_datetime d = toLxw(v.toDateTime());
                worksheet_write_datetime(ws, row, cc, &d, stamp);
                break;
            }
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::Double:
                worksheet_write_number(ws, row, cc, v.toDouble(), nullptr);
                break;
            default:
                if (const QString s = v.toString(); !s.isEmpty())
                    worksheet_write_string(ws, row, cc, s.toUtf8().constData(), nullptr);
            }
        }
    }
    check(workbook_close(wb), path);
    return path;
}

QString WriteListXlsx(const DataSetModel& model, const QString& path) {
    return WriteListXlsx(model, widthsOf(model), path);
}

QString ExportList(const DataSetModel& model, const QString& baseName) {
    return ExportList(model, widthsOf(model), baseName);
}

QString ExportList(const QAbstractItemModel& model, const QList<int>& widths, const QString& baseName) {
    WaitCursor wait;
    QString path = ::GetVESKTempFileName(baseName, QStringLiteral("xlsx"));
    WriteListXlsx(model, widths, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!ui().openWithDefaultProgram(path))
        raise(QStringLiteral("Не удалось открыть файл \"%1\"").arg(QDir::toNativeSeparators(path)));
    return path;
}

} // namespace vesk
