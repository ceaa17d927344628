// BM_Remote: the commands of a workstation in a branch office, whose database server is a few
// milliseconds away. The tests' private server runs on loopback behind a proxy that holds every
// packet back for a while in each direction and counts the round trips (each turn of a
// connection's traffic from client-to-server to server-to-client). Every command runs with no
// delay, where its round trips are counted, and with 5 ms each way, alternately, 3 times each
// (VESK_BENCH_ROUNDS) after one run without delay that warms; `ratio` is the median of the
// ratios of those pairs, the time with the delay divided by the time without (Paired.h).
//
// - sign_all: "Подписать все" over 200 documents waiting for an employee whose key is in store "MY";
// - send_all: "Отправить все" over 200 fully signed documents, the organisation's key on the
//   software token;
// - folder_0: opening folder 0 of an employee with 10,000 documents waiting for him: the list, the
//   folder counts of the selector and the signatures of the current document;
// - statistics: the statistics window's list of 200 employees over the same documents;
// - quick_search: a search by surname that finds 1% of them.
//
// sign_all_own_account and send_all_own_account are the two commands on a database of user
// accounts, the employee attached as his own account: the server's checks of every signature and
// request stored run inside it and add no round trip.
//
// Counters: round_trips_per_document (the two commands) or round_trips (the others, with
// fetch_round_trips: how many of them brought further batches of rows of an open list, which the
// client library asks for on its own), ratio, and the two times. VESK_BENCH_ROWS sets the number of documents
// of the two commands (200); the lists have 50 times as many. Unlike the other benchmarks, the database keeps
// its forced writes: the time without delay stands for a workstation in the main building on the
// organisation's server, where every commit reaches the disk; VESK_BENCH_FORCED_WRITES=0 turns them off.

#include "bench/BenchDb.h"
#include "bench/Paired.h"
#include "core/Config.h"
#include "core/LoginState.h"
#include "reports/StatList.h"
#include "signature/Crypt.h"
#include "tests/common/FbServer.h"
#include "tests/common/WireProxy.h"
#include "tools/certs/TestCerts.h"
#include "users/Accounts.h"
#include "workspace/Folders.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"
#include "workspace/SpeedFindLogic.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using vesk::test::FbServer;
using vesk::test::WireProxy;

constexpr std::chrono::milliseconds Link(5);
constexpr int Employees = 200;

int documents() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    return n > 0 ? n : 200;
}

int listDocuments() {
    return 50 * documents();
}

int rounds() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROUNDS");
    return n > 0 ? n : 3;
}

bool forcedWrites() {
    return qEnvironmentVariable("VESK_BENCH_FORCED_WRITES") != QLatin1String("0");
}

