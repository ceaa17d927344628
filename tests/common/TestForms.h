#pragma once

#include "core/Forms.h"
#include "users/Login.h"

namespace vesk::test {

// The base of a test's start-up windows: the login is the program's own login logic over the
// test's login dialog, as in the program.
class TestForms : public Forms {
public:
    bool ShowLogin(bool bChangeUserCall) override { return ::ShowLogin(bChangeUserCall); }
};

} // namespace vesk::test
