#pragma once

// The two reports of the main window's menu: documents by organisation and kind into the
// spreadsheet template, and registered prescriptions by department for PELD as a list.

#include "core/DataSetModel.h"
#include "core/LoginState.h"
#include "core/Statement.h"
#include "core/fb/Fb.h"
#include "reports/ArrayToFileXLS.h"
#include "reports/ListExport.h"

#include <QDate>
#include <QString>
#include <functional>

namespace vesk {

// A period of whole days; a null date leaves that end open.
struct Period {
    QDate from, to;
};

// The period dialog accepts a period with at least one end.
void CheckPeriod(const Period& p);

// From the first of January of this year to today.
Period DefaultReportPeriod();
// "с 01.01.2024 по 31.03.2024"; an open end is left out ("с 01.01.2024", "по 31.03.2024").
QString PeriodText(const Period& p);

// The main window's status bar: each text is shown at once; an empty text clears it.
using StatusText = std::function<void(const QString&)>;

// How every report command opens: asks for the period (DefaultReportPeriod offered), then runs
// `build` on it under the wait cursor, with "Начало обработки..." in the status bar, which is
// cleared when it ends. What `build` returns (the file's path), or an empty text when the period
// was not given.
QString RunPeriodReport(const StatusText& status, const std::function<QString(const Period&)>& build);

// The report's block: headings, one row per organisation (by full name), the total row.
struct SummaryBlock {
    VarArray data{0, 0};
    int rows = 0, cols = 0;
};
SummaryBlock BuildSummary(const Period& p, const StatusText& status);

// The template beside the program.
QString SummaryTemplateName();
QString SummaryTemplatePath();

// "Отчет по ЛПУ и видам документов": asks for the period, fills the template and opens the
// workbook. Returns its path, or an empty text when the period was not given.
QString RunSummaryReport(const StatusText& status);

// The PELD list covers every organisation, so it belongs to the database account ADM_PELD alone:
// only a session that account's own credentials opened (start-up's "ADM_" path, checked by the
// database), while ADM_PELD is the logged-in user. A program user who merely carries the name
// is not that account.
bool PeldReportAllowed(const LoginState& login);

// The file name of the PELD list for a period, and what the printed list says above its rows.
QString PeldFileName(const Period& p);
QString PeldTitle();
// The heading, with the total row of the opened list `q` ("ИТОГО" and the sum of its counts)
// when it is given, as the other reports close with theirs.
ListHeading PeldHeading(const Period& p, const fb::Query* q = nullptr);
// The registered prescriptions by department for a period, and the columns the list shows of
// it.
Statement PeldStatement(const Period& p);
QList<GridColumn> PeldColumns(const fb::Query& q);
// "Отчет для ПЕЛД по зарегистрированным ЭМД": asks for the period and opens the list. Returns
// the file's path, or an empty text when the period was not given. Refused before anything else
// unless PeldReportAllowed.
QString RunPeldReport(const StatusText& status);

} // namespace vesk