// A database on the private server, attached by a data module through the proxy.
class Site {
public:
    Site() {
        if (!server_.running())
            return;
        proxy_ = std::make_unique<WireProxy>(server_.port());
        const QString file = server_.filePath(QStringLiteral("remote.fdb"));
        fb::Database::create(server_.connectionString(QStringLiteral("remote.fdb")), QStringLiteral("SYSDBA"),
                             FbServer::Password, forcedWrites());
        dm_ = std::make_unique<TDM>();
        dm_->Database.setDatabaseName(proxy_->connectionString(file));
        dm_->Database.setUserName(QStringLiteral("SYSDBA"));
        dm_->Database.setPassword(FbServer::Password);
        dm_->Database.connect();
        fb::executeScript(dm_->Database, QString::fromUtf8(bench::sourceFile("db/schema.sql")));
        dm_->Transaction.start();
        DM = dm_.get();
        exec("insert into S_KIND (ID, NAME, CNT_SIGNERS) values ('1', 'Протокол', 1)");
    }
    ~Site() {
        if (DM == dm_.get())
            DM = nullptr;
        ClearLoginState();
        vesk::setProgramPath({});
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    bool ok() const { return dm_ != nullptr; }
    QString error() const { return server_.error(); }
    TDM& dm() { return *dm_; }
    WireProxy& proxy() { return *proxy_; }
    QString dir(const QString& name) const { return dir_.filePath(name); }

    // A statement with bound values, left to the caller to commit.
    void run(const char* sql, const QList<std::pair<QString, QVariant>>& params = {}) {
        fb::Statement st(dm_->Database, dm_->Transaction);
        st.setSql(QString::fromUtf8(sql));
        for (const auto& [name, value] : params)
            st.setParam(name, value);
        st.execute();
    }
    // The same, committed.
    void exec(const char* sql, const QList<std::pair<QString, QVariant>>& params = {}) {
        run(sql, params);
        dm_->Transaction.commitRetaining();
    }
    void script(const QString& text) { fb::executeScript(dm_->Database, text); }

    // The database turned over to user accounts; the data module attaches again as the employee
    // (through the proxy), and the workstation reads the users as employees do. `exec` then runs
    // as the sending service does, on an attachment of its own.
    void becomeAccount(const QString& user, const QString& password) {
        dm_->Transaction.commit();
        {
            fb::Database admin;
            admin.setDatabaseName(server_.connectionString(QStringLiteral("remote.fdb")));
            admin.setUserName(QStringLiteral("SYSDBA"));
            admin.setPassword(FbServer::Password);
            admin.connect();
            vesk::users::InstallAccounts(admin, [](const QString&) { return std::nullopt; });
        }
        vesk::setProgramPath(dir_.filePath(QStringLiteral("VESK")));
        QFile ini(vesk::configFilePath());
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[MAIN]\nUserAccounts=+\n");
        ini.close();
        service_ = std::make_unique<TDM>();
        service_->Database.setDatabaseName(server_.connectionString(QStringLiteral("remote.fdb")));
        service_->Database.setUserName(QStringLiteral("SYSDBA"));
        service_->Database.setPassword(FbServer::Password);
        service_->Database.connect();
        service_->Transaction.start();
        dm_->Database.disconnect();
        dm_->Database.setUserName(user);
        dm_->Database.setPassword(password);
        dm_->Database.connect();
        dm_->Transaction.start();
    }
    // A statement of the producing system or the sending service, committed.
    void asService(const char* sql, const QList<std::pair<QString, QVariant>>& params = {}) {
        TDM& on = service_ ? *service_ : *dm_;
        fb::Statement st(on.Database, on.Transaction);
        st.setSql(QString::fromUtf8(sql));
        for (const auto& [name, value] : params)
            st.setParam(name, value);
        st.execute();
        on.Transaction.commitRetaining();
        dm_->Transaction.commitRetaining();
    }

private:
    QTemporaryDir dir_;
    // Without wire encryption, so that the proxy tells the requests for more rows apart.
    FbServer server_{FbServer::Options{false}};
    std::unique_ptr<WireProxy> proxy_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TDM> service_;
};

// The wire protocol's request for the next rows of an open cursor: the client library's batches.
constexpr quint32 OpFetch = 65;

struct Measured {
    long roundTrips = 0, fetches = 0;
    double seconds = 0;
};

// The command once with the given delay each way; `prepare` runs before it, unmeasured and without
// delay.
Measured measure(Site& site, std::chrono::milliseconds delay, const std::function<void()>& prepare,
                 const std::function<void()>& command) {
    site.proxy().setDelay(std::chrono::milliseconds(0));
    if (prepare)
        prepare();
    site.proxy().setDelay(delay);
    site.proxy().resetRoundTrips();
    const auto t0 = Clock::now();
    command();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const Measured m{site.proxy().roundTrips(), site.proxy().roundTripsOpeningWith(OpFetch), seconds};
    site.proxy().setDelay(std::chrono::milliseconds(0));
    return m;
}

// Runs the command without and with the delay and reports the counters; `per` divides the round
// trips (documents, or 1 for a command).
void report(benchmark::State& state, Site& site, const std::function<void()>& prepare,
            const std::function<void()>& command, int per, const char* counter) {
    Measured near = measure(site, std::chrono::milliseconds(0), prepare, command); // warm
    bench::Pairs pairs;
    for (auto _ : state) {
        const Measured far = measure(site, Link, prepare, command);
        near = measure(site, std::chrono::milliseconds(0), prepare, command);
        pairs.add(far.seconds, near.seconds);
        state.SetIterationTime(near.seconds);
    }
    state.counters[counter] = double(near.roundTrips) / per;
    if (per == 1)
        state.counters["fetch_round_trips"] = double(near.fetches);
    pairs.report(state, "ratio", false);
    state.counters["ms_0"] = pairs.referenceMedian() * 1000;
    state.counters["ms_5"] = pairs.oursMedian() * 1000;
    state.counters["forced_writes"] = forcedWrites();
}

// The size of a document's text: 8 KB unless VESK_BENCH_TEXT_KB says otherwise.
QByteArray documentText(const QString& id) {
    const int kb = qEnvironmentVariableIntValue("VESK_BENCH_TEXT_KB");
    const qsizetype size = qsizetype(kb > 0 ? kb : 8) * 1024;
    QByteArray text = "<ClinicalDocument><id>" + id.toUtf8() + "</id>";
    while (text.size() < size)
        text += "<section>Осмотр терапевта, жалоб нет.</section>";
    return text + "</ClinicalDocument>";
}

QByteArray requestWithDoc1() {
    QByteArray request = bench::sourceFile("tests/workflow/request.xml");
    request.replace("<!--SIGNATURES-->",
                    "<emdr:personalSignature><emdr:signer><emdr:localId>DOC1</emdr:localId>"
                    "<emdr:snils>11111111145</emdr:snils></emdr:signer><emdr:signature/>"
                    "</emdr:personalSignature>");
    return request;
}

// The producing system's documents of the organisation, each with DOC1 as its one signer; signed
// by him already when asked.
void insertDocuments(Site& site, const QString& org, const QString& prefix, bool signedByDoc1) {
    const QByteArray request = requestWithDoc1();
    const QByteArray signature(3000, 's'); // the personal signature is read, not checked
    for (int i = 0; i < documents(); ++i) {
        const QString id = prefix + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        site.run(
            "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
            "XML, TEXT, SIGNER_ID) values (:ID, :ID, '1', :ORG, :ID, current_timestamp, 'Д', :XML, :TEXT, "
            "'DOC1')",
            {{"ID", id}, {"ORG", org}, {"XML", request}, {"TEXT", documentText(id)}});
        if (signedByDoc1)
            site.run("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT) values (:ID, 'DOC1', "
                     "'11111111145', current_timestamp, :TEXT)",
                     {{"ID", id}, {"TEXT", signature}});
        else
            site.run("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS) values (:ID, 'DOC1', '11111111145')",
                     {{"ID", id}});
    }
    site.dm().Transaction.commitRetaining();
}

fb::Query& openFolder(fb::Query& q, int folder) {
    vesk::ws::FolderFilter f;
    f.folder = folder;
    vesk::ApplyStatement(q, vesk::ws::FolderStatement(f, vesk::ws::FolderUser::current()));
    q.open();
    return q;
}

void BM_RemoteSignAll(benchmark::State& state, bool ownAccount) {
    Site site;
    if (!site.ok()) {
        state.SkipWithError(site.error().toStdString().c_str());
        return;
    }
    bench::SilentDialogs dialogs;
    gost::loadEngine();
    testcerts::Issued ca = testcerts::makeCa();
    testcerts::Options o;
    o.subject = {"Иванов", "Иван", "Иванов Иван", "11111111145", "", "Больница"};
    const testcerts::Issued doctor = testcerts::issue(ca, o);
    const QString store = site.dir(QStringLiteral("MY"));
    testcerts::writeToStore(store.toStdString(), "ivanov", doctor);
    qputenv("VESK_STORE_DIR", QFile::encodeName(store));
    site.exec("insert into S_USER (NAME, LOCALID, FAM, IM, OT, SS, ORGANIZATION_ID, SIGNER, PASSW) values "
              "('IVANOV', "
              "'DOC1', 'Иванов', 'Иван', 'И', '11111111145', 'ORGS', '+', 'iv-1')");
    insertDocuments(site, QStringLiteral("ORGS"), QStringLiteral("S"), false);
    if (ownAccount)
        site.becomeAccount(QStringLiteral("IVANOV"), QStringLiteral("iv-1"));

    ClearLoginState();
    vesk::LoginState& s = vesk::login();
    s.pUser = QStringLiteral("IVANOV");
    s.pORGANIZATION_ID = QStringLiteral("ORGS");
    s.pSIGNER_ID = QStringLiteral("DOC1");
    s.pSIGNER_SS = QStringLiteral("11111111145");
    s.pSERT = QByteArray::fromStdString(doctor.der());

    fb::Query qEmd(site.dm().Database, site.dm().Transaction),
        qSigns(site.dm().Database, site.dm().Transaction);
    const QByteArray request = requestWithDoc1();
    auto unsign = [&] {
        site.asService("update SIGNS set TS_SIGN=null, TEXT=null");
        site.asService("update EMD set XML=:XML, TS_PERS_SIGN=null", {{"XML", request}});
        openFolder(qEmd, 0);
    };
    auto loadSigns = [&] {
        vesk::ApplyStatement(qSigns, vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID,
                                                              qEmd.field(QStringLiteral("ID")).asString()));
        qSigns.open();
    };
    auto signAll = [&] {
        SignAllDocuments(qEmd, qSigns, loadSigns);
        fb::Query q(site.dm().Database, site.dm().Transaction);
        q.setSql(QStringLiteral("select count(*) from SIGNS where TS_SIGN is null"));
        q.open();
        if (q.field(0).asInteger() != 0)
            state.SkipWithError("not every document was signed");
    };
    report(state, site, unsign, signAll, documents(), "round_trips_per_document");
}
BENCHMARK_CAPTURE(BM_RemoteSignAll, shared, false)
    ->Name("BM_Remote/sign_all")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());
