#include "core/fb/Fb.h"
#include "tests/common/SuiteSetUpFailure.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Tests run with a fixed zone and locale, whatever the machine says.
    qputenv("TZ", "Europe/Moscow");
    qputenv("LC_ALL", "C.UTF-8");
    tzset();
    // Documents are rendered by the helper of this build; the tests do not stand beside it.
    if (qEnvironmentVariableIsEmpty("VESK_XSLT_HELPER"))
        qputenv("VESK_XSLT_HELPER", VESK_BINARY_DIR "/app/vesk-xslt");
    // The HTML engine's sandbox refuses to run as root, as tests on CI do.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    fb::useSharedEmbeddedEngine(QStringLiteral(VESK_BINARY_DIR "/firebird-root"));
    // Settings, desktop and data folders of this test process only: parallel test programs must
    // not see each other's remembered values.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(home.path() + "/" + var));
    ::testing::InitGoogleTest(&argc, argv);
    vesk::test::endOnSuiteSetUpFailure();
    return RUN_ALL_TESTS();
}
