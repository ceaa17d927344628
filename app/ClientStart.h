#pragma once

// The start of the client, shared with the tools that drive its windows.

#include "app/QtForms.h"
#include "widgets/QtDialogs.h"

#include <QStringList>

namespace vesk {

// Called before the application object: the HTML engine's sandbox refuses to start for root
// (other users keep it), and the HTML view shares its rendering context with the windows.
void prepareHtmlEngine();

// The client's name, its Russian locale (vesk::useRussianLocale), prompts and windows and its
// command-line switches, installed for as long as the object lives; the application object must
// exist.
class ClientServices {
public:
    explicit ClientServices(const QStringList& args);
    QtForms& forms() { return forms_; }

private:
    QtDialogs dialogs_;
    QtForms forms_;
};

// SIGINT and SIGTERM (logging out, shutting down, Ctrl+C) close the client as "Выход" does, at
// any moment, start-up dialogs and modal windows included: the event loops end, the windows
// close, the open unit of work is rolled back and the database detached; the exit status is 0.
// The embedded engine would otherwise take both signals with handlers of its own and leave the
// client running. Call it first in main, before any thread starts, so that every
// thread inherits the blocked signals; one thread of our own waits for them.
void takeStopSignals();
// True once a stop signal arrived.
bool stopRequested();

// While one lives, a stop signal quits the application's event loops.
class QuitOnStopSignal {
public:
    QuitOnStopSignal();
    ~QuitOnStopSignal();
    QuitOnStopSignal(const QuitOnStopSignal&) = delete;
    QuitOnStopSignal& operator=(const QuitOnStopSignal&) = delete;
};

} // namespace vesk
