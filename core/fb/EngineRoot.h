#pragma once

// Where the embedded engine finds its plugins, messages and character sets.

#include <QString>

namespace fb {

// The installed engine's folder (plugins, messages, character sets), found beside the client
// library this program loaded: <library folder>/firebird/<major.minor>. Empty when not found.
QString systemFolder();

// Points the embedded engine at a root of its own in SuperClassic mode, so that two processes
// (the client and the sending service) can open one database file. Does nothing when the
// FIREBIRD variable is already set; must run before the first attachment. Processes may set up
// the same root at the same moment: every file of it is written only when it differs, and
// atomically, so none of them reads a half-written one.
void useSharedEmbeddedEngine(const QString& rootDir);

} // namespace fb
