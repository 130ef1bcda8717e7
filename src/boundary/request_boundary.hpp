#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "boundary/json_body.hpp"
#include "boundary/shared_engine.hpp"
#include "core/error.hpp"
#include "core/reply_codes.hpp"
#include "db/policy.hpp"
#include "http/envelope.hpp"

namespace db {
class Engine;
class Session;
class Unit;
}  // namespace db

namespace http {
class Context;
}

namespace boundary {

// A failed step of a handler: the label heads its console error line (none
// when empty), the text is what the client sees.
class StepFailed : public core::Error {
public:
    StepFailed(std::string_view label, const std::string& text, int status = 500, int code = core::ERROR)
        : core::Error(text), label_(label), status_(status), code_(code) {}
    // A failure whose console line shows `detail` after the text (the values a
    // failed statement was given); the reply keeps the text alone.
    StepFailed(std::string_view label, const std::string& text, std::string detail)
        : core::Error(text), label_(label), detail_(std::move(detail)), status_(500), code_(core::ERROR) {}
    const std::string& Label() const { return label_; }
    const std::string& Detail() const { return detail_; }
    int Status() const { return status_; }
    int Code() const { return code_; }

private:
    std::string label_;
    std::string detail_;
    int status_;
    int code_;
};

// Runs one call; a failure that is no StepFailed yet becomes `relabel(err)`
// (a failure that already carries a label keeps its own).
template <class F, class Relabel>
decltype(auto) Relabelled(F&& f, Relabel&& relabel) {
    try {
        return std::forward<F>(f)();
    } catch (const std::exception& err) {
        if (dynamic_cast<const StepFailed*>(&err)) throw;
        throw relabel(err);
    }
}

// Runs one call; any failure becomes a StepFailed with this label (a failure
// that already carries a label keeps its own). For helpers that run steps on a
// session of their own; handlers use Request::Step.
template <class F>
decltype(auto) Step(std::string_view label, F&& f) {
    return Relabelled(std::forward<F>(f), [&](const std::exception& err) { return StepFailed(label, err.what()); });
}

// Step, with `detail` after the error's text in the console line only.
template <class F>
decltype(auto) DetailedStep(std::string_view label, const std::string& detail, F&& f) {
    return Relabelled(std::forward<F>(f),
                      [&](const std::exception& err) { return StepFailed(label, err.what(), detail); });
}

// The console error line of a failure: its label, its text and its detail;
// nothing when the label is empty.
void WriteConsoleLine(const StepFailed& failure);

// Runs steps on a caller's session outside a request: a failure rolls back
// what is open and writes its console line (an unlabelled one none), and the
// answer is false.
bool RunSteps(db::Session& session, const std::function<void()>& steps);

class Request;

// How a handler answers a failed step, after the boundary has rolled back and
// written the console line.
using FailureReply = std::function<void(Request&, const StepFailed&)>;

// The usual answer: the failure's status and code with its text as the payload.
void ReplyText(Request& rq, const StepFailed& failure);
// The generic endpoints' answer: 200 with code core::ERROR and the failure's text.
void ReplyError(Request& rq, const StepFailed& failure);

// One request on its way through a handler: its body, its session on the
// shared engine and the reply. Made by Handle, which owns the policy.
class Request {
public:
    explicit Request(http::Context& c);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    http::Context& context() { return c_; }
    http::ReplyContext& reply() { return reply_; }

    // The body as JSON, read once; a body that is no object reads as empty.
    const JsonBody& Body();
    // The body's "parammaps".
    const JsonBody& ParamMaps();

    // The request's session, opened on the shared engine at first use.
    db::Session& Session();
    // The request's unit of work, begun under `policy` (nothing when one is
    // open). Under AllOrNothing a failed begin is a failure under `label`;
    // under the others the handler goes on without a transaction and the
    // begin's error comes back. `commitLabel` labels the commit that Answer
    // makes when the handler did not commit itself.
    std::optional<std::string> Begin(db::Policy policy, std::string_view label = {},
                                     std::string_view commitLabel = {});
    // COMMIT as a step: a failed commit is a failure under this label.
    void Commit(std::string_view label);
    // COMMIT of what is open; a failed commit throws its own error.
    void Commit();
    // ROLLBACK of what is open, where the handler takes its work back and goes
    // on; a failed rollback throws.
    void Rollback();
    // Rolls back what is open and returns the connection; errors are dropped.
    void Close() noexcept;

