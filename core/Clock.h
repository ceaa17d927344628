#pragma once

// The one clock of the program: every date and time the logic reads comes from here, so tests
// can fix the moment in one place.

#include <QDate>
#include <QDateTime>

namespace vesk {

// The current local date and time, or the fixed moment of a FixedClock.
QDateTime now();
QDate today();

// While one lives, now() answers the given moment (as it stands still). Nestable: the previous
// moment, or the real clock, comes back when it ends.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& moment);
    explicit FixedClock(const QDate& day) : FixedClock(day.startOfDay()) {}
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    QDateTime previous_;
};

} // namespace vesk
