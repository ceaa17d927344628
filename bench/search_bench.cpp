// The quick search by surname, by SNILS and by document number over 1,000,000 documents (VESK_BENCH_ROWS:
// another number): the window's statement opened through the list model and the first screen of the grid,
// against the same statement opened through the Firebird layer alone ("ratio"), and the same search
// over 1,000,000 documents against 10,000 ("growth"; an indexed search grows little, a full scan
// grows with the table). Each is the median of the ratios of pairs run alternately (Paired.h).

#include "bench/Paired.h"
#include "core/DataSetModel.h"
#include "core/fb/Fb.h"
#include "workspace/Folders.h"
#include "workspace/MainColumns.h"
#include "workspace/SpeedFindLogic.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// Every surname and every SNILS belongs to this many documents, whatever the size of the table.
constexpr int perPatient = 20;
constexpr int smallTable = 10000;

int documents() {
    const int rows = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    return rows > 0 ? rows : 1000000;
}

QByteArray sourceFile(const char* relative) {
    QFile f(QStringLiteral(VESK_SOURCE_DIR "/") + QLatin1String(relative));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The statement that fills the table: n runs over 0..rows-1 as 1000 x 1000 numbers (recursion stops
// at 1024 levels). Surnames repeat every rows/20 documents, SNILS are given to 20 documents in a
// row, so that both searches find 20 documents in every table.
QString fillStatement(int rows) {
    const int patients = std::max(1, rows / perPatient);
    return QStringLiteral(
               "insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
               "P_SURNAME, P_NAME, P_PATRNAME, P_BIRTHDATE, P_SNILS, DESCRIPTION, SIGNER_ID, XML, TEXT, "
               "TRY_COUNT, EMDRID) "
               "with recursive a(i) as (select 0 from rdb$database union all select i + 1 from a where i < "
               "999), "
               "b(j) as (select 0 from rdb$database union all select j + 1 from b where j < 999), "
               "r(n) as (select a.i * 1000 + b.j from a cross join b) "
               "select 'D' || n, dateadd(mod(n, 300000) second to timestamp '2024-01-01 08:00:00'), 'L' || "
               "n, "
               "'169', 'ORG1', 'N-' || n, timestamp '2024-01-01 08:00:00', 'Фамилия' || mod(n, %2), "
               "'Мария', 'Ивановна', date '1980-01-01', lpad(n / %3, 11, '0'), 'Протокол консультации', "
               "'L1', '<Envelope/>', '<ClinicalDocument/>', 0, '2026' || n from r where n < %1")
        .arg(rows)
        .arg(patients)
        .arg(perPatient);
}

// The table of `rows` documents, made once and kept in the build folder; a changed schema or
// filling makes a new one.
QString database(int rows) {
    const QByteArray key = sourceFile("db/schema.sql") + fillStatement(rows).toUtf8();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(10));
    const QString dir = QStringLiteral(VESK_BINARY_DIR "/bench-data");
    QString path = dir + QStringLiteral("/search-%1-%2.fdb").arg(rows).arg(hash);
    if (QFile::exists(path))
        return path;
    QDir().mkpath(dir);
    const QString building = path + QStringLiteral(".part");
    QFile::remove(building);
    fb::Database::create(building, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), false);
    {
        fb::Database db;
        db.setDatabaseName(building);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("masterkey"));
        db.connect();
        fb::executeScript(db, QString::fromUtf8(sourceFile("db/schema.sql")));
        fb::executeScript(
            db, QStringLiteral("insert into S_ORGANIZATION (ID, NAME) values ('ORG1', 'Больница 1');\n"
                               "insert into S_KIND (ID, NAME, CNT_SIGNERS) values ('169', 'Протокол', 1);\n"
                               "insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID) values "
                               "('DOCTOR', 'L1', 'Петров', 'Пётр', 'Петрович', 'ORG1');\n") +
                    fillStatement(rows) + QStringLiteral(";\n"));
        // Indexes made on empty tables claim perfect selectivity; a loaded database has real statistics.
        fb::Transaction tra(db);
        tra.start();
        fb::Query q(db, tra);
        q.setSql(QStringLiteral(
            "select trim(RDB$INDEX_NAME) from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0"));
        q.open();
        QStringList names;
        for (int row = 0; row < q.recordCount(); ++row)
            names << q.at(row, 0).asString();
        q.close();
        tra.commit();
        for (const QString& name : names)
            fb::executeScript(db, QStringLiteral("SET STATISTICS INDEX \"") + name + QStringLiteral("\""));
    }
    QFile::rename(building, path);
    return path;
}

