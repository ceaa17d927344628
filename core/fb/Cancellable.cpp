#include "core/fb/Cancellable.h"

#include "core/Errors.h"

#include <condition_variable>
#include <exception>
#include <firebird/Interface.h>
#include <mutex>
#include <optional>
#include <thread>

namespace fb {

namespace {

// How often the caller's thread turns while the statement runs.
constexpr std::chrono::milliseconds Turn(10);

// The attachment's cancel operation. Its own failure (the statement ended meanwhile) changes
// nothing, so it is not reported.
void cancel(Database& db, int kind) {
    Firebird::IStatus* raw = master()->getStatus();
    Firebird::CheckStatusWrapper status(raw);
    db.attachment()->cancelOperation(&status, kind);
    raw->dispose();
}

// What the three threads share: the worker that runs the statement, the watchdog of the time
// limit and the caller's thread, which serves the windows and hears the user.
class Run {
public:
    Run(Database& db, const QString& sql, const Params& params) : db_(db), sql_(sql), params_(params) {}

    // Asks the statement to stop for that reason; the first reason counts. The cancel goes to the
    // server only while the statement is in the engine: one that arrived after it would stop the
    // next call on the attachment instead. Before that, the worker sees the reason and never
    // starts it; after it, the worker sees the reason and rolls back.
    void stop(WriteEnd why) {
        std::lock_guard lock(m_);
        if (finished_ || stopped_)
            return;
        stopped_ = why;
        if (inEngine_) {
            cancel(db_, fb_cancel_raise);
            cancelSent_ = true;
        }
    }

    void work() {
        Transaction tra(db_);
        try {
            tra.start();
            Statement st(db_, tra);
            st.setSql(sql_);
            st.params() = params_;
            if (enter()) {
                qint64 changed = 0;
                try {
                    changed = st.execute();
                } catch (...) {
                    leave();
                    throw;
                }
                if (leave()) {
                    tra.commit();
                    std::lock_guard lock(m_);
                    committed_ = true;
                    changed_ = changed;
                }
            }
        } catch (...) {
            error_ = std::current_exception();
        }
        tra.rollback(); // nothing when committed
        std::lock_guard lock(m_);
        finished_ = true;
        done_.notify_all();
    }

    // Waits up to `time` for the worker; true once it has finished.
    bool waitFinished(std::chrono::milliseconds time) {
        std::unique_lock lock(m_);
        return done_.wait_for(lock, time, [this] { return finished_; });
    }

    WriteOutcome outcome() {
        // A cancel that met no statement any more is still set on the attachment; disabling and
        // enabling cancels clears it, so that the next call does not fail as cancelled.
        if (cancelSent_) {
            cancel(db_, fb_cancel_disable);
            cancel(db_, fb_cancel_enable);
        }
        if (committed_)
            return {WriteEnd::Committed, changed_};
        if (stopped_)
            return {*stopped_, 0};
        if (error_)
            std::rethrow_exception(error_);
        return {WriteEnd::Committed, 0};
    }

private:
    // Marks the statement as in the engine, unless a stop came first.
    bool enter() {
        std::lock_guard lock(m_);
        inEngine_ = !stopped_;
        return inEngine_;
    }
    // Marks it as out of the engine; false when a stop came meanwhile.
    bool leave() {
        std::lock_guard lock(m_);
        inEngine_ = false;
        return !stopped_;
    }

    Database& db_;
    const QString& sql_;
    const Params& params_;
    std::mutex m_;
    std::condition_variable done_;
    bool inEngine_ = false, finished_ = false, committed_ = false, cancelSent_ = false;
    std::optional<WriteEnd> stopped_;
    qint64 changed_ = 0;
    std::exception_ptr error_;
};

} // namespace

WriteOutcome executeCancellable(Database& db, const QString& sql, const Params& params,
                                std::chrono::milliseconds limit, const std::function<bool()>& goesOn) {
    if (!db.connected())
        throw vesk::MessageError(QStringLiteral("Нет соединения с базой данных."));
    Run run(db, sql, params);
    std::thread worker([&run] { run.work(); });
    std::thread watchdog([&run, limit] {
        if (!run.waitFinished(limit))
            run.stop(WriteEnd::TimedOut);
    });
    try {
        while (!run.waitFinished(Turn))
            if (!goesOn())
                run.stop(WriteEnd::Cancelled);
    } catch (...) {
        // The windows' own failure: the statement stops with it, and nothing stays half done.
        run.stop(WriteEnd::Cancelled);
        worker.join();
        watchdog.join();
        try {
            run.outcome();
        } catch (...) {
            // The failure of the windows is the one to report.
        }
        throw;
    }
    worker.join();
    watchdog.join();
    return run.outcome();
}

} // namespace fb
