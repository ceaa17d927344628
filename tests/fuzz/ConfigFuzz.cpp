// The configuration file beside the program: its lines, the stored password and the database
// path, as the client reads them at start.

#include "core/Config.h"
#include "core/DBPathRules.h"
#include "tests/fuzz/Fuzz.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vesk;

namespace {

const QString& programFile() {
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/vesk");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    fuzz::tolerateMessages([&] { (void)DecodePassword(text); });
    // A password of one-byte characters survives its encoding.
    const QString latin1 = QString::fromLatin1(input);
    fuzz::require(DecodePassword(EncodePassword(latin1)) == latin1, "a stored password decodes unchanged");

    for (const QString& line : text.split(QLatin1Char('\n'))) {
        (void)CheckDBPath(line);
        const QStringList recent = AddRecentDBPath({QStringLiteral("/var/db/a.fdb"), line.toUpper()}, line);
        fuzz::require(recent.size() <= 10, "at most ten recent paths");
    }

    // The whole input as the configuration file.
    setProgramPath(programFile());
    QFile f(configFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
        std::abort();
    f.close();
    fuzz::tolerateMessages([&] {
        (void)CheckDBPath(ReadRegIni(QString(), QStringLiteral("DataBasePath"), QString()));
        (void)ReadRegIni(QString(), QStringLiteral("User"), QString());
        (void)ReadRegIni(QString(), QStringLiteral("Password"), QString());
    });
    return 0;
}
