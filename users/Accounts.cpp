/*
 * Moves a Firebird database of the program from one shared configured login to a server account
 * for each employee, and keeps those accounts in step with the user directory S_USER.
 * InstallAccounts checks the caller, reads the users and the existing SEC$USERS names, and asks
 * for the administrators' new passwords. Then, in one transaction, it creates the refusal
 * exception, the S_USER_OPEN view, the VESK_ACCOUNT procedure and the triggers that hold a program
 * user to his organisation and rights, and creates or alters the accounts with their grants.
 * AccountWork wraps one transaction, so the directory edits of SaveUserAndAccount and
 * DeleteUserAndAccount write the S_USER row and the server account together. SetUpAccounts drives
 * the switch from a workstation and then stores UserAccounts=+ in its settings.
 */
#include "users/Accounts.h"

#include "core/Account.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "core/Statement.h"
#include "users/UserEdit.h"

#include <QHash>

namespace vesk::users {

namespace {

// The text a right column of S_USER holds when the right is given; isRight compares against it
// exactly.
const QString Yes = QStringLiteral("+");

// A user name that passed the character rule, as a quoted identifier.
QString quoted(const QString& name) {
    CheckUserNameChars(name);
    // Double quotes make Firebird keep the name exactly as written, case included, instead of
    // folding it to upper case.
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// What every user of the program reads: the lists, the documents, their signatures and answers,
// and the users without their passwords.
const char* const ReadTables[] = {"DB_INFO", "DB_CHECKS", "SPARAMS", "S_ORGANIZATION", "S_KIND",
                                  "EMD",     "SIGNS",     "NOTICE",  "GETFILEFROMVESK"};

// The sending state that "Очистить ошибки" clears, of the employee's own documents or, for the
// administrator and the organisation signer, of the organisation's.
const char* const ClearingGrant = "update (TS_SEND, ERROR, TS_RESPONSE, TEXT_RESPONSE, SYNC_RESPONSE, "
                                  "TS_GETDOCUMENTFILE, TRY_COUNT) on EMD";

// The one exception the checks raise, each with its own text.
const char* const Refused = "VESK_REFUSED";

// Who the attached account is, as every check declares and reads it, each value with its column's
// own type: a shared database may hold wider columns than ours.
const QString AccountVariables = QStringLiteral(R"(declare IS_USER smallint;
declare ORG type of column S_USER.ORGANIZATION_ID;
declare LOCALID type of column S_USER.LOCALID;
declare SS type of column S_USER.SS;
declare LOCAL_ADMIN type of column S_USER.LOCALADMIN;
declare SIGNER type of column S_USER.SIGNER;
declare SIGN_ORG type of column S_USER.SIGN_ORGANIZATION;
declare ENDED type of column S_USER.DATE_END;
)");
// A check leaves alone whom the procedure does not find a program user.
const QString ReadAccount = QStringLiteral(
    R"(  select IS_USER, ORG, LOCALID, SS, LOCAL_ADMIN, SIGNER, SIGN_ORG, ENDED from VESK_ACCOUNT
    into :IS_USER, :ORG, :LOCALID, :SS, :LOCAL_ADMIN, :SIGNER, :SIGN_ORG, :ENDED;
  if (IS_USER = 0) then exit;
)");
// A user whose employment ended changes nothing.
const QString ReadActiveAccount = ReadAccount + QStringLiteral(R"(  if (ENDED is not null) then
    exception VESK_REFUSED 'Пользователь ' || CURRENT_USER || ' исключен и ничего не изменяет.';
)");

// The database's objects of user accounts, in the order they are made. The procedure finds the
// program user of the attachment; SYSDBA and the accounts of other systems (no row of S_USER)
// are not program users, and the checks leave them alone.
QStringList objects() {
    // The order matters: the exception and the procedure must exist before the triggers that use
    // them are compiled, and the grants come last because they name objects made above.
    // VESK_ACCOUNT returns IS_USER 0 for SYSDBA and for any attachment without an S_USER row; the
    // shared account-reading text then exits the trigger early. The procedure turns a blank SS
    // into null, and the signature rule accepts a null SS on either side. In VESK_EMD_BU, a
    // personal signature stored in SIGNS for document 7 sets VESK_SIGNED to 7; an update of EMD 7
    // that sets XML and a new TS_PERS_SIGN then passes only if no SIGNS row of 7 still has a null
    // TS_SIGN, and it resets the context value to null.
    return {
        R"(create exception VESK_REFUSED 'Отказано')",
        R"(create view S_USER_OPEN as select NAME, LOCALID, FROLE, FAM, IM, OT, SS, DOL, LOCALADMIN, SIGNER,
  SIGN_ORGANIZATION, STAT_ORG, FINDALLORG, ORGANIZATION_ID, DEPARTMENT_ID, SERT, DATE_END from S_USER)",
        R"(create procedure VESK_ACCOUNT returns (IS_USER smallint, ORG type of column S_USER.ORGANIZATION_ID,
  LOCALID type of column S_USER.LOCALID, SS type of column S_USER.SS,
  LOCAL_ADMIN type of column S_USER.LOCALADMIN, SIGNER type of column S_USER.SIGNER,
  SIGN_ORG type of column S_USER.SIGN_ORGANIZATION, ENDED type of column S_USER.DATE_END)
as
begin
  IS_USER = 0;
  if (CURRENT_USER <> 'SYSDBA') then
    select 1, ORGANIZATION_ID, LOCALID, nullif(trim(SS), ''), LOCALADMIN, SIGNER, SIGN_ORGANIZATION, DATE_END
      from S_USER where NAME = CURRENT_USER
      into :IS_USER, :ORG, :LOCALID, :SS, :LOCAL_ADMIN, :SIGNER, :SIGN_ORG, :ENDED;
  suspend;
end)",
        R"(create trigger VESK_SIGNS_BU for SIGNS active before update position 0
as
)" + AccountVariables +
            R"(declare DOC_ORG type of column EMD.ORGANIZATION;
declare OWN smallint;
declare CONTEXT_SET integer;
begin
)" + ReadActiveAccount +
            R"(  select ORGANIZATION from EMD where ID = old.EMDID into :DOC_ORG;
  if (DOC_ORG is distinct from ORG) then
    exception VESK_REFUSED 'Подписи документа другой организации изменять нельзя.';
  if (new.EMDID is distinct from old.EMDID or new.SIGNER_ID is distinct from old.SIGNER_ID
      or new.SIGNER_SS is distinct from old.SIGNER_SS) then
    exception VESK_REFUSED 'Кто подписывает документ, определяет отправляющая система.';
  if (new.TEXT is not distinct from old.TEXT and new.TS_SIGN is not distinct from old.TS_SIGN) then exit;
  if (new.TEXT is null and new.TS_SIGN is null) then begin
    if (LOCAL_ADMIN is distinct from '+') then
      exception VESK_REFUSED 'Подписи снимает только администратор, возвращая документ на переподписание.';
    exit;
  end
  OWN = 0;
  if (old.SIGNER_ID = LOCALID and (old.SIGNER_SS is null or SS is null or old.SIGNER_SS = SS)) then OWN = 1;
  if (OWN = 0) then
    exception VESK_REFUSED 'Подпись ставится только в свою строку подписи.';
  if (SIGNER is distinct from '+') then
    exception VESK_REFUSED 'У пользователя ' || CURRENT_USER || ' нет права подписи.';
  if (old.TS_SIGN is not null or old.TEXT is not null) then
    exception VESK_REFUSED 'Поставленная подпись не заменяется.';
  -- The request of this document may now be completed, once, in this unit of work.
  CONTEXT_SET = rdb$set_context('USER_TRANSACTION', 'VESK_SIGNED', old.EMDID);
