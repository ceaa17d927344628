#pragma once

// The program's users as accounts of the database server (the setting UserAccounts): each user of
// S_USER is a server account of the same name whose password the server checks, and each right
// of the user is a set of grants the server enforces; what must hold row by row (a signer stores
// only his own signatures, a document of another organisation is never changed, only the
// organisation signer stores the organisation's signature) the database's triggers check against
// CURRENT_USER. The local administrators hold the administrators' role and manage the accounts.

#include "core/fb/Fb.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vesk::users {

struct UserRecord;

// The rights of a user as the server grants them.
struct AccountRights {
    bool active = true; // no day of exclusion: an excluded user's account is inactive, with no grants
    bool localAdmin = false;
    bool signer = false;
    bool signOrganization = false;
    bool ownDocuments = false; // an employee code: the errors of his own documents are his to clear
    bool operator==(const AccountRights&) const = default;
};
AccountRights RightsOf(const UserRecord& r);

// The grants of an account with these rights, as statements; none for an inactive one.
QStringList GrantStatements(const QString& name, const AccountRights& rights);

// A password becomes a string literal of a statement (user management takes no parameters).
// Refused when it holds anything but printable Latin characters: the server compares the bytes
// the workstation sends at attach, whatever their code page.
QString PasswordLiteral(const QString& password);

// A unit of work on accounts: a transaction of its own on the data module's attachment, ended by
// a full commit or a rollback. The data module's transaction commits with retaining, after which
// Firebird 3 silently drops the user management statements of that transaction.
class AccountWork {
public:
    AccountWork();
    ~AccountWork();
    AccountWork(const AccountWork&) = delete;
    AccountWork& operator=(const AccountWork&) = delete;

    void run(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {});
    qint64 execute(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {});
    // Asked before any account is changed in this unit of work: the server reads its accounts'
    // list wrongly after a change of it in the same transaction.
    bool accountExists(const QString& name);
    // The account made (`exists` false, a password required) or changed: a new password when one
    // is given, active or not, with the right to manage users or without. Grants are not touched.
    void setAccount(const QString& name, bool exists, const std::optional<QString>& password,
                    const AccountRights& rights);
    void dropAccount(const QString& name, bool exists);
    // Everything the account holds in the database goes, then what its rights grant is given.
    void regrant(const QString& name, const AccountRights& rights);
    void commit();

private:
    fb::Transaction tra_;
};

// The editor's save with user accounts: the row and the account in one unit of work, or neither.
// `password` is a new one, empty to keep the account's.
void SaveUserAndAccount(const UserRecord& r, const QString& oldName, bool isNew, const QString& password);
// The directory's delete with user accounts: the row, the grants and the account together.
void DeleteUserAndAccount(const QString& name);
// Whether a user who is to keep his name already has an account (a new password is then optional).
bool AccountExists(const QString& name);

// What turning a database into one of user accounts did.
struct AccountsSetup {
    bool alreadyDone = false;
    QStringList created, kept, withoutPassword;
};

// Turns the attached database (of the program's one shared account) into one of user accounts,
// in one unit of work: the view, procedure, triggers and their grants, an account for every user
// of S_USER (SYSDBA excepted, which is the server's own) with his present password, the grants of
// his rights, the passwords' column emptied. A local administrator's present password is the
// configured database password, which every workstation's configuration holds: `adminPassword`
// gives each his new one (nullopt: nothing is done). An account that exists keeps its password;
// a user without a password gets no account and is named. Accounts of other systems keep what
// they have. A failure changes nothing; a database already turned is left as it is.
AccountsSetup
InstallAccounts(fb::Database& db,
                const std::function<std::optional<QString>(const QString& name)>& adminPassword);

// Its report, in Russian.
QString AccountsSetupText(const AccountsSetup& done);

// A local administrator's new password, typed twice; nullopt when cancelled.
std::optional<QString> AskAdministratorPassword(const QString& name);

// The start-up switch ACCOUNTS: the configured database (on a server, the configured account its
// owner or SYSDBA) is turned into one of user accounts, or found turned already, and this
// workstation's configuration then works with them (UserAccounts=+) and holds no account. False
// when nothing was done (declined, cancelled).
bool SetUpAccounts();

} // namespace vesk::users
