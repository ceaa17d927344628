// Turning a database over to user accounts on a Firebird server: all or nothing, and once. An
// account that appears on the server between the set-up's look and its commit fails the commit
// of the whole unit of work: nothing of it is left, and the database works as before. Run again,
// it turns the database over; a third run changes nothing. Then the administrator's editor changes
// a user's account and grants with the row: a right taken away, an exclusion, a new password.

#include "users/Accounts.h"
#include "core/Account.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/LoginState.h"
#include "tests/common/FbServer.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "users/Login.h"
#include "users/UserEdit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vesk::test::FbServer;

namespace {

class Accounts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new FbServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        fb::Database::create(path(), "SYSDBA", FbServer::Password);
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        fb::executeScript(db, QString::fromUtf8(vesk::test::readSource("db/schema.sql")));
        fb::executeScript(
            db, "insert into S_ORGANIZATION (ID, NAME) values ('ORG1', 'Больница 1');\n"
                "insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, SIGNER, PASSW) "
                "values "
                "('ADMIN', 'A01', 'Ф', 'И', 'О', 'ORG1', '+', '-', null);\n"
                "insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, SIGNER, PASSW) "
                "values "
                "('IVANOV', 'D01', 'Ф', 'И', 'О', 'ORG1', '-', '+', 'iv-1');\n"
                "insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, SIGNER, PASSW) "
                "values "
                "('PETROV', 'D02', 'Ф', 'И', 'О', 'ORG1', '-', '+', 'pe-1');\n"
                "insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, SIGNER, PASSW) "
                "values "
                "('NOPASS', 'D03', 'Ф', 'И', 'О', 'ORG1', '-', '+', null);\n"
                "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
                "DESCRIPTION, XML, "
                "TEXT) values ('E1', 'L1', '1', 'ORG1', '1', current_timestamp, 'Документ', 'x', 't');\n"
                "insert into SIGNS (EMDID, SIGNER_ID) values ('E1', 'D01');\n");
    }
    void TearDown() override {
        DM = nullptr;
        dm.reset();
        ClearLoginState();
        vesk::setProgramPath({});
    }

    // A database of the test's own on the suite's server.
    QString path() const {
        return server->connectionString(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".fdb");
    }
    void attach(fb::Database& db, const QString& user, const QString& password, const QString& role = {}) {
        db.setDatabaseName(path());
        db.setUserName(user);
        db.setPassword(password);
        db.setRole(role);
        db.connect();
    }
    bool canAttach(const QString& user, const QString& password) {
        try {
            fb::Database db;
            attach(db, user, password);
            return true;
        } catch (const fb::Error&) {
            return false;
        }
    }
    // Whether the account may sign the document's row, as isql would try it.
    bool maySign(const QString& user, const QString& password) {
        fb::Database db;
        attach(db, user, password);
        fb::Transaction tra(db);
        tra.start();
        fb::Statement st(db, tra);
        st.setSql("update SIGNS set TEXT = x'3082', TS_SIGN = current_timestamp where EMDID = 'E1'");
        try {
            st.run();
            return true;
        } catch (const fb::Error&) {
            return false;
        }
    }
    QString state() {
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        fb::Transaction tra(db);
        tra.start();
        QString s;
        for (const char* sql :
             {"select list(NAME || ':' || coalesce(PASSW, '-'), ' ') from (select * from S_USER order by "
              "NAME)",
              "select list(trim(SEC$USER_NAME) || iif(SEC$ACTIVE, '+', '-') || iif(SEC$ADMIN, 'A', ''), ' ') "
              "from "
              "(select * from SEC$USERS order by SEC$USER_NAME)",
              "select list(trim(RDB$USER) || trim(RDB$PRIVILEGE) || trim(RDB$RELATION_NAME), ' ') from "
              "(select * "
              "from RDB$USER_PRIVILEGES order by RDB$USER, RDB$RELATION_NAME, RDB$PRIVILEGE, RDB$FIELD_NAME)",
              "select list(trim(RDB$RELATION_NAME), ' ') from (select * from RDB$RELATIONS where "
              "RDB$SYSTEM_FLAG = 0 order by 1)",
              "select list(trim(RDB$TRIGGER_NAME), ' ') from (select * from RDB$TRIGGERS where "
              "RDB$SYSTEM_FLAG = 0 "
              "order by 1)"}) {
            fb::Query q(db, tra);
            q.setSql(sql);
            q.open();
            s += q.field(0).asString() + "\n";
        }
        return s;
    }
    vesk::users::AccountsSetup install(const std::function<void()>& meanwhile = {}) {
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        return vesk::users::InstallAccounts(db, [&](const QString& name) {
            EXPECT_EQ(name, "ADMIN");
            if (meanwhile)
                meanwhile();
            return std::optional<QString>("adm-1");
        });
    }

    static FbServer* server;
    std::unique_ptr<TDM> dm;
    QTemporaryDir dir;
    vesk::test::ScriptedDialogs dialogs;
};

FbServer* Accounts::server = nullptr;

