// The format-logic rules of kind 169 over a consultation protocol (10 KB and 100 KB) as the client
// checks a new document: its text handed to the helper, parsed there with the CDA namespace taken
// away and the compiled rules applied, the verdict read back and kept. The reference is the bare
// engine applying the same compiled rules to the same parsed document, in the same helper, in the
// same run. Each round checks a text not seen before (a comment of the round's number) and then
// runs the reference over it: ours and the reference alternate, and `ratio` is the median of the
// per-round ratios (`ratio_p10`, `ratio_p90` their spread). The kind's compilation and the
// helper's start are counters of their own, paid once per run, as is `documents_per_s`; `kept_us`
// is what a document checked before costs (the digest of its text and the kept verdict), which
// "Подписать все" pays per document instead of the check.

#include "bench/Documents.h"
#include "bench/Paired.h"
#include "core/RulesCheck.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using bench::Clock;

const QString Folder = QStringLiteral(VESK_SOURCE_DIR "/tools/demo/semd");

void BM_RulesCheck(benchmark::State& state) {
    const QByteArray text = bench::consultationProtocol(qsizetype(state.range(0)) * 1024);
    vesk::RulesCatalog rules(Folder, {600, 1024});
    qint64 compileMs = 0;
    if (const vesk::RulesVerdict c = rules.compile(QStringLiteral("169"), &compileMs); c.refused()) {
        state.SkipWithError(c.reason.toStdString().c_str());
        return;
    }
    const double startMs = double(rules.helperStartMs());
    // The engine's code warms up before anything is measured.
    for (int i = 0; i < 60; ++i)
        rules.check(QStringLiteral("169"), text + QByteArray("<!-- warm ") + QByteArray::number(i) + " -->");
    rules.bareRuns(QStringLiteral("169"), text, 60);

    bench::Pairs pairs;
    int round = 0;
    for (auto _ : state) {
        const QByteArray doc = text + QByteArray("<!-- ") + QByteArray::number(++round) + " -->";
        const auto t0 = Clock::now();
        const vesk::RulesVerdict v = rules.check(QStringLiteral("169"), doc);
        const double ourSeconds = bench::seconds(Clock::now() - t0);
        if (v.state != vesk::RulesVerdict::State::Passed) {
            state.SkipWithError(
                ("the protocol does not pass: " + vesk::RulesRefusal(v)).toStdString().c_str());
            return;
        }
        const QList<qint64> bare = rules.bareRuns(QStringLiteral("169"), doc, 1);
        const double refSeconds = double(bare.value(0)) / 1e9;
        pairs.add(ourSeconds, refSeconds);
        state.SetIterationTime(ourSeconds);
    }
    // What a document already checked costs "Подписать все" and the status line: the digest of its
    // text and the kept verdict.
    const QByteArray kept = text + QByteArray("<!-- 1 -->");
    const auto k0 = Clock::now();
    constexpr int lookups = 1000;
    for (int i = 0; i < lookups; ++i)
        benchmark::DoNotOptimize(rules.check(QStringLiteral("169"), kept).state);
    state.counters["kept_us"] =
        std::chrono::duration<double, std::micro>(Clock::now() - k0).count() / lookups;
    pairs.report(state);
    state.counters["compile_ms"] = double(compileMs);
    state.counters["start_ms"] = startMs;
    state.counters["documents_per_s"] = 1.0 / pairs.oursMedian();
    state.counters["KB"] = double(text.size()) / 1024;
}
BENCHMARK(BM_RulesCheck)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
