// The rendering of a 100 KB consultation protocol with the demo's stylesheet as the viewer does
// it (in the helper vesk-xslt, under the time and memory limits), against the bare libxslt call
// on the same texts in this process, alternately in one loop (Paired.h); and what starting a
// helper costs, which the client pays once and again only after a helper was stopped.

#include "bench/Documents.h"
#include "bench/Paired.h"
#include "workspace/Viewer.h"
#include "workspace/XsltProcess.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::seconds;

// Parse both texts, apply, serialise: what the viewer did on the window's thread before.
qsizetype bareTransform(const QByteArray& xml, const QByteArray& xsl) {
    const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA;
    xmlDoc* doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", options);
    xmlDoc* styleDoc = xmlReadMemory(xsl.constData(), int(xsl.size()), nullptr, "UTF-8", options);
    xsltStylesheet* style = xsltParseStylesheetDoc(styleDoc);
    xmlDoc* out = xsltApplyStylesheet(style, doc, nullptr);
    xmlChar* bytes = nullptr;
    int len = 0;
    xsltSaveResultToString(&bytes, &len, out, style);
    xmlFree(bytes);
    xmlFreeDoc(out);
    xsltFreeStylesheet(style);
    xmlFreeDoc(doc);
    return len;
}

void BM_Transform(benchmark::State& state) {
    const QByteArray xml = bench::consultationProtocol();
    const QByteArray xsl = bench::sourceFile("tools/demo/semd-169.xsl");
    const QString xmlText = QString::fromUtf8(xml), xslText = QString::fromUtf8(xsl);
    QString html;
    try {
        html = vesk::ws::TransformXML(xmlText, xslText);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!html.contains(QStringLiteral("Дневниковая запись")) || bareTransform(xml, xsl) <= 0) {
        state.SkipWithError("the rendering lacks the document");
        return;
    }

    auto ours = [&] { benchmark::DoNotOptimize(vesk::ws::TransformXML(xmlText, xslText)); };
    auto reference = [&] { benchmark::DoNotOptimize(bareTransform(xml, xsl)); };
    bench::Pairs pairs;
    bench::Pairs::warm(ours, reference);
    for (auto _ : state) {
        pairs.run(ours, reference);
        state.SetIterationTime(pairs.lastOurs());
    }

    // A first rendering starts its helper: another memory limit each time asks for a new one.
    std::vector<double> firsts, warm;
    for (int i = 0; i < 7; ++i) {
        const vesk::ws::XsltLimits limits{10, 400 + i};
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vesk::ws::TransformWithinLimits(xml, xsl, limits));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(vesk::ws::TransformWithinLimits(xml, xsl, limits));
        firsts.push_back(seconds(t1 - t0));
        warm.push_back(seconds(Clock::now() - t1));
    }
    pairs.report(state);
    state.counters["start_ms"] = (median(firsts) - median(warm)) * 1000;
    state.counters["KB"] = double(xml.size()) / 1024;
}
BENCHMARK(BM_Transform)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
