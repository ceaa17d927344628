// The statistics window (200 employees) and the summary report (50 organisations x 20 kinds) over
// 100,000 documents (VESK_BENCH_ROWS: fewer): the whole computation against one grouped
// statement that yields the same counters ("ratio", pairs run alternately: Paired.h), and the
// per-row statements the window and the report were first written with against the same
// reference ("ratio_part").

#include "bench/Paired.h"
#include "core/DM1.h"
#include "core/fb/Fb.h"
#include "reports/StatList.h"
#include "reports/SummaryReports.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

using clock_type = std::chrono::steady_clock;

// VESK_BENCH_SKIP_PART=1 leaves out the slow per-row statements (ratio_part is then 0).
bool skipPart() {
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only a
    // nonzero integer such as 1 or -1 skips the per-row part.
    return qEnvironmentVariableIntValue("VESK_BENCH_SKIP_PART") != 0;
}

int documents() {
    const int rows = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    // Only a count between 1 and 99,999 is taken; anything else falls back to the full 100,000.
    // For example, 500 gives 500, while 250000, 0 or an unset variable give 100000.
    return rows > 0 && rows < 100000 ? rows : 100000;
}

double since(clock_type::time_point t0) {
    // Seconds since t0 as a fraction, on the steady clock, so changes to the wall clock do not
    // disturb the measurement.
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The documents are made by the server in one block. `orgs` organisations and `kinds` kinds
// (all in their tables), `signers` author codes of which `users` have a user row in ORG0.
QString database(const char* name, int orgs, int kinds, int signers, int users) {
    const QString dir = QStringLiteral(VESK_BINARY_DIR "/bench-data");
    // The file name holds only the report name and the document count. A file already there is
    // therefore reused as it stands, whatever orgs, kinds, signers or users are passed now.
    QString path = dir + QStringLiteral("/%1-%2.fdb").arg(QLatin1String(name)).arg(documents());
    if (QFile::exists(path))
        return path;
    QDir().mkpath(dir);
    fb::Database::create(path, "SYSDBA", "masterkey", false);
    fb::Database db;
    db.setDatabaseName(path);
    db.setUserName("SYSDBA");
    db.setPassword("masterkey");
    db.connect();
    QFile schema(QStringLiteral(VESK_SOURCE_DIR "/db/schema.sql"));
    schema.open(QIODevice::ReadOnly);
    fb::executeScript(db, QString::fromUtf8(schema.readAll()));
    // SET TERM lets the block's own semicolons pass through the script. The chained arg calls fill
    // %1 with documents, %2 with orgs, %3 with kinds, %4 with signers and %5 with users. st = i
    // mod 7 sets how far a document got: MO-signed from 1, sent from 2, answered from 4,
    // registered id from 5, registration date at 6. For example, i=12 gives st=5, so everything
    // but REGISTRATIONDATE is set. Each three consecutive documents share a signer, and LOCALUID
    // repeats after 97,000, so distinct counts differ from plain counts.
    fb::executeScript(
        db, QStringLiteral(
                "SET TERM ^ ;\n"
                "execute block as\n"
                "declare i integer = 0;\n"
                "declare st integer;\n"
                "declare ts timestamp;\n"
                "begin\n"
                "  while (i < %2) do begin\n"
                "    insert into S_ORGANIZATION (ID, NAME, FULLNAME) values ('ORG' || :i, 'МО ' || :i, "
                "'Медицинская организация ' || :i);\n"
                "    i = i + 1;\n"
                "  end\n"
                "  i = 0;\n"
                "  while (i < %3) do begin\n"
                "    insert into S_KIND (ID, NAME, CNT_SIGNERS) values (:i + 1, 'Вид ' || (:i + 1), 1);\n"
                "    i = i + 1;\n"
                "  end\n"
                "  i = 0;\n"
                "  while (i < %5) do begin\n"
                "    insert into S_USER (NAME, LOCALID, FAM, IM, OT, DOL, ORGANIZATION_ID, DATE_END) values "
                "('U' || :i, 'E' || :i, 'Фамилия' || :i, 'Имя', 'Отчество', 'Врач', 'ORG0', "
                "iif(mod(:i, 20) = 19, date '2024-01-01', null));\n"
                "    i = i + 1;\n"
                "  end\n"
                "  i = 0;\n"
                "  while (i < %1) do begin\n"
                "    st = mod(i, 7);\n"
                "    ts = dateadd(i minute to timestamp '2024-01-01 08:00:00');\n"
                "    insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
                "P_SNILS, "
                "DESCRIPTION, XML, TEXT, SEMD_BETA, SIGNER_ID, TS_MO_SIGN, TS_SEND, TS_RESPONSE, EMDRID, "
                "REGISTRATIONDATE)\n"
                "    values ('D' || :i, :ts, 'L' || mod(:i, 97000), mod(:i, %3) + 1, 'ORG' || mod(:i, %2), "
                "'N' || mod(:i, 97000), :ts, lpad(mod(:i, 30000), 11, '0'), 'Документ', '<x/>', '<x/>', "
                "iif(mod(:i, 10) = 9, '+', iif(mod(:i, 13) = 12, null, '-')), 'E' || mod(:i / 3, %4), "
                "iif(:st >= 1, :ts, null), iif(:st >= 2, :ts, null), iif(:st >= 4, :ts, null), "
                "iif(:st >= 5, 'R' || :i, null), iif(:st = 6, :ts, null));\n"
                "    insert into SIGNS (EMDID, SIGNER_ID, TS_SIGN) values ('D' || :i, 'E1', iif(:st > 0, "
                ":ts, null));\n"
                "    if (mod(:i, 4) = 0) then\n"
                "      insert into SIGNS (EMDID, SIGNER_ID, TS_SIGN) values ('D' || :i, 'E2', null);\n"
                "    i = i + 1;\n"
                "  end\n"
                "end^\n"
                "SET TERM ; ^\n")
                .arg(documents())
                .arg(orgs)
                .arg(kinds)
                .arg(signers)
                .arg(users));
    // Index statistics are recomputed after the load, so the optimizer plans with the real
    // selectivity of the filled tables.
    for (const char* index :
         {"SIGNS_EMDID", "SIGNS_SIGNER", "EMD_ORGANIZATION_TS", "EMD_EMDRID", "EMD_DOCUMENTNUMBER"})
        fb::executeScript(db, QStringLiteral("SET STATISTICS INDEX ") + QLatin1String(index));
    return path;
}

// A data module attached to a benchmark database, the process's DM while it lives.
struct Attached {
    // The module is owned here, and the global DM points at it only after the connection and
    // transaction are up.
    std::unique_ptr<TDM> dm = std::make_unique<TDM>();
    explicit Attached(const QString& path) {
        dm->Database.setDatabaseName(path);
        dm->Database.setUserName("SYSDBA");
        dm->Database.setPassword("masterkey");
        dm->Database.connect();
        dm->Transaction.start();
        DM = dm.get();
    }
    // DM is cleared in the destructor body, which runs before the member unique_ptr destroys the
    // module, so DM never points at a freed module.
    ~Attached() { DM = nullptr; }
};

qint64 fetch(const QString& sql) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(sql);
    // The parameter is bound only when the statement names it; the summary statements have none.
    if (sql.contains(QLatin1String(":ORGANIZATION_ID")))
        q.setParam(QStringLiteral("ORGANIZATION_ID"), QStringLiteral("ORG0"));
    q.open();
    qint64 sum = 0;
    // Column 0, the group key, is skipped, and nulls count as 0. For example, the rows (E0,3,2)
    // and (E1,1,0) give 6. The sum only feeds DoNotOptimize.
    for (int r = 0; r < q.recordCount(); ++r)
        for (int c = 1; c < q.fieldCount(); ++c)
            sum += q.at(r, c).isNull() ? 0 : q.at(r, c).asInt64();
    return sum;
}

