/*
 * Answers questions about user accounts: whether the UserAccounts setting is on, which name the
 * users' table goes by in statements, whether the open-users view exists in the database, and what
 * the attached account may insert, update or delete in the program's tables.
 */
#include "core/Account.h"
#include "core/Settings.h"

namespace vesk {

const char* const AdminRole = "RDB$ADMIN";
const char* const OpenUsersView = "S_USER_OPEN";

bool userAccounts() {
    return settingOn(Setting::UserAccounts);
}

QString usersTable() {
    // With the setting on, the view is read under the alias S_USER, so one statement text serves
    // both modes.
    return userAccounts() ? QLatin1String(OpenUsersView) + QStringLiteral(" S_USER")
                          : QStringLiteral("S_USER");
}

bool accountsInstalled(fb::Database& db, fb::Transaction& tra) {
    fb::Query q(db, tra);
    q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :NAME"));
    q.setParam(QStringLiteral("NAME"), QLatin1String(OpenUsersView));
    q.open();
    // A positive count of system relations with the view's name means the view exists.
    return q.field(0).asInteger() > 0;
}

AccountGrants ReadAccountGrants(fb::Database& db) {
    fb::Transaction tra(db);
    tra.start();
    // One statement: a row "*" for an account that may do everything, else one row a grant.
    fb::Query q(db, tra);
    q.setSql(QStringLiteral(
        "select '*', '', '' from MON$DATABASE where CURRENT_USER = 'SYSDBA' or CURRENT_ROLE = 'RDB$ADMIN' "
        "or MON$OWNER = CURRENT_USER "
        "union all "
        "select distinct trim(RDB$PRIVILEGE), trim(RDB$RELATION_NAME), coalesce(trim(RDB$FIELD_NAME), '*') "
        "from RDB$USER_PRIVILEGES where RDB$PRIVILEGE in ('I', 'U', 'D') "
        "and RDB$RELATION_NAME in ('EMD', 'SIGNS', 'S_USER') "
        "and ((RDB$USER_TYPE = 8 and RDB$USER in (CURRENT_USER, 'PUBLIC')) "
        "or (RDB$USER_TYPE = 13 and RDB$USER = CURRENT_ROLE))"));
    q.open();
    AccountGrants grants;
    // Starts false; only the '*' row of the first select turns it on.
    grants.everything = false;
    for (int row = 0; row < q.recordCount(); ++row) {
        const QString privilege = q.at(row, 0).asString();
        if (privilege == QLatin1String("*")) {
            grants.everything = true;
            continue;
        }
        // Each grant row becomes one key of privilege, table and field joined by spaces, e.g. "U
        // EMD *" for an update granted on all of EMD, since a null field name becomes '*'.
        grants.granted.insert(privilege + QLatin1Char(' ') + q.at(row, 1).asString() + QLatin1Char(' ') +
                              q.at(row, 2).asString());
    }
    return grants;
}

} // namespace vesk
