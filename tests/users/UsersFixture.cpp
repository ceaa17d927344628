/*
 * Builds and removes the world of the users tests: a temporary folder, organisations ORG1 and
 * ORG2, four ORG1 users and one ORG2 user, a data module attached to the test database, and a
 * login as ORG1's local administrator. SetUp writes all rows through the test's own attachment
 * before attaching the data module. TearDown releases things in reverse order and resets the login
 * and the temporary folder. addUser inserts one user row, and column reads a value back after
 * renewing the test's own transaction.
 */
#include "tests/users/UsersFixture.h"

#include "core/Helpers.h"
#include "core/LoginState.h"
#include "tests/common/DataModule.h"

namespace vesk::test {

void UsersFixture::SetUp() {
    // The temporary folder lies inside the QTemporaryDir, so whatever the program writes there is
    // removed with it.
    vesk::setTempFolder(temp.path() + QStringLiteral("/VESK"));
    db.exec(QStringLiteral("insert into S_ORGANIZATION (ID, NAME) values ('ORG1', 'Больница 1')"));
    db.exec(QStringLiteral("insert into S_ORGANIZATION (ID, NAME) values ('ORG2', 'Больница 2')"));
    // ADM_ORG1 is the only local administrator ('+'), and SIDOROVA alone gets an end date.
    addUser(QStringLiteral("ADM_ORG1"), QStringLiteral("ORG1"), QStringLiteral("Орлова"),
            QStringLiteral("Наталья"), QStringLiteral("Викторовна"), QStringLiteral("+"));
    addUser(QStringLiteral("IVANOV"), QStringLiteral("ORG1"), QStringLiteral("Иванов"),
            QStringLiteral("Иван"), QStringLiteral("Петрович"));
    addUser(QStringLiteral("PETROV"), QStringLiteral("ORG1"), QStringLiteral("Петров"),
            QStringLiteral("Сергей"), QStringLiteral("Иванович"));
    addUser(QStringLiteral("SIDOROVA"), QStringLiteral("ORG1"), QStringLiteral("Сидорова"),
            QStringLiteral("Анна"), QStringLiteral("Ивановна"), QStringLiteral("-"), QDate(2024, 1, 15));
    // AIVANOVA matches searches for "ива" but belongs to ORG2, so ORG1's list must never show her.
    addUser(QStringLiteral("AIVANOVA"), QStringLiteral("ORG2"), QStringLiteral("Иванова"),
            QStringLiteral("Мария"), QStringLiteral("Олеговна"));

    // The rows exist before the data module is attached, so it opens on a filled database.
    dm = attachDataModule(db);
    vesk::login().pORGANIZATION_ID = QStringLiteral("ORG1");
    vesk::login().pUser = QStringLiteral("ADM_ORG1");
    vesk::login().pLocalAdmin = true;
    CreateError = false;
}

void UsersFixture::TearDown() {
    // DM is cleared before dm is reset, so DM never points at a destroyed object.
    DM = nullptr;
    dm.reset();
    // ClearLoginState also undoes changes that tests make to the login, such as ORG3 or
    // pLocalAdmin.
    ClearLoginState();
    CreateError = true;
    vesk::setTempFolder({});
}

void UsersFixture::addUser(const QString& name, const QString& org, const QString& fam, const QString& im,
                           const QString& ot, const QString& localAdmin, const QDate& dateEnd) {
    // Position, password and the all-organisations flag are the same for every user. An invalid
    // dateEnd binds a null QVariant, leaving DATE_END empty.
    db.exec(QStringLiteral("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, DOL, PASSW, "
                           "FINDALLORG, DATE_END) values (:N, :F, :I, :O, :ORG, :A, 'Врач', '1', '+', :E)"),
            {{QStringLiteral("N"), name},
             {QStringLiteral("F"), fam},
             {QStringLiteral("I"), im},
             {QStringLiteral("O"), ot},
             {QStringLiteral("ORG"), org},
             {QStringLiteral("A"), localAdmin},
             {QStringLiteral("E"), dateEnd.isValid() ? QVariant(dateEnd) : QVariant()}});
}

QVariant UsersFixture::column(const QString& name, const QString& field) {
    // The test's own attachment reads what the program committed.
    db.tra().commitRetaining();
    // The field is pasted into the SQL text, so it may be an expression such as a cast, while the
    // user name is bound as a parameter.
    return db.scalar(QStringLiteral("select ") + field + QStringLiteral(" from S_USER where NAME = :N"),
                     {{QStringLiteral("N"), name}});
}

} // namespace vesk::test
