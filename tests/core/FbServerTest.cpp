/*
 * Runs the database client against a real server process. One FbServer and one database serve the
 * whole suite; the database is built from the schema script and holds two S_USER rows and an
 * ADM_ORG1 server account. SetUpTestSuite returns early when the server did not start, and each
 * test's SetUp then fails with the server's error. The tests cover remote connection, parameters
 * of each value type, a refused password and an unreachable server, update conflicts between two
 * connections, and administrator login through the data module.
 */
#include "tests/common/FbServer.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Forms.h"
#include "core/LoginState.h"
#include "core/fb/Fb.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"
#include "users/Login.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vesk::test::FbServer;

namespace {

// One server and one database for the whole suite: starting a server takes a while.
class ThroughServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new FbServer;
        if (!server->running())
            return;
        // The database is created through the server's connection string and then reopened as
        // SYSDBA to load the schema and the test rows.
        fb::Database::create(server->connectionString("vesk.fdb"), "SYSDBA", FbServer::Password);
        fb::Database db;
        connect(db, "SYSDBA", FbServer::Password);
        fb::executeScript(db, QString::fromUtf8(vesk::test::readSource("db/schema.sql")));
        // IVANOV is an ordinary user. ADM_ORG1 has an S_USER row marked as local administrator and
        // also a server account with its own password and grants, which
        // AdministratorLoginIsTrustedOnlyWhenTheServerAcceptedIt relies on.
        fb::executeScript(db, "insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, PASSW) "
                              "values ('IVANOV', 'Иванов', 'И', 'И', 'ORG1', '-', '1');\n"
                              "insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN) "
                              "values ('ADM_ORG1', 'Админ', 'А', 'А', 'ORG1', '+');\n"
                              "create or alter user ADM_ORG1 password 'adm-pass';\n"
                              "grant all on S_USER to ADM_ORG1;\ngrant all on S_KIND to ADM_ORG1;\n"
                              "grant all on DB_INFO to ADM_ORG1;\n");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Every test fails with the server's start-up error while the shared server is not running.
    void SetUp() override { ASSERT_TRUE(server->running()) << server->error().toStdString(); }
    static void connect(fb::Database& db, const QString& user, const QString& password) {
        db.setDatabaseName(server->connectionString("vesk.fdb"));
        db.setUserName(user);
        db.setPassword(password);
        db.connect();
    }
    // Runs f and returns the code of the fb::Error it throws, with the message if asked, or 0 when
    // nothing is thrown. Other exception types pass through.
    static int errorCode(const std::function<void()>& f, QString* message = nullptr) {
        try {
            f();
        } catch (const fb::Error& e) {
            if (message)
                *message = e.message();
            return e.code();
        }
        return 0;
    }
    static FbServer* server;
};

FbServer* ThroughServer::server = nullptr;

} // namespace

TEST_F(ThroughServer, ConnectsWritesAndReadsBack) {
    fb::Database db;
    connect(db, "SYSDBA", FbServer::Password);
    EXPECT_TRUE(db.isRemote());
    fb::Transaction tra(db);
    tra.start();
    fb::Statement st(db, tra);
    st.setSql("update S_USER set DOL = :DOL where NAME = 'IVANOV'");
    st.setParam("DOL", "Врач-терапевт участковый");
    EXPECT_EQ(st.execute(), 1);
    // Keeps the transaction open after commit, so the query below can read the update through the
    // same transaction.
    tra.commitRetaining();
    fb::Query q(db, tra);
    q.setSql("select DOL from S_USER where NAME = 'IVANOV'");
    q.open();
    EXPECT_EQ(q.field("DOL").asString(), QString("Врач-терапевт участковый"));
}

