/*
 * Builds and runs the statistics query and serves its rows to the window's grid. StatListStatement
 * makes one union: the organisation's active users with zero counters, then each signer of its
 * documents for the period and kind, with six counters and his user row joined on. StatRows reads
 * the result in one pass, keeping the signers' counters by trimmed employee code and the distinct
 * rows, then gives each listed row its signer's counters. StatModel shows those rows as five text
 * columns followed by the counters in StatCounter order. It also sums them for the footer and for
 * the print's totals.
 */
#include "reports/StatList.h"

#include "core/Account.h"
#include "core/DataSetModel.h"
#include "core/Helpers.h"
#include "core/LoginState.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace vesk {

namespace {

// A document is one identifier of the sending system within the organisation; each counter
// takes the documents of one state.
const char* const counterNames[StatCounterCount] = {"CNT_ALL",    "CNT_SIGNED",  "CNT_SIGNED_MO",
                                                    "CNT_SENDED", "CNT_SUCCESS", "CNT_ERROR"};
// Each state is pasted after semd_beta<>'+' inside the case of counters(). Entry i belongs to
// counterNames[i] and to StatCounter value i, so the three lists must keep one order.
const char* const counterStates[StatCounterCount] = {
    "",
    (" and (TS_SEND is not null or not exists(select * from signs where signs.EMDID=EMD.ID and signs.TS_Sign "
     "is null) )"),
    " and (TS_MO_SIGN is not null) ",
    " and TS_SEND is not null",
    " and TS_SEND is not null and EMD.EMDRID is not null",
    " and TS_SEND is not null and EMD.TS_RESPONSE is not null and EMD.REGISTRATIONDATE is null",
};

// A document counts once per counter however many rows it has, keyed by LOCALUID and ORGANIZATION
// joined with '-'. A row failing the case yields null, which count(distinct) skips. The
// two-argument arg fills %1 and %2 in one pass, so inserted text is not scanned again.
QString counters() {
    QStringList out;
    for (int i = 0; i < StatCounterCount; ++i)
        out << QStringLiteral(
                   "count(distinct case when EMD.semd_beta<>'+'%1 then EMD.LOCALUID||'-'||EMD.ORGANIZATION "
                   "end) %2")
                   .arg(QLatin1String(counterStates[i]), QLatin1String(counterNames[i]));
    return out.join(QStringLiteral(", "));
}

// Positions in the select list, the same in both halves of the union: PART first, then the six
// counters from position 7 in counterNames order.
enum Field { Part, LocalId, OrgId, Name, Fio, Dol, Department, FirstCounter };

// A null field stays an invalid QVariant, so the key, the display and the export can all tell no
// value from an empty string.
QVariant valueOf(const fb::Field& f) {
    return f.isNull() ? QVariant() : QVariant(f.asString());
}

// The rows of the list are distinct as a whole, a missing value equal to another missing one.
QString rowKey(const StatRow& r) {
    QStringList parts;
    for (const QVariant* v : {&r.localId, &r.organizationId, &r.name, &r.fio, &r.dol, &r.departmentId})
        parts << (v->isNull() ? QStringLiteral("\x01") : QLatin1Char('=') + rtrim(v->toString()));
    return parts.join(QLatin1Char('\x02'));
}

} // namespace

// The whole organisation is shown to the local administrator or to the holder of the
// organisation-statistics flag; anyone else sees only his own signer code.
StatUser StatUser::current() {
    const LoginState& l = login();
    return {l.pORGANIZATION_ID, l.pSIGNER_ID, l.pLocalAdmin || l.pSTAT_ORG};
}

