#pragma once

// Where the time of the signing road goes, step by step. A benchmark installs a StepTimes and
// reads what each step took; the program installs none, and a step then costs the test of one
// pointer and reads no clock.

#include <array>
#include <chrono>
#include <cstddef>

namespace vesk {

// The steps of a signature on its road from the document to the database.
enum class Step {
    Identity,     // whose certificate signs: same certificate, SNILS, OGRN, chain, validity
    Signature,    // the signer itself: store key or token
    Verification, // the check of the signature before anything stores it
    Request,      // the register request: parsing, completing, writing the signature, serialising
    Database,     // reads, stores and commits
};
constexpr std::size_t StepCount = 5;

struct StepTimes {
    std::array<std::chrono::nanoseconds, StepCount> spent{};

    std::chrono::nanoseconds of(Step step) const { return spent[std::size_t(step)]; }
    std::chrono::nanoseconds total() const;
};

// Steps add their time to `times` from now on; null (the default) stops the count.
void setStepTimes(StepTimes* times);

// The time from its making to its end counts to its step. A step begun inside another stops the
// other's time until it ends, so that every moment counts to one step only.
class StepTimer {
public:
    explicit StepTimer(Step step);
    ~StepTimer();
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    void charge(Clock::time_point until);

    StepTimes* times_;
    Step step_;
    StepTimer* outer_ = nullptr;
    Clock::time_point since_;
};

} // namespace vesk
