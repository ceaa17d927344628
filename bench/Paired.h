#pragma once

// Ours against its reference, measured alternately in one loop on the same inputs: A, B, A, B.
// Each pair gives one ratio, ours / reference; the benchmark reports their median as "ratio" and
// the 10th and 90th percentiles as "ratio_p10" and "ratio_p90". A pause of this shared machine
// falls into one pair and widens the spread instead of moving the ratio; a spread much wider than
// usual says the machine was busy. An unmeasured pair comes first (warm), so that the reference
// runs warm, as ours does.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The value below which the share p (0..1) of the values lies, between the two nearest.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = p * double(values.size() - 1);
    const auto below = std::size_t(std::floor(at));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

inline double median(const std::vector<double>& values) {
    return percentile(values, 0.5);
}

class Pairs {
public:
    // Both once, untimed: caches, prepared statements and loaded libraries for either side.
    template <typename Ours, typename Reference> static void warm(Ours&& ours, Reference&& reference) {
        ours();
        reference();
    }
    // One pair: ours, then the reference, each timed.
    template <typename Ours, typename Reference> void run(Ours&& ours, Reference&& reference) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        reference();
        const auto t2 = Clock::now();
        add(seconds(t1 - t0), seconds(t2 - t1));
    }
    // A pair timed by its caller, in seconds.
    void add(double ours, double reference) {
        ours_.push_back(ours);
        reference_.push_back(reference);
        ratios_.push_back(reference > 0 ? ours / reference : 0);
    }

    std::size_t size() const { return ratios_.size(); }
    // Ours in the last pair, in seconds (for the benchmark's manual time).
    double lastOurs() const { return ours_.empty() ? 0 : ours_.back(); }
    double ratio() const { return median(ratios_); }
    double oursMedian() const { return median(ours_); }
    double referenceMedian() const { return median(reference_); }
    const std::vector<double>& ours() const { return ours_; }

    // "<name>", "<name>_p10" and "<name>_p90"; with `times`, also the medians of both sides as
    // "ours_ms" and "reference_ms".
    void report(benchmark::State& state, const std::string& name = "ratio", bool times = true) const {
        state.counters[name] = ratio();
        state.counters[name + "_p10"] = percentile(ratios_, 0.1);
        state.counters[name + "_p90"] = percentile(ratios_, 0.9);
        if (times) {
            state.counters["ours_ms"] = oursMedian() * 1000;
            state.counters["reference_ms"] = referenceMedian() * 1000;
        }
    }

private:
    std::vector<double> ours_, reference_, ratios_;
};

} // namespace bench
