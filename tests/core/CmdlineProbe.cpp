// Prints its own command line as others see it in the process list (/proc/self/cmdline), after
// the program's arguments have been read as the client reads them.

#include "core/Helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    vesk::hideLoginPasswords(argc, argv);
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray shown = cmdline.readAll().replace('\0', ' ');
    std::fwrite(shown.constData(), 1, size_t(shown.size()), stdout);
    std::printf("\n%s\n", args.join(u'|').toUtf8().constData());
    return 0;
}
