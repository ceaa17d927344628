// A change of user takes its powers with it. ADMIN (the local administrator), IVANOVA, ADM_PELD
// and an employee the administrator has just added change places in every order, in a session of
// the configured database account and in the session that the database account ADM_PELD opened
// with its own credentials. After every change the session works under the account the new user
// works under (the configured one; ADM_PELD's own for ADM_PELD in his session) and the main window
// offers what the new user and that account may run; what it does not offer, called directly as a
// leftover entry or a shortcut would, refuses and changes nothing in the database.

#include "core/Config.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/Register.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"
#include "users/Login.h"
#include "users/UserEdit.h"
#include "workspace/Main.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vesk::test::TestDb;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct User {
    QString name, password;
};
const User Admin{"ADMIN", "masterkey"}; // the local administrator's password is the configured one
const User Ivanova{"IVANOVA", "123"};
const User Peld{"ADM_PELD", "peld"};
const User Newcomer{"NOVIKOV", "nov1"};

// The login dialog of the test: the next user and password are typed and OK pressed; the period
// dialog of the reports is cancelled and counted.
class Forms : public vesk::test::TestForms {
public:
    User next;
    int periodsAsked = 0;
    QString ShowDBPath(const QString&) override { return {}; }
    std::optional<QString> loginDialog(const QStringList& names, int) override {
        if (!names.contains(next.name))
            return std::nullopt;
        LoginOK(next.name, next.password, 0);
        return next.name;
    }
    void showSplash(bool) override {}
    void closeSplash() override {}
    bool ShowInputPeriod(const QString&, QDate&, QDate&) override {
        ++periodsAsked;
        return false;
    }
};

// Every change of user of the four, each ordered pair once, as one round from the first user.
QList<User> everyChange(const User& first) {
    const QList<User> round{Admin,    Ivanova, Peld,    Newcomer, Admin,   Peld, Admin,
                            Newcomer, Peld,    Ivanova, Newcomer, Ivanova, Admin};
    qsizetype start = 0;
    while (round[start].name != first.name)
        ++start;
    QList<User> changes;
    for (qsizetype i = 1; i < round.size(); ++i)
        changes << round[(start + i) % (round.size() - 1)];
    return changes;
}

class UserChange : public ::testing::Test {
protected:
    void SetUp() override {
        vesk::setProgramPath(dir.path() + "/VESK");
        vesk::setRegistryNaming({}, {});
        vesk::setForms(&forms);
        CreateError = true;
        db.exec("insert into S_ORGANIZATION (ID, NAME) values ('ORG1', 'Больница')");
        db.exec("insert into S_KIND (ID, NAME, CNT_SIGNERS) values ('169', 'Протокол консультации', 1)");
        addUser("SYSDBA", "+", {}, {}); // the configured database account, as in the demo
        addUser(Admin.name, "+", {}, "A01");
        addUser(Ivanova.name, "-", Ivanova.password, "D01");
        addUser(Peld.name, "-", Peld.password, {});
        // The database account ADM_PELD reads what the main window reads and changes nothing.
        for (const char* table : {"DB_INFO", "DB_CHECKS", "SPARAMS", "S_ORGANIZATION", "S_KIND", "S_USER",
                                  "EMD", "SIGNS", "NOTICE", "GETFILEFROMVESK"})
            db.exec(QString("grant select on %1 to user ADM_PELD").arg(table));
        // Refused for an employee key of the wrong algorithm: the re-signing hands it back.
        addDocument("R1", true);
        // Waiting for IVANOVA's signature, three attempts counted.
        addDocument("U1", false);
    }
    void TearDown() override {
        window.reset();
        delete DM;
        DM = nullptr;
        vesk::setForms(nullptr);
        vesk::setProgramArgs({});
        vesk::setProgramPath({});
        ClearLoginState();
        CreateError = true;
    }
    void addUser(const QString& name, const QString& admin, const QString& passw, const QString& localId) {
        db.exec("insert into S_USER (NAME, FAM, IM, OT, LOCALADMIN, PASSW, ORGANIZATION_ID, LOCALID) values "
                "(:N, 'Ф', 'И', 'О', :A, :P, 'ORG1', :L)",
                {{"N", name},
                 {"A", admin},
                 {"P", passw.isEmpty() ? QVariant() : QVariant(passw)},
                 {"L", localId.isEmpty() ? QVariant() : QVariant(localId)}});
    }
    void addDocument(const QString& id, bool refused) {
        db.exec("insert into EMD (ID, TS, LOCALUID, ORGANIZATION, KIND, DOCUMENTNUMBER, CREATIONDATE, "
                "DESCRIPTION, "
                "XML, TEXT, TRY_COUNT, SENDER_SYSTEM, TS_MO_SIGN, TS_SEND, TS_RESPONSE, ERROR) values (:ID, "
                "current_timestamp, :ID, 'ORG1', '169', :ID, current_timestamp, 'Протокол', '<Envelope/>', "
                "'<doc/>', 3, :SYS, :T, :T, :T, :E)",
                {{"ID", id},
                 {"SYS", vesk::reg::resigningSenderSystems().first()},
                 {"T", refused ? QVariant(QDateTime::currentDateTime()) : QVariant()},
                 {"E", refused ? QVariant("ЭП сотрудника не верна: Алгоритм ключа не соответствует алгоритму "
                                          "подписи")
                               : QVariant()}});
        db.exec(
            "insert into SIGNS (EMDID, SIGNER_ID, TS, TS_SIGN, TEXT) values (:ID, 'D01', current_timestamp, "
            ":T, :S)",
            {{"ID", id},
             {"T", refused ? QVariant(QDateTime::currentDateTime()) : QVariant()},
             {"S", refused ? QVariant(QByteArray("signature")) : QVariant()}});
    }
    void writeConfig(const QString& kembraVer) {
        QFile f(vesk::configFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[MAIN]\nDataBasePath=" + db.path().toUtf8() + "\nUser=SYSDBA\nPassword=" +
                EncodePassword("masterkey").toLatin1() + "\nKembraVer=" + kembraVer.toLatin1() + "\n");
    }
    // Start-up with the LOGIN switch, then the main window as the program opens it.
    void start(const User& first) {
        window.reset();
        delete DM;
        const QStringList args{"LOGIN", first.name, first.password};
        vesk::setProgramArgs(args);
        DM = new TDM;
        DM->DataModuleCreate(args);
        ASSERT_FALSE(CreateError);
        window = std::make_unique<TfmMain>();
        window->FormShow();
    }
    // What the database holds that the refused commands would change.
    QString snapshot() {
        QString s;
        for (const char* sql :
             {"select list(ID || ':' || coalesce(cast(TS_SEND as varchar(30)), '-') || ':' || "
              "TRY_COUNT || ':' || coalesce(char_length(ERROR), 0), ' ') from (select * from EMD order by "
              "ID)",
              "select list(EMDID || ':' || coalesce(cast(TS_SIGN as varchar(30)), '-') || ':' || "
              "coalesce(octet_length(TEXT), 0), ' ') from (select * from SIGNS order by EMDID)",
              "select list(NAME, ' ') from (select NAME from S_USER order by NAME)"})
            s += db.scalar(sql).toString() + "\n";
        return s;
    }
    static QString refusal(const std::function<void()>& command) {
        try {
            command();
        } catch (const vesk::MessageError& e) {
            return e.message();
        }
        return "ran";
    }
    // The administrator adds the employee in the user editor, as the directory's "Добавить" does.
    void addNewcomer() {
        vesk::users::UserEditor e{QString()};
        e.rec.name = Newcomer.name;
        e.rec.fam = "Новиков";
        e.rec.im = "Николай";
        e.rec.ot = "Петрович";
        e.save([] { return Newcomer.password; });
        ASSERT_TRUE(e.saved());
    }

