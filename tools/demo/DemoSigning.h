#pragma once

#include "tools/demo/DemoBuilder.h"

namespace demo {

// Signs the demo documents that stand as signed but still wait for the sending service, with
// the demo users' real credentials and the client's own signing and sending routines, so that
// the simulator accepts them. Needs the users' credentials set and the store and token
// variables of the client in the environment; the token's PIN is `pin`.
void signForReal(const QString& path, const Sources& sources, const QString& pin);

} // namespace demo
