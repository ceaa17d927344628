#pragma once

// The steps of the signing road, counted while ours runs and reported per document, so that a
// slowdown points at its step: identity_us (whose certificate signs), signature_us (the signer),
// verification_us (the check of the signature before it is stored), request_us (the register
// request), database_us (reads, stores, commits) and other_us (the rest of ours: the loop, the
// lists, the logs).

#include "core/StepTimes.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <numeric>
#include <vector>

namespace bench {

class StepCounters {
public:
    // Runs `work` with the step times counted; what it returns.
    template <typename Work> decltype(auto) count(Work&& work) {
        const Installed installed(&times_);
        return work();
    }

    // Per document, over `documents` documents in all, of which ours took `oursSeconds` in all.
    void report(benchmark::State& state, double documents, double oursSeconds) const {
        if (documents <= 0)
            return;
        const char* const names[vesk::StepCount] = {"identity_us", "signature_us", "verification_us",
                                                    "request_us", "database_us"};
        auto us = [&](std::chrono::nanoseconds t) {
            return std::chrono::duration<double, std::micro>(t).count() / documents;
        };
        for (std::size_t i = 0; i < vesk::StepCount; ++i)
            state.counters[names[i]] = us(times_.spent[i]);
        state.counters["other_us"] = oursSeconds * 1e6 / documents - us(times_.total());
    }

private:
    struct Installed {
        explicit Installed(vesk::StepTimes* times) { vesk::setStepTimes(times); }
        ~Installed() { vesk::setStepTimes(nullptr); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
    };
    vesk::StepTimes times_;
};

inline double sum(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

} // namespace bench
