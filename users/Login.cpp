#include "users/Login.h"
#include "core/Account.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "core/Statement.h"

namespace vesk {

namespace {
QStringList& argsStore() {
    static QStringList args;
    return args;
}
} // namespace

QStringList programArgs() {
    return argsStore();
}
void setProgramArgs(const QStringList& args) {
    argsStore() = args;
}

} // namespace vesk

namespace {

QString wrongPassword(const QString& name) {
    return QStringLiteral("Неправильный пароль для пользователя \"") + name + QStringLiteral("\"");
}

// The LOGIN switch's password is trusted for a local administrator only when it is the
// configured database password, or when a database server has just accepted it as this
// connection's own credentials (an "ADM_" login against a server, which checks passwords).
bool serverAcceptedLoginCredentials(const QString& name, const QString& password) {
    return DM->Database.isRemote() && DM->Database.userName() == name && DM->Database.password() == password;
}

void checkLocalAdmin(const QString& name, const QString& password, int iLOGINParam) {
    if (iLOGINParam != 0 && serverAcceptedLoginCredentials(name, password))
        return;
    const QString stored = vesk::setting(vesk::Setting::Password);
    if (stored.isEmpty())
        vesk::raise(QStringLiteral("В конфигурационном файле не указан пароль!"));
    if (stored != password)
        vesk::raise(wrongPassword(name));
}

} // namespace

int FirstLoginParam(const QStringList& args) {
    for (int i = 0; i < args.size(); ++i)
        if (args[i].toUpper() == QLatin1String("LOGIN") && i + 2 < args.size())
            return i + 1;
    return 0;
}

QStringList LoginUserNames() {
    // With user accounts nothing is attached before the first login: the name is typed.
    if (!DM->Database.connected())
        return {};
    fb::Query q(DM->Database, DM->Transaction);
    vesk::OpenStatement(q, vesk::Statement{}.add(QStringLiteral("select NAME from ") + vesk::usersTable() +
                                                     QStringLiteral(" where ORGANIZATION_ID=:ORGANIZATION_ID "
                                                                    "and DATE_END is null order by NAME"),
                                                 QStringLiteral("ORGANIZATION_ID"),
                                                 vesk::login().pORGANIZATION_ID));
    QStringList names;
    for (int row = 0; row < q.recordCount(); ++row)
        names << q.at(row, 0).asString();
    return names;
}

namespace {

// The user's row as the login reads it, left open on the given query.
void openUserRow(fb::Query& q, const QString& name) {
    vesk::OpenStatement(
        q, vesk::Statement{}.add(QStringLiteral("select LOCALID, PASSW, LocalAdmin, cast(SERT as blob) SERT, "
                                                "SIGNER, SIGN_ORGANIZATION, SS, STAT_ORG, FindAllOrg from "
                                                "S_USER where NAME=:NAME"),
                                 QStringLiteral("NAME"), name));
}

// With user accounts: the user's row without the passwords' column, which the employees may not
// read, and with the day of exclusion, which the list of names no longer tells.
void openOwnRow(fb::Query& q, const QString& name) {
    vesk::OpenStatement(q,
                        vesk::Statement{}.add(QStringLiteral("select LOCALID, LocalAdmin, cast(SERT as blob) "
                                                             "SERT, SIGNER, SIGN_ORGANIZATION, SS, STAT_ORG, "
                                                             "FindAllOrg, DATE_END from ") +
                                                  vesk::usersTable() + QStringLiteral(" where NAME=:NAME"),
                                              QStringLiteral("NAME"), name));
}

bool rightOf(const fb::Query& q, const char* column) {
    return vesk::isRight(q.field(QLatin1String(column)).asString());
}

void fillLoginState(const fb::Query& q) {
    vesk::LoginState& state = vesk::login();
    state.pSIGNER_ID = q.field(QStringLiteral("LOCALID")).asString();
    state.pLocalAdmin = rightOf(q, "LOCALADMIN");
    state.pSERT = q.field(QStringLiteral("SERT")).asBytes();
    state.pSIGN_ORGANIZATION = rightOf(q, "SIGN_ORGANIZATION");
    state.pSIGNER_SS = q.field(QStringLiteral("SS")).asString();
    state.pSTAT_ORG = rightOf(q, "STAT_ORG");
    state.pFindAllOrg = rightOf(q, "FINDALLORG");
    // A PIN remembered for the previous user never signs for the next one.
    state.pSERT_Password.clear();
}

QString notInOrganisation(const QString& name) {
    return QStringLiteral("Пользователь \"") + name + QStringLiteral("\" не найден в этом ЛПУ");
}

// The account a user works under, attached when it is not the session's: with user accounts his
// own, which checks the password; otherwise the configured account, except for the "ADM_" account
// whose own credentials started the run, which the change back to it attaches again.
void attachAccountOf(const QString& name, const QString& password) {
    const vesk::LoginState& s = vesk::login();
    const bool runAccount = !s.pRunAccount.isEmpty() && name.compare(s.pRunAccount, Qt::CaseInsensitive) == 0;
    try {
        if (runAccount && s.pCheckedAccount != s.pRunAccount)
            DM->AttachAs(name, password);
        else if (!runAccount && !s.pCheckedAccount.isEmpty())
            DM->AttachConfigured();
    } catch (const fb::Error& e) {
        if (e.code() == fb::LoginFailed)
            vesk::raise(wrongPassword(name));
        throw;
    }
}

// With user accounts: the server accepts the name and password as an account's, and the account
// is an active user of the program.
void loginOwnAccount(const QString& name, const QString& password) {
    const QString account = name.trimmed().toUpper();
    if (account.isEmpty())
        vesk::raise(QStringLiteral("Введите имя пользователя!"));
    const auto readRow = [&] {
        fb::Query q(DM->Database, DM->Transaction);
        openOwnRow(q, account);
        if (q.isEmpty() || !q.field(QStringLiteral("DATE_END")).isNull())
            vesk::raise(notInOrganisation(account));
        fillLoginState(q);
    };
    const vesk::LoginState& s = vesk::login();
    if (DM->Database.connected() && s.pCheckedAccount == account && DM->Database.password() == password) {
        readRow();
        return;
    }
    try {
        DM->AttachAs(account, password, readRow);
    } catch (const fb::Error& e) {
        if (e.code() == fb::LoginFailed)
            vesk::raise(wrongPassword(account));
        throw;
    }
}

} // namespace

