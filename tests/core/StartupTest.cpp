/*
 * Drives the program's start-up through TDM::DataModuleCreate against a test database. The
 * configuration lives in a temporary program folder, and a scripted StartupForms stands in for the
 * start-up windows. Each test writes VESK.ini and calls start with a command line. It then checks
 * the message of the one error raised, CreateError, the end flags of DM, the login state and what
 * was stored back. The fixture seeds four users; only IVANOV and SYSDBA are current users of ORG1.
 */
#include "core/BuildVersion.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "core/LoginState.h"
#include "core/Version.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"
#include "users/Login.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vesk::test::TestDb;

namespace {

// Start-up windows of a test: the login dialog answers as told and records what it offered.
class StartupForms : public vesk::test::TestForms {
public:
    // Returned by ShowDBPath; an empty string answers the dialog as cancelled.
    QString dbPathAnswer;
    // Each path the dialog was opened with, in order.
    QStringList dbPathShown;
    // Name the login dialog picks; when unset the dialog is cancelled and no login happens.
    std::optional<QString> loginAnswer;
    QString loginPassword;
    QStringList offered;
    // Overwritten on each loginDialog call with the index it was given.
    int preselected = -2;
    int loginDialogs = 0;
    int splashes = 0;
    bool noSplash = false;

    QString ShowDBPath(const QString& path) override {
        dbPathShown << path;
        return dbPathAnswer;
    }
    // Acts as a user pressing OK: LoginOK runs with the scripted name and password, so a wrong
    // password throws from here.
    std::optional<QString> loginDialog(const QStringList& names, int selected) override {
        ++loginDialogs;
        offered = names;
        preselected = selected;
        if (loginAnswer)
            LoginOK(*loginAnswer, loginPassword, 0);
        return loginAnswer;
    }
    void showSplash(bool n) override {
        ++splashes;
        // Records the flag so a test can check that NOSPLASH reached the splash.
        noSplash = n;
    }
    void closeSplash() override {}
};

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        vesk::setProgramPath(dir.path() + "/VESK");
        vesk::setRegistryNaming({}, {});
        // The last group of this version, 91, matches DB_VERSION set below, so the version check
        // passes.
        vesk::setProgramVersion("1.2.16.91");
        vesk::setForms(&forms);
        ClearLoginState();
        db.exec("update DB_INFO set DB_VERSION = 91");
        // SYSDBA is a local administrator with no application password; a LOGIN with it must give
        // the configured database password.
        addUser("SYSDBA", "+", "", "ORG1");
        addUser("IVANOV", "-", "secret12345", "ORG1", "L-IV", "12345678901");
        // PETROV's DATE_END is in the past and SIDOROV belongs to ORG2; both are neither offered
        // nor accepted.
        addUser("PETROV", "-", "p", "ORG1", {}, {}, QDate(2020, 1, 1));
        addUser("SIDOROV", "-", "s", "ORG2");
        // Removes a configuration file under the generic config location so nothing from another
        // run reaches the start.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      "/Software/VESK.ini");
    }
    void TearDown() override {
        // Unhooks the scripted forms before the fixture's forms member is destroyed.
        vesk::setForms(nullptr);
        vesk::setProgramArgs({});
        vesk::setProgramPath({});
        // start may have replaced DM several times; this frees the last one.
        delete DM;
        ClearLoginState();
    }
    void addUser(const QString& name, const QString& admin, const QString& passw, const QString& org,
                 const QString& localId = {}, const QString& ss = {}, const QDate& end = {}) {
        // Bound parameters keep the values out of the SQL text; an invalid date becomes NULL.
        db.exec("insert into S_USER (NAME, FAM, IM, OT, LOCALADMIN, PASSW, ORGANIZATION_ID, LOCALID, SS, "
                "DATE_END, "
                "SIGN_ORGANIZATION, SERT) values (:N, 'Ф', 'И', 'О', :A, :P, :O, :L, :S, :E, '+', :SERT)",
                {{"N", name},
                 {"A", admin},
                 {"P", passw},
                 {"O", org},
                 {"L", localId},
                 {"S", ss},
                 {"E", end.isValid() ? QVariant(end) : QVariant()},
                 {"SERT", QByteArray("7")}});
    }
    void writeConfig(const QByteArray& text) {
        QFile f(vesk::configFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void standardConfig() {
        // The password is written encoded, since a plain one is refused with "Не удается
        // расшифровать пароль!".
        writeConfig("[MAIN]\nDataBasePath=" + db.path().toUtf8() +
                    "\nUser=SYSDBA\nPassword=" + EncodePassword("masterkey").toLatin1() + "\n");
    }
    // Runs start-up as the program does; returns the message of the one error it raised.
    QString start(const QStringList& args) {
        // Set globally as well as passed, so code reading the program arguments sees the same
        // list.
        vesk::setProgramArgs(args);
        // Each start runs on a new data module with its own connection.
        delete DM;
        DM = new TDM;
        try {
            // Any std::exception becomes its message; an empty result means start-up returned
            // normally, which includes a cancelled start.
            DM->DataModuleCreate(args);
        } catch (const std::exception& e) {
            return vesk::messageOf(e);
        }
        return {};
    }

    QTemporaryDir dir;
    TestDb db;
    vesk::test::ScriptedDialogs dialogs;
    StartupForms forms;
};

} // namespace

