// The schema check of a 100 KB consultation protocol with the schema the catalog compiled once,
// against libxml2's own validation of the same parsed document, alternately in one loop
// (Paired.h); and what compiling the schema costs, which the catalog saves on every document
// after the first.

#include "bench/Documents.h"
#include "bench/Paired.h"
#include "workspace/SchemaCheck.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <vector>

namespace {

using bench::Clock;
using bench::seconds;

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

    int plain = 0;
    vesk::ws::SchemaVerdict v;
    auto ours = [&] { v = catalog.check(QStringLiteral("169"), doc.get()); };
    auto reference = [&] { plain = xmlSchemaValidateDoc(valid, doc.get()); };
    bench::Pairs pairs;
    bench::Pairs::warm(ours, reference);
    for (auto _ : state) {
        pairs.run(ours, reference);
        if (plain != 0 || v.state != vesk::ws::SchemaVerdict::State::Matches)
            state.SkipWithError("the verdicts differ");
        state.SetIterationTime(pairs.lastOurs());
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
    pairs.report(state);
    state.counters["compile_ms"] = bench::median(compiles) * 1000;
    state.counters["KB"] = double(text.size()) / 1024;
}
BENCHMARK(BM_SchemaCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