end)",
        R"(create trigger VESK_EMD_BU for EMD active before update position 0
as
)" + AccountVariables +
            R"(declare CONTEXT_SET integer;
begin
)" + ReadActiveAccount +
            R"(  if (old.ORGANIZATION is distinct from ORG or new.ORGANIZATION is distinct from old.ORGANIZATION) then
    exception VESK_REFUSED 'Документ другой организации изменять нельзя.';
  if (new.TS_MO_SIGN is distinct from old.TS_MO_SIGN and SIGN_ORG is distinct from '+') then
    exception VESK_REFUSED 'Подпись организации ставит только пользователь с правом подписи ЭП организации.';
  -- The request is rewritten by the organisation signature, or by the completion that the last
  -- personal signature stored in this unit of work makes when no signature is missing.
  if (new.XML is distinct from old.XML) then begin
    -- Every comparison below is true or false, never unknown: an unknown would let it through.
    if (not (old.TS_SEND is null and (
          (SIGN_ORG is not distinct from '+' and new.TS_MO_SIGN is distinct from old.TS_MO_SIGN
           and new.TS_MO_SIGN is not null)
          or (new.TS_PERS_SIGN is not null and new.TS_PERS_SIGN is distinct from old.TS_PERS_SIGN
              and rdb$get_context('USER_TRANSACTION', 'VESK_SIGNED') is not distinct from old.ID
              and not exists (select 1 from SIGNS where EMDID = old.ID and TS_SIGN is null))))) then
      exception VESK_REFUSED 'Запрос документа изменяют только последняя подпись сотрудника и подпись организации.';
    CONTEXT_SET = rdb$set_context('USER_TRANSACTION', 'VESK_SIGNED', null);
  end
  if ((new.TS_SEND is distinct from old.TS_SEND or new.ERROR is distinct from old.ERROR
       or new.TS_RESPONSE is distinct from old.TS_RESPONSE or new.TEXT_RESPONSE is distinct from old.TEXT_RESPONSE
       or new.SYNC_RESPONSE is distinct from old.SYNC_RESPONSE
       or new.TS_GETDOCUMENTFILE is distinct from old.TS_GETDOCUMENTFILE or new.TRY_COUNT is distinct from old.TRY_COUNT)
      and LOCAL_ADMIN is distinct from '+' and SIGN_ORG is distinct from '+'
      and (old.SIGNER_ID is null or LOCALID is null or old.SIGNER_ID <> LOCALID)) then
    exception VESK_REFUSED 'Состояние отправки чужого документа изменяют только администратор и подписывающий ЭП организации.';