BENCHMARK_CAPTURE(BM_RemoteSignAll, own, true)
    ->Name("BM_Remote/sign_all_own_account")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());

void BM_RemoteSendAll(benchmark::State& state, bool ownAccount) {
    Site site;
    if (!site.ok()) {
        state.SkipWithError(site.error().toStdString().c_str());
        return;
    }
    bench::SilentDialogs dialogs;
    testcerts::Issued ca = testcerts::makeCa();
    testcerts::Options o;
    o.subject = {"", "", "Больница", "", "1027700132195", "Больница"};
    const testcerts::Issued organisation = testcerts::issue(ca, o);
    const std::string tokens = site.dir(QStringLiteral("tokens")).toStdString();
    testcerts::addToToken(testcerts::createToken(tokens, "token1", {}), "organisation", organisation);
    qputenv("VESK_SOFTTOKEN_DIR", QByteArray::fromStdString(tokens));
    qputenv("VESK_PKCS11_MODULE", VESK_SOFTTOKEN_MODULE);
    insertDocuments(site, QStringLiteral("ORGO"), QStringLiteral("O"), true);
    site.exec(
        "insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID, SIGN_ORGANIZATION, PASSW) values "
        "('GLAVVRACH', 'CHIEF', 'Главный', 'Врач', 'И', 'ORGO', '+', 'gl-1')");
    if (ownAccount)
        site.becomeAccount(QStringLiteral("GLAVVRACH"), QStringLiteral("gl-1"));

    ClearLoginState();
    vesk::LoginState& s = vesk::login();
    s.pORGANIZATION_ID = QStringLiteral("ORGO");
    s.pSIGNER_ID = QStringLiteral("CHIEF");
    s.pSIGN_ORGANIZATION = true;
    s.pSERT = QByteArray::fromStdString(organisation.tokenSerial());
    s.pSERT_Password = QString::fromStdString(testcerts::TokenSetup{}.pin);

    fb::Query qEmd(site.dm().Database, site.dm().Transaction);
    const QByteArray request = requestWithDoc1();
    auto unsend = [&] {
        site.asService("update EMD set XML=:XML, TS_MO_SIGN=null", {{"XML", request}});
        openFolder(qEmd, 1);
        if (qEmd.recordCount() != documents())
            state.SkipWithError("the folder does not list every document");
    };
    auto sendAll = [&] {
        SendAll(qEmd);
        if (!qEmd.isEmpty())
            state.SkipWithError("not every document was sent");
    };
    report(state, site, unsend, sendAll, documents(), "round_trips_per_document");
}
BENCHMARK_CAPTURE(BM_RemoteSendAll, shared, false)
    ->Name("BM_Remote/send_all")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());