// Parameters of every kind ahead of a text parameter: the server is told each one's length, so
// the values after them arrive intact.
TEST_F(ThroughServer, ParametersOfEveryTypeKeepTheirPlaces) {
    fb::Database db;
    connect(db, "SYSDBA", FbServer::Password);
    fb::Transaction tra(db);
    tra.start();
    struct Case {
        const char* sql;
        QVariant value;
    };
    // V of each type comes ahead of the text parameter NAME. Had V been sent with the wrong
    // length, NAME would arrive garbled and match no row, so execute returning 1 shows it arrived
    // intact.
    const QList<Case> cases = {
        {"update S_USER set FROLE = :V where NAME = :NAME", 7},
        {"update S_USER set FROLE = cast(:V as double precision) where NAME = :NAME", 2.5},
        {"update S_USER set DATE_END = :V where NAME = :NAME", QDate(2024, 3, 1)},
        {"update S_USER set FROLE = cast(:V as time) where NAME = :NAME", QTime(12, 30)},
        {"update S_USER set FROLE = cast(:V as timestamp) where NAME = :NAME",
         QDateTime(QDate(2024, 3, 1), QTime(9, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        fb::Statement st(db, tra);
        st.setSql(c.sql);
        st.setParam("V", c.value);
        st.setParam("NAME", "IVANOV");
        EXPECT_EQ(st.execute(), 1);
    }
    // Rolls back, so the values written here do not stay in IVANOV's row for later tests.
    tra.rollbackRetaining();
}

TEST_F(ThroughServer, RefusesAWrongPasswordAndADeadServer) {
    fb::Database wrong;
    EXPECT_EQ(errorCode([&] { connect(wrong, "SYSDBA", "wrong"); }), fb::LoginFailed);
    fb::Database dead;
    // The port just above the server's, where no server is expected to listen, stands for a dead
    // server.
    dead.setDatabaseName(QString("127.0.0.1/%1:/nowhere.fdb").arg(server->port() + 1));
    dead.setUserName("SYSDBA");
    dead.setPassword(FbServer::Password);
    QString message;
    EXPECT_EQ(errorCode([&] { dead.connect(); }, &message), fb::NetworkError);
    EXPECT_TRUE(message.contains("Unable to complete network request")) << message.toStdString();
}

TEST_F(ThroughServer, SecondWriterOfALockedRowFailsAtOnce) {
    fb::Database db1, db2;
    connect(db1, "SYSDBA", FbServer::Password);
    connect(db2, "SYSDBA", FbServer::Password);
    fb::Transaction tra1(db1), tra2(db2);
    tra1.start();
    tra2.start();
    fb::Statement first(db1, tra1), second(db2, tra2);
    first.setSql("update S_USER set DOL = 'first' where NAME = 'IVANOV'");
    second.setSql("update S_USER set DOL = 'second' where NAME = 'IVANOV'");
    first.execute();
    QString message;
    // The second connection's update of the same row fails at once instead of waiting for the
    // first transaction.
    const int code = errorCode([&] { second.execute(); }, &message);
    // A record-version transaction meets the other writer's uncommitted version: "deadlock" with
    // "update conflicts with concurrent update", which the error dialog names as an edit by another user.
    EXPECT_EQ(code, fb::Deadlock) << message.toStdString();
    EXPECT_TRUE(message.contains("update conflicts with concurrent update")) << message.toStdString();
    tra2.rollbackRetaining();
    tra1.commitRetaining();
    EXPECT_EQ(second.execute(), 1); // a fresh attempt after the first writer committed succeeds
    tra2.commitRetaining();
}

TEST_F(ThroughServer, AdministratorLoginIsTrustedOnlyWhenTheServerAcceptedIt) {
    QTemporaryDir dir;
    vesk::setProgramPath(dir.path() + "/VESK");
    // The stored settings point at the server but hold a different user and password, so only the
    // command-line arguments can log the administrator in.
    WriteRegIni({}, "DataBasePath", server->connectionString("vesk.fdb"));
    WriteRegIni({}, "User", "IVANOV");
    WriteRegIni({}, "Password", "not-the-admin-password");
    vesk::test::ScriptedDialogs dialogs;
    vesk::test::NoForms forms;
    struct Case {
        QString password;
        bool accepted;
    };
    // The right password must log in as ADM_ORG1. A wrong one makes DataModuleCreate throw the
    // server's login failure and sets CreateError.
    for (const Case& c : {Case{"adm-pass", true}, Case{"guess", false}}) {
        const QStringList args{"LOGIN", "ADM_ORG1", c.password};
        vesk::setProgramArgs(args);
        TDM dm;
        // DM points at this case's data module and is cleared afterwards together with the login
        // state, so the next case starts with nobody logged in.
        DM = &dm;
        bool ok = true;
        try {
            dm.DataModuleCreate(args);
        } catch (const fb::Error& e) {
            ok = false;
            EXPECT_EQ(e.code(), fb::LoginFailed); // the server refuses the account itself
        }
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(CreateError, !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(vesk::login().pUser, QString("ADM_ORG1"));
        }
        DM = nullptr;
        ClearLoginState();
    }
    // Clears the arguments and the program path so that later suites do not read this test's
    // settings.
    vesk::setProgramArgs({});
    vesk::setProgramPath({});
}
