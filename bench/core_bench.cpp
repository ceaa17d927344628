// Opening a folder-sized list through the Firebird layer against a bare OO API loop,
// alternately in one loop (Paired.h).

#include "bench/Paired.h"
#include "core/fb/Fb.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <firebird/Interface.h>
#include <sys/resource.h>

namespace {

// A positive VESK_BENCH_ROWS wins; unset, non-numeric, zero or negative values all read as 0 here
// and give 100000 rows.
int rowsWanted() {
    return qEnvironmentVariableIntValue("VESK_BENCH_ROWS") > 0
               ? qEnvironmentVariableIntValue("VESK_BENCH_ROWS")
               : 100000;
}

// The list's columns without the XML and TEXT blobs: the layer's query appends both, while the
// bare loop selects these alone, so the ratio also carries the cost of the blobs. "order by 1"
// sorts by EMD.ts.
const char* const ListColumns =
    "select EMD.ts, EMD.documentnumber, EMD.creationdate, EMD.p_surname, EMD.p_name, EMD.p_patrname, "
    "EMD.p_birthdate, EMD.p_gender, EMD.p_snils, EMD.p_enp, EMD.description, EMD.replace_root, "
    "EMD.replace_version, "
    "EMD.PROGRAMVERSION, EMD.ts_send, EMD.error, EMD.registrationdate, EMD.emdrid, EMD.id, EMD.localuid, "
    "EMD.kind, "
    "EMD.organization, EMD.p_localid, EMD.signer_id, EMD.ts_response, EMD.TS_GETDOCUMENTFILE, "
    "EMD.VIMIS_STATUS, "
    "EMD.TRY_COUNT, EMD.DEPARTMENT_NAME";

// The benchmark database is made once per row count and blob size and kept in the build folder.
QString database(int rows, int blobKb) {
    // The file name holds both keys, e.g. 100000 rows of 50 KB give fetch-100000-50k.fdb; an
    // existing file is returned as it stands, so a changed schema or filler needs the file removed
    // by hand.
    const QString dir = QStringLiteral(VESK_BINARY_DIR "/bench-data");
    QString path = dir + QStringLiteral("/fetch-%1-%2k.fdb").arg(rows).arg(blobKb);
    if (QFile::exists(path))
        return path;
    QDir().mkpath(dir);
    fb::Database::create(path, "SYSDBA", "masterkey");
    fb::Database db;
    db.setDatabaseName(path);
    db.setUserName("SYSDBA");
    db.setPassword("masterkey");
    db.connect();
    QFile schema(QStringLiteral(VESK_SOURCE_DIR "/db/schema.sql"));
    schema.open(QIODevice::ReadOnly);
    // The schema goes in before the rows. In the filler script %2 is blobKb: for 50, the inner
    // loop appends 1024 'x' fifty times, 51,200 characters, stored in both XML and TEXT of every
    // row.
    fb::executeScript(db, QString::fromUtf8(schema.readAll()));
    // Server-side loop: the blob is built once and stored with every row.
    fb::executeScript(
        db, QStringLiteral("SET TERM ^ ;\n"
                           "execute block as\n"
                           "declare i integer = 0;\n"
                           "declare b blob sub_type text;\n"
                           "declare k integer = 0;\n"
                           "begin\n"
                           "  b = '';\n"
                           "  while (k < %2) do begin b = b || rpad('', 1024, 'x'); k = k + 1; end\n"
                           "  while (i < %1) do begin\n"
                           "    insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, "
                           "CREATIONDATE, P_SURNAME, P_NAME,\n"
                           "      P_PATRNAME, P_BIRTHDATE, P_GENDER, P_SNILS, DESCRIPTION, XML, TEXT, "
                           "TRY_COUNT, DEPARTMENT_NAME)\n"
                           "    values ('ID-' || :i, current_timestamp, 'L-' || :i, '169', 'ORG1', 'N-' || "
                           ":i, current_timestamp,\n"
                           "      'Иванов', 'Иван', 'Иванович', date '1980-01-01', '1', '12345678901', "
                           "'Протокол консультации', :b, :b,\n"
                           "      0, 'Терапевтическое отделение');\n"
                           "    i = i + 1;\n"
                           "  end\n"
                           "end^\n"
                           "SET TERM ; ^\n")
                .arg(rows)
                .arg(blobKb));
    return path;
}

// The transaction is declared after the database, so `tra{db}` is built from a database that
// already exists; both fetch functions share this one connection and transaction.
struct Connected {
    fb::Database db;
    fb::Transaction tra{db};
    explicit Connected(const QString& path) {
        db.setDatabaseName(path);
        db.setUserName("SYSDBA");
        db.setPassword("masterkey");
        db.connect();
        tra.start();
    }
};

// The reference: one prepared statement without the blob columns, fetched row by row into one buffer.
double bareFetchSeconds(Connected& c, int& rows) {
    using namespace Firebird;
    IMaster* master = fb::master();
    IStatus* raw = master->getStatus();
    // ThrowStatusWrapper turns an error status from any call below into an exception; the raw
    // status comes from the master and is disposed at the end.
    ThrowStatusWrapper st(raw);
    // The clock starts before prepare, matching the layer side, whose open also prepares.
    const auto start = std::chrono::steady_clock::now();
    const QByteArray sql = QByteArray(ListColumns) + " from EMD order by 1";
    IStatement* stmt = c.db.attachment()->prepare(&st, c.tra.handle(), 0, sql.constData(), 3,
                                                  IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* out = stmt->getOutputMetadata(&st);
    // One buffer of the message length takes every row in turn, so the reference holds one row
    // however many are fetched.
    std::vector<char> buffer(out->getMessageLength(&st));
    IResultSet* cursor = stmt->openCursor(&st, c.tra.handle(), nullptr, nullptr, out, 0);
    rows = 0;
    // fetchNext gives RESULT_OK for each row and RESULT_NO_DATA at the end, so `rows` ends as the
    // row count.
    while (cursor->fetchNext(&st, buffer.data()) == IStatus::RESULT_OK)
        ++rows;
    cursor->close(&st);
    out->release();
    stmt->release();
    raw->dispose();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double layerFetchSeconds(Connected& c, size_t& rowBytes) {
    const auto start = std::chrono::steady_clock::now();
    fb::Query q(c.db, c.tra);
    q.setSql(QString::fromLatin1(ListColumns) + QStringLiteral(", EMD.XML, EMD.TEXT\nfrom EMD\norder by 1"));
    q.open();
    benchmark::DoNotOptimize(q.recordCount());
    // The span ends here, before `rowBytes` is worked out and before `q` and its rows are
    // destroyed on return.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A query with no rows gives 0 instead of dividing by zero; e.g. 10,000,000 bytes over 100,000
    // rows give 100.
    rowBytes = q.recordCount() ? q.memoryUsage() / size_t(q.recordCount()) : 0;
    return seconds;
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's high-water mark, so the figure for Arg(50), run after Arg(1), can
    // never be lower than Arg(1)'s.
    return usage.ru_maxrss;
}

// Argument: blob size in kilobytes of XML and of TEXT.
void BM_QueryFetch(benchmark::State& state) {
    const int blobKb = int(state.range(0));
    Connected c(database(rowsWanted(), blobKb));
    size_t rowBytes = 0;
    int rows = 0;
    bench::Pairs pairs;
    // Warm calls also fill `rowBytes` and `rows`, which every iteration overwrites.
    layerFetchSeconds(c, rowBytes); // warm: the page cache, for both
    bareFetchSeconds(c, rows);
    for (auto _ : state) {
        // Each side times its own open and fetch; the rows are freed afterwards, untimed.
        const double ours = layerFetchSeconds(c, rowBytes);
        // A ratio above 1 means the layer, with its two blob columns, took longer than the bare
        // loop.
        pairs.add(ours, bareFetchSeconds(c, rows));
        // Manual time: the reported iteration time is the layer's alone.
        state.SetIterationTime(ours);
    }
    pairs.report(state);
    state.counters["rows"] = rows;
    state.counters["bytes_per_row"] = double(rowBytes);
    state.counters["peak_rss_mb"] = double(peakRssKb()) / 1024.0;
}

} // namespace

// Six iterations give six pairs, so ratio_p10 sits at 0.1 × 5 = 0.5, halfway between the two
// smallest ratios.
BENCHMARK(BM_QueryFetch)->Arg(1)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
