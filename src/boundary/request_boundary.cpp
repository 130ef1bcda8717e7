#include "boundary/request_boundary.hpp"

#include "core/console.hpp"
#include "core/logging.hpp"
#include "db/retry_rule.hpp"
#include "db/session.hpp"
#include "db/transaction.hpp"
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

bool Perform(db::Session& session, const std::function<void()>& steps) {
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

void Request::Begin(std::string_view label, std::string_view commitLabel) {
    commitLabel_ = commitLabel;
    if (tx_) return;
    Step(label, [&] { tx_ = std::make_unique<db::Transaction>(Session()); });
}

std::optional<std::string> Request::TryBegin() { return TryBeginHolding(db::Holds::Statements); }

std::optional<std::string> Request::TryBeginOneRead() { return TryBeginHolding(db::Holds::OneRead); }

std::optional<std::string> Request::TryBeginHolding(db::Holds holds) {
    if (tx_) return std::nullopt;
    // Tolerated: the generic endpoints run their statements without a transaction then.
    tx_ = std::make_unique<db::Transaction>(Session(), db::BeginFailure::Tolerated, holds);
    return tx_->BeginError();
}

void Request::Commit(std::string_view label) {
    Step(label, [&] { Commit(); });
}

void Request::Commit() {
    if (!tx_) return;
    std::unique_ptr<db::Transaction> tx = std::move(tx_);
    tx->Commit();
}

void Request::Rollback() {
    if (!tx_) return;
    std::unique_ptr<db::Transaction> tx = std::move(tx_);
    tx->Abort();
}

void Request::Close() noexcept {
    tx_.reset();
    if (session_) session_->Close();
}

void Request::Fail(std::string_view label, const std::string& text, int status, int code) {
    throw StepFailed(label, text, status, code);
}

bool Request::MayRunAgain() const {
    if (!session_) return false;
    const std::optional<db::WorkFailure> failure = session_->EndingFailure();
    return failure && db::MayRunAgain(readOnly_, *failure);
}

void Request::Finish() {
    if (tx_) Commit(commitLabel_);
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

void Handle(http::Context& c, const std::function<void(Request&)>& steps, const FailureReply& onFailure,
            Console console) {
    // A read that met a writer failover runs once more before it answers.
    for (bool again = true;; again = false) {
        Request rq(c);
        bool runAgain = false;
        Attempt([&] { steps(rq); },
                [&](const StepFailed& failure) {
                    runAgain = again && rq.MayRunAgain();
                    rq.Close();
                    if (runAgain) return;
                    if (console == Console::Write) WriteConsoleLine(failure);
                    LogAnsweredFailure(c, failure);
                    onFailure(rq, failure);
                });
        if (!runAgain) return;
    }
}

}  // namespace boundary
