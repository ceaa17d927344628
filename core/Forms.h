#pragma once

// The windows that start-up logic opens. The program installs the Qt forms; tests install
// scripted ones.

#include <QString>

namespace vesk {

class Forms {
public:
    virtual ~Forms() = default;
    // The database path dialog; an empty text when cancelled.
    virtual QString ShowDBPath(const QString& path) = 0;
    // One login; true when a user has been accepted.
    virtual bool ShowLogin(bool bChangeUserCall) = 0;
    // The splash window during start-up; `noSplash` makes it an ordinary window.
    virtual void showSplash(bool noSplash) = 0;
    virtual void closeSplash() = 0;
};

Forms& forms();
void setForms(Forms* f);

} // namespace vesk
