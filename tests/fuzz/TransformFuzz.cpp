// A document and its kind's stylesheet (separated by a NUL byte) through the transformation as
// the helper vesk-xslt runs it; the client's side only moves its bytes. The fuzzer's own time and
// memory limits stand for the helper's.

#include "tests/fuzz/Fuzz.h"
#include "workspace/Viewer.h"
#include "workspace/XsltRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> p = vesk::fuzz::parts(vesk::fuzz::bytes(data, size));
    if (p.size() != 2)
        return -1;
    vesk::fuzz::tolerateMessages([&] {
        const QByteArray xml = vesk::ws::DecodeUtf8(p[0], QStringLiteral("Документ")).toUtf8();
        const QByteArray xsl = vesk::ws::DecodeUtf8(p[1], QStringLiteral("Шаблон")).toUtf8();
        const vesk::xslt::Result r = vesk::xslt::run(xml.toStdString(), xsl.toStdString());
        vesk::fuzz::require(r.ok || !r.text.empty(), "a failure carries its reason");
    });
    return 0;
}
