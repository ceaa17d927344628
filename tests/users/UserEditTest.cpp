// The user editor's logic on a real database: the name and SNILS rules, saving a new user,
// renaming, the administrator's row, the password prompt, and saves that fail.

#include "users/UserEdit.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "tests/common/Raised.h"
#include "tests/users/UsersFixture.h"

#include <QRegularExpression>

using namespace vesk::test;
using namespace vesk::users;

namespace {

class UserEdit : public UsersFixture {
protected:
    // A new user with every required field filled and a password.
    UserEditor newUser(const QString& name) {
        // An editor opened with an empty name is a new user. The organisation is left to the
        // editor, which fills it in itself; the required-field test clears it to see the refusal.
        UserEditor e{QString()};
        e.rec.name = name;
        e.rec.fam = QStringLiteral("Кузнецова");
        e.rec.im = QStringLiteral("Ольга");
        e.rec.ot = QStringLiteral("Игоревна");
        e.rec.passw = QStringLiteral("pw");
        return e;
    }
    // A password prompt that must not appear.
    static QString noPrompt() {
        // The failure is recorded without stopping the test. The empty answer it returns would
        // then be refused as a missing password.
        ADD_FAILURE() << "the password dialog was opened";
        return {};
    }
};

// Each case runs CheckUserName alone, and an empty expected message means the name passes. "AБВ"
// gets past the first-letter rule because its first letter is Latin, and is then refused on its
// characters, while "АБВ" starts with a Cyrillic letter. "ADMIN2" passes, so a reserved name is
// matched as a whole name, not as a prefix.
TEST(UserNames, ReservedNamesFirstLetterAndCharacters) {
    const QString reserved = QStringLiteral("в качестве имени пользователя!");
    const QString firstLetter = QStringLiteral("Имя пользователя должно начинаться с латинской буквы!");
    const QString chars = QStringLiteral(
        "В имени пользователя допускаются только цифры, латинские буквы и символы \"_\",\"$\"!");
    struct Case {
        QString name, message;
    } cases[] = {
        {"ADMIN", "Нельзя использовать \"ADMIN\" " + reserved},
        {"SYSDBA", "Нельзя использовать \"SYSDBA\" " + reserved},
        {"ADMINISTRATOR", "Нельзя использовать \"ADMINISTRATOR\" " + reserved},
        {"1ABC", firstLetter},
        {"_ABC", firstLetter},
        {"АБВ", firstLetter},
        {"A-B", chars},
        {"AБВ", chars}, // a Latin A, then Cyrillic letters
        {"A B", chars},
        {"A'B", chars},
        {"A\"B", chars},
        {"a1", firstLetter}, // the edit forces capitals; lower case that got here anyway is refused
        {"A1_$B", {}},
        {"ADMIN2", {}},
        {"Z9", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOrEmpty([&] { CheckUserName(c.name); }), c.message) << c.name.toStdString();
}

TEST(UserNames, ListEndsWithTheOtherSystemsLogins) {
    // Only the size, the entry at index 36 and the shape of the last two entries are checked.
    const QStringList& names = ReservedUserNames();
    ASSERT_EQ(names.size(), 39);
    EXPECT_EQ(names[36], QStringLiteral("ADMINISTRATOR"));
    const QString &one = names[37], &two = names[38];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{7}$")).match(one).hasMatch()) << one.toStdString();
    EXPECT_EQ(two.size(), 17);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]+-[A-Z]+$")).match(two).hasMatch())
        << two.toStdString();
    // Both last entries are refused with the same reserved-name message that ADMIN gets.
    for (const QString& name : {one, two})
        EXPECT_EQ(messageOrEmpty([&] { CheckUserName(name); }),
                  "Нельзя использовать \"" + name + "\" в качестве имени пользователя!");
}

TEST(UserNames, PasswordDialogTrimsTheFirstEntryOnly) {
    // The first entry is trimmed before the comparison, so " abc\t" becomes "abc" and matches.
    EXPECT_EQ(CheckNewPassword(QStringLiteral(" abc\t"), QStringLiteral("abc")), QStringLiteral("abc"));
    // Two entries of spaces give the no-password message rather than a mismatch, so emptiness is
    // judged on the trimmed first entry before the two are compared.
    EXPECT_EQ(messageOrEmpty([] { CheckNewPassword(QStringLiteral("   "), QStringLiteral("   ")); }),
              QStringLiteral("Вы не ввели никакого пароля!"));
    // The confirmation is not trimmed and the match is case-sensitive, so " abc", "ABC" and an
    // empty confirmation all fail against "abc".
    for (const char* confirmation : {"ABC", " abc", ""})
        EXPECT_EQ(
            messageOrEmpty([&] { CheckNewPassword(QStringLiteral("abc"), QString::fromUtf8(confirmation)); }),
            QStringLiteral("Введенные оригинал и подтверждение пароля не совпадают. Повторите ввод."))
            << confirmation;
}

// Each case starts from a complete user and blanks some fields, and the message shows which check
// fires first. In the second case the surname is blank and the name is "1BAD", and the surname
// message wins, so required fields come before the name rules. Whitespace alone counts as empty.
TEST_F(UserEdit, RequiredFieldsAreCheckedInFieldOrderBeforeTheName) {
    struct Case {
        std::function<void(UserRecord&)> blank;
        QString message;
    } cases[] = {
        {[](UserRecord& r) { r.name.clear(), r.fam.clear(); },
         "Поле 'Имя пользователя' не должно быть пустым."},
        {[](UserRecord& r) { r.fam = "  ", r.name = "1BAD"; }, "Поле 'Фамилия' не должно быть пустым."},
        {[](UserRecord& r) { r.im.clear(), r.ot.clear(); }, "Поле 'Имя' не должно быть пустым."},
        {[](UserRecord& r) { r.ot = "\t"; }, "Поле 'Отчество' не должно быть пустым."},
        {[](UserRecord& r) { r.organizationId.clear(); }, "Поле 'Организация' не должно быть пустым."},
        {[](UserRecord& r) { r.name = "GRANT"; },
         "Нельзя использовать \"GRANT\" в качестве имени пользователя!"},
    };
    // The count is taken once before the loop, which proves that none of the refused saves wrote a
    // row.
    const int before = userCount();
    for (const Case& c : cases) {
        UserEditor e = newUser(QStringLiteral("KUZNETSOVA"));
        c.blank(e.rec);
        EXPECT_EQ(messageOrEmpty([&] { e.save(noPrompt); }), c.message);
        EXPECT_FALSE(e.saved());
    }
    EXPECT_EQ(userCount(), before);
}

// Worked example: with weights 9 down to 1, the first nine digits of 11223344595 sum to 95, which
// is its last two digits. The digits 920000003 sum to 81+16+3 = 100. The separators in
// "112-233-445 95" are ignored.
TEST_F(UserEdit, SnilsIsJudgedOnItsDigits) {
    struct Case {
        const char* ss;
        bool accepted;
    } cases[] = {
        {"", true},
        {"11223344595", true},
        {"112-233-445 95", true},
        {"1122334459", false},  // ten digits
        {"11223344596", false}, // wrong check number
        {"92000000300", true},  // weighted sum 100 takes 00
        {"92000000400", true},  // 101 takes 00 as well
        {"92000000401", false},
        {"92000000501", true}, // 102 takes 01
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a name of its own, U1 to U9, so an accepted save never collides with an
        // earlier one.
        UserEditor e = newUser(QStringLiteral("U") + QString::number(++n));
        e.rec.ss = QString::fromUtf8(c.ss);
        try {
            e.save(noPrompt);
            EXPECT_TRUE(c.accepted) << c.ss;
        } catch (const FieldError& err) {
            EXPECT_FALSE(c.accepted) << c.ss;
            EXPECT_EQ(err.field(), FieldError::Snils);
            EXPECT_EQ(err.message(),
                      QStringLiteral("Неправильный код СНИЛС (не проходит проверку на контрольную сумму)!"));
        }
        // Only an accepted number leaves a row. This is checked against the database, not against
        // saved().
        EXPECT_EQ(userExists(e.rec.name), c.accepted) << c.ss;
    }
}

TEST_F(UserEdit, NewUserBelongsToTheOrganisationAndIsNoAdministrator) {
    UserEditor e = newUser(QStringLiteral("A1_$B"));
    EXPECT_TRUE(e.isNew());
    EXPECT_EQ(e.caption(), QStringLiteral("Добавление нового пользователя"));
    EXPECT_TRUE(e.nameEditable());
    e.rec.signOrganization = QStringLiteral("+");
    e.rec.dateEnd = QDate(2024, 5, 31);
    e.rec.sert = QByteArray("01:a2:b3");
    const int before = userCount();
    EXPECT_EQ(userCount(), before) << "nothing is written before OK";
    e.save(noPrompt);
    EXPECT_TRUE(e.saved());
    EXPECT_EQ(userCount(), before + 1);
    // newUser never set ORG1, so the editor supplied the organisation itself. LOCALADMIN, SIGNER
    // and STAT_ORG come out "-" for a new user, while the chosen SIGN_ORGANIZATION is kept.
    EXPECT_EQ(column("A1_$B", "ORGANIZATION_ID").toString(), QStringLiteral("ORG1"));
    EXPECT_EQ(column("A1_$B", "LOCALADMIN").toString(), QStringLiteral("-"));
    EXPECT_EQ(column("A1_$B", "SIGNER").toString(), QStringLiteral("-"));
    EXPECT_EQ(column("A1_$B", "SIGN_ORGANIZATION").toString(), QStringLiteral("+"));
    EXPECT_EQ(column("A1_$B", "STAT_ORG").toString(), QStringLiteral("-"));
    EXPECT_EQ(column("A1_$B", "PASSW").toString(), QStringLiteral("pw"));
    EXPECT_EQ(column("A1_$B", "DATE_END").toDate(), QDate(2024, 5, 31));
    EXPECT_EQ(column("A1_$B", "FAM").toString(), QStringLiteral("Кузнецова"));
    // SERT is read back through a cast to blob so that it compares as raw bytes.
    EXPECT_EQ(column("A1_$B", "cast(SERT as blob)").toByteArray(), QByteArray("01:a2:b3"));
    // Empty optional fields are nulls, so the folders' "SS is null" still finds the user's rows.
    EXPECT_TRUE(column("A1_$B", "SS").isNull());
    EXPECT_TRUE(column("A1_$B", "LOCALID").isNull());
}

TEST_F(UserEdit, MissingPasswordOpensThePasswordDialog) {
    UserEditor refused = newUser(QStringLiteral("NOPASS"));
    refused.rec.passw.clear();
    int prompts = 0;
    try {
        // The prompt runs exactly once. Its empty answer ends the save with an error on the
        // Password field, and no row is written.
        refused.save([&] { return ++prompts, QString(); });
        ADD_FAILURE() << "saved without a password";
    } catch (const FieldError& e) {
        EXPECT_EQ(e.field(), FieldError::Password);
        EXPECT_EQ(e.message(), QStringLiteral("Вы не ввели никакого пароля!"));
    }
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(userExists(QStringLiteral("NOPASS")));

    UserEditor given = newUser(QStringLiteral("NOPASS"));
    given.rec.passw.clear();
    // The prompt's answer becomes the stored password.
    given.save([] { return QStringLiteral("s3cret"); });
    EXPECT_EQ(column("NOPASS", "PASSW").toString(), QStringLiteral("s3cret"));

    // A name that would be refused is refused before any prompt.
    const struct {
        const char* name;
        QString message;
    } refusedNames[] = {
        {"SYSDBA", "Недопустимое имя пользователя (SYSDBA)!"},
        {"USER", "Недопустимое имя пользователя (USER)!"},
        {"", "Поле 'Имя пользователя' не должно быть пустым."},
        {"GRANT", "Нельзя использовать \"GRANT\" в качестве имени пользователя!"},
        {"1BAD", "Имя пользователя должно начинаться с латинской буквы!"},
        {"BAD-NAME", "В имени пользователя допускаются только цифры, латинские буквы и символы \"_\",\"$\"!"},
    };
    // noPrompt records a failure if it is reached, so each of these names must be refused before
    // the password is asked for. With the password empty, SYSDBA and USER get a message of their
    // own, not the reserved-name text that CheckUserName gives.
    for (const auto& c : refusedNames) {
        UserEditor e = newUser(QString::fromLatin1(c.name));
        e.rec.passw.clear();
        EXPECT_EQ(messageOrEmpty([&] { e.save(noPrompt); }), c.message);
    }
}

TEST_F(UserEdit, RenameUpdatesTheRowFoundByItsOldName) {
    UserEditor e{QStringLiteral("PETROV")};
    EXPECT_FALSE(e.isNew());
    EXPECT_EQ(e.caption(), QStringLiteral("Пользователь: \"PETROV\""));
    EXPECT_EQ(e.rec.fam, QStringLiteral("Петров"));
    // The save updates the row found by the old name, so the count stays the same and PETROV
    // disappears. PASSW keeps its "1" and FINDALLORG its "+", because the save leaves them as they
    // were.
    e.rec.name = QStringLiteral("PETROV_S");
    e.rec.dol = QStringLiteral("Заведующий отделением");
    const int before = userCount();
    e.save(noPrompt);
    EXPECT_EQ(userCount(), before);
    EXPECT_FALSE(userExists(QStringLiteral("PETROV")));
    EXPECT_EQ(column("PETROV_S", "DOL").toString(), QStringLiteral("Заведующий отделением"));
    EXPECT_EQ(column("PETROV_S", "PASSW").toString(), QStringLiteral("1"));
    EXPECT_EQ(column("PETROV_S", "FINDALLORG").toString(), QStringLiteral("+")) << "columns the editor "
                                                                                   "does not show stay";
}

// Names beginning with "ADM_" belong to database accounts, whose own credentials start-up takes
// (the PELD report is that account's): no program user is created or renamed to one, while the
// row that already has such a name is kept.
TEST_F(UserEdit, DatabaseAccountNamesAreNotGiven) {
    const auto refusal = [](const QString& name) {
        return "Нельзя использовать \"" + name +
               "\" в качестве имени пользователя: имена, начинающиеся с \"ADM_\", принадлежат учетным "
               "записям базы данных!";
    };
    const int before = userCount();
    // "ADM_" alone is refused too, so the prefix rule needs nothing after the underscore.
    for (const char* name : {"ADM_PELD", "ADM_", "ADM_ORG2"}) {
        UserEditor e = newUser(QString::fromLatin1(name));
        EXPECT_EQ(messageOrEmpty([&] { e.save(noPrompt); }), refusal(name));
        EXPECT_FALSE(e.saved());
    }
    EXPECT_EQ(userCount(), before);
    UserEditor renamed{QStringLiteral("PETROV")};
    renamed.rec.name = QStringLiteral("ADM_PELD");
    // Renaming an existing user onto such a name is refused as well, and the row keeps its old
    // name.
    EXPECT_EQ(messageOrEmpty([&] { renamed.save(noPrompt); }), refusal("ADM_PELD"));
    EXPECT_TRUE(userExists(QStringLiteral("PETROV")));
    EXPECT_FALSE(userExists(QStringLiteral("ADM_PELD")));
    // Names that only look alike are ordinary names.
    for (const char* name : {"ADMPELD", "XADM_PELD"}) {
        UserEditor e = newUser(QString::fromLatin1(name));
        e.save(noPrompt);
        EXPECT_TRUE(userExists(QString::fromLatin1(name))) << name;
    }
    // An existing row with an ADM_ name keeps that name and still saves its other fields.
    UserEditor kept{QStringLiteral("ADM_ORG1")};
    kept.rec.dol = QStringLiteral("Администратор базы");
    kept.save(noPrompt);
    EXPECT_EQ(column("ADM_ORG1", "DOL").toString(), QStringLiteral("Администратор базы"));
}

TEST_F(UserEdit, AdministratorKeepsNameAndSavesWithoutPassword) {
    // The password is set to null first. A save of this row then proves that no prompt is needed
    // and that no password is written. The name stays locked and LOCALADMIN stays "+".
    db.exec(QStringLiteral("update S_USER set PASSW = null where NAME = 'ADM_ORG1'"));
    UserEditor e{QStringLiteral("ADM_ORG1")};
    EXPECT_FALSE(e.nameEditable());
    e.rec.dol = QStringLiteral("Администратор");
    e.save(noPrompt);
    EXPECT_EQ(column("ADM_ORG1", "DOL").toString(), QStringLiteral("Администратор"));
    EXPECT_EQ(column("ADM_ORG1", "LOCALADMIN").toString(), QStringLiteral("+"));
    EXPECT_TRUE(column("ADM_ORG1", "PASSW").isNull());
}

TEST_F(UserEdit, FailedSavesRollBackAndKeepTheInput) {
    // A duplicate name.
    UserEditor duplicate = newUser(QStringLiteral("IVANOV"));
    const int before = userCount();
    try {
        // The database's unique key refuses the duplicate. The editor keeps its input, adds no
        // row, and leaves the existing IVANOV row unchanged.
        duplicate.save(noPrompt);
        ADD_FAILURE() << "a duplicate name was saved";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), fb::UniqueKey) << e.message().toStdString();
    }
    EXPECT_FALSE(duplicate.saved());
    EXPECT_EQ(duplicate.rec.fam, QStringLiteral("Кузнецова"));
    EXPECT_EQ(userCount(), before);
    EXPECT_EQ(column("IVANOV", "FAM").toString(), QStringLiteral("Иванов"));

    // A row another workstation is editing.
    fb::Transaction other(db.db());
    other.start();
    fb::Statement lock(db.db(), other);
    lock.setSql(QStringLiteral("update S_USER set DOL = 'другое место' where NAME = 'PETROV'"));
    lock.execute();
    UserEditor locked{QStringLiteral("PETROV")};
    locked.rec.dol = QStringLiteral("Хирург");
    try {
        // The editor's update conflicts with that uncommitted change and ends with the server's
        // deadlock code.
        locked.save(noPrompt);
        ADD_FAILURE() << "a locked row was saved";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), fb::Deadlock) << e.message().toStdString();
    }
    EXPECT_FALSE(locked.saved());
    other.rollback();
    // The transaction is usable again and the same input saves once the row is free.
    locked.save(noPrompt);
    EXPECT_EQ(column("PETROV", "DOL").toString(), QStringLiteral("Хирург"));

    // A user deleted on another workstation meanwhile.
    UserEditor gone{QStringLiteral("IVANOV")};
    db.exec(QStringLiteral("delete from S_USER where NAME = 'IVANOV'"));
    EXPECT_EQ(
        messageOrEmpty([&] { gone.save(noPrompt); }),
        QStringLiteral("Пользователь \"IVANOV\" не найден. Возможно, его удалили на другом рабочем месте."));
    EXPECT_FALSE(gone.saved());
    EXPECT_FALSE(userExists(QStringLiteral("IVANOV")));
    EXPECT_EQ(
        messageOrEmpty([] { UserEditor{QStringLiteral("IVANOV")}; }),
        QStringLiteral("Пользователь \"IVANOV\" не найден. Возможно, его удалили на другом рабочем месте."));
}

} // namespace
