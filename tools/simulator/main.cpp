// The sending service and the register, simulated beside the client on the same database.

#include "core/Errors.h"
#include "core/fb/Fb.h"
#include "tools/simulator/Gost.h"
#include "tools/simulator/Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace {

std::atomic_bool stopRequested{false};

// SIGINT and SIGTERM end the loop after the current pass, and the database is left as usual. They
// are blocked in every thread and taken by a waiting thread of our own: the database engine's
// handler would otherwise shut the engine down beneath the pass, or leave it so that the last
// detach never returns.
void waitForStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        int received = 0;
        sigwait(&stops, &received);
        stopRequested = true;
    }).detach();
}

void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

QString summary(const simulator::PassReport& r) {
    return QStringLiteral("проход: отправлено %1 (с ошибками %2), зарегистрировано %3, отказано %4, "
                          "уведомлений %5, статусов ВИМИС %6, пропущено %7")
        .arg(r.posted)
        .arg(r.refusedOnReceipt)
        .arg(r.registered)
        .arg(r.refused)
        .arg(r.notices)
        .arg(r.vimis)
        .arg(r.skipped);
}

// Sleeps in short steps so that a stop request ends the wait at once.
void pause(int ms) {
    for (int waited = 0; waited < ms && !stopRequested; waited += 100)
        QThread::msleep(std::min(100, ms - waited));
}

} // namespace

int main(int argc, char** argv) {
    waitForStopSignals(); // before any other thread starts, so that every thread inherits the mask
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription("Simulates the sending service and the register on the ВЕСК database.");
    cli.addHelpOption();
    cli.addOptions({
        {"db", "database: a file path (embedded) or host[/port]:path (server)", "connection"},
        {"user", "database user (default: ISC_USER or SYSDBA)", "name"},
        {"password", "database password (default: ISC_PASSWORD)", "password"},
        {"firebird-root", "root of the shared embedded engine (default: the client's)", "dir"},
        {"once", "one pass, then exit (default)"},
        {"loop", "passes until SIGTERM or SIGINT"},
        {"interval", "pause between passes of --loop, ms (default 2000)", "ms", "2000"},
        {"answer-later", "write the register's result in the pass after the posting"},
        {"reject-all", "refuse every request: the personal signature's key algorithm is wrong"},
        {"unavailable-every", "refuse every n-th posting: the register is briefly unavailable", "n"},
        {"notices", "answer each registered document with a linked document whose file arrives"},
        {"vimis", "report this VIMIS status for registered and VIMIS-only documents", "status"},
        {"schemas",
         "refuse, as the register refuses a structure error, documents that do not match their kind's "
         "schema <dir>/<kind ID>/CDA.xsd, and, as its format-logic control, those that break a rule of "
         "<dir>/<kind ID>/<kind ID>.sch",
         "dir"},
    });
    cli.process(app);
    if (!cli.isSet("db"))
        cli.showHelp(2);

    const QString root = cli.isSet("firebird-root")
                             ? cli.value("firebird-root")
                             : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   QStringLiteral("/VESK/firebird");
    if (cli.isSet("firebird-root"))
        qunsetenv("FIREBIRD");
    fb::useSharedEmbeddedEngine(root);

    simulator::Options options;
    options.answerLater = cli.isSet("answer-later");
    options.rejectAll = cli.isSet("reject-all");
    options.unavailableEvery = cli.value("unavailable-every").toInt();
    options.notices = cli.isSet("notices");
    options.vimisStatus = cli.value("vimis");
    options.schemas = cli.value("schemas");
    if (cli.isSet("schemas") && !QFileInfo(options.schemas).isDir()) {
        std::cerr << "нет папки схем " << options.schemas.toStdString() << std::endl;
        return 2;
    }

    try {
        simulator::loadGostEngine();
        fb::Database db;
        db.setDatabaseName(cli.value("db"));
        db.setUserName(cli.isSet("user") ? cli.value("user") : qEnvironmentVariable("ISC_USER", "SYSDBA"));
        db.setPassword(cli.isSet("password") ? cli.value("password") : qEnvironmentVariable("ISC_PASSWORD"));
        db.connect();
        simulator::Simulator sim(db, options, say);
        do {
            say(summary(sim.pass()));
            if (cli.isSet("loop"))
                pause(cli.value("interval").toInt());
        } while (cli.isSet("loop") && !stopRequested);
    } catch (const std::exception& e) {
        std::cerr << vesk::messageOf(e).toStdString() << std::endl;
        return 1;
    }
    return 0;
}
