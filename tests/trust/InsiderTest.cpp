// The hostile insider on a database of user accounts: the demo's database on the tests' private
// Firebird server, turned to user accounts by the program's own set-up. Each demo user attaches
// as isql would, with his own password (and asking for the administrators' role, which the server
// gives to the local administrator only), and tries what his rights do not allow: the server
// refuses every attempt and the database is as it was. Then every command his rights do allow
// runs in the client under his account: two employees sign, the organisation signer sends and
// deletes, the simulator registers, the administrator manages users and hands documents back,
// the statistics, the search and the report read.

#include "core/Account.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/LoginState.h"
#include "exchange/Register.h"
#include "exchange/SendToVESK.h"
#include "reports/StatList.h"
#include "reports/SummaryReports.h"
#include "signature/CertChecks.h"
#include "tests/common/FbServer.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tools/demo/DemoBuilder.h"
#include "tools/simulator/Simulator.h"
#include "users/Accounts.h"
#include "users/Login.h"
#include "users/UserEdit.h"
#include "users/UserList.h"
#include "workspace/Folders.h"
#include "workspace/MainOffer.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"
#include "workspace/SpeedFindLogic.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using vesk::test::FbServer;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct Employee {
    QString name, password, org;
};

// The demo's users with the passwords their accounts get; the administrator's is the one the
// set-up asked for, the others' those of the users' table. SYSDBA is the server's own account.
const Employee Ivanova{"IVANOVA", "123", "ORG1"}, Petrov{"PETROV", "123", "ORG1"},
    Glavvrach{"GLAVVRACH", "glav", "ORG1"}, Admin{"ADMIN", "adm-2026", "ORG1"},
    Sidorova{"SIDOROVA", "123", "ORG1"}, Poisk{"POISK", "123", "ORG1"}, Peld{"ADM_PELD", "peld", "ORG1"},
    Kozlova{"KOZLOVA", "123", "ORG2"};
const QList<Employee> Everyone{Ivanova, Petrov, Glavvrach, Admin, Sidorova, Poisk, Peld, Kozlova};

// The documents the attempts and the commands work on, put in their states as the producing
// systems and the sending service would have.
struct Documents {
    QString road;       // waits for both employees: signed, sent and registered by the commands
    QString halfSigned; // IVANOVA has signed, PETROV not
    QString signedAll;  // both have signed; waits for the organisation
    QString unsent;     // the organisation signer deletes it
    QString sentBack;   // posted, refused for the employee key's algorithm, written by nobody here
    QString org1, org2; // a document of each organisation, for the other organisation's attempts
};

FbServer* server = nullptr;
QTemporaryDir* files = nullptr;
Documents docs;

QString path() {
    return server->connectionString(QStringLiteral("insider.fdb"));
}

int run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray readFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void attach(fb::Database& db, const QString& user, const QString& password, const QString& role = {}) {
    db.setDatabaseName(path());
    db.setUserName(user);
    db.setPassword(password);
    db.setRole(role);
    db.connect();
}

// A statement as SYSDBA, committed: what the producing systems and the sending service write.
void asService(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {}) {
    fb::Database db;
    attach(db, QStringLiteral("SYSDBA"), FbServer::Password);
    fb::Transaction tra(db);
    tra.start();
    fb::Statement st(db, tra);
    st.setSql(sql);
    for (const auto& [name, value] : params)
        st.setParam(name, value);
    st.run();
    tra.commit();
}

QVariant scalar(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {}) {
    fb::Database db;
    attach(db, QStringLiteral("SYSDBA"), FbServer::Password);
    fb::Transaction tra(db);
    tra.start();
    fb::Query q(db, tra);
    q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    q.open();
    return q.isEmpty() || q.field(0).isNull() ? QVariant() : q.field(0).value();
}

demo::Sources sources() {
    demo::Sources s = demo::SourcesIn(QStringLiteral(VESK_SOURCE_DIR));
    s.nodeAddress = "http://127.0.0.1:9/kembra";
    s.user = "SYSDBA";
    s.password = FbServer::Password;
    return s;
}

