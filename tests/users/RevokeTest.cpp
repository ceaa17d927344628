// Deleting a user on a Firebird server that checks privileges: the deleted user loses the
// privileges he had on the program's tables, a user who never had any is deleted all the same,
// and a connection that the server drops ends the delete and the save with the database's error.

#include "core/DM1.h"
#include "core/LoginState.h"
#include "tests/common/FbServer.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/users/UsersFixture.h"
#include "users/UserEdit.h"
#include "users/UserList.h"

using vesk::test::FbServer;
using namespace vesk::users;

namespace {

const QString IvanovPassword = QStringLiteral("iv-pass");
const char* const Tables[] = {"DB_INFO", "EMD", "SIGNS", "SPARAMS", "S_USER", "WS_LOG"};

// One server and one database for the suite; every test works on users of its own.
class Revoke : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new FbServer;
        if (!server->running())
            return;
        fb::Database::create(server->connectionString("users.fdb"), "SYSDBA", FbServer::Password);
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        fb::executeScript(db, QString::fromUtf8(vesk::test::readSource("db/schema.sql")));
        fb::executeScript(db, "insert into S_ORGANIZATION (ID, NAME) values ('ORG1', 'Больница 1');\n"
                              "insert into DB_INFO (DB_VERSION) values (1);\n");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        dm = std::make_unique<TDM>();
        DM = dm.get();
        attach(dm->Database, "SYSDBA", FbServer::Password);
        dm->Transaction.start();
        vesk::login().pORGANIZATION_ID = QStringLiteral("ORG1");
    }
    void TearDown() override {
        DM = nullptr;
        dm.reset();
        ClearLoginState();
    }

    static void attach(fb::Database& db, const QString& user, const QString& password) {
        db.setDatabaseName(server->connectionString("users.fdb"));
        db.setUserName(user);
        db.setPassword(password);
        db.connect();
    }
    // Runs a script as SYSDBA on an attachment of its own.
    static void admin(const QString& script) {
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        fb::executeScript(db, script);
    }
    void addUser(const QString& name) {
        admin("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, PASSW) values ('" + name +
              "', 'Ф', 'И', 'О', 'ORG1', '-', '1')");
    }
    // The status code of reading the table as that database account; 0 when it may.
    static long readAs(const QString& user, const QString& table) {
        fb::Database db;
        attach(db, user, IvanovPassword);
        fb::Transaction tra(db);
        tra.start();
        fb::Query q(db, tra);
        q.setSql("select count(*) from " + table);
        try {
            q.open();
        } catch (const fb::Error& e) {
            return e.code();
        }
        return 0;
    }
    bool rowExists(const QString& name) {
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        fb::Transaction tra(db);
        tra.start();
        fb::Query q(db, tra);
        q.setSql("select count(*) from S_USER where NAME = :N");
        q.setParam("N", name);
        q.open();
        return q.field(0).asInteger() == 1;
    }

    static FbServer* server;
    std::unique_ptr<TDM> dm;
    vesk::test::ScriptedDialogs dialogs;
};

FbServer* Revoke::server = nullptr;

TEST_F(Revoke, DeletedUserLosesThePrivilegesGrantedToHim) {
    addUser("IVANOV");
    QString grants = "create or alter user IVANOV password '" + IvanovPassword + "';\n";
    for (const char* table : Tables)
        grants += QStringLiteral("grant all on ") + table + " to IVANOV;\n";
    admin(grants);
    for (const char* table : Tables)
        ASSERT_EQ(readAs("IVANOV", table), 0) << table;

    dialogs.answerMessage(true);
    EXPECT_TRUE(DeleteUser("IVANOV", false));
    EXPECT_FALSE(rowExists("IVANOV"));
    for (const char* table : Tables)
        EXPECT_EQ(readAs("IVANOV", table), 335544352L) << table << ": no permission";
}

TEST_F(Revoke, UserWithoutPrivilegesIsDeletedAllTheSame) {
    addUser("PETROV");
    dialogs.answerMessage(true);
    EXPECT_TRUE(DeleteUser("PETROV", false));
    EXPECT_FALSE(rowExists("PETROV"));
    // Straight after another, as the directory may run it twice for one name.
    RevokeAll("PETROV");
    dm->Transaction.commitRetaining();
}

TEST_F(Revoke, DroppedConnectionEndsDeleteAndSaveWithTheDatabaseError) {
    addUser("SIDOROV");
    UserEditor editor{QStringLiteral("SIDOROV")};
    editor.rec.dol = QStringLiteral("Хирург");
    fb::Query id(dm->Database, dm->Transaction);
    id.setSql("select current_connection from rdb$database");
    id.open();
    const qint64 attachment = id.field(0).asInt64();
    id.close();
    admin("delete from mon$attachments where mon$attachment_id = " + QString::number(attachment));

    dialogs.answerMessage(true);
    EXPECT_THROW(DeleteUser("SIDOROV", false), fb::Error);
    EXPECT_THROW(editor.save([] { return QString(); }), fb::Error);
    EXPECT_FALSE(editor.saved());
    EXPECT_EQ(editor.rec.dol, QStringLiteral("Хирург")) << "the input stays for another attempt";
    EXPECT_TRUE(rowExists("SIDOROV"));
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

} // namespace