end)",
        R"(create trigger VESK_EMD_BD for EMD active before delete position 0
as
)" + AccountVariables +
            R"(begin
)" + ReadActiveAccount +
            R"(  if (old.ORGANIZATION is distinct from ORG) then
    exception VESK_REFUSED 'Документ другой организации удалять нельзя.';
  if (old.TS_SEND is not null) then
    exception VESK_REFUSED 'Отправленный в ВЕСК документ удалять нельзя.';
  if (LOCAL_ADMIN is distinct from '+' and SIGN_ORG is distinct from '+') then
    exception VESK_REFUSED 'Документы удаляют только администратор и подписывающий ЭП организации.';
end)",
        R"(create trigger VESK_S_USER_BIUD for S_USER active before insert or update or delete position 0
as
)" + AccountVariables +
            R"(begin
  if (not deleting and coalesce(new.PASSW, '') <> '') then
    exception VESK_REFUSED 'Пароли пользователей хранит сервер базы данных, а не справочник пользователей.';
)" + ReadAccount +
            R"(  if ((not inserting and old.ORGANIZATION_ID is distinct from ORG)
      or (not deleting and new.ORGANIZATION_ID is distinct from ORG)) then
    exception VESK_REFUSED 'Пользователей другой организации изменять нельзя.';
end)",
        // What the checks themselves read and raise.
        "grant select on S_USER to procedure VESK_ACCOUNT",
        "grant execute on procedure VESK_ACCOUNT to trigger VESK_SIGNS_BU",
        "grant execute on procedure VESK_ACCOUNT to trigger VESK_EMD_BU",
        "grant execute on procedure VESK_ACCOUNT to trigger VESK_EMD_BD",
        "grant execute on procedure VESK_ACCOUNT to trigger VESK_S_USER_BIUD",
        "grant select on EMD to trigger VESK_SIGNS_BU",
        "grant select on SIGNS to trigger VESK_EMD_BU",
        "grant usage on exception VESK_REFUSED to trigger VESK_SIGNS_BU",
        "grant usage on exception VESK_REFUSED to trigger VESK_EMD_BU",
        "grant usage on exception VESK_REFUSED to trigger VESK_EMD_BD",
        "grant usage on exception VESK_REFUSED to trigger VESK_S_USER_BIUD",
    };
}

// Only the exact string "+" counts; a null, an empty value or any other text means the right is
// absent.
bool isRight(const QString& column) {
    return column == Yes;
}

} // namespace

