#pragma once

// A write that may take long (a statement handed to us from outside, over every document) runs
// where it can be stopped: in a transaction of its own, on a thread of its own, so that the
// calling thread keeps serving the windows, and cancelled on the server when the user or the time
// limit says so. Firebird 3 knows no statement timeout; the attachment's cancel operation is the
// way to stop a statement that runs.

#include "core/fb/Fb.h"

#include <chrono>
#include <functional>

namespace fb {

enum class WriteEnd {
    Committed,
    Cancelled, // `goesOn` answered false
    TimedOut,  // the limit passed
};

struct WriteOutcome {
    WriteEnd end = WriteEnd::Committed;
    qint64 changed = 0; // the rows the statement changed, once committed
};

// Runs the statement in a transaction of its own (write, nowait, read committed) and commits it.
// Meanwhile the calling thread calls `goesOn` every few milliseconds; once it answers false, or
// once `limit` has passed (watched on a thread of its own, whatever the caller's thread does),
// the statement is cancelled on the server and everything it did is rolled back. An error of the
// statement is raised after the rollback. Nothing else may use the attachment while it runs.
WriteOutcome executeCancellable(Database& db, const QString& sql, const Params& params,
                                std::chrono::milliseconds limit, const std::function<bool()>& goesOn);

} // namespace fb
