// The user directory's logic on a real database: the organisation's list, its counter and row
// style, the search with "Далее" and the deletion of a user.

#include "users/UserList.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "tests/users/UsersFixture.h"
#include "users/UserEdit.h"

using namespace vesk::test;
using namespace vesk::users;

namespace {

// Extends UsersFixture with one query on the data module's database and transaction. OpenUsers,
// FindUser and ReopenUsers act on that query, and the helpers below read it back.
class UserList : public UsersFixture {
protected:
    // The base SetUp fills the database and attaches the data module first, so DM's database and
    // transaction exist when the query is built on them.
    void SetUp() override {
        UsersFixture::SetUp();
        list_ = std::make_unique<fb::Query>(DM->Database, DM->Transaction);
    }
    void TearDown() override {
        // The query is released before the base TearDown clears DM and resets dm, so it never
        // outlives the transaction it was bound to.
        list_.reset();
        UsersFixture::TearDown();
    }
    fb::Query& q() { return *list_; }
    // Collects NAME from every row in the list's order, for checks on both contents and sorting.
    QStringList names() {
        QStringList out;
        for (int row = 0; row < q().recordCount(); ++row)
            out << q().at(row, QStringLiteral("NAME")).asString();
        return out;
    }
    // NAME of the current record, that is, where a search, locate or reopen left the cursor.
    QString current() { return q().field(QStringLiteral("NAME")).asString(); }

    std::unique_ptr<fb::Query> list_;
};

TEST_F(UserList, OnlyTheOrganisationsUsersInNameOrder) {
    // BELOV belongs to ORG2, as does the fixture's AIVANOVA, so neither may appear among ORG1's
    // four users.
    addUser(QStringLiteral("BELOV"), QStringLiteral("ORG2"), QStringLiteral("Белов"), QStringLiteral("И"),
            QStringLiteral("О"));
    // The state's flag is true while the list has rows and false for the empty list at the end;
    // the label counts the rows.
    EXPECT_EQ(OpenUsers(q()), (UsersListState{true, QStringLiteral("Всего: 4")}));
    EXPECT_EQ(names(), (QStringList{"ADM_ORG1", "IVANOV", "PETROV", "SIDOROVA"}));
    EXPECT_EQ(q().recNo(), 0);
    // The ordering is the last line of the query text, so the server sorts by NAME: ADM_ORG1,
    // IVANOV, PETROV, SIDOROVA.
    EXPECT_EQ(q().sql().last(), QStringLiteral("order by S_user.NAME"));
    // The first row is current after opening, and its FIO joins family name, given name and
    // patronymic with single spaces.
    EXPECT_EQ(q().field(QStringLiteral("FIO")).asString(), QStringLiteral("Орлова Наталья Викторовна"));

    // The excluded user is red and bold; the others keep the grid's font.
    for (int row = 0; row < q().recordCount(); ++row) {
        const vesk::RowStyle style = UsersRowStyle(q(), row);
        // SIDOROVA is the only fixture user with a DATE_END, and that is what sets her row apart.
        const bool excluded = q().at(row, QStringLiteral("NAME")).asString() == "SIDOROVA";
        EXPECT_EQ(style.red, excluded) << row;
        EXPECT_EQ(style.bold, excluded) << row;
    }

    // OpenUsers takes the organisation from the login at each call, so ORG3, which has no users,
    // gives an empty list.
    vesk::login().pORGANIZATION_ID = QStringLiteral("ORG3");
    EXPECT_EQ(OpenUsers(q()), (UsersListState{false, QStringLiteral("Всего: 0")}));
}

TEST_F(UserList, SearchContinuesWithNextAcrossCyrillicNamesInAnyCase) {
    addUser(QStringLiteral("KUZNETSOV"), QStringLiteral("ORG1"), QStringLiteral("Кузнецов"),
            QStringLiteral("Иван"), QStringLiteral("Ильич"));
    OpenUsers(q());
    // "ива" is in Иван, Ивановна, Иванович and Иван in any case; KUZNETSOV comes after IVANOV.
    const QString fragment = QStringLiteral("иВа");
    // FindCaption makes FindUser start at the first row; NextCaption, which each hit returns,
    // makes it continue after the current row.
    QString caption = FindCaption;
    QStringList hits;
    // ASSERT stops the loop at the first miss, so the hits list never takes in the current row of
    // a failed call.
    for (int i = 0; i < 4; ++i) {
        caption = FindUser(q(), fragment, caption);
        ASSERT_EQ(caption, NextCaption);
        hits << current();
    }
    EXPECT_EQ(hits, (QStringList{"IVANOV", "KUZNETSOV", "PETROV", "SIDOROVA"}));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // A fifth call finds nothing after the last hit: it returns FindCaption, shows the not-found
    // message in a "Сообщение" box and gives three beeps.
    caption = FindUser(q(), fragment, caption);
    EXPECT_EQ(caption, FindCaption);
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Подстрока \"иВа\" не найдена."));
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Сообщение"));
    EXPECT_EQ(dialogs.beeps(), 3);
    EXPECT_EQ(current(), QStringLiteral("SIDOROVA")) << "the last row stays current";
    // "Найти" starts over from the first row; the user name is searched as well.
    EXPECT_EQ(FindUser(q(), fragment, caption), NextCaption);
    EXPECT_EQ(current(), QStringLiteral("IVANOV"));
    // "tro" occurs only in PETROV's Latin NAME and never in a Cyrillic FIO, so this hit shows that
    // NAME is searched too, with case ignored there as well.
    EXPECT_EQ(FindUser(q(), QStringLiteral("tro"), FindCaption), NextCaption);
    EXPECT_EQ(current(), QStringLiteral("PETROV"));
    // Every busy indication the searches opened has been closed again.
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(UserList, EmptySearchOnlyBeeps) {
    OpenUsers(q());
    q().setRecNo(2);
    // An empty fragment returns the caption it was given, beeps three times, shows no dialog and
    // leaves the cursor on row 2.
    EXPECT_EQ(FindUser(q(), QString(), NextCaption), NextCaption);
    EXPECT_EQ(dialogs.beeps(), 3);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(q().recNo(), 2);
    vesk::login().pORGANIZATION_ID = QStringLiteral("ORG3");
    OpenUsers(q());
    // On an empty list any fragment is a miss, reported with the same message and a FindCaption
    // result.
    EXPECT_EQ(FindUser(q(), QStringLiteral("x"), FindCaption), FindCaption);
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Подстрока \"x\" не найдена."));
}