TEST_F(Startup, LoginSwitchReachesTheMainWindowAndRemembersTheUser) {
    standardConfig();
    EXPECT_EQ(start({"LOGIN", "ivanov", "secret12345"}), QString());
    // CreateError stays false only when the start completed the login.
    EXPECT_FALSE(CreateError);
    EXPECT_FALSE(DM->terminateRequested());
    EXPECT_FALSE(DM->startCancelled());
    // The configured account connected, so no own account was checked.
    EXPECT_TRUE(vesk::login().pCheckedAccount.isEmpty());
    EXPECT_EQ(forms.loginDialogs, 0);
    // The splash is shown once even though LOGIN skipped the dialog.
    EXPECT_EQ(forms.splashes, 1);
    // The lower-case name from the command line is kept in upper case.
    EXPECT_EQ(vesk::login().pUser, QString("IVANOV"));
    EXPECT_EQ(vesk::login().pORGANIZATION_ID, QString("ORG1"));
    EXPECT_EQ(vesk::login().pSIGNER_ID, QString("L-IV"));
    EXPECT_EQ(vesk::login().pSIGNER_SS, QString("12345678901"));
    EXPECT_TRUE(vesk::login().pSIGN_ORGANIZATION);
    EXPECT_EQ(vesk::login().pSERT, QByteArray("7"));
    EXPECT_TRUE(DM->qS_KIND.active());
    // The upper-case name is remembered under the key the dialog later preselects from.
    EXPECT_EQ(ReadReg("Login Dialog", "Last Logged User", {}), QString("IVANOV"));
}

// "Сменить пользователя": the next user never signs with the PIN the previous one typed.
TEST_F(Startup, AChangeOfUserForgetsTheRememberedPin) {
    standardConfig();
    ASSERT_EQ(start({"LOGIN", "ivanov", "secret12345"}), QString());
    vesk::login().pSERT_Password = "12345678";
    forms.loginAnswer = "IVANOV";
    forms.loginPassword = "secret12345";
    // The scripted dialog logs IVANOV in again with his password.
    ASSERT_TRUE(ShowLogin(true));
    EXPECT_TRUE(vesk::login().pSERT_Password.isEmpty());
}

TEST_F(Startup, EachBadStartStopsWithExactlyOneMessage) {
    const QByteArray path = "DataBasePath=" + db.path().toUtf8() + "\n";
    const QByteArray pass = "Password=" + EncodePassword("masterkey").toLatin1() + "\n";
    const QString ini = vesk::configFilePath();
    struct Case {
        QByteArray config;
        QString version;
        QString message;
    };
    // Each case spoils one thing of an otherwise working configuration or version.
    const Case cases[] = {
        {"[MAIN]\n" + path + pass, "1.2.16.91", "В файле " + ini + " не найден параметр \"User\"!"},
        {"[MAIN]\n" + path + "User=SYSDBA\n", "1.2.16.91",
         "В файле " + ini + " не найден параметр \"Password\"!"},
        {"[MAIN]\n" + path + "User=SYSDBA\nPassword=masterkey\n", "1.2.16.91",
         "Не удается расшифровать пароль!"},
        {"[MAIN]\n" + path + "User=SYSDBA\n" + pass, "1.2.16.90",
         "Версия программы (90) старее, чем версия базы данных (91).\r\nОбновите программу."},
        {"[MAIN]\n" + path + "User=SYSDBA\n" + pass, "",
         "Версия программы () старее, чем версия базы данных (91).\r\n"
         "Обновите программу."},
        {"[MAIN]\n" + path + "User=nobody\n" + pass, "1.2.16.91",
         "Пользователь NOBODY не найден в справочнике пользователей!"},
    };
    // An account the database knows, but which has no row among the program's users.
    for (const char* table : {"DB_INFO", "S_USER", "S_KIND"})
        db.exec(QString("grant select on %1 to NOBODY").arg(table));
    for (const Case& c : cases) {
        writeConfig(c.config);
        vesk::setProgramVersion(c.version);
        const QString message = start({"LOGIN", "IVANOV", "secret12345"});
        if (c.version.isEmpty())
            EXPECT_FALSE(message.isEmpty()); // the empty number does not convert
        else
            EXPECT_EQ(message, c.message);
        // Every refusal sets CreateError and leaves no user logged in.
        EXPECT_TRUE(CreateError);
        EXPECT_TRUE(vesk::login().pUser.isEmpty());
    }
}