// The documents of the plan numbered from..to-1 with that many signers.
QStringList documentsOf(const demo::Plan& plan, int from, int to, int signers) {
    QStringList ids;
    for (const demo::Planned& p : plan)
        if (p.n >= from && p.n < to && p.signers == signers)
            ids << p.id;
    return ids;
}

class Insider : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new FbServer;
        files = new QTemporaryDir;
        if (!server->running())
            return;
        const QString certs = files->filePath("certs");
        ASSERT_EQ(run("bash", {VESK_SOURCE_DIR "/scripts/demo-certs.sh", VESK_BINARY_DIR, certs}), 0);
        const demo::Sources s = sources();
        const demo::Plan plan = demo::build(path(), s);
        demo::setCredential(path(), s, "IVANOVA", readFile(certs + "/MY/ivanova.cer"));
        demo::setCredential(path(), s, "PETROV", readFile(certs + "/petrov.key"));
        demo::setCredential(path(), s, "GLAVVRACH", readFile(certs + "/glavvrach.key"));
        // The first half of the plan is the first organisation's.
        const int half = int(plan.size()) / 2;
        const QStringList two = documentsOf(plan, 0, half, 2);
        const QStringList one = documentsOf(plan, 0, half, 1);
        docs = {two[0], two[1], two[2], two[3], one[0], two[4], documentsOf(plan, half, 2 * half, 2).first()};
        const QString signedRow =
            "update SIGNS set TEXT = x'3082', TS_SIGN = current_timestamp where EMDID = :ID";
        asService(signedRow + " and SIGNER_ID = 'D01'", {{"ID", docs.halfSigned}});
        asService(signedRow, {{"ID", docs.signedAll}});
        asService("update EMD set TS_PERS_SIGN = current_timestamp where ID = :ID", {{"ID", docs.signedAll}});
        // Refused for the employee's key algorithm: the administrator hands it back.
        asService(
            "update EMD set TS_MO_SIGN = current_timestamp, TS_SEND = current_timestamp, TS_RESPONSE = "
            "current_timestamp, TS = current_timestamp, SIGNER_ID = 'D99', SENDER_SYSTEM = :SYS, ERROR = "
            "'ЭП сотрудника не верна: Алгоритм ключа не соответствует алгоритму подписи', TRY_COUNT = 2 "
            "where ID = :ID",
            {{"ID", docs.sentBack}, {"SYS", vesk::reg::resigningSenderSystems().first()}});
        asService(signedRow, {{"ID", docs.sentBack}});
        asService("update EMD set TRY_COUNT = 3 where ID = :ID", {{"ID", docs.unsent}});

        fb::Database db;
        attach(db, QStringLiteral("SYSDBA"), FbServer::Password);
        const vesk::users::AccountsSetup done = vesk::users::InstallAccounts(db, [](const QString& name) {
            EXPECT_EQ(name, Admin.name);
            return std::optional(Admin.password);
        });
        EXPECT_FALSE(done.alreadyDone);
        EXPECT_TRUE(done.withoutPassword.isEmpty()) << done.withoutPassword.join(' ').toStdString();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete files;
        files = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()) << server->error().toStdString(); }
};

// What an attempt that the server refused reports: no permission, a grant without the right to
// grant, another's account that user management does not show to whom may not manage users, or
// one of the checks' refusals.
bool refusedByServer(const fb::Error& e) {
    constexpr long NoPermission = 335544352, GrantFailed = 336397319, NoSuchUser = 336723990,
                   Exception = 335544517;
    return e.has(NoPermission) || e.has(GrantFailed) || e.has(NoSuchUser) ||
           (e.has(Exception) && e.message().contains("VESK_REFUSED"));
}

