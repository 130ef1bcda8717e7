/*
 * Carries a request from its body to its reply around one lazily opened database session. Handlers
 * pass their steps to Handle or HandleLogged, which run them on a fresh Request and turn a
 * StepFailed into the failure reply. The Answer methods commit and close the session before they
 * write, so an error in the commit leaves before any reply is made. Exceptions other than
 * StepFailed pass through, with the destructor closing the session.
 */
#include "api/request_boundary.hpp"

#include "core/console.hpp"
#include "db/session.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"

namespace api {

db::Engine& SharedEngine() {
    if (!restful::Engine) throw core::Error("database engine is not set up");
    return *restful::Engine;
}

void ReplyText(Request& rq, const StepFailed& failure) {
    rq.reply().Response(failure.Status(), failure.Code(), failure.what());
}

void ReplyError(Request& rq, const StepFailed& failure) { rq.reply().Response(200, e::ERROR, failure.what()); }

// A failure without a label leaves no console line. The detail is added here only; the reply
// functions above send what() alone.
void WriteConsoleLine(const StepFailed& failure) {
    if (failure.Label().empty()) return;
    if (failure.Detail().empty()) return core::ConsoleError(failure.Label(), failure.what());
    std::string text = failure.what();
    text += ' ';
    text += failure.Detail();
    core::ConsoleError(failure.Label(), text);
}

// Only a StepFailed becomes false; another exception reaches the caller with the session not
// closed here.
bool Perform(db::Session& session, const std::function<void()>& steps) {
    try {
        steps();
    } catch (const StepFailed& failure) {
        session.Close();
        WriteConsoleLine(failure);
        return false;
    }
    return true;
}

Request::Request(http::Context& c) : c_(c), reply_(c) {}

Request::~Request() { Close(); }

// Built on first use and kept, so the reference holds as long as the Request does.
const JsonBody& Request::Body() {
    if (!body_) body_ = std::make_unique<JsonBody>(c_.Body());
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

// The commit label is stored now because Finish, which commits later, has no label of its own.
void Request::Begin(std::string_view label, std::string_view commitLabel) {
    commitLabel_ = commitLabel;
    Step(label, [&] { Session().Begin(); });
}

std::optional<std::string> Request::TryBegin() {
    // Tolerated: the generic endpoints run their statements without a transaction then.
    try {
        Session().Begin();
    } catch (const std::exception& err) {
        return err.what();
    }
    return std::nullopt;
}

void Request::Commit(std::string_view label) {
    if (session_) Step(label, [&] { session_->Commit(); });
}

void Request::Close() noexcept {
    if (session_) session_->Close();
}

void Request::Fail(std::string_view label, const std::string& text, int status, int code) {
    throw StepFailed(label, text, status, code);
}

bool Request::MayRunAgain() const { return readOnly_ && session_ && session_->MetEndingFailure(); }

// After a failed TryBegin no transaction is open, so the commit is skipped and the session just
// closed.
void Request::Finish() {
    if (session_ && session_->InTransaction()) Commit(commitLabel_);
    Close();
}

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

namespace {

void Run(http::Context& c, const std::function<void(Request&)>& steps, const FailureReply& onFailure, bool console) {
    // At most two passes: continue sets again to false, and the second pass starts with a new
    // Request, so nothing cached or opened by the first is reused.
    for (bool again = true;; again = false) {
        Request rq(c);
        try {
            steps(rq);
            return;
        } catch (const StepFailed& failure) {
            // Asked before Close, while the session is still as the failure left it. Closing comes
            // before the reply, so the session is not held while the failure is answered.
            const bool runAgain = again && rq.MayRunAgain();
            rq.Close();
            if (runAgain) continue;
            if (console) WriteConsoleLine(failure);
            onFailure(rq, failure);
            return;
        }
    }
}

}  // namespace

void Handle(http::Context& c, const std::function<void(Request&)>& steps, const FailureReply& onFailure) {
    Run(c, steps, onFailure, true);
}

void HandleLogged(http::Context& c, const std::function<void(Request&)>& steps, const FailureReply& onFailure) {
    Run(c, steps, onFailure, false);
}

}  // namespace api
