#pragma once

// Employees under database accounts of their own. With the setting UserAccounts every employee
// attaches to the database server as the account of his user name: the server checks his
// password and enforces what his rights grant, so the workstation's configuration holds no
// account at all. Without it (the default) every employee works under the one account of the
// configuration and the program checks the rights.

#include "core/LoginState.h"
#include "core/fb/Fb.h"

#include <QString>

namespace vesk {

// Whether this workstation works with user accounts.
bool userAccounts();

// The role every attach asks for with user accounts: it is granted to local administrators only
// (they manage users and their grants), and the server ignores it for anyone else.
extern const char* const AdminRole;

// The table of the program's users as the program's statements name it after FROM or JOIN. With
// user accounts the employees read it through a view without the passwords' column, under the
// table's name: "S_USER_OPEN S_USER". Firebird grants reading by whole tables only.
QString usersTable();
extern const char* const OpenUsersView;

// Whether the database has been set up for user accounts.
bool accountsInstalled(fb::Database& db, fb::Transaction& tra);

// What the attached account may change in the program's tables: the database's owner, SYSDBA and
// the administrators' role everything, others what is granted to them, to their role or to PUBLIC.
// Read in a unit of work of its own, which keeps no snapshot of the monitoring tables afterwards.
AccountGrants ReadAccountGrants(fb::Database& db);

} // namespace vesk