BENCHMARK_CAPTURE(BM_RemoteSendAll, own, true)
    ->Name("BM_Remote/send_all_own_account")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());

// listDocuments() documents of the organisation ORGL waiting for DOC1, written by the server
// itself; their authors are the organisation's 200 employees, and every hundredth patient is
// called Иванов.
void insertList(Site& site) {
    site.script(
        QStringLiteral(
            "set term ^;\n"
            "execute block as\n"
            "declare I integer = 0;\n"
            "declare V_ID varchar(36);\n"
            "begin\n"
            "  while (:I < %1) do begin\n"
            "    insert into S_USER (NAME, LOCALID, FAM, IM, OT, SS, ORGANIZATION_ID, DOL)\n"
            "      select 'E' || lpad(:I, 3, '0'), 'E' || lpad(:I, 3, '0'), 'Сотрудник', 'Номер', :I,\n"
            "        null, 'ORGL', 'Врач' from RDB$DATABASE where :I < %2;\n"
            "    V_ID = 'L' || lpad(:I, 6, '0');\n"
            "    insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE,\n"
            "      DESCRIPTION, XML, TEXT, SIGNER_ID, P_SURNAME, P_NAME, SEMD_BETA)\n"
            "      values (:V_ID, :V_ID, '1', 'ORGL', :V_ID, current_timestamp, 'Протокол осмотра',\n"
            "        '<request/>', '<ClinicalDocument/>', 'E' || lpad(mod(:I, %2), 3, '0'),\n"
            "        iif(mod(:I, 100) = 0, 'ИВАНОВ', 'ПЕТРОВ'), 'Иван', '-');\n"
            "    insert into SIGNS (EMDID, SIGNER_ID) values (:V_ID, 'DOC1');\n"
            "    I = :I + 1;\n"
            "  end\n"
            "end^\n"
            "set term ;^\n")
            .arg(listDocuments())
            .arg(Employees));
    site.exec("insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID) values ('IVANOV', 'DOC1', "
              "'Иванов', 'Иван', 'И', 'ORGL')");
    site.exec("insert into S_ORGANIZATION (ID, NAME) values ('ORGL', 'Больница')");
    ClearLoginState();
    vesk::LoginState& s = vesk::login();
    s.pUser = QStringLiteral("IVANOV");
    s.pORGANIZATION_ID = QStringLiteral("ORGL");
    s.pSIGNER_ID = QStringLiteral("DOC1");
}