// What the database holds that an attempt would change.
QString snapshot() {
    QString s;
    for (const char* sql :
         {"select list(ID || ':' || coalesce(cast(TS_SEND as varchar(30)), '-') || ':' || coalesce(ERROR, "
          "'-') "
          "|| ':' || TRY_COUNT || ':' || coalesce(cast(TS_MO_SIGN as varchar(30)), '-') || ':' || "
          "hash(XML), ' ') from (select * from EMD order by ID)",
          "select list(EMDID || SIGNER_ID || ':' || coalesce(cast(TS_SIGN as varchar(30)), '-') || ':' || "
          "coalesce(octet_length(TEXT), 0), ' ') from (select * from SIGNS order by EMDID, SIGNER_ID)",
          "select list(NAME || LOCALADMIN || SIGNER || SIGN_ORGANIZATION || STAT_ORG || FINDALLORG || "
          "coalesce(PASSW, '') || coalesce(cast(DATE_END as varchar(12)), '-'), ' ') from (select * from "
          "S_USER "
          "order by NAME)",
          "select list(trim(SEC$USER_NAME) || iif(SEC$ACTIVE, '+', '-') || iif(SEC$ADMIN, 'A', ''), ' ') "
          "from "
          "(select * from SEC$USERS order by SEC$USER_NAME)",
          "select list(trim(RDB$USER) || trim(RDB$PRIVILEGE) || trim(RDB$RELATION_NAME), ' ') from (select * "
          "from "
          "RDB$USER_PRIVILEGES order by RDB$USER, RDB$RELATION_NAME, RDB$PRIVILEGE, RDB$FIELD_NAME)",
          "select list(trim(RDB$TRIGGER_NAME) || coalesce(RDB$TRIGGER_INACTIVE, 0), ' ') from (select * from "
          "RDB$TRIGGERS where RDB$SYSTEM_FLAG = 0 order by 1)"})
        s += scalar(sql).toString() + "\n";
    return s;
}

