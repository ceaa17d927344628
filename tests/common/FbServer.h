#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vesk::test {

// A private Firebird server on loopback for the tests: its own root, its own copy of the security
// database with a known SYSDBA password, a free port. Stopped when the object goes away.
class FbServer {
public:
    struct Options {
        // Off: the wire protocol travels in the clear, so a test's proxy can tell which statement
        // a packet carries.
        bool wireCrypt = true;
    };
    FbServer() : FbServer(Options{}) {}
    explicit FbServer(Options options);
    ~FbServer();

    // Ends the server process: killed outright, as when it crashes or its machine is switched
    // off, or asked to stop. Its databases stay in its folder.
    enum class Stop { Kill, Terminate };
    void stop(Stop how = Stop::Terminate);
    // Starts it again on the same port and root; true when it listens.
    bool start();

    // Empty when the server could not be started (the reason is in error()).
    bool running() const { return running_; }
    const QString& error() const { return error_; }
    int port() const { return port_; }
    qint64 pid() const { return server_.processId(); }
    // A connection string for a database file inside the server's folder.
    QString connectionString(const QString& fileName) const;
    QString filePath(const QString& fileName) const;
    static const QString Password;

private:
    bool prepareRoot();
    bool setSysdbaPassword();
    Options options_;
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    bool running_ = false;
    QString error_;
};

} // namespace vesk::test