    // Changes to each user in turn; after each change checks the entries and, for those not
    // offered, that the command refuses with nothing changed.
    void changeInEveryOrder(const User& first, bool peldSession) {
        int step = 0;
        for (const User& user : everyChange(first)) {
            const QString what = QStringLiteral("→ %1 #%2").arg(user.name).arg(++step);
            // The setting is read again at every login too.
            const bool kembra = step % 2 == 0;
            writeConfig(kembra ? "+" : "-");
            forms.next = user;
            window->miChangeUserClick();
            ASSERT_EQ(vesk::login().pUser, user.name) << what.toStdString();
            TfmMain& w = *window;
            EXPECT_EQ(w.windowTitle(), MainCaption(user.name));
            const bool admin = user.name == Admin.name;
            const bool peld = peldSession && user.name == Peld.name;
            // ADM_PELD's own account reads and changes nothing: what would change the database is
            // not offered in his session.
            EXPECT_EQ(DM->Database.userName().toUpper(), peld ? Peld.name : "SYSDBA") << what.toStdString();
            EXPECT_EQ(vesk::login().pCheckedAccount, peld ? Peld.name : "") << what.toStdString();
            EXPECT_EQ(w.btnClearErrors->isEnabled(), !peld) << what.toStdString();
            EXPECT_EQ(w.miClearErrorSignAlg->isVisible(), admin) << what.toStdString();
            EXPECT_EQ(w.miRepKindLPU->isVisible(), kembra) << what.toStdString();
            EXPECT_EQ(w.miRepPELD->isVisible(), peld) << what.toStdString();
            EXPECT_EQ(w.aUsers->isVisible(), admin) << what.toStdString();

            const QString before = snapshot();
            const int periods = forms.periodsAsked;
            const QString noRight = "Недостаточно прав для этой команды.";
            if (!admin) {
                EXPECT_EQ(refusal([&] { w.miClearErrorSignAlgClick(); }), noRight) << what.toStdString();
                EXPECT_EQ(refusal([&] { w.btnResetTry_CountClick(); }), noRight) << what.toStdString();
                EXPECT_EQ(refusal([&] { w.aUsersExecute(); }),
                          "Редактировать справочник пользователей программы может только Администратор!");
            }
            EXPECT_EQ(refusal([&] { w.btnSendClick(); }),
                      "У вас нет прав на подпись ЭП организации и отправку в ВЕСК!");
            if (!kembra) {
                EXPECT_EQ(refusal([&] { w.N1Click(); }), noRight) << what.toStdString();
            }
            if (!peld) {
                EXPECT_EQ(refusal([&] { w.miRepPELDClick(); }), noRight) << what.toStdString();
            } else {
                EXPECT_EQ(refusal([&] { w.btnClearErrorsClick(); }), noRight) << what.toStdString();
                EXPECT_EQ(refusal([&] { w.btnDelClick(); }), noRight) << what.toStdString();
            }
            EXPECT_EQ(snapshot(), before) << what.toStdString();
            EXPECT_EQ(forms.periodsAsked, periods) << what.toStdString();

            // What is offered runs: the reports ask for their period (cancelled here).
            if (kembra)
                w.miRepKindLPU->trigger();
            if (peld)
                w.miRepPELD->trigger();
            EXPECT_EQ(forms.periodsAsked, periods + int(kembra) + int(peld)) << what.toStdString();
            EXPECT_EQ(dialogs.shown().size(), 0) << dialogs.lastText().toStdString();
        }
    }

