#pragma once

#include "core/Errors.h"

#include <exception>

namespace vesk {

// Hands an error that escaped a command to the application-wide handler.
void handleException(const std::exception& e);

// Every form handler runs inside this: Qt does not let exceptions cross the event loop.
template <class F> void guard(F&& f) {
    try {
        f();
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        handleException(e);
    }
}

} // namespace vesk
