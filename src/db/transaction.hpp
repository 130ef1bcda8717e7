#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/session.hpp"

namespace db {

class Engine;

// What a failed START TRANSACTION means to the work that follows it.
enum class BeginFailure {
    Fails,      // the failure is the work's: nothing runs
    Tolerated,  // the work runs without a transaction, each statement taking effect at once
};

// A transaction on a session: the constructor begins, the destructor rolls back
// unless Commit ran (errors dropped; a connection whose rollback failed never
// goes back to the pool open). On a session that is already in a transaction
// it takes that one over. The session and its connection stay the caller's.
class Transaction {
public:
    // Begins; with BeginFailure::Fails a failed begin throws DbError, with
    // Tolerated it is kept in BeginError() and the work goes on without one.
    explicit Transaction(Session& session, BeginFailure onBegin = BeginFailure::Fails,
                         Holds holds = Holds::Statements);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // COMMIT; a failed commit throws DbError and leaves nothing open (the
    // server's part of it is rolled back). Nothing after a tolerated failed begin.
    void Commit();
    // ROLLBACK now, where the work takes back what it did and goes on; throws DbError.
    void Abort();

    // The text of a failed begin that was tolerated.
    const std::optional<std::string>& BeginError() const { return beginError_; }
    Session& session() const { return session_; }

private:
    Session& session_;
    bool done_ = false;
    std::optional<std::string> beginError_;
};

// How Perform treats its work's failures.
struct Policy {
    BeginFailure begin = BeginFailure::Fails;
    // A failure is logged at ERROR after this text; none when empty.
    std::string_view logLine;
};

// The policies in use.
// All or nothing: a failed begin, statement or commit is the work's failure.
inline constexpr Policy kAllOrNothing{};
// All or nothing, every failure logged as a failed transaction.
inline constexpr Policy kAllOrNothingLogged{BeginFailure::Fails, "tx.Begin 事务启动失败__error:"};
// Best effort: a failed begin is tolerated without a word and the statements
// take effect one by one; a failed statement or commit is still a failure.
inline constexpr Policy kBestEffort{BeginFailure::Tolerated, {}};

// Runs `f` inside a transaction that lets f's failure pass: false after a
// failure, true when f ran through. A failure that ended the transaction (a
// deadlock, a lost connection) is rethrown, since nothing more may run in it.
bool LetPass(const std::function<void()>& f);

// Runs `work` on a session of its own on `engine`, in one transaction that is
// committed when the work returns (a failed commit is a failure). Any failure
// rolls back, is logged as the policy says, and comes back as its text;
// nothing when the work was committed.
std::optional<std::string> Perform(Engine& engine, const Policy& policy, const std::function<void(Session&)>& work);

}  // namespace db
