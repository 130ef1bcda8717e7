#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/policy.hpp"
#include "db/session.hpp"

namespace db {

class Engine;

// A unit of work on a session, after its policy: the constructor begins, the
// destructor rolls back unless Commit ran (errors dropped; a connection whose
// rollback failed never goes back to the pool open). On a session that is
// already in a transaction it takes that one over. The session and its
// connection stay the caller's.
class Unit {
public:
    // Begins; under AllOrNothing a failed begin throws DbError, under the
    // others it is kept in BeginError() and the work goes on without a transaction.
    explicit Unit(Session& session, Policy policy = Policy::AllOrNothing);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // COMMIT; a failed commit throws DbError and leaves nothing open (the
    // server's part of it is rolled back). Nothing after a tolerated failed begin.
    void Commit();
    // ROLLBACK now, where the work takes back what it did and goes on; throws DbError.
    void Abort();

    // The text of a failed begin that was tolerated.
    const std::optional<std::string>& BeginError() const { return beginError_; }

private:
    Session& session_;
    bool done_ = false;
    std::optional<std::string> beginError_;
};

// Runs one step of a unit whose failure the work can do without: false after
// a failure, true when it ran through. A failure that ended the transaction on
// the server (a deadlock, a lost connection) is thrown on, since nothing more
// may run in it, and so is a refusal for memory (core::CeilingReached).
bool Tolerate(const std::function<void()>& step);

// How many times a unit of work runs at most: once, and once more after a
// failure that the session's retry rule lets pass (Session::MayRunAgain).
inline constexpr int kRunsAtMost = 2;

// The one place a unit of work runs again. Each run is a fresh `Run` made by
// `make` (anything that owns a session and answers MayRunAgain()); `work`
// runs it from its start. When a run fails, the run may go once more if the
// rule lets its failure pass; otherwise `failed` is called inside the catch
// while the run still lives (rethrow there to pass the failure on). What is
// no std::exception (a coroutine's unwinding) passes untouched.
template <class Make, class Work, class Failed>
void Perform(Make&& make, Work&& work, Failed&& failed) {
    for (int run = 1;; ++run) {
        auto attempt = make();
        try {
            work(attempt);
            return;
        } catch (const std::exception&) {
            if (run < kRunsAtMost && attempt.MayRunAgain()) continue;
            failed(attempt);
            return;
        }
    }
}

// Work aside from any request: a session of its own on `engine`, one unit
// under `policy` committed when the work returns (a failed commit is a
// failure). Any failure rolls back, is logged at ERROR after `logLine` when
// that is given, and comes back as its text; nothing when the work was committed.
std::optional<std::string> PerformAside(Engine& engine, Policy policy, const std::function<void(Session&)>& work,
                                        std::string_view logLine = {});

}  // namespace db
