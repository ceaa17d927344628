#include "core/Clock.h"

namespace vesk {

namespace {
// Invalid while the real clock runs.
QDateTime fixedMoment;
} // namespace

QDateTime now() {
    return fixedMoment.isValid() ? fixedMoment : QDateTime::currentDateTime();
}

QDate today() {
    return now().toLocalTime().date();
}

FixedClock::FixedClock(const QDateTime& moment) : previous_(fixedMoment) {
    fixedMoment = moment;
}

FixedClock::~FixedClock() {
    fixedMoment = previous_;
}

} // namespace vesk
