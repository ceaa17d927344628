// A stub of the regional service node: answers GetClearErrorsSQL on 127.0.0.1.

#include "tools/nodestub/NodeStub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a socket pair: the signal handler writes into [1] and the notifier watches [0];
// each stays -1 until socketpair succeeds.
int stopPipe[2] = {-1, -1};

// Runs as a signal handler, so it does nothing but write one byte with write(), which may be
// called from a handler; the result is ignored because nothing useful can be done there.
void requestStop(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(stopPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription("Stub of the regional service node (GetClearErrorsSQL) on 127.0.0.1.");
    cli.addHelpOption();
    cli.addOptions({
        {"port", "port to listen on (0: any free port)", "port", "18089"},
        {"sql-file", "answer with the statement in this UTF-8 file", "file"},
        {"fail", "answer every request with HTTP 500 and a SOAP fault"},
    });
    cli.process(app);

    // The built-in statement, replaced by the whole file's contents when --sql-file is given.
    QString sql = QString::fromUtf8(nodestub::DefaultSql);
    if (cli.isSet("sql-file")) {
        QFile f(cli.value("sql-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::cerr << "cannot read " << f.fileName().toStdString() << std::endl;
            return 1;
        }
        sql = QString::fromUtf8(f.readAll());
    }

    // Signals end the event loop through a pipe, so that the server closes in an orderly way.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return 1;
    // The notifier and the handlers are set up only after socketpair has filled stopPipe, so a
    // signal never writes to -1.
    QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    nodestub::Server server(sql, cli.isSet("fail"));
    // The text becomes a number with toUInt; a value that is not a number gives 0, so the system
    // picks a free port, and the port really bound is printed from serverPort().
    if (!server.listen(QHostAddress::LocalHost, quint16(cli.value("port").toUInt()))) {
        std::cerr << server.errorString().toStdString() << std::endl;
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << server.serverPort() << std::endl;
    return app.exec();
}
