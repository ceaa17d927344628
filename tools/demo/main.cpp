// Builds the demo database of the client.

#include "core/Errors.h"
#include "core/Settings.h"
#include "tools/demo/DemoBuilder.h"
#include "tools/demo/DemoSigning.h"
#include "users/Accounts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <iostream>

// Runs the steps in a fixed order. A missing database is built, while an existing one without user
// accounts only gets the PELD account. Credentials are set before the road is walked, because
// signing needs them. Accounts are installed before the configuration is written. Any exception
// ends the run with exit code 1 and the message on stderr.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription("Creates the ВЕСК demo database.");
    cli.addHelpOption();
    cli.addPositionalArgument(
        "database", "path of the database file, or host/port:path on a server (created when missing)");
    cli.addOption({"source", "source folder of the client", "dir", QStringLiteral(VESK_SOURCE_DIR)});
    cli.addOption({"node", "address of the regional service node", "url", "http://127.0.0.1:18089/kembra"});
    cli.addOption({"config", "configuration file of the client to point at the database", "ini"});
    cli.addOption({"sert",
                   "signing credential of a user: NAME=FILE with a DER certificate or a token key number "
                   "(repeatable)",
                   "name=file"});
    cli.addOption({"user", "database account that builds the demo (default SYSDBA)", "name", "SYSDBA"});
    cli.addOption({"password", "its password (default: ISC_PASSWORD or masterkey)", "password"});
    cli.addOption({"accounts",
                   "turn the database on its server into one of user accounts; the local administrator's "
                   "account gets this password, and the configuration (--config) works with the accounts",
                   "admin-password"});
    cli.addOption({"sign-with-pin",
                   "take the documents along their road: signed with the users' credentials (token PIN), "
                   "handed over and answered by the sending service's simulator",
                   "pin"});
    cli.process(app);
    // Exactly one database argument is accepted; showHelp prints the usage and exits with code 2.
    if (cli.positionalArguments().size() != 1)
        cli.showHelp(2);
    const QString given = cli.positionalArguments().first();
    // Server names such as host/port:path are kept as given, and local paths are made absolute, so
    // the configuration written later holds a full path.
    const bool onServer = fb::Database::isServerName(given);
    const QString path = onServer ? given : QFileInfo(given).absoluteFilePath();
    fb::useSharedEmbeddedEngine(QDir::homePath() + "/.local/share/VESK/firebird");
    const QString src = cli.value("source");
    demo::Sources sources = demo::SourcesIn(src);
    sources.nodeAddress = cli.value("node");
    sources.user = cli.value("user");
    // The password comes from --password if set, otherwise from ISC_PASSWORD, and finally from
    // masterkey.
    sources.password = cli.isSet("password")
                           ? cli.value("password")
                           : qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("masterkey"));
    // Only a local file needs its folder to exist before the engine can create the database in it.
    if (!onServer)
        QDir().mkpath(QFileInfo(path).absolutePath());
    // Decided once, before anything is written. It governs whether the plan exists, whether the
    // road may be walked, and whether a failure removes the file.
    const bool created = !demo::exists(path, sources);
    try {
        demo::Plan plan;
        if (created) {
            plan = demo::build(path, sources);
            std::cout << "created " << path.toStdString() << "\n";
        } else if (!demo::accountsInstalled(path, sources)) {
            demo::ensurePeldAccount(path, sources);
        }
        for (const QString& item : cli.values("sert")) {
            // For example, "PETROV=/tmp/p.der" gives the user PETROV and the file /tmp/p.der. eq
            // is -1 without '=' and 0 with an empty name; both fail before the file is even
            // opened.
            const qsizetype eq = item.indexOf(u'=');
            QFile f(item.mid(eq + 1));
            if (eq <= 0 || !f.open(QIODevice::ReadOnly))
                throw vesk::MessageError("Не удается прочитать " + item);
            demo::setCredential(path, sources, item.left(eq), f.readAll());
        }
        // The plan is only filled by build, so the road can only be walked on a database this run
        // created.
        if (created && cli.isSet("sign-with-pin"))
            demo::walkTheRoad(path, sources, cli.value("sign-with-pin"), plan);
        if (cli.isSet("accounts")) {
            const QString adminPassword = cli.value("accounts");
            const vesk::users::AccountsSetup done = demo::installAccounts(
                path, sources, [&](const QString&) { return std::optional(adminPassword); });
            std::cout << vesk::users::AccountsSetupText(done).toStdString() << "\n";
        }
        if (cli.isSet("config")) {
            const QString ini = cli.value("config");
            using vesk::Setting;
            vesk::setSettingIn(ini, Setting::DataBasePath, path);
            // With user accounts the configuration holds no account: each employee logs in as his own.
            const bool accounts = cli.isSet("accounts");
            // With accounts, the user, password and flag settings are written as empty strings
            // rather than left at earlier values.
            vesk::setSettingIn(ini, Setting::User, accounts ? QString() : sources.user);
            vesk::setSettingIn(ini, Setting::Password, accounts ? QString() : sources.password);
            vesk::setSettingIn(ini, Setting::UserAccounts, accounts ? QStringLiteral("+") : QString());
            // The report by organisations and document kinds is shown in the menu.
            vesk::setSettingIn(ini, Setting::KembraVer, "+");
            // The published schemas and format-logic rules of the demo's kinds.
            vesk::setSettingIn(ini, Setting::SchemaFolder, sources.semdFolder);
        }
    } catch (const std::exception& e) {
        // A database on a server is never removed, and neither is a file that existed before this
        // run.
        if (created && !onServer)
            QFile::remove(path); // a half-made demo would only confuse the next run
        std::cerr << vesk::messageOf(e).toStdString() << "\n";
        return 1;
    }
    return 0;
}