int LoginPasswordLength(const QString& name) {
    constexpr int ApplicationPassword = 8;
    constexpr int Unlimited = 32767; // an edit's own limit
    // An account's password is the server's, of any length.
    if (vesk::userAccounts())
        return Unlimited;
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("select LOCALADMIN from S_USER where NAME=:NAME"));
    q.setParam(QStringLiteral("NAME"), name);
    q.open();
    return !q.isEmpty() && rightOf(q, "LOCALADMIN") ? Unlimited : ApplicationPassword;
}

void LoginOK(const QString& name, const QString& password, int iLOGINParam) {
    vesk::WaitCursor wait;
    if (vesk::userAccounts()) {
        loginOwnAccount(name, password);
        return;
    }
    {
        fb::Query q(DM->Database, DM->Transaction);
        openUserRow(q, name);
        if (q.isEmpty())
            vesk::raise(wrongPassword(name));
        if (!rightOf(q, "LOCALADMIN")) {
            if (password != q.field(QStringLiteral("PASSW")).asString())
                vesk::raise(wrongPassword(name));
        } else {
            checkLocalAdmin(name, password, iLOGINParam);
        }
        if (vesk::login().pCheckedAccount.isEmpty() && vesk::login().pRunAccount.isEmpty()) {
            fillLoginState(q);
            return;
        }
    }
    // A session of a database account of its own: the user's row is read again under the account
    // the user works under.
    attachAccountOf(name, password);
    fb::Query q(DM->Database, DM->Transaction);
    openUserRow(q, name);
    if (q.isEmpty())
        vesk::raise(wrongPassword(name));
    fillLoginState(q);
}

void LoadLoginState(const QString& name) {
    const QStringList names = LoginUserNames();
    const auto found = std::find_if(names.begin(), names.end(), [&](const QString& n) {
        return n.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (found == names.end())
        vesk::raise(notInOrganisation(name));
    fb::Query q(DM->Database, DM->Transaction);
    if (vesk::userAccounts())
        openOwnRow(q, *found);
    else
        openUserRow(q, *found);
    fillLoginState(q);
    vesk::login().pUser = *found;
}

void LoadNodeAddress() {
    fb::Query q(DM->Database, DM->Transaction);
    vesk::OpenStatement(
        q, vesk::Statement{}.add(QStringLiteral("SELECT FVALUE FROM SPARAMS WHERE FIDENT='KEMBRAAdress'")));
    vesk::login().pKEMBRAAdress = q.isEmpty() ? QString() : q.field(0).asString();
}

bool ShowLogin(bool bChangeUserCall) {
    QStringList names = LoginUserNames();
    const QString last = vesk::setting(vesk::Setting::LastLoggedUser);
    // Before the first login of user accounts the dialog offers the last user's name to type over.
    if (names.isEmpty() && vesk::userAccounts() && !last.isEmpty())
        names << last;
    int selected = -1;
    for (int i = 0; i < names.size() && selected < 0; ++i)
        if (names[i].compare(last, Qt::CaseInsensitive) == 0)
            selected = i;
    if (selected < 0 && !names.isEmpty())
        selected = 0;

    const QStringList args = vesk::programArgs();
    const int iLOGINParam = bChangeUserCall ? 0 : FirstLoginParam(args);
    QString accepted;
    if (iLOGINParam == 0) {
        const auto chosen = vesk::forms().loginDialog(names, selected);
        if (!chosen)
            return false;
        // A typed name is the account's, whatever the case it was typed in.
        accepted = vesk::userAccounts() ? vesk::login().pCheckedAccount : *chosen;
    } else if (vesk::userAccounts()) {
        LoginOK(args[iLOGINParam], args[iLOGINParam + 1], iLOGINParam);
        accepted = vesk::login().pCheckedAccount;
    } else {
        const QString& given = args[iLOGINParam];
        const auto found = std::find_if(names.begin(), names.end(), [&](const QString& n) {
            return n.compare(given, Qt::CaseInsensitive) == 0;
        });
        if (found == names.end())
            vesk::raise(notInOrganisation(given));
        accepted = *found;
        LoginOK(accepted, args[iLOGINParam + 1], iLOGINParam);
    }
    vesk::login().pUser = accepted;
    vesk::setSetting(vesk::Setting::LastLoggedUser, vesk::login().pUser);
    return true;
}