// The program as built against the versions a database may carry: the producing systems raise
// DB_VERSION when the structure changes; one that never set it (NULL, or no row) is version 0.
TEST_F(Startup, TheBuiltProgramStartsOnEveryDatabaseVersionUpToItsBuildNumber) {
    standardConfig();
    vesk::setProgramVersion(QStringLiteral(VESK_VERSION_STRING));
    // The versions tried run from no value up to one above this build number.
    const int built = VESK_BUILD_NUMBER;
    ASSERT_GE(built, 2) << "a database marked 2 or more must not stop every start";
    // Needed so the NULL case can be stored at all.
    db.exec("alter table DB_INFO alter DB_VERSION drop not null");
    const struct {
        QVariant dbVersion;
        bool starts;
    } cases[] = {{QVariant(), true}, {0, true}, {1, true}, {2, true}, {built, true}, {built + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbVersion.toString().toStdString());
        // An invalid QVariant is bound as NULL.
        db.exec("update DB_INFO set DB_VERSION = :V", {{"V", c.dbVersion}});
        const QString message = start({"LOGIN", "IVANOV", "secret12345"});
        if (c.starts)
            EXPECT_EQ(message, QString());
        else
            EXPECT_EQ(message, QString("Версия программы (%1) старее, чем версия базы данных (%2).\r\n"
                                       "Обновите программу.")
                                   .arg(built)
                                   .arg(built + 1));
    }
    // With no DB_INFO row at all, start-up still passes, as for version 0.
    db.exec("delete from DB_INFO");
    EXPECT_EQ(start({"LOGIN", "IVANOV", "secret12345"}), QString());
}

// Another program writing the users' table may leave a flag empty: the row is accepted and the
// flag grants nothing, as "-" does; anything but "+", "-" or empty is still refused.
TEST_F(Startup, AnEmptyRightsFlagIsAcceptedAndGrantsNothing) {
    standardConfig();
    // Every rights flag of this row is an empty string, not NULL.
    db.exec(
        "insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, PASSW, LOCALADMIN, SIGNER, "
        "SIGN_ORGANIZATION, STAT_ORG, FINDALLORG) values ('EMPTY', 'Ф', 'И', 'О', 'ORG1', 'pw', '', '', '', "
        "'', '')");
    EXPECT_EQ(start({"LOGIN", "EMPTY", "pw"}), QString());
    const vesk::LoginState& l = vesk::login();
    EXPECT_EQ(l.pUser, QString("EMPTY"));
    EXPECT_FALSE(l.pLocalAdmin || l.pSIGN_ORGANIZATION || l.pSTAT_ORG || l.pFindAllOrg);
    try {
        // The table itself refuses other characters through a check constraint, reported as
        // fb::CheckViolation.
        db.exec("update S_USER set STAT_ORG = 'x' where NAME = 'EMPTY'");
        ADD_FAILURE() << "a flag of another character is accepted";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), fb::CheckViolation);
    }
}

TEST_F(Startup, VersionRunsOfDotsAndEqualVersionPass) {
    standardConfig();
    // Surrounding spaces and runs of dots are ignored, so this still gives 91, equal to the
    // database version.
    vesk::setProgramVersion(" 1..2.16..91 ");
    EXPECT_EQ(start({"LOGIN", "IVANOV", "secret12345"}), QString());
}

TEST_F(Startup, WrongDatabasePathIsTheClientLibrarysError) {
    writeConfig("[MAIN]\nDataBasePath=" + dir.path().toUtf8() +
                "/missing.fdb\nUser=SYSDBA\nPassword=" + EncodePassword("masterkey").toLatin1() + "\n");
    try {
        // Assigned directly rather than through start, so the client library's fb::Error reaches
        // the test instead of becoming a message; TearDown deletes it.
        DM = new TDM;
        DM->DataModuleCreate({});
        ADD_FAILURE();
    } catch (const fb::Error& e) {
        // Only a nonzero code is required, whatever the client library reports.
        EXPECT_NE(e.code(), 0);
    }
    EXPECT_TRUE(CreateError);
}

