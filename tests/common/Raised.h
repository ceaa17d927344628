#pragma once

#include "core/Errors.h"

#include <QString>
#include <utility>

namespace vesk::test {

// The message of the exception a call raises, as the program's handler would show it, or
// "abort" for a refusal already explained to the user; `none` when the call raises nothing.
template <typename F> QString raisedMessage(F&& call, const QString& none) {
    try {
        std::forward<F>(call)();
    } catch (const vesk::Abort&) {
        return QStringLiteral("abort");
    } catch (const std::exception& e) {
        return vesk::messageOf(e);
    }
    return none;
}

// "no exception" when the call raises nothing.
template <typename F> QString messageOf(F&& call) {
    return raisedMessage(std::forward<F>(call), QStringLiteral("no exception"));
}

// Empty when the call raises nothing: for tables of cases where no message is the answer expected.
template <typename F> QString messageOrEmpty(F&& call) {
    return raisedMessage(std::forward<F>(call), QString());
}

} // namespace vesk::test