// Derives the rights from a directory record the same way usersOf does from query columns. An
// invalid dateEnd, as for a null DATE_END, makes the user active. A LOCALID that is blank after
// trimming means the user has no documents of his own.
AccountRights RightsOf(const UserRecord& r) {
    AccountRights rights;
    rights.active = !r.dateEnd.isValid();
    rights.localAdmin = isRight(r.localAdmin);
    rights.signer = isRight(r.signer);
    rights.signOrganization = isRight(r.signOrganization);
    rights.ownDocuments = !r.localId.trimmed().isEmpty();
    return rights;
}

// Builds the grants an account should hold after every earlier grant has been revoked. An inactive
// user gets an empty list and so ends with no rights. For example, an active signer with a LOCALID
// who is neither administrator nor organisation signer gets 9 read grants, the view grant, the
// clearing grant and 2 signing updates: 13 statements.
QStringList GrantStatements(const QString& name, const AccountRights& rights) {
    if (!rights.active)
        return {};
    // The name goes through quoted, so a name that fails the character rule raises before any
    // statement is built.
    const QString to = QStringLiteral(" to user ") + quoted(name);
    QStringList grants;
    for (const char* table : ReadTables)
        grants << QStringLiteral("grant select on ") + QLatin1String(table) + to;
    grants << QStringLiteral("grant select on ") + QLatin1String(OpenUsersView) + to;
    // The grant is on columns only; VESK_EMD_BU still limits whose documents these columns may
    // change.
    if (rights.ownDocuments || rights.localAdmin || rights.signOrganization)
        grants << QStringLiteral("grant ") + QLatin1String(ClearingGrant) + to;
    if (rights.signer) {
        // These two grants let a signer store his signature row and then the completed request
        // through the VESK_SIGNED path of VESK_EMD_BU.
        grants << QStringLiteral("grant update (TEXT, TS_SIGN) on SIGNS") + to;
        grants << QStringLiteral("grant update (XML, TS_PERS_SIGN) on EMD") + to;
    }
    if (rights.signOrganization) {
        // VESK_EMD_BU lets only a user with SIGN_ORGANIZATION '+' change TS_MO_SIGN, and
        // VESK_EMD_BD still refuses to delete sent documents and documents of another
        // organisation.
        grants << QStringLiteral("grant update (XML, TS_MO_SIGN) on EMD") + to;
        grants << QStringLiteral("grant delete on EMD") + to;
    }
    // The administrators' role, asked for at every attach, lets him manage users and their grants
    // and run every command; the checks of the triggers hold for him as for anyone.
    if (rights.localAdmin)
        grants << QStringLiteral("grant ") + QLatin1String(AdminRole) + to;
    return grants;
}