TEST_F(Startup, MissingPathOpensTheDialogAndCancelEndsSilently) {
    // With no DataBasePath, start-up opens the path dialog.
    writeConfig("[MAIN]\nUser=SYSDBA\n");
    forms.dbPathAnswer = "";
    EXPECT_EQ(start({}), QString());
    EXPECT_TRUE(DM->terminateRequested());
    EXPECT_TRUE(DM->startCancelled()); // the program ends with a failure status
    // The dialog is offered VESK.FDB in the program folder.
    EXPECT_EQ(forms.dbPathShown, QStringList{dir.path() + "/VESK.FDB"});
    EXPECT_TRUE(CreateError);
}

TEST_F(Startup, PasswordAndDbPathSwitchesChangeTheConfigurationAndEnd) {
    standardConfig();
    // Answers are queued and given to the input prompts in order.
    dialogs.answerInput(QString("new pass"));
    // The switch matches in any case; the entered password is stored and start-up ends.
    EXPECT_EQ(start({"password"}), QString());
    EXPECT_TRUE(DM->terminateRequested());
    EXPECT_FALSE(DM->startCancelled()); // a switch that did its work ends normally
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("new pass"));
    EXPECT_EQ(dialogs.inputPrompts(),
              QStringList{"Введите пароль для SYSDBA | Пароль локального администратора ЛПУ:"});

    // An answer of spaces only leaves the stored password as it was.
    dialogs.answerInput(QString("   "));
    start({"PASSWORD"});
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("new pass"));

    // One the configuration cannot keep is refused with its reason and asked for again.
    dialogs.clear();
    // The first answer is refused by the configuration with one message, and the second is asked
    // for and stored.
    dialogs.answerInput(QString("новый"));
    dialogs.answerInput(QString("novyi"));
    EXPECT_EQ(start({"PASSWORD"}), QString());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.lastText().startsWith("Этот пароль нельзя сохранить в файле настроек"));
    EXPECT_EQ(dialogs.inputPrompts().size(), 2);
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("novyi"));

    // The path dialog opens with the configured path, and its answer is stored.
    forms.dbPathAnswer = "srv/3050:/var/db/vesk.fdb";
    EXPECT_EQ(start({"DbPath"}), QString());
    EXPECT_FALSE(DM->startCancelled());
    EXPECT_EQ(forms.dbPathShown.last(), db.path());
    EXPECT_EQ(ReadRegIni({}, "DataBasePath", {}), QString("srv/3050:/var/db/vesk.fdb"));
}

TEST_F(Startup, FirstRunTakesPathAndPasswordFromTheOldUserKey) {
    // Only the old per-user key holds the path and password; no VESK.ini exists yet.
    WriteReg({}, "DataBasePath", db.path());
    WriteReg({}, "Password", "masterkey");
    ASSERT_FALSE(QFile::exists(vesk::configFilePath()));
    // Both are copied into the new file before start-up stops on the missing User.
    EXPECT_EQ(start({"LOGIN", "IVANOV", "secret12345"}),
              "В файле " + vesk::configFilePath() + " не найден параметр \"User\"!");
    EXPECT_EQ(ReadRegIni({}, "DataBasePath", {}), db.path());
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("masterkey"));
    // User is not copied, as only the path and password are kept by earlier versions.
    EXPECT_EQ(ReadRegIni({}, "User", "none"), QString("none"));
    // The plain password does not stay behind under the old key; the path may.
    EXPECT_EQ(ReadReg({}, "Password", "gone"), QString("gone"));
    // The raw file is searched, so the password is found nowhere in it, not only under its key.
    QFile old(vesk::registryFile());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_FALSE(old.readAll().contains("masterkey"));
}

TEST_F(Startup, LoginSwitchesAndTheDialog) {
    standardConfig();
    // Only one parameter after LOGIN: ignored, the dialog is shown; NOSPLASH anywhere.
    forms.loginAnswer = "IVANOV";
    forms.loginPassword = "secret12345";
    // The lower-case NOSPLASH before LOGIN still reaches showSplash.
    EXPECT_EQ(start({"nosplash", "LOGIN", "IVANOV"}), QString());
    EXPECT_EQ(forms.loginDialogs, 1);
    EXPECT_TRUE(forms.noSplash);
    EXPECT_EQ(forms.offered, QStringList({"IVANOV", "SYSDBA"})); // excluded and foreign users are not offered
    // The first offered name is preselected here.
    EXPECT_EQ(forms.preselected, 0);

    // The last logged user is preselected next time.
    WriteReg("Login Dialog", "Last Logged User", "sysdba");
    // With no answer the dialog is cancelled: no message, yet a failure status and CreateError.
    forms.loginAnswer.reset();
    EXPECT_EQ(start({}), QString());
    // "sysdba" matches SYSDBA whatever its case, at index 1 of the offered names.
    EXPECT_EQ(forms.preselected, 1);
    EXPECT_TRUE(DM->terminateRequested());
    EXPECT_TRUE(DM->startCancelled());
    EXPECT_TRUE(CreateError);

    // Two LOGIN switches: the dialog uses the first; "adm_" in lower case is no database account.
    EXPECT_EQ(start({"LOGIN", "ivanov", "secret12345", "LOGIN", "adm_x", "y"}), QString());
    EXPECT_EQ(vesk::login().pUser, QString("IVANOV"));
    EXPECT_EQ(DM->Database.userName(), QString("SYSDBA"));
}

