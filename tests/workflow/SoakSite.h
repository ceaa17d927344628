#pragma once

// An organisation whose workstations share one database server, for the tests and benchmarks
// that run many client processes at once: a private server on loopback, the database made from
// db/schema.sql, the employees with their GOST certificates (a store certificate, token keys),
// documents as a producing system inserts them, and one folder per workstation with its
// configuration file, its store "MY" and its own software token.

#include "tests/common/FbServer.h"
#include "tests/common/TestDb.h"
#include "tools/certs/TestCerts.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace soak {

// The employees, as the workstation driver logs them in ("--as NAME:PASSWORD:steps").
struct Employee {
    const char* name;
    const char* password;
    const char* localId;
};
// IVANOV signs with a store certificate, PETROVA with a token key; GLAVVRACH holds the
// organisation's right and key; ADMIN is the local administrator, with the organisation's right
// and key as well, and logs in with the database password.
extern const Employee Ivanov, Petrova, Glavvrach, Admin;
extern const QString Pin;
extern const QString Organisation;

class Site {
public:
    Site();
    ~Site();

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    vesk::test::FbServer& server() { return *server_; }
    // The test's own attachment, standing for the producing system.
    vesk::test::TestDb& db() { return *db_; }
    QString connection() const { return db_->path(); }
    QString login(const Employee& e) const;

    // Documents D00001... with two signers each (DOC1, DOC2), in one transaction.
    void insertDocuments(int count);
    QByteArray textOf(int n) const;
    // The regional node's address, as the administrator sets it in SPARAMS.
    void setNodeAddress(const QString& url);

    // A workstation's folder (made on the first call): its vesk.ini, store "MY", token folder
    // and error log; and the environment that points the client's signers at them.
    QString workstation(int n);
    QProcessEnvironment environment(int n);
    QString caFile() const;

private:
    void addEmployees();

    QTemporaryDir dir_;
    std::unique_ptr<vesk::test::FbServer> server_;
    std::unique_ptr<vesk::test::TestDb> db_;
    testcerts::Issued ca_, doctor_, nurse_, organisation_;
    QString error_;
};

} // namespace soak
