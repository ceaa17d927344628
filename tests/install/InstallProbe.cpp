/*
 * Prints the configuration file path, then the User and Password values read through ReadRegIni,
 * one per line; the install tests run it as the installed program to see what it reads.
 */
#include "core/Config.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << vesk::configFilePath() << '\n'
        << ReadRegIni({}, QStringLiteral("User"), {}) << '\n'
        << ReadRegIni({}, QStringLiteral("Password"), {}) << '\n';
    return 0;
}