    // Whether the request's work may run once more from its start after its
    // failure (the session's retry rule, after the policy it was begun with).
    bool MayRunAgain() const;

    // Runs one call; any failure becomes a StepFailed with this label (a
    // failure that already carries a label keeps its own).
    template <class F>
    decltype(auto) Step(std::string_view label, F&& f) {
        return boundary::Step(label, std::forward<F>(f));
    }
    // Step, with `detail` after the error's text in the console line only.
    template <class F>
    decltype(auto) DetailedStep(std::string_view label, const std::string& detail, F&& f) {
        return boundary::DetailedStep(label, detail, std::forward<F>(f));
    }
    // Ends the handler with a failure.
    [[noreturn]] void Fail(std::string_view label, const std::string& text, int status = 500, int code = core::ERROR);

    // The reply, once what is open is committed (commit first, then answer).
    // Without a payload: "data" is null.
    void Answer(int status, int code);
    void Answer(int status, int code, const nlohmann::ordered_json& payload,
                core::json::KeyOrder order = core::json::KeyOrder::Sorted);
    void AnswerRaw(int status, int code, std::string_view payloadJson);
    void AnswerEq(int status, int code, int errorNo, const nlohmann::ordered_json& payload,
                  core::json::KeyOrder order = core::json::KeyOrder::Sorted);
    // A reply that `write` makes itself (a download), once what is open is committed.
    void AnswerWith(const std::function<void()>& write);

    // A step whose failure is answered with this status and code.
    template <class F>
    decltype(auto) Step(std::string_view label, int status, int code, F&& f) {
        return Run(label, status, code, nullptr, std::forward<F>(f));
    }
    // The same without a label.
    template <class F>
    decltype(auto) Step(int status, int code, F&& f) {
        return Run({}, status, code, nullptr, std::forward<F>(f));
    }
    // A step whose failure text is first passed through `shape`, to log or
    // translate it while what is open is still open.
    template <class F>
    decltype(auto) Step(std::string_view label, F&& f, const std::function<std::string(const std::string&)>& shape) {
        return Run(label, 500, core::ERROR, &shape, std::forward<F>(f));
    }
    // The same without a label.
    template <class F>
    decltype(auto) Step(F&& f, const std::function<std::string(const std::string&)>& shape) {
        return Run({}, 500, core::ERROR, &shape, std::forward<F>(f));
    }
    // A call whose bad input (http::HttpError) gets the handler's failure
    // reply too, instead of the frame's.
    template <class F>
    decltype(auto) AnswerBadInput(F&& f) {
        return Run({}, 500, core::ERROR, nullptr, std::forward<F>(f));
    }

private:
    void Finish();

    template <class F>
    decltype(auto) Run(std::string_view label, int status, int code,
                       const std::function<std::string(const std::string&)>* shape, F&& f) {
        return Relabelled(std::forward<F>(f), [&](const std::exception& err) {
            return StepFailed(label, shape ? (*shape)(err.what()) : std::string(err.what()), status, code);
        });
    }

    http::Context& c_;
    http::ReplyContext reply_;
    std::unique_ptr<JsonBody> body_;
    std::unique_ptr<JsonBody> paramMaps_;
    std::unique_ptr<db::Session> session_;
    std::unique_ptr<db::Unit> unit_;
    std::string commitLabel_;
};

// Whether a failure writes its console error line.
enum class Console { Write, Skip };

// Runs a handler's steps on one boundary: a failure rolls back, writes the
// console error line under its label (unless `console` says Skip) and answers
// through `onFailure`; a failure outside a labelled step is answered the same
// way with its own text. Every way out closes the session. Bad input that the
// frame answers itself (http::HttpError raised outside a step) passes through.
void Handle(http::Context& c, const std::function<void(Request&)>& steps, const FailureReply& onFailure = ReplyText,
            Console console = Console::Write);

}  // namespace boundary
