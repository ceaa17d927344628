// Building folder 0 over 100,000 documents (VESK_BENCH_ROWS: fewer) through the grid's model against the same
// statement fetched by the Firebird layer alone, alternately in one loop (Paired.h).

#include "bench/Paired.h"
#include "core/DataSetModel.h"
#include "core/fb/Fb.h"
#include "workspace/Folders.h"
#include "workspace/MainColumns.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

// VESK_BENCH_ROWS makes the database smaller for a quick run.
int documents() {
    const int rows = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    return rows > 0 && rows < 100000 ? rows : 100000;
}

struct FolderDb {
    QTemporaryDir dir;
    fb::Database db;
    std::unique_ptr<fb::Transaction> tra;

    FolderDb() {
        const QString path = dir.path() + QStringLiteral("/bench.fdb");
        fb::Database::create(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        db.setDatabaseName(path);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("masterkey"));
        db.connect();
        QFile schema(QStringLiteral(VESK_SOURCE_DIR "/db/schema.sql"));
        schema.open(QIODevice::ReadOnly);
        fb::executeScript(db, QString::fromUtf8(schema.readAll()));
        tra = std::make_unique<fb::Transaction>(db);
        tra->start();
        // 1000 x 100 numbers; recursion is limited to 1024 levels.
        const QString numbers =
            QStringLiteral("with recursive a(i) as (select 0 from rdb$database union all select i + 1 from a "
                           "where i < 999), "
                           "b(j) as (select 0 from rdb$database union all select j + 1 from b where j < 99) "
                           "select n from (select a.i * 100 + b.j n from a cross join b) where n < ") +
            QString::number(documents());
        run(QStringLiteral("insert into S_KIND (ID, NAME, CNT_SIGNERS) values ('169', 'Протокол', 1)"));
        run(QStringLiteral(
                "insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
                "P_SURNAME, P_NAME, DESCRIPTION, XML, TEXT, TRY_COUNT) select 'D' || n, "
                "dateadd(n second to timestamp '2024-01-01 08:00:00'), 'L' || n, '169', 'ORG1', 'N-' || "
                "n, timestamp '2024-01-01 08:00:00', 'Иванова', 'Мария', 'Протокол консультации', "
                "'<Envelope/>', '<ClinicalDocument/>', 0 from (") +
            numbers + QStringLiteral(")"));
        run(QStringLiteral("insert into SIGNS (EMDID, SIGNER_ID) select 'D' || n, 'L1' from (") + numbers +
            QStringLiteral(")"));
        // Indexes made on empty tables claim perfect selectivity; a loaded database has real
        // statistics, without which the optimiser joins SIGNS through both of its indexes.
        for (const char* index : {"SIGNS_EMDID", "SIGNS_SIGNER", "EMD_ORGANIZATION_TS", "EMD_EMDRID"})
            run(QStringLiteral("SET STATISTICS INDEX ") + QLatin1String(index));
    }
    void run(const QString& sql) {
        fb::Statement st(db, *tra);
        st.setSql(sql);
        st.execute();
        tra->commitRetaining();
    }
};

FolderDb& folderDb() {
    static FolderDb db;
    return db;
}

const vesk::ws::FolderUser user{QStringLiteral("ORG1"), QStringLiteral("L1"), {}, false, false};

void BM_FolderBuild(benchmark::State& state) {
    FolderDb& d = folderDb();
    fb::Query shown(d.db, *d.tra);
    vesk::DataSetModel model(shown, vesk::ws::MainGridColumns());
    model.setRowStyle(&vesk::ws::MainRowStyle);
    fb::Query reference(d.db, *d.tra);
    // Our path: the folder statement, the model reset and the first screen of the grid.
    auto ours = [&] {
        vesk::ApplyStatement(shown, vesk::ws::FolderStatement({0, {}, {}, {}}, user));
        shown.open();
        for (int r = 0; r < 40 && r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c) {
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
                benchmark::DoNotOptimize(model.data(model.index(r, c), vesk::DataSetModel::RowStyleRole));
            }
    };
    // Reference: the same statement through the Firebird layer alone.
    auto bare = [&] {
        vesk::ApplyStatement(reference, vesk::ws::FolderStatement({0, {}, {}, {}}, user));
        reference.open();
    };
    auto closeBoth = [&] {
        if (shown.recordCount() != documents() || reference.recordCount() != documents())
            state.SkipWithError("folder 0 does not hold every document");
        shown.close();
        reference.close();
    };
    bench::Pairs pairs;
    bench::Pairs::warm(ours, bare);
    closeBoth();
    for (auto _ : state) {
        pairs.run(ours, bare);
        closeBoth();
        state.SetIterationTime(pairs.lastOurs());
    }
    pairs.report(state);
    // What every open of the list adds: the grouped count of the folders that wait for the user.
    const auto c0 = std::chrono::steady_clock::now();
    const QMap<int, int> counts = vesk::ws::CountFolders(reference, {0, {}, {}, {}}, user);
    state.counters["counts_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    if (counts.value(0) != documents())
        state.SkipWithError("the count of folder 0 differs from its list");
}

} // namespace

BENCHMARK(BM_FolderBuild)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
