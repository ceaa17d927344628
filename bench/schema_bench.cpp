// The schema check of a 100 KB consultation protocol with the schema the catalog compiled once,
// against libxml2's own validation of the same parsed document in the same run; and what compiling
// the schema costs, which the catalog saves on every document after the first.

#include "bench/Documents.h"
#include "workspace/SchemaCheck.h"

#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const QString Folder = QStringLiteral(VESK_SOURCE_DIR "/tools/demo/semd");

void BM_SchemaCheck(benchmark::State& state) {
    const QByteArray text = bench::consultationProtocol();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET), xmlFreeDoc);
    vesk::ws::SchemaCatalog catalog(Folder, true);
    const vesk::ws::SchemaVerdict first = catalog.check(QStringLiteral("169"), doc.get());
    if (first.state != vesk::ws::SchemaVerdict::State::Matches) {
        state.SkipWithError(("the document does not match: " + first.message).toStdString().c_str());
        return;
    }

    // The reference: the same schema compiled by libxml2 alone and its validation context.
    xmlSchemaParserCtxtPtr parser =
        xmlSchemaNewParserCtxt(QFile::encodeName(Folder + QStringLiteral("/169/CDA.xsd")).constData());
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);

    double ours = 0, reference = 0;
    int round = 0;
    for (auto _ : state) {
        // Alternate which one runs first, so that neither always finds the document in the cache.
        const bool oursFirst = (++round % 2) == 0;
        int plain = 0;
        const auto t0 = Clock::now();
        if (!oursFirst)
            plain = xmlSchemaValidateDoc(valid, doc.get());
        const auto t1 = Clock::now();
        const vesk::ws::SchemaVerdict v = catalog.check(QStringLiteral("169"), doc.get());
        const auto t2 = Clock::now();
        if (oursFirst)
            plain = xmlSchemaValidateDoc(valid, doc.get());
        const auto t3 = Clock::now();
        if (plain != 0 || v.state != vesk::ws::SchemaVerdict::State::Matches)
            state.SkipWithError("the verdicts differ");
        ours += seconds(t2 - t1);
        reference += seconds(oursFirst ? t3 - t2 : t1 - t0);
        state.SetIterationTime(seconds(t2 - t1));
    }
    xmlSchemaFreeValidCtxt(valid);
    xmlSchemaFree(schema);

    // What the catalog saves per document: compiling the schema, as a new catalog does it.
    std::vector<double> compiles;
    for (int i = 0; i < 7; ++i) {
        vesk::ws::SchemaCatalog fresh(Folder, true);
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(fresh.hasSchema(QStringLiteral("169")));
        compiles.push_back(seconds(Clock::now() - t0));
    }
    std::nth_element(compiles.begin(), compiles.begin() + 3, compiles.end());
    state.counters["ratio"] = ours / reference;
    state.counters["compile_ms"] = compiles[3] * 1000;
    state.counters["KB"] = double(text.size()) / 1024;
}
BENCHMARK(BM_SchemaCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
