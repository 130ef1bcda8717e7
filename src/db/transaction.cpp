/*
 * Ties a transaction to a scope and runs work inside it. Perform opens a session, begins, calls
 * the work and commits; an exception on the way unwinds through the Transaction destructor, which
 * rolls back, and comes back as text. The done_ flag makes sure that a transaction is ended at
 * most once.
 */
#include "db/transaction.hpp"

#include <exception>

#include "core/failure.hpp"
#include "core/logging.hpp"
#include "db/db_error.hpp"
#include "db/session.hpp"

namespace db {

Transaction::Transaction(Session& session, BeginFailure onBegin, Holds holds) : session_(session) {
    if (onBegin == BeginFailure::Fails) {
        session_.Begin(holds);
        return;
    }
    try {
        session_.Begin(holds);
    } catch (const DbError& err) {
        beginError_ = err.what();
        // With nothing begun, this turns Commit, Abort and the destructor into no-ops.
        done_ = true;
    }
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        session_.Rollback();
    } catch (...) {
        // The session marked its connection broken; the pool will not reuse it.
    }
}

void Transaction::Commit() {
    if (done_) return;
    // Set before the call, so that a commit that throws is not followed by a rollback from the
    // destructor.
    done_ = true;
    session_.Commit();
}

void Transaction::Abort() {
    if (done_) return;
    done_ = true;
    session_.Rollback();
}

bool LetPass(const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& err) {
        const auto* dbError = dynamic_cast<const DbError*>(&err);
        if (dbError && dbError->EndsTransaction()) throw;
        return false;
    }
}

std::optional<std::string> Perform(Engine& engine, const Policy& policy, const std::function<void(Session&)>& work) {
    // The work's failure is answered as a value: the caller names what failed.
    auto failure = core::FailureText([&] {
        Session session(engine);
        // Declared after the session, so it is destroyed first and can still roll back on it.
        Transaction tx(session, policy.begin);
        work(session);
        tx.Commit();
    });
    if (failure && !policy.logLine.empty()) logging::Error(policy.logLine, *failure);
    return failure;
}

}  // namespace db
