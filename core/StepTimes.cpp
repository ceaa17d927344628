/*
 * The running timers form a chain through outer_, with innermost at its head. A new timer charges
 * the one it interrupts up to now, and its end restarts that one from the same instant.
 */
#include "core/StepTimes.h"

namespace vesk {

namespace {

StepTimes* installed = nullptr;
StepTimer* innermost = nullptr; // the program signs on one thread

} // namespace

std::chrono::nanoseconds StepTimes::total() const {
    std::chrono::nanoseconds sum{};
    for (const std::chrono::nanoseconds t : spent)
        sum += t;
    return sum;
}

void setStepTimes(StepTimes* times) {
    installed = times;
}

StepTimer::StepTimer(Step step) : times_(installed), step_(step) {
    if (!times_)
        return;
    since_ = Clock::now();
    outer_ = innermost;
    if (outer_)
        outer_->charge(since_);
    innermost = this;
}

StepTimer::~StepTimer() {
    if (!times_)
        return;
    const Clock::time_point now = Clock::now();
    charge(now);
    innermost = outer_;
    if (outer_)
        outer_->since_ = now;
}

void StepTimer::charge(Clock::time_point until) {
    // Each charge counts from since_ and then moves it forward, so no span is counted twice.
    times_->spent[std::size_t(step_)] += until - since_;
    since_ = until;
}

} // namespace vesk