// The first half's rows carry PART 1 and zero counters, the signers' half PART 2. There the
// organisation parameter is cast, so the select list gets a declared type for it.
Statement StatListStatement(const StatFilter& filter, const StatUser& user) {
    Statement s;
    s.bind(QStringLiteral("ORGANIZATION_ID"), user.organizationId);
    s.lines << QStringLiteral(
                   "select 1 PART, S_USER.LOCALID, S_USER.ORGANIZATION_ID, S_USER.NAME, "
                   "S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT FIO, S_USER.DOL, S_USER.DEPARTMENT_ID, "
                   "0 CNT_ALL, 0 CNT_SIGNED, 0 CNT_SIGNED_MO, 0 CNT_SENDED, 0 CNT_SUCCESS, 0 CNT_ERROR "
                   "from ") +
                   usersTable()
            << QStringLiteral("where S_USER.DATE_END is null and S_USER.ORGANIZATION_ID=:ORGANIZATION_ID");
    // The signers' half below reuses this SIGNER_ID binding under the same condition, so the two
    // checks must stay in step.
    if (!user.wholeOrganisation)
        s.add(QStringLiteral("and S_USER.LOCALID=:SIGNER_ID"), QStringLiteral("SIGNER_ID"), user.signerId);
    // Every signer of the organisation's documents in the period and kind, with his counters.
    s.lines << QStringLiteral(
                   "union all select 2, C.SIGNER_ID, cast(:ORGANIZATION_ID as varchar(36)), S_USER.NAME, "
                   "S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT, S_USER.DOL, S_USER.DEPARTMENT_ID, "
                   "C.CNT_ALL, C.CNT_SIGNED, C.CNT_SIGNED_MO, C.CNT_SENDED, C.CNT_SUCCESS, C.CNT_ERROR "
                   "from (select EMD.SIGNER_ID, ") +
                   counters() + QStringLiteral(" from EMD")
            << QStringLiteral("where EMD.ORGANIZATION=:ORGANIZATION_ID");
    // The period and the kind narrow only the signers' half; active users are listed whatever the
    // filter.
    s.addDayPeriod(QStringLiteral("EMD.TS"), filter.from, filter.to);
    if (!filter.kind.isEmpty())
        s.add(QStringLiteral("and EMD.KIND=:KIND"), QStringLiteral("KIND"), filter.kind);
    if (!user.wholeOrganisation)
        s.lines << QStringLiteral("and EMD.SIGNER_ID=:SIGNER_ID");
    // The left join keeps a signer who has no matching user row, with his name fields null. The
    // join does not check DATE_END, so a departed user still gets his name. Position 5 is FIO.
    s.lines << QStringLiteral("group by EMD.SIGNER_ID) C left outer join ") + usersTable() +
                   QStringLiteral(
                       " on (S_USER.LOCALID=C.SIGNER_ID and S_USER.ORGANIZATION_ID=:ORGANIZATION_ID)")
            << QStringLiteral("order by 5");
    return s;
}

QList<StatRow> StatRows(fb::Query& q, const StatFilter& filter, const StatUser& user,
                        const std::function<void(int, int)>& progress) {
    OpenStatement(q, StatListStatement(filter, user));

    QHash<QString, StatCounts> bySigner;
    QList<StatRow> rows;
    QSet<QString> seen;
    for (int r = 0; r < q.recordCount(); ++r) {
        // PART 2 marks a signer row, PART 1 an active user.
        const bool signer = q.at(r, Part).asInteger() == 2;
        StatRow row{valueOf(q.at(r, LocalId)),
                    valueOf(q.at(r, OrgId)),
                    valueOf(q.at(r, Name)),
                    valueOf(q.at(r, Fio)),
                    valueOf(q.at(r, Dol)),
                    valueOf(q.at(r, Department)),
                    {}};
        // Counters come only from signer rows that have a code. Each code appears once among them,
        // because the signers are grouped by it.
        if (signer && !row.localId.isNull())
            for (int c = 0; c < StatCounterCount; ++c)
                bySigner[rtrim(row.localId.toString())][size_t(c)] = q.at(r, FirstCounter + c).asInt64();
        // An ordinary employee is listed by his user row alone.
        if (signer && !user.wholeOrganisation)
            continue;
        // Keeps the first of equal rows. An active user who signed gives the same key in both
        // halves, since both take his name fields from the user row and trimming evens out
        // padding, so he is listed once.
        if (!seen.contains(rowKey(row))) {
            seen.insert(rowKey(row));
            rows << row;
        }
    }
    q.close();
    // A row without an employee code counts the documents whose author code is empty.
    for (int i = 0; i < rows.size(); ++i) {
        // Called once per listed row after the query is read, so n is the final row count.
        if (progress)
            progress(i + 1, int(rows.size()));
        // Looked up by trimmed code, so a code padded by a char column still finds its counters. A
        // row with no signer entry gets zeros.
        rows[i].counts = bySigner.value(rtrim(rows[i].localId.toString()), StatCounts{});
    }
    return rows;
}

// Sums the counters column by column; an empty list sums to zeros. For example, rows counting 2
// and 3 in CNT_ALL give 5.
StatCounts StatTotals(const QList<StatRow>& rows) {
    StatCounts sum{};
    for (const StatRow& r : rows)
        for (size_t c = 0; c < sum.size(); ++c)
            sum[c] += r.counts[c];
    return sum;
}

