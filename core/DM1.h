#pragma once

// The data module: the one connection, the one transaction, the shared queries and the login
// state of the process.

#include "core/LoginState.h"
#include "core/fb/Fb.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// Set while start-up has not reached a successful login.
inline bool CreateError = true;

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    fb::Database Database;
    fb::Transaction Transaction{Database};
    fb::Query qWork{Database, Transaction};
    fb::Query qExec{Database, Transaction};
    fb::Statement stWork{Database, Transaction};
    fb::Query qS_KIND{Database, Transaction};
    fb::Query qRep{Database, Transaction};

    // Start-up: configuration, connection, version check, organisation, login. Raises a
    // message on failure; `CreateError` stays set.
    void DataModuleCreate(const QStringList& args);

    // Without windows: the configured database with the configured account, its version checked
    // and the organisation of the account read, as start-up does before the login.
    void OpenConfiguredDatabase();

    // Attaches with these credentials (with user accounts: as the employee's own account, which
    // the server checks). An attached session goes over to them only once the server has accepted
    // them; its shared queries are closed and its unit of work rolled back. Then, as at start-up:
    // the version, the organisation of the account and what it may change. A failure after the
    // server accepted leaves the session on the account it had; `accepted` runs last, on the new
    // attachment, and its failure is such a failure too.
    void AttachAs(const QString& user, const QString& password, const std::function<void()>& accepted = {});
    // The configured account: for every user who does not work under an account of his own.
    void AttachConfigured();

    // The application-wide handler of every error a command lets escape.
    void ApplicationEvents1Exception(const std::exception& e);

    // Set when start-up asked the application to end (cancelled dialogs, PASSWORD, DBPATH).
    bool terminateRequested() const { return terminate_; }
    void requestTerminate() { terminate_ = true; }
    // Set with it when the start itself did not happen: the database path or the login was
    // cancelled. PASSWORD and DBPATH end as they should.
    bool startCancelled() const { return !cancelled_.isEmpty(); }
    // Why, in one line for whoever started the program.
    const QString& cancelReason() const { return cancelled_; }

private:
    void setConfiguredCredentials();
    void OpenDatabase();
    void afterAttach();
    void leaveAttachment();
    void cancelStart(const QString& reason) {
        terminate_ = true;
        cancelled_ = reason;
    }
    bool terminate_ = false;
    QString cancelled_;
};

// The data module of the process; created by the program entry (or a test).
inline TDM* DM = nullptr;
