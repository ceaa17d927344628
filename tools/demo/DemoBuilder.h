#pragma once

#include "core/fb/Fb.h"
#include "users/Accounts.h"

#include <QList>
#include <QString>

namespace demo {

// Where the demo's pieces come from.
struct Sources {
    QString schema;               // db/schema.sql
    QString semdStylesheet;       // the published stylesheet of kind 169
    QString plainStylesheet;      // a plain stylesheet for the other kinds
    QString cdaTemplate;          // a consultation protocol (kind 169) as its system writes it
    QString instrumentalTemplate; // an instrumental examination's protocol (kind 110)
    QString referralTemplate;     // a referral to a hospital (kind 98)
    QString semdFolder;           // the published schemas and rules of the kinds (<kind>/CDA.xsd, <kind>.sch)
    QString requestTemplate;
    QString nodeAddress; // the regional service node
    QString user = QStringLiteral("SYSDBA");
    QString password = QStringLiteral("masterkey");
};

// The files of the source tree at `root` that a demo is made of; the node, the database user and
// password keep their defaults.
Sources SourcesIn(const QString& root);

// Where a demo document is to stand once its road has been walked (DemoSigning.h).
enum class State {
    Unsigned,   // no signature yet
    HalfSigned, // the first signer has signed
    Signed,     // all personal signatures, awaiting the organisation
    OrgSigned,  // organisation signature, awaiting posting
    Posted,     // posted, no result yet
    Registered, // registered by the register
    Answered,   // registered, a linked answer has arrived
    Rejected,   // refused by the register
    RuleBroken, // signed and sent before the organisation had the kind's rules: the register's
                // format-logic control refused it, naming the rule
    Vimis,      // registered and sent to VIMIS
    VimisOnly,  // for VIMIS only: signed by the employees; every second one also by the organisation
                // and reported by VIMIS
};

struct Planned {
    QString id;
    State state;
    int n;       // the document's number in the demo
    int signers; // its SIGNS rows
};
using Plan = QList<Planned>;

// The VIMIS status the demo's document n is reported with.
QString vimisStatus(int n);

// Creates the demo database: two organisations, users of every right, document kinds with
// their stylesheets, and documents as the producing systems insert them, none signed yet.
// Returns the state each document is to reach, for every folder to list some.
Plan build(const QString& path, const Sources& sources);

// The database account of the report for PELD ("Отчет для ПЕЛД по зарегистрированным ЭМД"):
// a program user of the demo organisation with the password peld, and a database account of
// the same name that may read what the main window and the report read and change nothing. The
// client shows the report to a session that account's own credentials opened
// (LOGIN ADM_PELD peld). Made when missing; a demo database of an older build gets it too.
extern const char* const PeldAccount;
void ensurePeldAccount(const QString& path, const Sources& sources);

// Whether the demo database exists: a file, or a database its server attaches.
bool exists(const QString& path, const Sources& sources);
// Whether it has been turned into one of user accounts.
bool accountsInstalled(const QString& path, const Sources& sources);
// Turns it into one of user accounts (vesk ACCOUNTS does the same for a real database).
vesk::users::AccountsSetup
installAccounts(const QString& path, const Sources& sources,
                const std::function<std::optional<QString>(const QString& name)>& adminPassword);

// Sets the signing credential (S_USER.SERT) of a user: the bytes of a DER certificate or the
// text of a token key number. Fails when the user does not exist.
void setCredential(const QString& path, const Sources& sources, const QString& user, const QByteArray& sert);

} // namespace demo