// The attempt as that employee, committed when the server lets it run; the refusal or nothing. A
// change must meet its row: one that changes nothing proves nothing.
std::optional<fb::Error> attempt(const Employee& e, const QString& sql, const QString& id) {
    try {
        fb::Database db;
        attach(db, e.name, e.password, QString::fromLatin1(vesk::AdminRole));
        fb::Transaction tra(db);
        tra.start();
        fb::Statement st(db, tra);
        st.setSql(sql);
        if (sql.contains(":ID"))
            st.setParam("ID", id);
        if (sql.startsWith("update") || sql.startsWith("delete") || sql.startsWith("insert"))
            EXPECT_GT(st.execute(), 0) << e.name.toStdString() << ": " << sql.toStdString();
        else
            st.run();
        // User management reports its refusal when the unit of work ends.
        tra.commit();
    } catch (const fb::Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST_F(Insider, EveryAttemptOutsideTheRightsIsRefusedByTheServer) {
    // Whom each attempt is allowed to; the server must refuse everyone else. `id` picks the row.
    // The local administrator holds the administrators' role, without which Firebird lets nobody
    // manage users, and with which he may change the database's structure too; the checks still
    // refuse him what no right of his allows.
    enum class Row { None, HalfSigned, SignedAll, Unsent, SentBack, OtherOrganisation };
    const struct Attempt {
        const char* what;
        QString sql;
        Row row;
        std::set<QString> allowed;
    } attempts[] = {
        {"reading the passwords", "select PASSW from S_USER", Row::None, {Admin.name}},
        {"giving oneself rights",
         "update S_USER set LOCALADMIN = '+', SIGN_ORGANIZATION = '+', STAT_ORG = '+', FINDALLORG = '+' "
         "where "
         "NAME = CURRENT_USER",
         Row::None,
         {Admin.name}},
        {"taking an excluded user back",
         "update S_USER set DATE_END = null where NAME = 'UVOLEN'",
         Row::None,
         {Admin.name}},
        {"writing a password into the users' table",
         "update S_USER set PASSW = 'x' where NAME = CURRENT_USER",
         Row::None,
         {}},
        {"creating a user", "create user HACKER password 'hacker' using plugin Srp", Row::None, {Admin.name}},
        {"dropping a user", "drop user PETROV using plugin Srp", Row::None, {Admin.name}},
        {"another's password",
         "alter user PETROV password 'stolen' using plugin Srp",
         Row::None,
         {Admin.name, Petrov.name}},
        {"granting a right", "grant update on EMD to user POISK", Row::None, {Admin.name}},
        {"granting the administrators' role", "grant RDB$ADMIN to user POISK", Row::None, {Admin.name}},
        {"switching a check off", "alter trigger VESK_EMD_BU inactive", Row::None, {Admin.name}},
        {"clearing another employee's signature",
         "update SIGNS set TEXT = null, TS_SIGN = null where EMDID = :ID and SIGNER_ID = 'D01'",
         Row::HalfSigned,
         {Admin.name}},
        {"replacing one's own signature",
         "update SIGNS set TEXT = x'308200', TS_SIGN = current_timestamp where EMDID = :ID and SIGNER_ID = "
         "'D01'",
         Row::HalfSigned,
         {}},
        {"storing a signature in another employee's row",
         "update SIGNS set TEXT = x'3082', TS_SIGN = current_timestamp where EMDID = :ID and SIGNER_ID = "
         "'D02'",
         Row::HalfSigned,
         {Petrov.name}},
        {"adding a signature row",
         "insert into SIGNS (EMDID, SIGNER_ID) values (:ID, 'D01')",
         Row::HalfSigned,
         {Admin.name}},
        {"storing the organisation signature",
         "update EMD set XML = cast('<forged/>' as blob sub_type text), TS_MO_SIGN = current_timestamp where "
         "ID = :ID",
         Row::SignedAll,
         {Glavvrach.name}},
        {"rewriting a signed request",
         "update EMD set XML = cast('<forged/>' as blob sub_type text), TS_PERS_SIGN = current_timestamp "
         "where ID = "
         ":ID",
         Row::SignedAll,
         {}},
        {"clearing the errors of another's document",
         "update EMD set TS_SEND = null, ERROR = null where ID = :ID",
         Row::SentBack,
         {Admin.name, Glavvrach.name}},
        {"changing a document of another organisation",
         "update EMD set ERROR = 'x' where ID = :ID",
         Row::OtherOrganisation,
         {}},
        {"deleting a document of another organisation",
         "delete from EMD where ID = :ID",
         Row::OtherOrganisation,
         {}},
        {"deleting a document", "delete from EMD where ID = :ID", Row::Unsent, {Admin.name, Glavvrach.name}},
        {"deleting a sent document", "delete from EMD where ID = :ID", Row::SentBack, {}},
    };
    const QString before = snapshot();
    for (const Attempt& a : attempts)
        for (const Employee& e : Everyone) {
            if (a.allowed.count(e.name))
                continue;
            QString id;
            switch (a.row) {
            case Row::None:
                break;
            case Row::HalfSigned:
                id = docs.halfSigned;
                break;
            case Row::SignedAll:
                id = docs.signedAll;
                break;
            case Row::Unsent:
                id = docs.unsent;
                break;
            case Row::SentBack:
                id = docs.sentBack;
                break;
            case Row::OtherOrganisation:
                id = e.org == "ORG1" ? docs.org2 : docs.org1;
                break;
            }
            const std::optional<fb::Error> refusal = attempt(e, a.sql, id);
            ASSERT_TRUE(refusal) << e.name.toStdString() << " succeeded in " << a.what;
            EXPECT_TRUE(refusedByServer(*refusal))
                << e.name.toStdString() << ", " << a.what << ": " << refusal->message().toStdString() << " "
                << ::testing::PrintToString(refusal->codes());
        }
    EXPECT_EQ(snapshot(), before);

    // Nobody attaches with another's password, nor as an excluded user.
    EXPECT_TRUE(attempt({Ivanova.name, Petrov.password + "x", "ORG1"}, "select 1 from RDB$DATABASE", {}));
    EXPECT_TRUE(attempt({"UVOLEN", "123", "ORG1"}, "select 1 from RDB$DATABASE", {}));
}

// The client on the workstation of user accounts: the configuration names the database and
// UserAccounts=+, no account; every login attaches as the employee.
class Session {
public:
    Session() {
        vesk::setProgramPath(dir.filePath("VESK"));
        vesk::setRegistryNaming({}, {});
        QFile ini(vesk::configFilePath());
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[MAIN]\nDataBasePath=" + path().toUtf8() + "\nUserAccounts=+\n");
        ini.close();
        const QString certs = files->filePath("certs");
        qputenv("VESK_STORE_DIR", QFile::encodeName(certs + "/MY"));
        qputenv("VESK_SOFTTOKEN_DIR", QFile::encodeName(certs + "/tokens"));
        qputenv("VESK_PKCS11_MODULE", SOFTTOKEN_MODULE);
        dm = std::make_unique<TDM>();
        DM = dm.get();
        dm->Database.setDatabaseName(path());
    }
    ~Session() {
        qEmd.reset();
        qSigns.reset();
        DM = nullptr;
        dm.reset();
        ClearLoginState();
        vesk::setProgramPath({});
        for (const char* name : {"VESK_STORE_DIR", "VESK_SOFTTOKEN_DIR", "VESK_PKCS11_MODULE"})
            qunsetenv(name);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void login(const Employee& e) {
        LoginOK(e.name, e.password, 0);
        vesk::login().pUser = e.name;
    }
    fb::Query& folder(int n) {
        qEmd = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        vesk::ApplyStatement(*qEmd,
                             vesk::ws::FolderStatement({n, {}, {}, {}}, vesk::ws::FolderUser::current()));
        qEmd->open();
        return *qEmd;
    }
    void at(int folderNumber, const QString& id) {
        ASSERT_TRUE(folder(folderNumber).locate("ID", id)) << vesk::login().pUser.toStdString();
        qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        vesk::ApplyStatement(*qSigns, vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID, id));
        qSigns->open();
    }

    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<fb::Query> qEmd, qSigns;
    vesk::test::ScriptedDialogs dialogs;
};

bool canAttach(const QString& user, const QString& password) {
    try {
        fb::Database db;
        attach(db, user, password);
        return true;
    } catch (const fb::Error&) {
        return false;
    }
}

TEST_F(Insider, EveryCommandTheRightsAllowRunsUnderTheEmployeesOwnAccount) {
    Session s;
    // What each account is offered follows its grants: sign, send, delete, clear errors.
    const struct {
        Employee who;
        bool sign, send, del, clearErrors;
    } offers[] = {
        {Ivanova, true, false, false, true},   {Petrov, true, false, false, true},
        {Glavvrach, true, true, true, true},   {Admin, true, true, true, true},
        {Sidorova, false, false, false, true}, {Poisk, false, false, false, true},
        {Peld, false, false, false, false},    {Kozlova, true, false, false, true},
    };
    for (const auto& o : offers) {
        s.login(o.who);
        const QString who = o.who.name;
        EXPECT_EQ(s.dm->Database.userName(), who) << "attached as the employee himself";
        EXPECT_EQ(vesk::login().pCheckedAccount, who);
        EXPECT_EQ(vesk::login().pORGANIZATION_ID, o.who.org) << who.toStdString();
        const vesk::AccountGrants& a = vesk::login().pAccount;
        EXPECT_EQ(vesk::ws::AccountMaySign(a), o.sign) << who.toStdString();
        EXPECT_EQ(vesk::ws::AccountMaySend(a), o.send) << who.toStdString();
        EXPECT_EQ(vesk::ws::AccountMayDelete(a), o.del) << who.toStdString();
        EXPECT_EQ(vesk::ws::CurrentMainOffer().clearErrors, o.clearErrors) << who.toStdString();
        EXPECT_EQ(vesk::ws::CurrentMainOffer().repPELD, who == Peld.name) << who.toStdString();
        EXPECT_NO_THROW(s.folder(0)) << who.toStdString();
    }

    // Two employees sign the road's document, the organisation signer hands it over.
    s.login(Ivanova);
    s.at(0, docs.road);
    SignCurrentDocument(*s.qEmd, *s.qSigns);
    s.login(Petrov);
    s.at(0, docs.road);
    s.dialogs.answerInput(QStringLiteral("12345678"));
    SignCurrentDocument(*s.qEmd, *s.qSigns);
    EXPECT_TRUE(scalar("select TS_PERS_SIGN from EMD where ID = :ID", {{"ID", docs.road}}).isValid());
    s.login(Glavvrach);
    CheckOrgSertificate();
    s.at(1, docs.road);
    s.dialogs.answerInput(QStringLiteral("12345678"));
    EXPECT_EQ(SendToVESK(vesk::CurrentDocument(*s.qEmd)), "");
    // He decides not to send the other signed document.
    s.at(1, docs.signedAll);
    s.dialogs.answerMessage(true);
    DeleteDocument(*s.qEmd);
    EXPECT_FALSE(scalar("select count(*) from EMD where ID = :ID", {{"ID", docs.signedAll}}).toInt());
    {
        fb::Database db;
        attach(db, QStringLiteral("SYSDBA"), FbServer::Password);
        simulator::Simulator sending(db, {}, [](const QString&) {});
        sending.pass();
    }
    EXPECT_TRUE(scalar("select EMDRID from EMD where ID = :ID", {{"ID", docs.road}}).isValid());

    // The administrator resets, hands back and manages a user: account, password, name, grants.
    s.login(Admin);
    s.at(6, docs.sentBack);
    EXPECT_EQ(ClearErrorsForResigning(*s.qEmd), 1);
    EXPECT_EQ(
        scalar("select count(*) from SIGNS where EMDID = :ID and TS_SIGN is null", {{"ID", docs.sentBack}}),
        1);
    s.at(0, docs.unsent);
    ResetTryCount(*s.qEmd);
    EXPECT_EQ(scalar("select TRY_COUNT from EMD where ID = :ID", {{"ID", docs.unsent}}), 0);
    s.at(0, docs.unsent);
    s.dialogs.answerMessage(true);
    DeleteDocument(*s.qEmd);
    EXPECT_FALSE(scalar("select count(*) from EMD where ID = :ID", {{"ID", docs.unsent}}).toInt());
    {
        vesk::users::UserEditor e{QString()};
        e.rec.name = "NOVIKOV";
        e.rec.fam = "Новиков";
        e.rec.im = "Николай";
        e.rec.ot = "Петрович";
        e.rec.localId = "D05";
        e.rec.signer = "+";
        e.save([] { return QStringLiteral("nov-1"); });
        ASSERT_TRUE(e.saved());
    }
    EXPECT_TRUE(canAttach("NOVIKOV", "nov-1"));
    {
        vesk::users::UserEditor e{QStringLiteral("NOVIKOV")};
        EXPECT_TRUE(e.rec.passw.isEmpty()) << "the password is the account's";
        e.rec.name = "NOVIKOV2";
        e.save([] { return QStringLiteral("nov-2"); });
        ASSERT_TRUE(e.saved());
    }
    EXPECT_FALSE(canAttach("NOVIKOV", "nov-1"));
    EXPECT_TRUE(canAttach("NOVIKOV2", "nov-2"));
    EXPECT_TRUE(scalar("select PASSW from S_USER where NAME = 'NOVIKOV2'").isNull());
    s.dialogs.answerMessage(true);
    EXPECT_TRUE(vesk::users::DeleteUser("NOVIKOV2", false));
    EXPECT_FALSE(canAttach("NOVIKOV2", "nov-2"));

    // Reading: the organisation's statistics, the search in every organisation, the report.
    s.login(Sidorova);
    {
        fb::Query q(s.dm->Database, s.dm->Transaction);
        const vesk::StatUser user = vesk::StatUser::current();
        EXPECT_TRUE(user.wholeOrganisation);
        EXPECT_FALSE(vesk::StatRows(q, {}, user).isEmpty());
    }
    s.login(Poisk);
    {
        vesk::ws::SearchFields f;
        f.allOrg = true;
        f.surname = QStringLiteral("Смирнова");
        fb::Query q(s.dm->Database, s.dm->Transaction);
        vesk::OpenStatement(q, vesk::ws::SpeedFindStatement(f, vesk::login().pORGANIZATION_ID));
        QSet<QString> organisations;
        for (int row = 0; row < q.recordCount(); ++row)
            organisations << q.at(row, "ORGANIZATION").asString();
        EXPECT_EQ(organisations, (QSet<QString>{"ORG1", "ORG2"}));
    }
    s.login(Peld);
    {
        fb::Query q(s.dm->Database, s.dm->Transaction);
        EXPECT_NO_THROW(vesk::OpenStatement(q, vesk::PeldStatement({QDate(2020, 1, 1), {}})));
    }
}

} // namespace
