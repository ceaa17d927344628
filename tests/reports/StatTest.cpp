// The statistics list: its rows and counters against the window's per-employee statements run
// as they stand, for every kind of user, period and kind.

#include "core/Clock.h"
#include "reports/ListExport.h"
#include "reports/StatList.h"
#include "tests/reports/ReportsFixture.h"
#include "tests/reports/XlsxRead.h"

#include <QFileInfo>

using namespace vesk;
using namespace vesk::test;

namespace {

// Formats a date as day.month.year, the form the statements compare against in their text; it is
// also used to build each failure's description, where an unset date gives an empty string.
QString d(const QDate& date) {
    return date.toString("dd.MM.yyyy");
}

// The list as first written: the list statement, then one to six count statements per row.
QList<StatRow> plainStat(const StatFilter& f, const StatUser& u) {
    // The query runs on the data module's own database and transaction, the same pair the tests
    // hand to StatRows, so both read the same documents.
    fb::Query list(DM->Database, DM->Transaction);
    QStringList lines{
        "SELECT distinct S_USER.LOCALID, S_USER.ORGANIZATION_ID, S_USER.NAME, "
        "S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT FIO, S_USER.DOL,  S_USER.DEPARTMENT_ID, 0 CNT_ALL, "
        "0 CNT_SIGNED, 0 CNT_SIGNED_MO, 0 CNT_SENDED, 0 CNT_SUCCESS, 0 CNT_ERROR from S_USER \r\nwhere "
        "S_USER.DATE_END is null and S_USER.ORGANIZATION_ID='" +
        u.organizationId + "' "};
    // An employee who does not see the whole organisation gets only his own active user row, and
    // no date or kind narrows it, so he is listed even without documents in the period.
    if (!u.wholeOrganisation) {
        lines << "and S_USER.LOCALID='" + u.signerId + "'";
    } else {
        // For the whole organisation, the union adds every signer of the organisation's documents
        // in the period and kind. The left outer join keeps a signer without a user row, with null
        // name, full name, post and department. The union also merges a signer's row with his
        // identical user row, so he is listed once.
        lines
            << "union SELECT distinct EMD.SIGNER_ID, EMD.ORGANIZATION, S_USER.NAME, "
               "S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT FIO, S_USER.DOL, S_USER.DEPARTMENT_ID, 0 CNT_ALL, "
               "0 CNT_SIGNED, 0 CNT_SIGNED_MO, 0 CNT_SENDED, 0 CNT_SUCCESS, 0 CNT_ERROR from EMD left outer "
               "join "
               "S_USER on (S_USER.LOCALID=EMD.SIGNER_ID and S_USER.ORGANIZATION_ID=EMD.ORGANIZATION) "
               "\r\nwhere "
               "EMD.ORGANIZATION='" +
                   u.organizationId + "' ";
        if (f.from.isValid())
            lines << "and cast(EMD.TS as date)>='" + d(f.from) + "'";
        if (f.to.isValid())
            lines << "and cast(EMD.TS as date)<='" + d(f.to) + "'";
        if (!f.kind.isEmpty())
            lines << "and EMD.KIND='" + f.kind + "'";
    }
    // Sorts by the fourth column, the full name; expectSameList relies on this order only for the
    // list of full names.
    lines << "order by 4";
    list.sql() = lines;
    list.open();
    // The five conditions follow the order of counters one to five: signed (sent, or no signature
    // row still unsigned), signed by the organisation, sent, sent and registered, and sent with a
    // response but no registration date.
    const QStringList extra{
        // One condition, split over two lines.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "and (TS_SEND is not null or not exists(select * from signs where signs.EMDID=EMD.ID and "
        "signs.TS_Sign is null) )",
        "and (TS_MO_SIGN is not null) ", "and TS_SEND is not null",
        "and TS_SEND is not null and EMD.EMDRID is not null",
        "and TS_SEND is not null and EMD.TS_RESPONSE is not null and EMD.REGISTRATIONDATE is null"};
    QList<StatRow> rows;
    fb::Query count(DM->Database, DM->Transaction);
    for (int r = 0; r < list.recordCount(); ++r) {
        StatRow row;
        QVariant* fields[] = {&row.localId, &row.organizationId, &row.name, &row.fio,
                              &row.dol,     &row.departmentId};
        // The six text columns keep null as an empty QVariant, so text shows them as "(null)" and
        // a null department does not compare equal to an empty one.
        for (int c = 0; c < 6; ++c)
            *fields[c] = list.at(r, c).isNull() ? QVariant() : QVariant(list.at(r, c).asString());
        // Every count shares this clause: documents not marked '+', of the user's organisation,
        // signed by the row's code, narrowed by the same dates and kind as the list.
        QString w = "where EMD.semd_beta<>'+' and EMD.ORGANIZATION='" + u.organizationId + "' " +
                    "and EMD.SIGNER_ID='" + row.localId.toString() + "'";
        if (f.from.isValid())
            w += " and cast(EMD.TS as date)>='" + d(f.from) + "'";
        if (f.to.isValid())
            w += " and cast(EMD.TS as date)<='" + d(f.to) + "'";
        if (!f.kind.isEmpty())
            w += " and EMD.KIND='" + f.kind + "'";
        // Reopens the one count query with the shared clause plus at most one extra condition;
        // documents are counted by distinct local id and organisation, so a repeated document key
        // counts once.
        auto run = [&](const QString& more) {
            count.close();
            count.sql() =
                QStringList{"select count(distinct EMD.LOCALUID||'-'||EMD.ORGANIZATION) CNT from EMD " + w};
            if (!more.isEmpty())
                count.sql() << more;
            count.open();
            return count.at(0, 0).asInt64();
        };
        // The five other counters run only when the row has any document; otherwise they keep the
        // value StatRow starts with.
        row.counts[0] = run({});
        if (row.counts[0] > 0)
            for (int c = 0; c < 5; ++c)
                row.counts[size_t(c) + 1] = run(extra[c]);
        rows << row;
    }
    return rows;
}

// Joins the six fields and six counters with " | ", so a whole row compares as a single string and
// a mismatch shows every value.
QString text(const StatRow& r) {
    QStringList parts;
    for (const QVariant* v : {&r.localId, &r.organizationId, &r.name, &r.fio, &r.dol, &r.departmentId})
        parts << (v->isNull() ? "(null)" : v->toString());
    for (qint64 c : r.counts)
        parts << QString::number(c);
    return parts.join(" | ");
}

// The same rows with the same counters, and the full names in the same order (rows of equal
// full names may come in any order).
void expectSameList(const QList<StatRow>& ours, const QList<StatRow>& plain, const std::string& what) {
    // Full names are compared in order first; the whole rows are then compared sorted, so rows
    // with equal full names may come in either order.
    QStringList a, b, fioA, fioB;
    for (const StatRow& r : ours)
        a << text(r), fioA << r.fio.toString();
    for (const StatRow& r : plain)
        b << text(r), fioB << r.fio.toString();
    EXPECT_EQ(fioA, fioB) << what;
    a.sort();
    b.sort();
    EXPECT_EQ(a.join("\n").toStdString(), b.join("\n").toStdString()) << what;
}

class Stat : public ReportsFixture {};

TEST_F(Stat, CountersAreThoseOfThePerEmployeeStatements) {
    addManyDocuments();
    // No filter, a month, an open end each way with a kind, a single day, and two kinds on their
    // own.
    const StatFilter filters[] = {
        {},
        {QDate(2024, 3, 1), QDate(2024, 3, 31), {}},
        {QDate(2024, 3, 1), {}, "169"},
        {{}, QDate(2024, 3, 31), "24"},
        {QDate(2024, 3, 15), QDate(2024, 3, 15), {}},
        {{}, {}, "99"},
        {{}, {}, "55"},
    };
    // Whole organisations, own rows, an empty signer code, another organisation and the
    // organisation without documents.
    const StatUser users[] = {
        {"ORG1", "L1", true}, {"ORG1", "L1", false}, {"ORG1", "L3", false},
        {"ORG1", "", false},  {"ORG2", "L1", true},  {"ORG3", "X", true},
    };
    fb::Query q(DM->Database, DM->Transaction);
    for (const StatFilter& f : filters)
        for (const StatUser& u : users) {
            const std::string what =
                (u.organizationId + "/" + u.signerId + (u.wholeOrganisation ? " all " : " own ") + d(f.from) +
                 "-" + d(f.to) + " " + f.kind)
                    .toStdString();
            // Each of the 42 filter and user combinations must give the same list from StatRows as
            // from the plain statements; the description names the user and filter of a failure.
            expectSameList(StatRows(q, f, u), plainStat(f, u), what);
        }
}

TEST_F(Stat, WhoSeesWhat) {
    addManyDocuments();
    fb::Query q(DM->Database, DM->Transaction);
    QList<std::pair<int, int>> progress;
    // An ordinary employee sees his own row.
    const QList<StatRow> own = StatRows(q, {}, {"ORG1", "L2", false}, [&](int i, int n) {
        progress << std::pair{i, n};
    });
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].name.toString(), "SIDOROV");
    EXPECT_EQ(StatCountText(int(own.size())), "Всего врачей: 1");
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 1}}));

    // The administrator sees the active employees, those without documents with zeros, and
    // every signer of the documents: an excluded one, one without a user row, none at all.
    const QList<StatRow> all = StatRows(q, {}, {"ORG1", "A1", true});
    QStringList names;
    for (const StatRow& r : all)
        names << (r.name.isNull() ? "(" + r.localId.toString() + ")" : r.name.toString());
    for (const char* n : {"IVANOV", "PETROV", "SIDOROV", "UVOLEN", "NOCODE", "STAT", "ADMIN", "(L7)", "()"})
        EXPECT_TRUE(names.contains(n)) << n << " in " << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains("KOZLOV"));
    for (const StatRow& r : all) {
        // STAT is listed without documents, so every one of its counters is zero.
        if (r.name == "STAT") {
            EXPECT_EQ(r.counts, StatCounts{});
        }
        // L7 has documents but no user row: its full name, post and department are null while its
        // total is counted.
        if (r.localId == "L7") {
            EXPECT_TRUE(r.fio.isNull() && r.dol.isNull() && r.departmentId.isNull());
            EXPECT_GT(r.counts[CntAll], 0);
        }
    }
    // The footer sums the rows.
    StatModel model;
    model.setRows(all);
    const StatCounts sum = StatTotals(all);
    const QStringList footer = model.footer();
    EXPECT_EQ(footer[1], "ВСЕГО:");
    // Each counter sits in model column 5 + c; its column sum must equal both StatTotals and the
    // footer text.
    for (int c = 0; c < StatCounterCount; ++c) {
        qint64 column = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            column += model.value(r, 5 + c).toLongLong();
        EXPECT_EQ(column, sum[size_t(c)]);
        EXPECT_EQ(footer[5 + c], QString::number(column));
    }
}

