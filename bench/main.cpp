#include "core/fb/Fb.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    // Documents are rendered by the helper of this build, which stands beside the program.
    if (qEnvironmentVariableIsEmpty("VESK_XSLT_HELPER"))
        qputenv("VESK_XSLT_HELPER", VESK_BINARY_DIR "/app/vesk-xslt");
    QCoreApplication app(argc, argv);
    fb::useSharedEmbeddedEngine(QStringLiteral(VESK_BINARY_DIR "/firebird-root"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
