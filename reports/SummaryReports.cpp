/*
 * Builds two period reports: a summary of documents per organisation and kind for the spreadsheet
 * template, and the PELD list of registered prescriptions per department. Both open through
 * RunPeriodReport, which asks for the period and runs a build function under the wait cursor and
 * status text. The summary reads the kinds and organisations, counts all organisations at once
 * with two union queries into hashes keyed by organisation, and then fills a 1-based VarArray row
 * by row. The PELD list is refused unless PeldReportAllowed; one grouped query then feeds a grid
 * model that ExportList writes with a totals heading.
 */
#include "reports/SummaryReports.h"

#include "core/Clock.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/DataSetModel.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "core/Helpers.h"
#include "reports/ListExport.h"

#include <QFileInfo>
#include <QHash>

namespace vesk {

namespace {

// Only documents meant for the register that were sent after the register started count.
const QString sentSince = QStringLiteral("WHERE semd_beta<>'+' and TS_SEND>'01.01.2020' ");
// Documents are counted distinct by this key, so rows with the same number, organisation and kind
// count as one document.
const QString documentKey = QStringLiteral("DOCUMENTNUMBER||'-'||ORGANIZATION||'-'||KIND");

// The period on the request's time, whole days. Each part of a union repeats its conditions,
// so they are taken as one text; the values are bound once by name.
Statement requestPeriod(const Period& p) {
    Statement s;
    s.addDayPeriod(QStringLiteral("TS"), p.from, p.to);
    return s;
}

// The lines are joined by blanks with a trailing blank, so " group by" can follow directly; an
// empty period gives an empty text, and only the sentSince condition applies.
QString conditionsOf(const Statement& period) {
    return period.lines.isEmpty() ? QString() : period.lines.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

// Per organisation and kind, then per kind over all organisations (ORGANIZATION null): documents
// sent and their citizens, documents registered and their citizens.
QString kindCounts(const QString& period) {
    // Both halves of the union share this text. rL and rP count only rows with an EMDRID, because
    // count(distinct) skips the nulls that the case yields otherwise.
    const QString counts =
        QStringLiteral("count(distinct %1) cL, count(distinct P_SNILS) cP, "
                       "count(distinct case when EMDRID is not null then %1 end) rL, "
                       "count(distinct case when EMDRID is not null then P_SNILS end) rP FROM EMD ")
            .arg(documentKey) +
        sentSince + period;
    // The second half groups by kind alone and puts a typed null in ORGANIZATION, which keyOf
    // turns into the empty key of the total row.
    return QStringLiteral("SELECT ORGANIZATION, KIND, ") + counts +
           QStringLiteral(" group by ORGANIZATION, KIND union all SELECT cast(null as varchar(36)), KIND, ") +
           counts + QStringLiteral(" group by KIND");
}

// Per organisation, then over all: documents sent and not rejected, documents registered.
QString totalCounts(const QString& period) {
    // cS counts a document that has no response yet or was registered, which leaves out those
    // answered without a registration; cR counts the registered ones.
    const QString counts =
        QStringLiteral("count(distinct case when TS_RESPONSE is null or EMDRID is not null then %1 end) cS, "
                       "count(distinct case when EMDRID is not null then %1 end) cR FROM EMD ")
            .arg(documentKey) +
        sentSince + period;
    // The second half has no group by, so it yields one row over all organisations with a null
    // ORGANIZATION.
    return QStringLiteral("SELECT ORGANIZATION, ") + counts +
           QStringLiteral(" group by ORGANIZATION union all SELECT cast(null as varchar(36)), ") + counts;
}

// A statement of one line: our text with the period's values.
Statement withPeriod(const QString& sql, const Statement& period) {
    return Statement{{sql}, period.params};
}

// The four counts of one kind in one organisation's row, in the order of the kind's four columns.
struct KindCells {
    qint64 sent = 0, sentCitizens = 0, registered = 0, registeredCitizens = 0;
};

// Counts keyed by organisation (an empty key: all organisations).
struct Counts {
    QHash<QString, QHash<QString, KindCells>> kinds;
    QHash<QString, std::pair<qint64, qint64>> totals;
};

// The "=" prefix keeps an organisation's key apart from the empty key of the totals, even when its
// trimmed id is empty. BuildSummary builds the same form from the S_ORGANIZATION ids.
QString keyOf(const fb::Field& org) {
    return org.isNull() ? QString() : QStringLiteral("=") + rtrim(org.asString());
}

// Both queries run on one Query with the same period text and values. Each result row writes its
// own key, so the per-kind hash holds one entry per organisation and kind.
Counts countDocuments(const Period& p) {
    Counts c;
    const Statement period = requestPeriod(p);
    const QString conditions = conditionsOf(period);
    fb::Query q(DM->Database, DM->Transaction);
    OpenStatement(q, withPeriod(kindCounts(conditions), period));
    for (int r = 0; r < q.recordCount(); ++r)
        c.kinds[keyOf(q.at(r, 0))][rtrim(q.at(r, 1).asString())] = {
            q.at(r, 2).asInt64(), q.at(r, 3).asInt64(), q.at(r, 4).asInt64(), q.at(r, 5).asInt64()};
    OpenStatement(q, withPeriod(totalCounts(conditions), period));
    for (int r = 0; r < q.recordCount(); ++r)
        c.totals[keyOf(q.at(r, 0))] = {q.at(r, 1).asInt64(), q.at(r, 2).asInt64()};
    q.close();
    return c;
}

void fillRow(SummaryBlock& b, int row, const QStringList& kinds, const Counts& c, const QString& key) {
    // QHash::value gives an empty hash for an organisation without documents, and each of its
    // kinds then reads as zeros.
    const auto kindCells = c.kinds.value(key);
    // Every count is written, none as 0: a printed table without gaps reads as complete.
    for (int k = 0; k < kinds.size(); ++k) {
        const KindCells cells = kindCells.value(rtrim(kinds[k]));
        // Kind k takes columns 4k+3 to 4k+6, after the id and name columns. With kinds 0 and 1,
        // kind 1 fills columns 7 to 10.
        b.data(row, 4 * k + 3) = double(cells.sent);
        b.data(row, 4 * k + 4) = double(cells.sentCitizens);
        b.data(row, 4 * k + 5) = double(cells.registered);
        b.data(row, 4 * k + 6) = double(cells.registeredCitizens);
    }
    // An organisation without a totals row gets the pair (0, 0).
    const auto [sent, registered] = c.totals.value(key);
    b.data(row, b.cols - 2) = double(sent);
    b.data(row, b.cols - 1) = double(registered);
    // The last column is the difference of the two totals: 10 sent without error and 7 registered
    // give 3.
    b.data(row, b.cols) = int(sent - registered);
}

// Clears the status text when a report ends, whether build returns or throws.
struct ClearStatus {
    const StatusText& status;
    ~ClearStatus() { status(QString()); }
};

} // namespace

void CheckPeriod(const Period& p) {
    // Raises only when both ends are invalid; a period open at one end passes.
    if (!p.from.isValid() && !p.to.isValid())
        raise(QStringLiteral("Укажите хотя бы первую или вторую дату!"));
}

Period DefaultReportPeriod() {
    const QDate today = vesk::today();
    return {QDate(today.year(), 1, 1), today};
}

QString PeriodText(const Period& p) {
    return PeriodText(p.from, p.to);
}

QString RunPeriodReport(const StatusText& status, const std::function<QString(const Period&)>& build) {
    Period p = DefaultReportPeriod();
    // A cancelled dialog returns an empty text before the wait cursor or any status text is set.
    if (!forms().ShowInputPeriod(QString(), p.from, p.to))
        return {};
    WaitCursor wait;
    ClearStatus clear{status};
    status(QStringLiteral("Начало обработки..."));
    return build(p);
}

SummaryBlock BuildSummary(const Period& p, const StatusText& status) {
    fb::Query q(DM->Database, DM->Transaction);
    // The ID order of the kinds decides the order of the four-column groups. The second column
    // joins the id and the name for the headings.
    OpenStatement(q, Statement{{QStringLiteral("SELECT ID, ID||' '||NAME NAME FROM S_KIND order by 1")}, {}});
    QStringList kinds, headings;
    for (int r = 0; r < q.recordCount(); ++r) {
        kinds << q.at(r, 0).asString();
        headings << q.at(r, 1).asString();
    }
    OpenStatement(
        q, Statement{{QStringLiteral("SELECT ID, FULLNAME FROM S_ORGANIZATION order by FULLNAME")}, {}});
    QStringList orgIds, orgNames;
    for (int r = 0; r < q.recordCount(); ++r) {
        orgIds << q.at(r, 0).asString();
        orgNames << q.at(r, 1).asString();
    }
    q.close();

    // The rows are the heading row, one row per organisation and the total row. The columns are
    // the id, the name, four per kind and three totals. With 3 kinds and 10 organisations the
    // block is 12 by 17.
    const int n = int(orgIds.size());
    SummaryBlock b;
    b.rows = n + 2;
    b.cols = 4 * int(kinds.size()) + 5;
    b.data = VarArray(b.rows, b.cols);
    b.data(1, 2) = QStringLiteral("Медицинская организация");
    for (int k = 0; k < kinds.size(); ++k) {
        b.data(1, 4 * k + 3) = headings[k];
        b.data(1, 4 * k + 4) = QStringLiteral("граждан, направленных в ВЕСК");
        b.data(1, 4 * k + 5) = QStringLiteral("зарегистрированных в ВЕСК");
        b.data(1, 4 * k + 6) = QStringLiteral("граждан");
    }
    b.data(1, b.cols - 2) = QStringLiteral("ВСЕГО отправлено без ошибочных");
    b.data(1, b.cols - 1) = QStringLiteral("ВСЕГО зарегистрировано");
    b.data(1, b.cols) = QStringLiteral("ВСЕГО без ответа");

    // All organisations at once; the rows are then filled from the counts.
    const Counts counts = countDocuments(p);
    // Organisation i (1-based) goes to row i + 1, below the heading row.
    for (int i = 1; i <= n; ++i) {
        status(QStringLiteral("%1 из %2").arg(i).arg(n));
        b.data(i + 1, 1) = orgIds[i - 1];
        b.data(i + 1, 2) = orgNames[i - 1];
        fillRow(b, i + 1, kinds, counts, QStringLiteral("=") + rtrim(orgIds[i - 1]));
    }
    status(QStringLiteral("Подсчет ИТОГО..."));
    b.data(b.rows, 2) = QStringLiteral("ИТОГО");
    // The empty key picks the rows that the union queries gave with a null ORGANIZATION.
    fillRow(b, b.rows, kinds, counts, QString());
    return b;
}

QString SummaryTemplateName() {
    return QStringLiteral("Отчет по ЛПУ и видам документов.xlsx");
}

QString SummaryTemplatePath() {
    return QFileInfo(programPath()).absolutePath() + QLatin1Char('/') + SummaryTemplateName();
}

QString RunSummaryReport(const StatusText& status) {
    // status is captured by reference; the lambda runs inside RunPeriodReport, while status is
    // still alive.
    return RunPeriodReport(status, [&status](const Period& p) {
        const SummaryBlock b = BuildSummary(p, status);
        return ArrayToFileXLS(SummaryTemplatePath(), 1, 2, QStringLiteral("[Условия]=") + PeriodText(p),
                              b.data, b.rows, b.cols);
    });
}

QString PeldFileName(const Period& p) {
    return PeldTitle() + QLatin1Char(' ') + PeriodText(p);
}

bool PeldReportAllowed(const LoginState& login) {
    const QLatin1String account("ADM_PELD");
    // Both the checked account and the logged-in user must equal ADM_PELD; either one alone is
    // refused.
    return login.pCheckedAccount == account && login.pUser == account;
}

QString PeldTitle() {
    return QStringLiteral("Отпуск по рецептам (зарегистрированные в ЭМД)");
}

ListHeading PeldHeading(const Period& p, const fb::Query* q) {
    ListHeading h{PeldTitle(), ListConditions(QStringLiteral("Дата отправки в ВЕСК"), p.from, p.to, {}), {}};
    // The total row is added only for a query with the three columns of PeldStatement. Each count
    // is read as text, and toLongLong gives 0 for one that does not parse.
    if (q && q->fieldCount() == 3) {
        qint64 sum = 0;
        for (int row = 0; row < q->recordCount(); ++row)
            sum += q->at(row, 2).asString().toLongLong();
        // The totals row leaves the first column empty, puts ИТОГО under the name and the sum
        // under the count.
        h.totals = {QVariant(), QStringLiteral("ИТОГО"), sum};
    }
    return h;
}

Statement PeldStatement(const Period& p) {
    Statement s;
    s.add(QStringLiteral(
        "select DEPARTMENTID \"OID\", DEPARTMENT_NAME \"ПО\", count(*) \"Количество\" from EMD "
        "WHERE semd_beta='-' and kind='60' and ts_send is not null and emdrid is not null"));
    // This period applies to the sending time, whereas the summary filters on TS.
    s.addDayPeriod(QStringLiteral("TS_SEND"), p.from, p.to);
    s.add(QStringLiteral("group by DEPARTMENTID, DEPARTMENT_NAME")).add(QStringLiteral("order by 1"));
    return s;
}

QList<GridColumn> PeldColumns(const fb::Query& q) {
    // The hidden report grid: the query's columns under their own names.
    const int widths[] = {220, 300, 90};
    QList<GridColumn> columns;
    for (int c = 0; c < q.fieldCount(); ++c)
        columns << GridColumn{q.fieldName(c), q.fieldName(c), widths[std::min(c, 2)], false, {}};
    return columns;
}

QString RunPeldReport(const StatusText& status) {
    // The right is checked before the period dialog, so a refused user is never asked for a
    // period.
    requireRight(PeldReportAllowed(login()));
    return RunPeriodReport(status, [](const Period& p) {
        fb::Query q(DM->Database, DM->Transaction);
        OpenStatement(q, PeldStatement(p));
        // The model reads q, which stays open until ExportList returns.
        const DataSetModel gRepEmpty(q, PeldColumns(q));
        return ExportList(gRepEmpty, PeldFileName(p), PeldHeading(p, &q));
    });
}

} // namespace vesk
