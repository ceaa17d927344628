/*
 * Runs a private Firebird server process for tests inside a temporary folder that serves as its
 * root. The constructor checks that the installed server and security database exist, picks a
 * loopback port, and builds the root: links to the system files, real copies of the charset module
 * and the security database, and its own firebird.conf. It then sets the SYSDBA password through
 * an embedded isql and starts the server. start and stop may be called again later; they share
 * server_ and running_, and error_ keeps the latest reason for a failure.
 */
#include "tests/common/FbServer.h"
#include "core/fb/Fb.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace vesk::test {

namespace {

// The installed Firebird folder that prepareRoot links to and copies from.
const QString System = fb::systemFolder();
const QString Server = QStringLiteral("/usr/sbin/firebird");
const QString SecurityDb = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");

// Listening on port 0 makes the OS pick a free port, which is read back. The probe closes when it
// goes out of scope, so the server can bind that port afterwards.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

const QString FbServer::Password = QStringLiteral("srv-test-5138");

// When a check or a preparation step fails, start is never called. running_ stays false and error_
// says why; port_ stays 0 only when the package is missing.
FbServer::FbServer(Options options) : options_(options) {
    if (!QFile::exists(Server) || !QFile::exists(SecurityDb)) {
        error_ = QStringLiteral("the Firebird server package is not installed");
        return;
    }
    port_ = freePort();
    if (!prepareRoot() || !setSysdbaPassword())
        return;
    start();
}

FbServer::~FbServer() {
    stop(Stop::Terminate);
}

// The FIREBIRD variable points the server at the temporary root, so it reads this object's
// firebird.conf and security database rather than the system ones.
bool FbServer::start() {
    // A process that is still starting or running is left alone, and its current state is
    // reported.
    if (server_.state() != QProcess::NotRunning)
        return running_;
    running_ = false;
    error_.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), dir_.path());
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(Server, {});
    // The readiness loop makes at most 300 tries, each a connect wait of up to 100 ms and then a
    // 100 ms sleep, so it gives up after about a minute. It ends early if the process exits.
    if (!server_.waitForStarted(10000)) {
        error_ = QStringLiteral("server did not start: ") + server_.errorString();
        return false;
    }
    // A restart may find the port still held for a moment by the connections of the killed one.
    for (int i = 0; i < 300 && !running_ && server_.state() == QProcess::Running; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port_));
        running_ = s.waitForConnected(100);
        if (!running_)
            QThread::msleep(100);
    }
    // Channels are merged, so this reads the server's stdout and stderr together.
    if (!running_)
        error_ = QStringLiteral("server does not listen: ") + QString::fromLocal8Bit(server_.readAll());
    return running_;
}

void FbServer::stop(Stop how) {
    // running_ is cleared even when there is no process, so running() is false after any stop.
    running_ = false;
    if (server_.state() == QProcess::NotRunning)
        return;
    if (how == Stop::Kill) {
        server_.kill();
    } else {
        server_.terminate();
        // Terminate gets 10 s to end gracefully and then falls back to a kill. The final wait
        // reaps whichever signal ended it.
        if (!server_.waitForFinished(10000))
            server_.kill();
    }
    server_.waitForFinished(10000);
}

bool FbServer::prepareRoot() {
    const QString root = dir_.path();
    for (const char* entry : {"plugins", "lib", "firebird.msg", "plugins.conf"})
        QFile::link(System + u'/' + QLatin1String(entry), root + u'/' + QLatin1String(entry));
    // The character set module is found only when it is a real file inside the root.
    QDir().mkpath(root + QStringLiteral("/intl"));
    // Only writing firebird.conf is checked here; a failed link or copy shows up later as a server
    // that does not start or listen.
    QFile::copy(System + QStringLiteral("/intl/libfbintl.so"), root + QStringLiteral("/intl/libfbintl.so"));
    QFile::copy(System + QStringLiteral("/intl/fbintl.conf"), root + QStringLiteral("/intl/fbintl.conf"));
    QFile::copy(SecurityDb, root + QStringLiteral("/security3.fdb"));
    // Gives the owner read and write access to the copy, whatever mode it inherited from the
    // system file, so the server can update it.
    QFile::setPermissions(root + QStringLiteral("/security3.fdb"), QFile::ReadOwner | QFile::WriteOwner);
    QFile conf(root + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write firebird.conf");
        return false;
    }
    // IpcName includes the port, so servers of parallel test programs do not share local IPC. For
    // example, port 40123 gives vesk-test-40123. The WireCrypt line is written only when the
    // option turns encryption off.
    conf.write(
        QStringLiteral(
            "RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2/security3.fdb\n"
            "ServerMode = Super\nIpcName = vesk-test-%1\nGuardianOption = 0\n%3")
            .arg(port_)
            .arg(root, options_.wireCrypt ? QString() : QStringLiteral("WireCrypt = Disabled\n"))
            .toUtf8());
    return true;
}

// The copy of the security database learns the SYSDBA password through an embedded attachment
// that runs under the server's own root.
bool FbServer::setSysdbaPassword() {
    // The database path has no host, so isql opens the copy directly through the embedded engine,
    // with FIREBIRD set to this root.
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), dir_.path());
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                dir_.path() + QStringLiteral("/security3.fdb")});
    isql.write(QStringLiteral("create or alter user SYSDBA password '%1' using plugin Srp;\ncommit;\nquit;\n")
                   .arg(Password)
                   .toUtf8());
    // Closing stdin lets isql reach the end of its script and exit. A timeout of 30 s or a
    // non-zero exit code counts as failure.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0) {
        error_ = QStringLiteral("cannot set the SYSDBA password: ") + QString::fromLocal8Bit(isql.readAll());
        return false;
    }
    return true;
}

QString FbServer::filePath(const QString& fileName) const {
    return dir_.path() + u'/' + fileName;
}

QString FbServer::connectionString(const QString& fileName) const {
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(filePath(fileName));
}

} // namespace vesk::test