// The statistics counters of every signer of the organisation in one grouped statement.
const char* const statReference =
    "select EMD.SIGNER_ID, "
    "count(distinct case when EMD.semd_beta<>'+' then EMD.LOCALUID||'-'||EMD.ORGANIZATION end), "
    "count(distinct case when EMD.semd_beta<>'+' and (TS_SEND is not null or not exists(select * from signs "
    "where signs.EMDID=EMD.ID and signs.TS_Sign is null)) then EMD.LOCALUID||'-'||EMD.ORGANIZATION end), "
    "count(distinct case when EMD.semd_beta<>'+' and TS_MO_SIGN is not null then "
    "EMD.LOCALUID||'-'||EMD.ORGANIZATION "
    "end), "
    "count(distinct case when EMD.semd_beta<>'+' and TS_SEND is not null then "
    "EMD.LOCALUID||'-'||EMD.ORGANIZATION "
    "end), "
    "count(distinct case when EMD.semd_beta<>'+' and TS_SEND is not null and EMD.EMDRID is not null then "
    "EMD.LOCALUID||'-'||EMD.ORGANIZATION end), "
    "count(distinct case when EMD.semd_beta<>'+' and TS_SEND is not null and EMD.TS_RESPONSE is not null and "
    "EMD.REGISTRATIONDATE is null then EMD.LOCALUID||'-'||EMD.ORGANIZATION end) "
    "from EMD where EMD.ORGANIZATION=:ORGANIZATION_ID group by EMD.SIGNER_ID";