    QTemporaryDir dir;
    TestDb db;
    vesk::test::ScriptedDialogs dialogs;
    Forms forms;
    std::unique_ptr<TfmMain> window;
};

TEST_F(UserChange, EveryChangeInTheConfiguredAccountsSession) {
    writeConfig("+");
    start(Admin);
    EXPECT_TRUE(vesk::login().pCheckedAccount.isEmpty());
    EXPECT_TRUE(window->miClearErrorSignAlg->isVisible());
    EXPECT_FALSE(window->miRepPELD->isVisible());
    addNewcomer();
    changeInEveryOrder(Admin, false);
    // The last change led back to the administrator, whose hand-back does run.
    ASSERT_EQ(vesk::login().pUser, Admin.name);
    writeConfig("+");
    window->miClearErrorSignAlg->trigger();
    EXPECT_EQ(dialogs.lastText(), "Обработано ЭМД: 1.");
    EXPECT_TRUE(db.scalar("select TS_SEND from EMD where ID='R1'").isNull());
}

// ADM_PELD's own session: the report is his; the program users he changes to do not get it, and
// he gets it back when he returns.
TEST_F(UserChange, EveryChangeInTheSessionOfTheReportAccount) {
    writeConfig("+");
    start(Admin);
    addNewcomer();
    start(Peld);
    EXPECT_EQ(DM->Database.userName(), Peld.name);
    EXPECT_EQ(vesk::login().pCheckedAccount, Peld.name);
    EXPECT_TRUE(window->miRepPELD->isVisible());
    EXPECT_FALSE(window->miClearErrorSignAlg->isVisible());
    changeInEveryOrder(Peld, true);
    EXPECT_EQ(vesk::login().pCheckedAccount, Peld.name) << "the change back attached with his account again";
}

// The change back to ADM_PELD in his session attaches with his account, so his password must be
// the account's; without the configured account, a change to another user is refused and the
// session stays as it was.
TEST_F(UserChange, AChangeThatCannotAttachItsAccountIsRefused) {
    writeConfig("+");
    start(Peld);
    forms.next = Ivanova;
    window->miChangeUserClick();
    ASSERT_EQ(vesk::login().pUser, Ivanova.name);
    EXPECT_EQ(DM->Database.userName(), "SYSDBA");

    QFile f(vesk::configFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[MAIN]\nDataBasePath=" + db.path().toUtf8() + "\n");
    f.close();
    start(Peld);
    forms.next = Ivanova;
    const QString refused = refusal([&] { window->miChangeUserClick(); });
    EXPECT_TRUE(refused.startsWith("В файле " + vesk::configFilePath() + " не найден параметр"))
        << refused.toStdString();
    EXPECT_EQ(vesk::login().pUser, Peld.name);
    EXPECT_EQ(DM->Database.userName(), Peld.name);
    EXPECT_TRUE(window->miRepPELD->isVisible());
}

// A program user who merely carries the name, in a session of the configured account, is not the
// database account: no report, even from the start.
TEST_F(UserChange, TheNameAloneIsNotTheAccount) {
    writeConfig("+");
    start(Peld);
    EXPECT_TRUE(window->miRepPELD->isVisible());
    delete DM;
    DM = nullptr;
    window.reset();
    // The same user chosen in the login dialog of the configured account's session.
    forms.next = Peld;
    vesk::setProgramArgs({});
    DM = new TDM;
    DM->DataModuleCreate({});
    ASSERT_FALSE(CreateError);
    EXPECT_EQ(DM->Database.userName(), "SYSDBA");
    EXPECT_EQ(vesk::login().pUser, Peld.name);
    EXPECT_TRUE(vesk::login().pCheckedAccount.isEmpty());
    window = std::make_unique<TfmMain>();
    window->FormShow();
    EXPECT_FALSE(window->miRepPELD->isVisible());
    EXPECT_EQ(refusal([&] { window->miRepPELDClick(); }), "Недостаточно прав для этой команды.");
    EXPECT_EQ(forms.periodsAsked, 0);
}

} // namespace