// Validates a password and returns it as an SQL string literal to embed in the create or alter
// user text. Any character outside printable ASCII 0x21..0x7E, space included, raises. Single
// quotes are doubled: ab'c becomes 'ab''c'.
QString PasswordLiteral(const QString& password) {
    if (password.isEmpty())
        raise(QStringLiteral("Вы не ввели никакого пароля!"));
    for (const QChar c : password)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            raise(
                QStringLiteral("Пароль учетной записи может состоять только из латинских букв, цифр и знаков "
                               "препинания, без пробелов."));
    QString text = password;
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Every statement of this object runs in this one transaction, started here.
AccountWork::AccountWork() : tra_(DM->Database) {
    tra_.start();
}

// Leaving the scope without commit, as when raise throws midway, rolls back every row and account
// change made through this object.
AccountWork::~AccountWork() {
    tra_.rollback();
}

// Runs a statement and discards its result; params are bound by name before running.
void AccountWork::run(const QString& sql, const QList<std::pair<QString, QVariant>>& params) {
    fb::Statement st(DM->Database, tra_);
    st.setSql(sql);
    for (const auto& [name, value] : params)
        st.setParam(name, value);
    st.run();
}

// Same as run, but returns what fb::Statement::execute reports, which WriteUserRow's callback
// passes back to its caller.
qint64 AccountWork::execute(const QString& sql, const QList<std::pair<QString, QVariant>>& params) {
    fb::Statement st(DM->Database, tra_);
    st.setSql(sql);
    for (const auto& [name, value] : params)
        st.setParam(name, value);
    return st.execute();
}

// Looks the name up in the server's user list inside this object's transaction; any count above
// zero means the account exists.
bool AccountWork::accountExists(const QString& name) {
    fb::Query q(DM->Database, tra_);
    q.setSql(QStringLiteral("select count(*) from SEC$USERS where SEC$USER_NAME = :NAME"));
    q.setParam(QStringLiteral("NAME"), name);
    q.open();
    return q.field(0).asInteger() > 0;
}

namespace {

// Builds one create or alter user statement. For example, a new active non-administrator "IVANOV"
// with password pw gives: create user "IVANOV" password 'pw' active revoke admin role using plugin
// Srp. Without a password, an alter leaves the server's password as it is. The admin role is
// granted only to a user who is both administrator and active.
QString accountStatement(const QString& name, bool exists, const std::optional<QString>& password,
                         const AccountRights& rights) {
    QString sql = (exists ? QStringLiteral("alter user ") : QStringLiteral("create user ")) + quoted(name);
    if (password)
        sql += QStringLiteral(" password ") + PasswordLiteral(*password);
    sql += rights.active ? QStringLiteral(" active") : QStringLiteral(" inactive");
    sql += rights.localAdmin && rights.active ? QStringLiteral(" grant admin role")
                                              : QStringLiteral(" revoke admin role");
    return sql + QStringLiteral(" using plugin Srp");
}

} // namespace

void AccountWork::setAccount(const QString& name, bool exists, const std::optional<QString>& password,
                             const AccountRights& rights) {
    // A new server account cannot be made without a password, so this raises before any statement
    // runs.
    if (!exists && !password)
        raise(QStringLiteral("У пользователя \"") + name +
              QStringLiteral("\" еще нет учетной записи сервера: задайте ему пароль."));
    run(accountStatement(name, exists, password, rights));
}

void AccountWork::dropAccount(const QString& name, bool exists) {
    // Grants are kept under the user name whether or not a server account exists, so they are
    // revoked before the account itself is dropped.
    run(QStringLiteral("revoke all on all from user ") + quoted(name));
    if (exists)
        run(QStringLiteral("drop user ") + quoted(name) + QStringLiteral(" using plugin Srp"));
}

// Revoking everything first makes the final grants exactly GrantStatements' list, so a right taken
// away in the directory disappears too.
void AccountWork::regrant(const QString& name, const AccountRights& rights) {
    run(QStringLiteral("revoke all on all from user ") + quoted(name));
    for (const QString& grant : GrantStatements(name, rights))
        run(grant);
}

// Commits the row and account changes together; until this call, none of them is visible to other
// attachments.
void AccountWork::commit() {
    tra_.commit();
}

namespace {

// Reads the rights columns and the stored password of every directory user, sorted by name.
const QString SelectUser = QStringLiteral(
    "select NAME, LOCALID, LOCALADMIN, SIGNER, SIGN_ORGANIZATION, DATE_END, PASSW from S_USER order by NAME");

// One directory user as InstallAccounts needs him: name, stored password and derived rights.
struct Row {
    QString name, passw;
    AccountRights rights;
};

// Mirrors RightsOf column by column: a null DATE_END means active, and a nonblank LOCALID means
// own documents.
QList<Row> usersOf(fb::Database& db, fb::Transaction& tra) {
    fb::Query q(db, tra);
    q.setSql(SelectUser);
    q.open();
    QList<Row> rows;
    for (int row = 0; row < q.recordCount(); ++row) {
        auto s = [&](const char* field) { return q.at(row, QLatin1String(field)).asString(); };
        Row r;
        r.name = s("NAME");
        r.passw = s("PASSW");
        r.rights.active = q.at(row, QStringLiteral("DATE_END")).isNull();
        r.rights.localAdmin = isRight(s("LOCALADMIN"));
        r.rights.signer = isRight(s("SIGNER"));
        r.rights.signOrganization = isRight(s("SIGN_ORGANIZATION"));
        r.rights.ownDocuments = !s("LOCALID").trimmed().isEmpty();
        rows << r;
    }
    return rows;
}

// Names are trimmed because the system table pads them, so they compare equal to S_USER names in
// contains.
QStringList accountsOf(fb::Database& db, fb::Transaction& tra) {
    fb::Query q(db, tra);
    q.setSql(QStringLiteral("select trim(SEC$USER_NAME) from SEC$USERS"));
    q.open();
    QStringList names;
    for (int row = 0; row < q.recordCount(); ++row)
        names << q.at(row, 0).asString();
    return names;
}

// What PUBLIC may change in the program's tables would be everyone's, whatever the accounts hold.
void refusePublicChanges(fb::Database& db, fb::Transaction& tra) {
    // Each result reads like "U EMD": a privilege letter (I, U or D) and a table name. One found
    // row is enough to stop the conversion before anything is written.
    fb::Query q(db, tra);
    q.setSql(
        QStringLiteral("select distinct trim(RDB$PRIVILEGE) || ' ' || trim(RDB$RELATION_NAME) from "
                       "RDB$USER_PRIVILEGES where RDB$USER = 'PUBLIC' and RDB$PRIVILEGE in ('I', 'U', 'D') "
                       "and RDB$RELATION_NAME in ('EMD', 'SIGNS', 'S_USER', 'SPARAMS', 'DB_INFO', "
                       "'S_KIND', 'S_ORGANIZATION', 'NOTICE', 'GETFILEFROMVESK', 'DB_CHECKS')"));
    q.open();
    QStringList found;
    for (int row = 0; row < q.recordCount(); ++row)
        found << q.at(row, 0).asString();
    if (!found.isEmpty())
        raise(QStringLiteral("Изменять таблицы программы разрешено всем (PUBLIC): ") +
              found.join(QStringLiteral(", ")) +
              QStringLiteral(
                  ". Отзовите эти права у PUBLIC и дайте их учетным записям систем, которым они нужны; "
                  "база данных не изменена."));
}

// Refuses a database opened without a server, where server accounts would not be checked at login,
// and refuses a login whose grants, as read by ReadAccountGrants, do not include everything.
void requireAdministrator(fb::Database& db) {
    if (!db.isRemote())
        raise(
            QStringLiteral("Учетные записи сотрудников проверяет только сервер Firebird, а база данных \"") +
            db.databaseName() + QStringLiteral("\" открыта без сервера. Укажите базу данных на сервере."));
    if (!ReadAccountGrants(db).everything)
        raise(QStringLiteral("Перевести базу данных на учетные записи сотрудников может только ее владелец, "
                             "SYSDBA или администратор сервера, а в конфигурации указана учетная запись ") +
              db.userName() + QStringLiteral("; база данных не изменена."));
}

} // namespace

// Writes the directory row and sets up the server account in one AccountWork, so a refused account
// statement also undoes the row. When a user is renamed from PETROV to PETROVA, the old account
// loses its grants and is dropped, and PETROVA's account is created, which needs a password unless
// that account already exists. An empty password keeps an existing account's server password.
void SaveUserAndAccount(const UserRecord& r, const QString& oldName, bool isNew, const QString& password) {
    const AccountRights rights = RightsOf(r);
    const bool renamed = !isNew && r.name != oldName;
    // SYSDBA's account is the server's own; its row keeps its rights in the program alone.
    const bool ownAccount = r.name != QLatin1String("SYSDBA");
    // SYSDBA, the old name or the new one, is never dropped or altered here.
    const bool dropOld = renamed && oldName != QLatin1String("SYSDBA");
    AccountWork work;
    // Both lookups run before the row is written, in the same transaction.
    const bool exists = ownAccount && work.accountExists(r.name);
    const bool oldExists = dropOld && work.accountExists(oldName);
    // The row is written through this transaction, so the S_USER trigger checks it under the
    // current login.
    WriteUserRow(r, oldName, isNew,
                 [&](const QString& sql, const SqlParams& params) { return work.execute(sql, params); });
    if (dropOld)
        work.dropAccount(oldName, oldExists);
    if (ownAccount) {
        work.setAccount(r.name, exists, password.isEmpty() ? std::nullopt : std::optional(password), rights);
        work.regrant(r.name, rights);
    }
    work.commit();
}

// SYSDBA's directory row is deleted, but its server account is left untouched.
void DeleteUserAndAccount(const QString& name) {
    AccountWork work;
    const bool exists = name != QLatin1String("SYSDBA") && work.accountExists(name);
    work.run(QStringLiteral("delete from S_USER where name=:NAME"), {{QStringLiteral("NAME"), name}});
    if (name != QLatin1String("SYSDBA"))
        work.dropAccount(name, exists);
    work.commit();
}

// Uses its own AccountWork, which only reads and is rolled back when it goes out of scope.
bool AccountExists(const QString& name) {
    AccountWork work;
    return work.accountExists(name);
}

// Works in two stages: the checks and reads happen in the short look transaction, and the
// questions are asked before the writing transaction starts. Returns with alreadyDone set and
// nothing changed when accountsInstalled reports the objects are already there. Otherwise it
// returns the names sorted into created, kept and withoutPassword.
AccountsSetup
InstallAccounts(fb::Database& db,
                const std::function<std::optional<QString>(const QString& name)>& adminPassword) {
    AccountsSetup done;
    QList<Row> users;
    QStringList accounts;
    {
        fb::Transaction look(db);
        look.start();
        requireAdministrator(db);
        if (accountsInstalled(db, look)) {
            done.alreadyDone = true;
            return done;
        }
        refusePublicChanges(db, look);
        users = usersOf(db, look);
        accounts = accountsOf(db, look);
    }
    // Every name is fit for an account and every password known before anything changes: a refused
    // name or a cancelled question changes nothing.
    QHash<QString, QString> passwords;
    // An administrator always gets a new password through adminPassword, and cancelling it throws
    // Abort. Any other user gets his stored PASSW only when the server has no account of that
    // name; an existing account keeps its server password.
    for (const Row& u : users) {
        if (u.name == QLatin1String("SYSDBA"))
            continue;
        try {
            CheckUserNameChars(u.name);
        } catch (const MessageError& e) {
            raise(QStringLiteral("Пользователь \"") + u.name +
                  QStringLiteral("\" не может получить учетную запись сервера: ") + e.message() +
                  QStringLiteral(" Переименуйте его; база данных не изменена."));
        }
        if (u.rights.localAdmin) {
            const std::optional<QString> p = adminPassword(u.name);
            if (!p)
                throw Abort();
            // Only validates: raises now, before the writing transaction, if the administrator's
            // password cannot be used.
            PasswordLiteral(*p);
            passwords.insert(u.name, *p);
        } else if (!accounts.contains(u.name) && !u.passw.isEmpty()) {
            passwords.insert(u.name, u.passw);
        }
    }
    fb::Transaction tra(db);
    tra.start();
    auto run = [&](const QString& sql) {
        fb::Statement st(db, tra);
        st.setSql(sql);
        st.run();
    };
    // Before the checks exist, which would hold an administrator of one organisation to it.
    run(QStringLiteral("update S_USER set PASSW = null where PASSW is not null"));
    // Creates the exception, the view, the procedure, the triggers and the trigger grants, in the
    // order objects() lists them.
    for (const QString& sql : objects())
        run(sql);
    for (const Row& u : users) {
        if (u.name == QLatin1String("SYSDBA"))
            continue;
        const bool exists = accounts.contains(u.name);
        const auto password = passwords.constFind(u.name);
        // A user without an account and without a password gets no account; his grants are still
        // revoked so that none are left under his name.
        if (!exists && password == passwords.constEnd()) {
            done.withoutPassword << u.name;
            run(QStringLiteral("revoke all on all from user ") + quoted(u.name));
            continue;
        }
        run(accountStatement(u.name, exists,
                             password == passwords.constEnd() ? std::nullopt : std::optional(*password),
                             u.rights));
        // As in regrant: revoke everything, then apply exactly the computed grants.
        run(QStringLiteral("revoke all on all from user ") + quoted(u.name));
        for (const QString& grant : GrantStatements(u.name, u.rights))
            run(grant);
        (exists ? done.kept : done.created) << u.name;
    }
    // Nothing written since the second transaction started becomes visible until this commit.
    tra.commit();
    return done;
}

// Builds a report with one line for each nonempty list, after the header line.
QString AccountsSetupText(const AccountsSetup& done) {
    if (done.alreadyDone)
        return QStringLiteral(
            "База данных уже работает с учетными записями сотрудников; в ней ничего не изменено.");
    QString text = QStringLiteral("База данных переведена на учетные записи сотрудников.");
    if (!done.created.isEmpty())
        text += QStringLiteral("\nСозданы учетные записи: ") + done.created.join(QStringLiteral(", ")) +
                QLatin1Char('.');
    if (!done.kept.isEmpty())
        text += QStringLiteral("\nУже были на сервере (пароль прежний, кроме администраторов): ") +
                done.kept.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!done.withoutPassword.isEmpty())
        text += QStringLiteral("\nБез пароля, учетная запись не создана (задайте пароль в справочнике "
                               "пользователей): ") +
                done.withoutPassword.join(QStringLiteral(", ")) + QLatin1Char('.');
    return text;
}

