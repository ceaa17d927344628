#pragma once

// The statement with which the regional service node clears errors is run as it comes, but only
// in the shape that job needs: one update of EMD that sets nothing but the sending state.

#include <QString>

namespace vesk::ws {

// The node's statement with its condition in parentheses, so that conditions appended with
// "and" narrow it whatever it says. Anything but a single "update EMD set ... where ..." whose
// set list touches only TS_SEND, ERROR, TS_RESPONSE, TEXT_RESPONSE, SYNC_RESPONSE,
// TS_GETDOCUMENTFILE and TRY_COUNT, with values that read no table, and without ";" or a
// comment, is refused with a message; nothing is run then.
QString CheckedClearingStatement(const QString& nodeSql);

} // namespace vesk::ws
