#pragma once

// The logged-in user of the process: the values the login reads from the user's row, filled
// once at login and cleared at exit or on a change of user.

#include <QByteArray>
#include <QString>

namespace vesk {

// A yes/no column grants its right when it holds exactly "+".
bool isRight(const QString& column);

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
    // The database account whose own credentials start-up connected with (the LOGIN switch's
    // "ADM_" account, whose password a database server checks); empty when the configured
    // account connected. Set by start-up only; a change of user keeps it.
    QString pCheckedAccount;
};

// Refuses a command whose right the logged-in user lacks: "Недостаточно прав для этой команды.".
// Each such command asks before it reads or changes anything, whatever showed it.
void requireRight(bool granted);

// The login state of this process.
LoginState& login();

} // namespace vesk

// Clears the login state, as at program exit.
void ClearLoginState();