// The LOGIN switch's "ADM_" account connects with its own credentials, and the session is marked
// as that account's; the configured account leaves the mark empty, whatever the user's name, and
// a change of user keeps the mark of the session.
TEST_F(Startup, OwnAccountCredentialsMarkTheSession) {
    standardConfig();
    // ADM_PELD also exists as a database account; the grants let it read the tables start-up
    // queries.
    addUser("ADM_PELD", "-", "peld", "ORG1");
    for (const char* table : {"DB_INFO", "S_USER", "S_KIND"})
        db.exec(QString("grant select on %1 to ADM_PELD").arg(table));
    ASSERT_EQ(start({"LOGIN", "ADM_PELD", "peld"}), QString());
    // The upper-case ADM_ name connects as that account with the password from the command line.
    EXPECT_EQ(DM->Database.userName(), QString("ADM_PELD"));
    EXPECT_EQ(vesk::login().pUser, QString("ADM_PELD"));
    EXPECT_EQ(vesk::login().pCheckedAccount, QString("ADM_PELD"));
    forms.loginAnswer = "IVANOV";
    forms.loginPassword = "secret12345";
    ASSERT_TRUE(ShowLogin(true));
    EXPECT_EQ(vesk::login().pUser, QString("IVANOV"));
    // IVANOV works under the configured account, and the change attached with it.
    EXPECT_EQ(DM->Database.userName(), QString("SYSDBA"));
    EXPECT_TRUE(vesk::login().pCheckedAccount.isEmpty());

    // The same name in lower case connects as the configured SYSDBA, so the mark stays empty.
    ASSERT_EQ(start({"LOGIN", "adm_peld", "peld"}), QString());
    EXPECT_EQ(DM->Database.userName(), QString("SYSDBA"));
    EXPECT_EQ(vesk::login().pUser, QString("ADM_PELD"));
    EXPECT_TRUE(vesk::login().pCheckedAccount.isEmpty());
}

TEST_F(Startup, LoginRefusals) {
    standardConfig();
    struct Case {
        QStringList args;
        QString message;
    };
    const Case cases[] = {
        {{"LOGIN", "IVANOV", "secret"}, "Неправильный пароль для пользователя \"IVANOV\""},
        {{"LOGIN", "PETROV", "p"}, "Пользователь \"PETROV\" не найден в этом ЛПУ"},
        {{"LOGIN", "SIDOROV", "s"}, "Пользователь \"SIDOROV\" не найден в этом ЛПУ"},
        // A local administrator named by LOGIN still needs the database password.
        {{"LOGIN", "SYSDBA", "anything"}, "Неправильный пароль для пользователя \"SYSDBA\""},
        {{"LOGIN", "SYSDBA", "masterkey"}, ""},
    };
    // Each refusal is the only message of its start, and CreateError is set exactly when a message
    // was raised.
    for (const Case& c : cases) {
        EXPECT_EQ(start(c.args), c.message) << c.args.join(' ').toStdString();
        EXPECT_EQ(CreateError, !c.message.isEmpty());
    }
}

TEST_F(Startup, LocalAdministratorWithoutStoredPassword) {
    standardConfig();
    forms.loginAnswer = "IVANOV";
    forms.loginPassword = "secret12345";
    // A normal start through the scripted dialog first, so there is a login state to keep.
    ASSERT_EQ(start({}), QString());
    // Leaves the local administrator nothing to compare against.
    WriteRegIni({}, "Password", "");
    try {
        // Called directly for SYSDBA, a local administrator; it must throw before changing the
        // login state.
        LoginOK("SYSDBA", "", 0);
        ADD_FAILURE();
    } catch (const vesk::MessageError& e) {
        EXPECT_EQ(e.message(), QString("В конфигурационном файле не указан пароль!"));
    }
    EXPECT_EQ(vesk::login().pUser, QString("IVANOV")); // nothing of the login state changed
}
