// A document and its kind's stylesheet (separated by a NUL byte) through the viewer's
// transformation.

#include "tests/fuzz/Fuzz.h"
#include "workspace/Viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> p = vesk::fuzz::parts(vesk::fuzz::bytes(data, size));
    if (p.size() != 2)
        return -1;
    vesk::fuzz::tolerateMessages([&] {
        (void)vesk::ws::TransformXML(vesk::ws::DecodeUtf8(p[0], QStringLiteral("Документ")),
                                     vesk::ws::DecodeUtf8(p[1], QStringLiteral("Шаблон")));
    });
    return 0;
}