// Asks for the password twice until both entries match and PasswordLiteral accepts the password. A
// mismatch or a refused password shows a warning and asks again. Cancelling either prompt returns
// nullopt, which InstallAccounts turns into Abort.
std::optional<QString> AskAdministratorPassword(const QString& name) {
    const QString caption = QStringLiteral("Пароль администратора ") + name;
    for (;;) {
        std::optional<QString> password =
            ui().inputText(caption,
                           QStringLiteral("Новый пароль учетной записи ") + name +
                               QStringLiteral(" на сервере (пароль базы данных из конфигурации известен всем "
                                              "рабочим местам и больше не годится):"),
                           QString(), true);
        if (!password)
            return std::nullopt;
        const std::optional<QString> again =
            ui().inputText(caption, QStringLiteral("Повторите пароль:"), QString(), true);
        if (!again)
            return std::nullopt;
        if (*again != *password) {
            ui().warn(
                QStringLiteral("Введенные оригинал и подтверждение пароля не совпадают. Повторите ввод."));
            continue;
        }
        try {
            PasswordLiteral(*password);
            return password;
        } catch (const MessageError& e) {
            ui().warn(e.message());
        }
    }
}

namespace {

// Switches this workstation's settings to employee accounts and clears the shared login and
// password kept in them.
void useAccountsHere() {
    setSetting(Setting::UserAccounts, QStringLiteral("+"));
    setSetting(Setting::User, QString());
    setSetting(Setting::Password, QString());
}

} // namespace

