/*
 * Starts a Qt core application, sets the Russian locale and the build's embedded database engine,
 * then runs every Google Test.
 */
#include "core/fb/Fb.h"

#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    fb::useSharedEmbeddedEngine(QStringLiteral(VESK_BINARY_DIR "/firebird-root"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