QString StatCountText(int rows) {
    return QStringLiteral("Всего врачей: ") + QString::number(rows);
}

// Scales the 700 by 330 design by the Close button's height against 25 pixels, with a floor of 400
// by 200. A 30-pixel button gives 840 by 396. A 12-pixel one gives 336 by 158, raised to 400 by
// 200.
QSize StatMinimumSize(int closeButtonHeight) {
    const double factor = closeButtonHeight / 25.0;
    const QSize design(700, 330);
    return QSize(std::max(400, int(std::lround(design.width() * factor))),
                 std::max(200, int(std::lround(design.height() * factor))));
}

// The order must match value(): the text fields localId, name, fio, dol and departmentId, then the
// counters in StatCounter order from FirstCounterColumn.
const QList<StatColumn>& StatColumns() {
    static const QList<StatColumn> columns{
        {QStringLiteral("LOCALID"), QStringLiteral("Код пользователя"), 99},
        {QStringLiteral("NAME"), QStringLiteral("Пользователь"), 100},
        {QStringLiteral("FIO"), QStringLiteral("ФИО"), 151},
        {QStringLiteral("DOL"), QStringLiteral("Должность"), 119},
        {QStringLiteral("DEPARTMENT_ID"), QStringLiteral("Подразделение"), 188},
        {QStringLiteral("CNT_ALL"), QStringLiteral("Всего ЭМД"), 70},
        {QStringLiteral("CNT_SIGNED"), QStringLiteral("Подписано"), 70},
        {QStringLiteral("CNT_SIGNED_MO"), QStringLiteral("Подписано МО"), 82},
        {QStringLiteral("CNT_SENDED"), QStringLiteral("Отправлено в ВЕСК"), 109},
        {QStringLiteral("CNT_SUCCESS"), QStringLiteral("Отправленные в ВЕСК успешно"), 170},
        {QStringLiteral("CNT_ERROR"), QStringLiteral("Отправленные в ВЕСК с ошибкой"), 178},
    };
    return columns;
}

namespace {
// The index of CNT_ALL in StatColumns. The window's footer right-aligns from the same column 5.
constexpr int FirstCounterColumn = 5;
}

// A full reset: views drop their current index and re-read the row count and every cell.
void StatModel::setRows(QList<StatRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// One value per column, all empty except "ВСЕГО:" in column 1, under the user name, and the six
// sums in columns 5 to 10. The print takes these as typed values, while the window gets them as
// texts through footer().
QVariantList StatModel::footerValues() const {
    QVariantList out(StatColumns().size());
    out[1] = QStringLiteral("ВСЕГО:");
    const StatCounts sum = StatTotals(rows_);
    for (int c = 0; c < StatCounterCount; ++c)
        out[FirstCounterColumn + c] = sum[size_t(c)];
    return out;
}

// An invalid value becomes an empty string, and a sum becomes its decimal digits.
QStringList StatModel::footer() const {
    QStringList out;
    for (const QVariant& v : footerValues())
        out << v.toString();
    return out;
}

// The kind's name is printed only when the list was filtered by a kind, so the all-kinds item's
// text never appears.
ListHeading StatPrintHeading(const StatFilter& filter, const QString& kindName, const StatModel& model) {
    // Printed several pages across, each page names the employee: code, user name, full name.
    return {QStringLiteral("Статистика"),
            ListConditions(QStringLiteral("Дата запроса"), filter.from, filter.to,
                           filter.kind.isEmpty() ? QString() : kindName),
            model.footerValues(), 3};
}

// A flat table: no index has children.
int StatModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int StatModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(StatColumns().size());
}

// Expects row and col to be in range: data() checks them, but this method does not. Counter
// columns give the qint64 count, the others the stored text or an invalid value.
QVariant StatModel::value(int row, int col) const {
    const StatRow& r = rows_[row];
    if (col >= FirstCounterColumn)
        return r.counts[size_t(col - FirstCounterColumn)];
    const QVariant* texts[] = {&r.localId, &r.name, &r.fio, &r.dol, &r.departmentId};
    return *texts[col];
}

// Display and tooltip give text, so a null cell shows empty. ExportValueRole gives the raw value,
// so the counters export as numbers.
QVariant StatModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return value(index.row(), index.column()).toString();
    case DataSetModel::ExportValueRole:
        return value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (index.column() >= FirstCounterColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

// Vertical sections fall to the base class, which numbers the rows from 1; those are the numbers
// fitRowNumbers sizes its header for.
QVariant StatModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return StatColumns()[section].title;
    return {};
}

} // namespace vesk