TEST_F(Accounts, TheSetUpIsAllOrNothingAndOnce) {
    const QString before = state();
    // Another administrator makes PETROV's account while the set-up asks for the password.
    EXPECT_THROW(install([&] {
                     fb::Database db;
                     attach(db, "SYSDBA", FbServer::Password);
                     fb::executeScript(db, "create user PETROV password 'pe-other' using plugin Srp");
                 }),
                 fb::Error);
    const QString afterFailure = state();
    EXPECT_EQ(afterFailure.section('\n', 0, 0), before.section('\n', 0, 0)) << "the passwords stay";
    EXPECT_FALSE(afterFailure.contains("IVANOV+")) << afterFailure.toStdString();
    EXPECT_EQ(afterFailure.section('\n', 2), before.section('\n', 2)) << "no grant, view or trigger";
    {
        fb::Database db;
        attach(db, "SYSDBA", FbServer::Password);
        fb::Transaction tra(db);
        tra.start();
        EXPECT_FALSE(vesk::accountsInstalled(db, tra));
    }

    const vesk::users::AccountsSetup done = install();
    EXPECT_EQ(done.created, (QStringList{"ADMIN", "IVANOV"}));
    EXPECT_EQ(done.kept, QStringList{"PETROV"});
    EXPECT_EQ(done.withoutPassword, QStringList{"NOPASS"});
    EXPECT_TRUE(canAttach("IVANOV", "iv-1"));
    EXPECT_TRUE(canAttach("PETROV", "pe-other")) << "an account that existed keeps its password";
    EXPECT_FALSE(canAttach("PETROV", "pe-1"));
    EXPECT_TRUE(canAttach("ADMIN", "adm-1"));
    EXPECT_TRUE(maySign("IVANOV", "iv-1"));
    const QString turned = state();
    EXPECT_TRUE(turned.startsWith("ADMIN:- IVANOV:- NOPASS:- PETROV:-\n")) << turned.toStdString();

    EXPECT_TRUE(install().alreadyDone);
    EXPECT_EQ(state(), turned);
}

TEST_F(Accounts, TheEditorChangesTheAccountAndItsGrantsWithTheRow) {
    install();
    vesk::setProgramPath(dir.filePath("VESK"));
    QFile ini(vesk::configFilePath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[MAIN]\nDataBasePath=" + path().toUtf8() + "\nUserAccounts=+\n");
    ini.close();
    dm = std::make_unique<TDM>();
    DM = dm.get();
    dm->Database.setDatabaseName(path());
    LoginOK("admin", "adm-1", 0);
    EXPECT_EQ(dm->Database.userName(), "ADMIN");
    EXPECT_TRUE(vesk::login().pLocalAdmin);

    // The right to sign taken away is the grant taken away.
    {
        vesk::users::UserEditor e{"IVANOV"};
        e.rec.signer = "-";
        e.save([] { return QString(); });
        ASSERT_TRUE(e.saved());
    }
    EXPECT_FALSE(maySign("IVANOV", "iv-1"));
    // A new password, then the exclusion: the account no longer attaches.
    {
        vesk::users::UserEditor e{"IVANOV"};
        e.setPasswordResult("iv-2");
        e.save([] { return QString(); });
    }
    EXPECT_FALSE(canAttach("IVANOV", "iv-1"));
    EXPECT_TRUE(canAttach("IVANOV", "iv-2"));
    {
        vesk::users::UserEditor e{"IVANOV"};
        e.rec.dateEnd = QDate(2026, 1, 1);
        e.save([] { return QString(); });
    }
    EXPECT_FALSE(canAttach("IVANOV", "iv-2"));
    // A user without an account gets one with the password the editor asks for.
    {
        vesk::users::UserEditor e{"NOPASS"};
        e.save([] { return QStringLiteral("np-1"); });
        ASSERT_TRUE(e.saved());
    }
    EXPECT_TRUE(canAttach("NOPASS", "np-1"));
    // A password the server would compare in another code page is refused before anything changes.
    {
        vesk::users::UserEditor e{"NOPASS"};
        e.setPasswordResult("пароль");
        EXPECT_THROW(e.save([] { return QString(); }), vesk::users::FieldError);
    }
    EXPECT_TRUE(canAttach("NOPASS", "np-1"));
}

// The local administrator's new password is typed twice; a mismatch or a password the server
// would not compare is said and asked again; a cancel gives none.
TEST(AdministratorPassword, IsTypedTwiceAndRefusedAloud) {
    vesk::test::ScriptedDialogs dialogs;
    for (const char* typed : {"adm-1", "adm-2", "пароль", "пароль", "adm-2", "adm-2"})
        dialogs.answerInput(QString::fromUtf8(typed));
    EXPECT_EQ(vesk::users::AskAdministratorPassword("ADMIN"), std::optional<QString>("adm-2"));
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[0].text,
              "Введенные оригинал и подтверждение пароля не совпадают. Повторите ввод.");
    EXPECT_TRUE(dialogs.shown()[1].text.startsWith("Пароль учетной записи может состоять только"));
    dialogs.answerInput(std::nullopt);
    EXPECT_EQ(vesk::users::AskAdministratorPassword("ADMIN"), std::nullopt);
}

} // namespace