// The list statement, then one count and, for employees with documents, five more per row.
qint64 statPerRow() {
    fb::Query list(DM->Database, DM->Transaction);
    // The three pieces are joined into one statement; order by 4 sorts by the concatenated FIO.
    // UNION without ALL merges an employee's user row with their document row, since every
    // selected column matches.
    list.sql() = QStringList{
        "SELECT distinct S_USER.LOCALID, S_USER.ORGANIZATION_ID, S_USER.NAME, S_USER.FAM||' '||S_USER.IM||' "
        "'||"
        "S_USER.OT FIO, S_USER.DOL,  S_USER.DEPARTMENT_ID, 0 CNT_ALL, 0 CNT_SIGNED, 0 CNT_SIGNED_MO, 0 "
        "CNT_SENDED, "
        "0 CNT_SUCCESS, 0 CNT_ERROR from S_USER \r\nwhere S_USER.DATE_END is null and "
        "S_USER.ORGANIZATION_ID='ORG0' ",
        "union SELECT distinct EMD.SIGNER_ID, EMD.ORGANIZATION, S_USER.NAME, S_USER.FAM||' '||S_USER.IM||' "
        "'||"
        "S_USER.OT FIO, S_USER.DOL, S_USER.DEPARTMENT_ID, 0 CNT_ALL, 0 CNT_SIGNED, 0 CNT_SIGNED_MO, 0 "
        "CNT_SENDED, "
        "0 CNT_SUCCESS, 0 CNT_ERROR from EMD left outer join S_USER on (S_USER.LOCALID=EMD.SIGNER_ID and "
        "S_USER.ORGANIZATION_ID=EMD.ORGANIZATION) \r\nwhere EMD.ORGANIZATION='ORG0' ",
        "order by 4"};
    list.open();
    // Each entry is appended to the per-signer base count to give one of the five remaining
    // counters, in the same order as the reference's columns.
    const char* const extra[] = {
        // One condition, split over two lines.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "and (TS_SEND is not null or not exists(select * from signs where signs.EMDID=EMD.ID and "
        "signs.TS_Sign is null) )",
        "and (TS_MO_SIGN is not null) ", "and TS_SEND is not null",
        "and TS_SEND is not null and EMD.EMDRID is not null",
        "and TS_SEND is not null and EMD.TS_RESPONSE is not null and EMD.REGISTRATIONDATE is null"};
    qint64 sum = 0;
    fb::Query count(DM->Database, DM->Transaction);
    for (int r = 0; r < list.recordCount(); ++r) {
        // The signer id is pasted into the text, so every row prepares a statement of its own.
        const QString w = "select count(distinct EMD.LOCALUID||'-'||EMD.ORGANIZATION) CNT from EMD where "
                          "EMD.semd_beta<>'+' and EMD.ORGANIZATION='ORG0' and EMD.SIGNER_ID='" +
                          list.at(r, 0).asString() + "'";
        // The query is closed before its text is replaced, and the base text is reset on each call
        // so that conditions never pile up.
        auto run = [&](const char* more) {
            count.close();
            count.sql() = QStringList{w};
            if (more)
                count.sql() << QLatin1String(more);
            count.open();
            return count.at(0, 0).asInt64();
        };
        const qint64 all = run(nullptr);
        sum += all;
        // A signer with no counted documents costs one statement; any other signer costs six.
        if (all > 0)
            for (const char* e : extra)
                sum += run(e);
    }
    return sum;
}

void BM_Statistics(benchmark::State& state) {
    Attached a(database("statistics", 1, 20, 210, 200));
    const vesk::StatUser user{"ORG0", "E0", true};
    fb::Query q(DM->Database, DM->Transaction);
    size_t rows = 0;
    // Only the row count is kept, for the rows counter.
    auto ours = [&] { rows = size_t(vesk::StatRows(q, {}, user).size()); };
    auto reference = [&] { benchmark::DoNotOptimize(fetch(statReference)); };
    bench::Pairs pairs;
    // One untimed pair fills the page cache, so the first measured pair does not pay for disk
    // reads.
    bench::Pairs::warm(ours, reference); // the page cache
    for (auto _ : state) {
        pairs.run(ours, reference);
        // With manual time, the reported time is only our side of the pair; the reference's time
        // stays inside pairs.
        state.SetIterationTime(pairs.lastOurs());
    }
    double part = 0;
    // The per-row version runs once, outside the timed loop, because at this size it takes far
    // longer than a pair.
    if (!skipPart()) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(statPerRow());
        part = since(t0);
    }
    const double refMedian = pairs.referenceMedian();
    pairs.report(state);
    // For example, part = 12 s against a reference median of 0.05 s gives 240. A zero median
    // reports 0 instead of dividing by it.
    state.counters["ratio_part"] = refMedian > 0 ? part / refMedian : 0;
    state.counters["part_s"] = part;
    state.counters["rows"] = double(rows);
}

