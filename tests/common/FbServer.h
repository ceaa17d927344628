#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vesk::test {

// A private Firebird server on loopback for the tests: its own root, its own copy of the security
// database with a known SYSDBA password, a free port. Stopped when the object goes away.
class FbServer {
public:
    FbServer();
    ~FbServer();

    // Empty when the server could not be started (the reason is in error()).
    bool running() const { return running_; }
    const QString& error() const { return error_; }
    int port() const { return port_; }
    // A connection string for a database file inside the server's folder.
    QString connectionString(const QString& fileName) const;
    QString filePath(const QString& fileName) const;
    static const QString Password;

private:
    bool prepareRoot();
    bool setSysdbaPassword();
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    bool running_ = false;
    QString error_;
};

} // namespace vesk::test