TEST_F(UserList, DeleteRefusesTheAdministratorAndAsksFirst) {
    OpenUsers(q());
    // The administrator is refused with a message and vesk::Abort, and his row is left in place.
    EXPECT_THROW(DeleteUser(QStringLiteral("ADM_ORG1"), true), vesk::Abort);
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Администратора удалить нельзя!"));
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Сообщение"));
    EXPECT_TRUE(userExists(QStringLiteral("ADM_ORG1")));

    // Scripts a "no" to the next confirmation, so DeleteUser returns false and the row stays.
    dialogs.answerMessage(false);
    EXPECT_FALSE(DeleteUser(QStringLiteral("PETROV"), false));
    const auto& asked = dialogs.shown().last();
    EXPECT_EQ(asked.text, QStringLiteral("Вы уверены, что хотите удалить пользователя \"PETROV\"?"));
    EXPECT_EQ(asked.caption, QStringLiteral("Подтверждение"));
    EXPECT_EQ(asked.icon, vesk::Icon::Warning);
    EXPECT_EQ(asked.buttons, vesk::Buttons::OkCancelDefaultCancel);
    EXPECT_TRUE(userExists(QStringLiteral("PETROV")));

    // PETROV (row 2) is made current so that the reopen after the delete has a position to return
    // to.
    q().locate(QStringLiteral("NAME"), QStringLiteral("PETROV"));
    dialogs.answerMessage(true);
    EXPECT_TRUE(DeleteUser(QStringLiteral("PETROV"), false));
    EXPECT_FALSE(userExists(QStringLiteral("PETROV")));
    // An empty name reopens at the old position; three rows remain.
    EXPECT_EQ(ReopenUsers(q(), QString()), (UsersListState{true, QStringLiteral("Всего: 3")}));
    EXPECT_EQ(current(), QStringLiteral("SIDOROVA")) << "the row that took the deleted one's place";
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(UserList, NamesTheRevokeCannotTakeAreRefusedBeforeAnyStatement) {
    const QString chars = QStringLiteral(
        "В имени пользователя допускаются только цифры, латинские буквы и символы \"_\",\"$\"!");
    // The first four names contain an apostrophe, a quote, a hyphen and a space, all outside the
    // allowed set. The last is all Cyrillic, yet it gets the first-letter message, so that rule is
    // checked before the character rule.
    struct Case {
        QString name, message;
    } cases[] = {
        {"O'NEIL", chars},
        {"A\"B", chars},
        {"SMITH-J", chars},
        {"A B", chars},
        {"ПЕТРОВА", "Имя пользователя должно начинаться с латинской буквы!"},
    };
    for (const Case& c : cases) {
        // The row is inserted directly through the test's attachment, bypassing the editor's
        // checks, so the name reaches DeleteUser as it is.
        addUser(c.name, QStringLiteral("ORG1"), QStringLiteral("Ф"), QStringLiteral("И"),
                QStringLiteral("О"));
        // The confirmation, if asked, is answered yes, so the refusal comes from the name and not
        // from the dialog.
        dialogs.answerMessage(true);
        try {
            DeleteUser(c.name, false);
            ADD_FAILURE() << "deleted " << c.name.toStdString();
        } catch (const vesk::MessageError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_TRUE(userExists(c.name)) << c.name.toStdString();
        // RevokeAll refuses the same names when called on its own.
        EXPECT_THROW(RevokeAll(c.name), vesk::MessageError);
    }
}

TEST_F(UserList, FailedDeleteRollsBackAndKeepsTheList) {
    OpenUsers(q());
    // A second transaction on the test's attachment updates IVANOV and stays open, holding his
    // row.
    fb::Transaction other(db.db());
    other.start();
    fb::Statement lock(db.db(), other);
    lock.setSql(QStringLiteral("update S_USER set DOL = 'другое место' where NAME = 'IVANOV'"));
    lock.execute();
    dialogs.answerMessage(true);
    try {
        DeleteUser(QStringLiteral("IVANOV"), false);
        ADD_FAILURE() << "a locked row was deleted";
    } catch (const fb::Error& e) {
        // Firebird reports the conflict with the open update as a deadlock.
        EXPECT_EQ(e.code(), fb::Deadlock) << e.message().toStdString();
    }
    // Rolling back releases the row so the checks below read it normally.
    other.rollback();
    EXPECT_EQ(names().size(), 4) << "the list is not refreshed";
    EXPECT_TRUE(userExists(QStringLiteral("IVANOV")));
    // Nothing of the failed delete is left pending in the program's transaction.
    DM->Transaction.commitRetaining();
    EXPECT_TRUE(userExists(QStringLiteral("IVANOV")));
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(UserList, ReopenGoesBackToTheUserByName) {
    OpenUsers(q());
    // Row 1 is IVANOV; the rename through the test's attachment moves him to the end of the name
    // order.
    q().setRecNo(1);
    db.exec(QStringLiteral("update S_USER set NAME = 'ZAITSEV' where NAME = 'IVANOV'"));
    ReopenUsers(q(), QStringLiteral("ZAITSEV"));
    EXPECT_EQ(current(), QStringLiteral("ZAITSEV"));
    // The order is now ADM_ORG1, PETROV, SIDOROVA, ZAITSEV, so the renamed user is row 3.
    EXPECT_EQ(q().recNo(), 3);
    ReopenUsers(q(), QStringLiteral("NOBODY"));
    // A name not in the list leaves the cursor where it was rather than moving it to row 0.
    EXPECT_EQ(q().recNo(), 3);
}

TEST(UsersWindow, MinimumSizeScalesWithTheCloseButton) {
    // The size is 16 by 8 times the button height: 25 gives 400 by 200, and 31 gives 496 by 248.
    EXPECT_EQ(UsersMinimumSize(25), QSize(400, 200));
    EXPECT_EQ(UsersMinimumSize(30), QSize(480, 240));
    EXPECT_EQ(UsersMinimumSize(31), QSize(496, 248));
    EXPECT_EQ(UsersMinimumSize(24), QSize(384, 192));
}

} // namespace