// Every counter of the summary report in one statement: per organisation and kind, per kind,
// per organisation and over all.
QString summaryReference() {
    // A document is counted once per number, organisation and kind.
    const QString key = "DOCUMENTNUMBER||'-'||ORGANIZATION||'-'||KIND";
    const QString sent = "FROM EMD WHERE semd_beta<>'+' and TS_SEND>'01.01.2020' ";
    // Six counter columns: the last two are zeros here and the first four are zeros in totals, so
    // that all union branches line up.
    const QString kinds = "count(distinct " + key +
                          "), count(distinct P_SNILS), count(distinct case when EMDRID is "
                          "not null then " +
                          key +
                          " end), count(distinct case when EMDRID is not null then P_SNILS "
                          "end), 0, 0 " +
                          sent;
    const QString totals =
        "0, 0, 0, 0, count(distinct case when TS_RESPONSE is null or EMDRID is not null then " + key +
        " end), count(distinct case when EMDRID is not null then " + key + " end) " + sent;
    // The branches are organisation by kind, kind alone with a null organisation, organisation
    // alone with a null kind, and a final ungrouped row where both are null.
    return "SELECT ORGANIZATION, KIND, " + kinds +
           "group by ORGANIZATION, KIND union all SELECT null, KIND, " + kinds +
           "group by KIND union all SELECT ORGANIZATION, null, " + totals +
           "group by ORGANIZATION union all SELECT null, null, " + totals;
}

// Four statements per organisation and four for the total row.
qint64 summaryPerRow() {
    // With 50 organisations this issues (50 + 1) × 4 = 204 statements, the extra four being the
    // total row.
    fb::Query orgs(DM->Database, DM->Transaction);
    orgs.setSql("SELECT ID, FULLNAME FROM S_ORGANIZATION order by FULLNAME");
    orgs.open();
    qint64 sum = 0;
    auto row = [&](const QString& filter) {
        // An empty filter adds no condition, which gives the total over all organisations.
        const QString s = filter.isEmpty() ? QString() : " and " + filter;
        const QString key = "count(distinct DOCUMENTNUMBER||'-'||ORGANIZATION||'-'||KIND) cL";
        const QString base = "FROM EMD WHERE semd_beta<>'+' and TS_SEND>'01.01.2020' ";
        sum += fetch("SELECT kind, " + key + ", count(distinct P_SNILS) cP " + base + s + " group by kind");
        sum += fetch("SELECT kind, " + key + ", count(distinct P_SNILS) cP " + base +
                     "and EMDRID is not null " + s + " group by kind");
        // The leading 0 fills column 0, which fetch skips, so only the count is summed.
        sum +=
            fetch("SELECT 0, " + key + " " + base + "and (TS_RESPONSE is null or EMDRID is not null) " + s);
        sum += fetch("SELECT 0, " + key + " " + base + "and EMDRID is not null " + s);
    };
    for (int r = 0; r < orgs.recordCount(); ++r)
        row("(ORGANIZATION='" + orgs.at(r, 0).asString() + "')");
    row({});
    return sum;
}

void BM_SummaryReport(benchmark::State& state) {
    // The arguments give 50 organisations, 20 kinds and 200 signers, with no user rows, which the
    // summary does not read.
    Attached a(database("summary", 50, 20, 200, 0));
    // Progress messages from the report are discarded so that they cost nothing measurable.
    const auto quiet = [](const QString&) {};
    const QString reference = summaryReference();
    auto ours = [&] {
        const vesk::SummaryBlock b = vesk::BuildSummary({}, quiet);
        benchmark::DoNotOptimize(b.rows);
    };
    auto bare = [&] { benchmark::DoNotOptimize(fetch(reference)); };
    bench::Pairs pairs;
    bench::Pairs::warm(ours, bare); // the page cache
    for (auto _ : state) {
        pairs.run(ours, bare);
        state.SetIterationTime(pairs.lastOurs());
    }
    double part = 0;
    if (!skipPart()) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(summaryPerRow());
        part = since(t0);
    }
    const double refMedian = pairs.referenceMedian();
    pairs.report(state);
    state.counters["ratio_part"] = refMedian > 0 ? part / refMedian : 0;
    state.counters["part_s"] = part;
}

} // namespace

// Seven iterations of manual time: each also runs the reference, so the wall time is well above
// the reported time.
BENCHMARK(BM_Statistics)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryReport)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