// Four documents of L2: HALF has one unsigned signature and is unsent, so it is not signed;
// HALFSENT has the same signatures but was sent, so it counts; ALL is fully signed; NOSIGNS has no
// signature rows at all. That gives 4 in all, 3 signed and 1 sent.
TEST_F(Stat, SignedCountsAHalfSignedDocumentOnlyOnceSent) {
    EmdRow r;
    r.ts = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    r.signer = "L2";
    r.id = "HALF";
    addDoc(r);
    addSign("HALF", "L1", true);
    addSign("HALF", "L2", false);
    r.id = "HALFSENT";
    r.tsSend = r.ts.addSecs(60);
    addDoc(r);
    addSign("HALFSENT", "L1", true);
    addSign("HALFSENT", "L2", false);
    r.id = "ALL";
    // The same row is reused for each document, so the send time set for HALFSENT is cleared here.
    r.tsSend = {};
    addDoc(r);
    addSign("ALL", "L1", true);
    r.id = "NOSIGNS"; // no signature rows: every one present
    addDoc(r);
    fb::Query q(DM->Database, DM->Transaction);
    const QList<StatRow> rows = StatRows(q, {}, {"ORG1", "L2", false});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].counts[CntAll], 4);
    EXPECT_EQ(rows[0].counts[CntSigned], 3);
    EXPECT_EQ(rows[0].counts[CntSended], 1);
}

