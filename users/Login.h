#pragma once

// Login of a program user of the organisation and the login state it fills.

#include <QString>
#include <QStringList>

// Position (counted from 1) of the first "LOGIN" switch followed by at least two parameters; 0 if none.
int FirstLoginParam(const QStringList& args);

// The active users of the organisation, in name order.
QStringList LoginUserNames();

// The longest password the login dialog takes for the user: an application password has at most
// 8 characters; the local administrator's is the configured database password, typed whole.
int LoginPasswordLength(const QString& name);

// The OK button of the login dialog: checks the password and loads the login state.
void LoginOK(const QString& name, const QString& password, int iLOGINParam);

// Fills the login state from an active user of the organisation without asking for a password:
// for unattended work, whose credentials are those of the configuration file. Raises when there
// is no such user.
void LoadLoginState(const QString& name);

// The address of the regional service node, from SPARAMS, into the login state.
void LoadNodeAddress();

// One login; true when a user has been accepted. Uses the program's parameters for LOGIN.
bool ShowLogin(bool bChangeUserCall);

namespace vesk {
// The program's parameters without the program name; the entry sets them, tests replace them.
QStringList programArgs();
void setProgramArgs(const QStringList& args);
} // namespace vesk
