#pragma once

// Reporting of errors that escaped a command: database errors go to the error dialog and the
// error log beside the program, a lost connection ends the program, anything else is shown in
// a plain message box.

#include "core/fb/Fb.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>

namespace vesk {

// The window side of the report. The program installs the Qt dialog; tests install a recorder.
class IBErrView {
public:
    virtual ~IBErrView() = default;
    // The modal error dialog: the message, the status code and the client library's text.
    virtual void showIBError(const QString& text, int code, const QString& messageText) = 0;
    // Around every report: the normal cursor, stay-on-top windows lowered; and back again.
    virtual void beginReport() {}
    virtual void endReport() {}
};

void setIBErrView(IBErrView* view);

// How the program ends after a lost connection; tests replace it to see the call survive.
void setProcessExit(std::function<void(int)> exitProcess);

// The text the dialog shows for a database error.
QString ibErrorText(const fb::Error& e);

// One log entry: date and time as the locale writes them, then the error and its code.
QString errorLogEntry(const fb::Error& e, const QDateTime& when);

// The error log beside the program file.
QString errorLogPath();

} // namespace vesk

// Reports an error; `db` (may be null) tells whether the connection is still believed alive.
void ShowIBException(const std::exception& E, fb::Database* db);

// Appends one entry (without line end) to the error log, cutting an overgrown log first.
// Failures are reported by the result only: the log must never hide the error itself.
bool WriteErrorLog(const QString& s);
