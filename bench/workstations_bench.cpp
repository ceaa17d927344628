// Documents signed and sent per second by 1, 2 and 4 workstation processes on one database
// server (a private one on loopback), all over the same documents: each process logs the two
// signers and the organisation signer in by turns and presses "Подписать все" (50 documents at a
// time) and "Отправить все" until every document is organisation-signed. The processes meet on
// the same rows, so the lock conflicts they cause each other and the work they repeat are part
// of the time; `ratio` is the throughput of the run divided by that of one process, the two run
// alternately 3 times (VESK_BENCH_ROUNDS) and the median of the pairs' ratios taken (Paired.h).
// VESK_BENCH_ROWS sets the number of documents (400 by default).

#include "bench/Paired.h"
#include "tests/workflow/SoakSite.h"

#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

int documents() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    return n > 0 ? n : 400;
}

int rounds() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROUNDS");
    return n > 0 ? n : 3;
}

struct Run {
    double seconds = 0;
    int sent = 0;
    QString error;
};

Run runWorkstations(int processes) {
    soak::Site site;
    Run run;
    if (!site.ok()) {
        run.error = site.error();
        return run;
    }
    site.insertDocuments(documents());
    QStringList roles;
    for (const soak::Employee* e : {&soak::Ivanov, &soak::Petrova})
        roles << "--as" << site.login(*e) + QStringLiteral(":sign");
    roles << "--as" << site.login(soak::Glavvrach) + QStringLiteral(":send");
    std::vector<std::unique_ptr<QProcess>> workstations;
    for (int n = 1; n <= processes; ++n)
        site.workstation(n); // made before the clock starts
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= processes; ++n) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(site.environment(n));
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(VESK_WORKSTATION),
                 QStringList{"--config", site.workstation(n) + "/vesk.ini", "--pin", soak::Pin, "--seconds",
                             "3600", "--until", "sent", "--batch", "50", "--seed", QString::number(n)} +
                     roles);
        workstations.push_back(std::move(p));
    }
    for (auto& p : workstations)
        if (!p->waitForFinished(3600 * 1000) || p->exitCode() != 0)
            run.error = QStringLiteral("a workstation failed");
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    site.db().tra().commitRetaining();
    run.sent = site.db().scalar("select count(*) from EMD where TS_MO_SIGN is not null").toInt();
    return run;
}

// Each round runs the processes, then one process alone; one process is its own measure.
void BM_Workstations(benchmark::State& state) {
    const int processes = int(state.range(0));
    bench::Pairs pairs; // one process's time against the processes': the throughputs' ratio
    std::vector<double> perSecond;
    for (auto _ : state) {
        const Run run = runWorkstations(processes);
        if (!run.error.isEmpty() || run.sent != documents()) {
            state.SkipWithError(run.error.isEmpty() ? "not every document was sent" : qPrintable(run.error));
            return;
        }
        state.SetIterationTime(run.seconds);
        perSecond.push_back(run.sent / run.seconds);
        if (processes == 1)
            continue;
        const Run one = runWorkstations(1);
        if (!one.error.isEmpty() || one.sent != documents()) {
            state.SkipWithError(one.error.isEmpty() ? "not every document was sent" : qPrintable(one.error));
            return;
        }
        pairs.add(one.seconds / one.sent, run.seconds / run.sent);
    }
    state.counters["documents"] = documents();
    state.counters["documents_per_s"] = bench::median(perSecond);
    if (processes == 1)
        state.counters["ratio"] = 1;
    else
        pairs.report(state, "ratio", false);
}
BENCHMARK(BM_Workstations)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("processes")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(rounds());

} // namespace
