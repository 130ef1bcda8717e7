#include "db/unit_of_work.hpp"

#include <exception>

#include "core/failure.hpp"
#include "core/logging.hpp"
#include "core/memory_ceiling.hpp"
#include "db/db_error.hpp"

namespace db {

Unit::Unit(Session& session, Policy policy) : session_(session) {
    if (policy == Policy::AllOrNothing) {
        session_.Begin(policy);
        return;
    }
    try {
        session_.Begin(policy);
    } catch (const DbError& err) {
        beginError_ = err.what();
        done_ = true;
    }
}

Unit::~Unit() {
    if (done_) return;
    try {
        session_.Rollback();
    } catch (...) {
        // The session marked its connection broken; the pool will not reuse it.
    }
}

void Unit::Commit() {
    if (done_) return;
    done_ = true;
    session_.Commit();
}

void Unit::Abort() {
    if (done_) return;
    done_ = true;
    session_.Rollback();
}

bool Tolerate(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const core::CeilingReached&) {
        throw;  // a request refused for its memory is refused whole
    } catch (const std::exception& err) {
        const auto* dbError = dynamic_cast<const DbError*>(&err);
        if (dbError && dbError->EndsTransaction()) throw;
        return false;
    }
}

namespace {

// A run of work aside: its session, and the unit of work's own answer.
struct AsideRun {
    explicit AsideRun(Engine& engine) : session(engine) {}
    bool MayRunAgain() const { return session.MayRunAgain(); }
    Session session;
};

}  // namespace

std::optional<std::string> PerformAside(Engine& engine, Policy policy, const std::function<void(Session&)>& work,
                                        std::string_view logLine) {
    std::optional<std::string> failure;
    Perform([&] { return AsideRun(engine); },
            [&](AsideRun& run) {
                Unit unit(run.session, policy);
                work(run.session);
                unit.Commit();
            },
            // The work's failure is answered as a value: the caller names what failed.
            [&](AsideRun&) { failure = core::FailureText([] { throw; }); });
    if (failure && !logLine.empty()) logging::Error(logLine, *failure);
    return failure;
}

}  // namespace db
