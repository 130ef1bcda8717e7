#include "boundary/request_boundary.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/console.hpp"
#include "core/logging.hpp"
#include "core/memory_ceiling.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"
#include "http/context.hpp"

namespace boundary {

void ReplyText(Request& rq, const StepFailed& failure) {
    rq.reply().Response(failure.Status(), failure.Code(), failure.what());
}

void ReplyError(Request& rq, const StepFailed& failure) { rq.reply().Response(200, core::ERROR, failure.what()); }

void WriteConsoleLine(const StepFailed& failure) {
    if (failure.Label().empty()) return;
    if (failure.Detail().empty()) return core::ConsoleError(failure.Label(), failure.what());
    std::string text = failure.what();
    text += ' ';
    text += failure.Detail();
    core::ConsoleError(failure.Label(), text);
}

namespace {

// Every failure a client is answered with is kept in the log file, whatever
// the console showed of it (a disk that is full, a database that went away).
void LogAnsweredFailure(const http::Context& c, const StepFailed& failure) {
    std::string text = failure.what();
    if (!failure.Detail().empty()) text += " " + failure.Detail();
    logging::Error("request failed:", c.Method(), c.Path(), failure.Label(), text);
}

// Runs `f`; its failure goes to `fail` as a StepFailed (its own, of whatever
// kind, or an unlabelled one with the error's text), and the answer is false.
// Bad input for the frame (http::HttpError) passes.
bool Attempt(const std::function<void()>& f, const std::function<void(const StepFailed&)>& fail) {
    try {
        f();
        return true;
    } catch (const std::exception& err) {
        if (dynamic_cast<const http::HttpError*>(&err)) throw;
        if (const auto* failure = dynamic_cast<const StepFailed*>(&err)) {
            fail(*failure);
        } else {
            fail(StepFailed({}, err.what()));
        }
        return false;
    }
}

}  // namespace

bool RunSteps(db::Session& session, const std::function<void()>& steps) {
    return Attempt(steps, [&](const StepFailed& failure) {
        // The caller's session outlives the steps: what they left open is rolled back here.
        session.Close();
        WriteConsoleLine(failure);
    });
}

Request::Request(http::Context& c) : c_(c), reply_(c) {}

Request::~Request() { Close(); }

const JsonBody& Request::Body() {
    if (!body_) body_ = std::make_unique<JsonBody>(ReadBudgetedBody(c_));
    return *body_;
}

const JsonBody& Request::ParamMaps() {
    if (!paramMaps_) paramMaps_ = std::make_unique<JsonBody>(Body().Get("parammaps"));
    return *paramMaps_;
}

db::Session& Request::Session() {
    if (!session_) session_ = std::make_unique<db::Session>(SharedEngine());
    return *session_;
}

std::optional<std::string> Request::Begin(db::Policy policy, std::string_view label, std::string_view commitLabel) {
    commitLabel_ = commitLabel;
    if (unit_) return std::nullopt;
    if (policy == db::Policy::AllOrNothing) {
        Step(label, [&] { unit_ = std::make_unique<db::Unit>(Session(), policy); });
        return std::nullopt;
    }
    // Tolerated: the generic endpoints run their statements without a transaction then.
    unit_ = std::make_unique<db::Unit>(Session(), policy);
    return unit_->BeginError();
}

void Request::Commit(std::string_view label) {
    Step(label, [&] { Commit(); });
}

void Request::Commit() {
    if (!unit_) return;
    std::unique_ptr<db::Unit> unit = std::move(unit_);
    unit->Commit();
}

void Request::Rollback() {
    if (!unit_) return;
    std::unique_ptr<db::Unit> unit = std::move(unit_);
    unit->Abort();
}

void Request::Close() noexcept {
    unit_.reset();
    if (session_) session_->Close();
}

void Request::Fail(std::string_view label, const std::string& text, int status, int code) {
    throw StepFailed(label, text, status, code);
}

bool Request::MayRunAgain() const { return session_ && session_->MayRunAgain(); }

void Request::Finish() {
    if (unit_) Commit(commitLabel_);
    Close();
}

void Request::Answer(int status, int code) { Answer(status, code, nullptr); }

void Request::Answer(int status, int code, const nlohmann::ordered_json& payload, core::json::KeyOrder order) {
    Finish();
    reply_.Response(status, code, payload, order);
}

void Request::AnswerRaw(int status, int code, std::string_view payloadJson) {
    Finish();
    reply_.ResponseRaw(status, code, payloadJson);
}

void Request::AnswerEq(int status, int code, int errorNo, const nlohmann::ordered_json& payload,
                       core::json::KeyOrder order) {
    Finish();
    reply_.ResponseEq(status, code, errorNo, payload, order);
}

void Request::AnswerWith(const std::function<void()>& write) {
    Finish();
    write();
}

void Handle(http::Context& c, const std::function<void(Request&)>& steps, const FailureReply& onFailure,
            Console console) {
    // A read that met a writer failover runs once more before it answers. Bad
    // input that the frame answers itself passes, once its request is closed.
    std::exception_ptr badInput;
    db::Perform([&] { return Request(c); },
                [&](Request& rq) {
                    try {
                        steps(rq);
                    } catch (const http::HttpError&) {
                        badInput = std::current_exception();
                    } catch (const core::CeilingReached&) {
                        // Busy, not failed: answered 503 by the frame, as a body refused so.
                        badInput = std::current_exception();
                    }
                },
                [&](Request& rq) {
                    rq.Close();
                    Attempt([] { throw; },
                            [&](const StepFailed& failure) {
                                if (console == Console::Write) WriteConsoleLine(failure);
                                LogAnsweredFailure(c, failure);
                                onFailure(rq, failure);
                            });
                });
    if (badInput) std::rethrow_exception(badInput);
}

}  // namespace boundary
