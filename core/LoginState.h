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
};

// The login state of this process.
LoginState& login();

} // namespace vesk

// Clears the login state, as at program exit.
void ClearLoginState();