void BM_RemoteFolder(benchmark::State& state) {
    Site site;
    if (!site.ok()) {
        state.SkipWithError(site.error().toStdString().c_str());
        return;
    }
    insertList(site);
    fb::Query qEmd(site.dm().Database, site.dm().Transaction),
        qSigns(site.dm().Database, site.dm().Transaction), qCounts(site.dm().Database, site.dm().Transaction);
    auto open = [&] {
        openFolder(qEmd, 0);
        vesk::ws::CountFolders(qCounts, {}, vesk::ws::FolderUser::current());
        vesk::ApplyStatement(qSigns, vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID,
                                                              qEmd.field(QStringLiteral("ID")).asString()));
        qSigns.open();
        if (qEmd.recordCount() != listDocuments())
            state.SkipWithError("the folder does not list every document");
    };
    report(
        state, site, [&] { qEmd.close(); }, open, 1, "round_trips");
}
BENCHMARK(BM_RemoteFolder)
    ->Name("BM_Remote/folder_0")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());

void BM_RemoteStatistics(benchmark::State& state) {
    Site site;
    if (!site.ok()) {
        state.SkipWithError(site.error().toStdString().c_str());
        return;
    }
    insertList(site);
    vesk::login().pLocalAdmin = true;
    fb::Query qStat(site.dm().Database, site.dm().Transaction);
    auto filter = [&] {
        const QList<vesk::StatRow> rows = vesk::StatRows(qStat, {}, vesk::StatUser::current());
        if (rows.size() != Employees + 1)
            state.SkipWithError("the list does not hold every employee");
    };
    report(state, site, {}, filter, 1, "round_trips");
}
BENCHMARK(BM_RemoteStatistics)
    ->Name("BM_Remote/statistics")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());

void BM_RemoteQuickSearch(benchmark::State& state) {
    Site site;
    if (!site.ok()) {
        state.SkipWithError(site.error().toStdString().c_str());
        return;
    }
    insertList(site);
    fb::Query qEmd(site.dm().Database, site.dm().Transaction);
    vesk::ws::SearchFields fields;
    fields.surname = QStringLiteral("иванов");
    auto search = [&] {
        vesk::ApplyStatement(qEmd, vesk::ws::SpeedFindStatement(fields, vesk::login().pORGANIZATION_ID));
        qEmd.open();
        if (qEmd.recordCount() != listDocuments() / 100)
            state.SkipWithError(("the search found " + std::to_string(qEmd.recordCount())).c_str());
    };
    report(
        state, site, [&] { qEmd.close(); }, search, 1, "round_trips");
}
BENCHMARK(BM_RemoteQuickSearch)
    ->Name("BM_Remote/quick_search")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());

} // namespace