struct SearchDb {
    fb::Database db;
    std::unique_ptr<fb::Transaction> tra;

    explicit SearchDb(int rows) {
        db.setDatabaseName(database(rows));
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("masterkey"));
        db.connect();
        tra = std::make_unique<fb::Transaction>(db);
        tra->start();
    }
};

SearchDb& bigDb() {
    static SearchDb db(documents());
    return db;
}

SearchDb& smallDb() {
    static SearchDb db(std::min(documents(), smallTable));
    return db;
}

enum class By { Surname, Snils, Number };

// What a user types: the preset request dates of the year the documents came in, and one patient.
vesk::ws::SearchFields search(By by) {
    vesk::ws::SearchFields f;
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 12, 31);
    const int patient = std::max(1, std::min(documents(), smallTable) / perPatient) / 2;
    if (by == By::Surname)
        f.surname = QStringLiteral("фамилия%1").arg(patient);
    else if (by == By::Snils)
        f.snils = QStringLiteral("%1").arg(patient, 11, 10, QLatin1Char('0'));
    else // typed in small letters: the stored "N-" is found whatever the case
        f.documentNumber = QStringLiteral("n-%1").arg(patient * perPatient);
    return f;
}

// A patient has 20 documents; a number is one document's.
int expectedFound(By by) {
    return by == By::Number ? 1 : perPatient;
}

using Clock = std::chrono::steady_clock;

// The window's path: the statement, the list model's reset and the first screen of the grid.
double windowSearch(SearchDb& d, const vesk::ws::SearchFields& f, int& found) {
    fb::Query shown(d.db, *d.tra);
    vesk::DataSetModel model(shown, vesk::ws::SpeedFindGridColumns());
    model.setRowStyle(&vesk::ws::MainRowStyle);
    const auto t0 = Clock::now();
    vesk::ApplyStatement(shown, vesk::ws::SpeedFindStatement(f, QStringLiteral("ORG1")));
    shown.open();
    for (int r = 0; r < 40 && r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c) {
            benchmark::DoNotOptimize(model.data(model.index(r, c)));
            benchmark::DoNotOptimize(model.data(model.index(r, c), vesk::DataSetModel::RowStyleRole));
        }
    const auto t1 = Clock::now();
    found = shown.recordCount();
    return std::chrono::duration<double>(t1 - t0).count();
}

// The same statement through the Firebird layer alone.
double bareSearch(SearchDb& d, const vesk::ws::SearchFields& f, int& found) {
    fb::Query q(d.db, *d.tra);
    const auto t0 = Clock::now();
    vesk::ApplyStatement(q, vesk::ws::SpeedFindStatement(f, QStringLiteral("ORG1")));
    q.open();
    const auto t1 = Clock::now();
    found = q.recordCount();
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_QuickSearch(benchmark::State& state, By by) {
    SearchDb& big = bigDb();
    SearchDb& small = smallDb();
    const vesk::ws::SearchFields f = search(by);
    int found = 0;
    // The first runs read the pages into the cache and prepare; they are not counted.
    windowSearch(big, f, found);
    bareSearch(big, f, found);
    windowSearch(small, f, found);
    bench::Pairs pairs, growth;
    const int expected = expectedFound(by);
    for (auto _ : state) {
        int a = 0, b = 0, c = 0;
        const double t = windowSearch(big, f, a);
        pairs.add(t, bareSearch(big, f, b));
        growth.add(t, windowSearch(small, f, c));
        state.SetIterationTime(t);
        if (a != expected || b != expected || c != expected)
            state.SkipWithError("the search does not find what it looks for");
    }
    pairs.report(state);
    growth.report(state, "growth", false);
    state.counters["small_ms"] = 1000 * growth.referenceMedian();
    state.counters["documents"] = documents();
}

} // namespace

BENCHMARK_CAPTURE(BM_QuickSearch, surname, By::Surname)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuickSearch, snils, By::Snils)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuickSearch, number, By::Number)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
