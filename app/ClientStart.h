#pragma once

// The start of the client, shared with the tools that drive its windows.

#include "app/QtDialogs.h"
#include "app/QtForms.h"

#include <QStringList>

namespace vesk {

// Called before the application object: the HTML engine's sandbox refuses to start for root
// (other users keep it), and the HTML view shares its rendering context with the windows.
void prepareHtmlEngine();

// The client's name, prompts and windows and its command-line switches, installed for as long
// as the object lives; the application object must exist.
class ClientServices {
public:
    explicit ClientServices(const QStringList& args);
    QtForms& forms() { return forms_; }

private:
    QtDialogs dialogs_;
    QtForms forms_;
};

// The embedded engine runs from the root it shares with the sending service.
void useClientEngineRoot();

} // namespace vesk