// Returns true when this workstation has been switched to employee accounts, and false when it
// already was or the user declined.
bool SetUpAccounts() {
    if (userAccounts()) {
        ui().inform(
            QStringLiteral("Это рабочее место уже работает с учетными записями сотрудников (UserAccounts=+ "
                           "в файле ") +
            configFilePath() + QStringLiteral(")."));
        return false;
    }
    try {
        // Any error other than a refused login goes on to the caller.
        DM->OpenConfiguredDatabase();
    } catch (const fb::Error& e) {
        // Another workstation may have turned the database already, and its local administrator's
        // password, which was this configuration's, is no longer the account's.
        if (e.code() != fb::LoginFailed)
            throw;
        if (!ui().message(
                QStringLiteral("Учетная запись ") + setting(Setting::User) +
                    QStringLiteral(" из конфигурации не принята сервером. Если база данных уже "
                                   "переведена на учетные записи сотрудников с другого рабочего места, "
                                   "перевести на них и это рабочее место?"),
                QStringLiteral("Подтверждение"), Icon::Question, Buttons::OkCancelDefaultCancel))
            return false;
        // Only this workstation's settings change here; the database is not touched.
        useAccountsHere();
        ui().inform(
            QStringLiteral("В файле ") + configFilePath() +
            QStringLiteral(" теперь UserAccounts=+, учетной записи и пароля базы данных в нем больше нет."));
        return true;
    }
    if (!ui().message(
            QStringLiteral("Перевести базу данных \"") + DM->Database.databaseName() +
                QStringLiteral("\" на учетные записи сотрудников? Каждый пользователь программы "
                               "получит учетную запись сервера Firebird со своим паролем и правами; "
                               "пароли из справочника пользователей будут удалены. Это рабочее место "
                               "после этого будет входить под учетными записями сотрудников."),
            QStringLiteral("Подтверждение"), Icon::Question, Buttons::OkCancelDefaultCancel))
        return false;
    AccountsSetup done;
    {
        WaitCursor wait;
        // The wait cursor lasts only for the conversion, not for the final message.
        done = InstallAccounts(DM->Database, AskAdministratorPassword);
    }
    // Reached also when InstallAccounts reports alreadyDone, so this workstation is switched
    // either way.
    useAccountsHere();
    ui().inform(
        AccountsSetupText(done) + QStringLiteral("\nНа этом рабочем месте в файле ") + configFilePath() +
        QStringLiteral(" теперь UserAccounts=+, учетной записи и пароля базы данных в нем больше нет. "
                       "На остальных рабочих местах запустите программу с ключом ACCOUNTS."));
    return true;
}

} // namespace vesk::users
