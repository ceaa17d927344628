#pragma once

#include "tools/demo/DemoBuilder.h"

namespace demo {

// Takes every document of the plan to its state by the road itself: the demo's employees sign
// with their credentials through the client's own signing routine, GLAVVRACH hands documents
// over with the client's organisation signature, and the sending service's simulator posts,
// registers, answers, refuses and reports to VIMIS, one group of documents after another. Every
// signature and checksum in the demo is then a real one. Needs the users' credentials set and
// the store and token variables of the client in the environment; the token's PIN is `pin`.
void walkTheRoad(const QString& path, const Sources& sources, const QString& pin, const Plan& plan);

} // namespace demo