// The sheet holds the title in row 1, the conditions in row 2, the column titles in row 3 and the
// rows from row 4; with three rows the footer lands in row 7, rows + 4.
TEST_F(Stat, PrintExportsTheListWithItsCounters) {
    addManyDocuments();
    fb::Query q(DM->Database, DM->Transaction);
    StatModel model;
    const StatFilter filter{QDate(2024, 3, 1), {}, "169"};
    model.setRows(StatRows(q, filter, {"ORG1", "A1", true}));
    const QString path =
        ExportList(model, "Статистика", StatPrintHeading(filter, "Протокол консультации", model));
    EXPECT_EQ(QFileInfo(path).fileName(), "Статистика.xlsx");
    const Sheet s = readBook(path).sheet;
    EXPECT_EQ(s.cells["A1"].text, "Статистика");
    EXPECT_EQ(s.cells["A2"].text, "Дата запроса: с 01.03.2024; вид документа: Протокол консультации");
    EXPECT_EQ(s.cells["A3"].text, "Код пользователя");
    EXPECT_EQ(s.cells["K3"].text, "Отправленные в ВЕСК с ошибкой");
    EXPECT_EQ(s.cells["F4"].type, "n");
    EXPECT_EQ(s.cells["F4"].text, QString::number(model.rows()[0].counts[CntAll]));
    // The window's footer under the rows, its sums as numbers.
    const int rows = model.rowCount();
    EXPECT_EQ(s.rows.size(), rows + 4);
    const QString total = QString::number(rows + 4);
    EXPECT_EQ(s.cells["B" + total].text, "ВСЕГО:");
    const StatCounts sums = StatTotals(model.rows());
    for (int c = 0; c < StatCounterCount; ++c) {
        // The six counters fill columns F to K, one letter per counter from F.
        const Cell& cell = s.cells[QString(QChar('F' + c)) + total];
        EXPECT_EQ(cell.type, "n");
        EXPECT_EQ(cell.text, QString::number(sums[size_t(c)])) << c;
    }
    // Every kind: the kind is not named.
    EXPECT_EQ(StatPrintHeading({{}, QDate(2024, 3, 31), {}}, "<Все виды документов>", model).conditions,
              "Дата запроса: по 31.03.2024");
}

TEST(StatWindow, MinimumSizeFollowsTheButtons) {
    // Both larger heights give 28 and 13.2 times the button height (25 gives 700 by 330); at 5
    // pixels that would be 140 by 66, and the size stays at 400 by 200.
    EXPECT_EQ(StatMinimumSize(25), QSize(700, 330));
    EXPECT_EQ(StatMinimumSize(30), QSize(840, 396));
    EXPECT_EQ(StatMinimumSize(5), QSize(400, 200));
}

} // namespace
