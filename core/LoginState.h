#pragma once

// The logged-in user of the process: the values the login reads from the user's row, filled
// once at login and cleared at exit or on a change of user.

#include <QByteArray>
#include <QSet>
#include <QString>

namespace vesk {

// A yes/no column grants its right when it holds exactly "+".
bool isRight(const QString& column);

// What the database account of the session may change, as the server grants it: read at every
// attach. Unread (a session a test fills by hand) it is everything, as for the configured account
// that owns the database.
struct AccountGrants {
    bool everything = true;
    // "U EMD TS_MO_SIGN", "U EMD *" (every column), "D EMD *", ...
    QSet<QString> granted;
    // Whether the account may use the privilege (I, U or D) on the table, or on one of its
    // columns when one is named.
    bool may(char privilege, const char* table, const char* column = nullptr) const;
    bool operator==(const AccountGrants&) const = default;
};

struct LoginState {
    QString pUser;
    QString pORGANIZATION_ID;
    QString pSIGNER_ID; // the employee's code in the sending systems
    QString pSIGNER_SS; // the employee's SNILS
    bool pLocalAdmin = false;
    bool pSIGN_ORGANIZATION = false;
    bool pSTAT_ORG = false;
    bool pFindAllOrg = false;
    QByteArray pSERT;       // DER certificate (more than 70 bytes) or a token key number
    QString pSERT_Password; // token PIN remembered for the run
    QString pKEMBRAAdress;  // address of the regional service node, from SPARAMS
    // The database account whose own credentials the session is attached with (the LOGIN switch's
    // "ADM_" account, whose password a database server checks); empty when the configured
    // account is attached; with user accounts (the setting UserAccounts) the logged-in user's own
    // account. Set with every attach, by start-up and by a change of user.
    QString pCheckedAccount;
    // The "ADM_" account that the LOGIN switch gave with its own credentials at start-up: a change
    // of user back to it attaches with it again, any other user works under the configured one.
    QString pRunAccount;
    AccountGrants pAccount;
};

// Refuses a command whose right the logged-in user lacks: "Недостаточно прав для этой команды.".
// Each such command asks before it reads or changes anything, whatever showed it.
void requireRight(bool granted);

// The login state of this process.
LoginState& login();

} // namespace vesk

// Clears the login state, as at program exit.
void ClearLoginState();
