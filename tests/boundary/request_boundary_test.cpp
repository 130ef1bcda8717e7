// The request boundary's failing steps and their answers, on a bare context
// (no session is opened, so no database is needed).
#include "boundary/request_boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

namespace {

struct BoundaryCase {
    const char* name;
    std::function<void(boundary::Request&)> steps;
    boundary::FailureReply onFailure;
    int status;
    std::string body;
};

// Carries only a text, so the status and code in the answers come from the step or the reply
// function.
void Boom() { throw core::Error("boom"); }
// Passed to a step as its text shaper, which turns "boom" into "[boom]" before the reply is
// written.
std::string Bracketed(const std::string& text) { return "[" + text + "]"; }

class Boundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(Boundary, AnswersAsTheStepSays) {
    http::Request request;
    request.method = "POST";
    request.target = "/x";
    http::Context c(std::move(request));
    // The console argument is left at its default, since only the status and body are compared
    // here.
    boundary::Handle(c, GetParam().steps, GetParam().onFailure);
    EXPECT_EQ(c.reply().status, GetParam().status);
    EXPECT_EQ(c.reply().body, GetParam().body);
}

// A status and code given to the step win over the defaults, which are 500 and ERROR under
// ReplyText. ReplyError answers 200 with the same code and text. AnswerWith succeeds in its case,
// so the reply it writes stays as it is and the failure reply is not used.
INSTANTIATE_TEST_SUITE_P(
    Cases, Boundary,
    ::testing::Values(
        BoundaryCase{"StatusAndCodeOfTheStep",
                     [](boundary::Request& rq) { rq.Step("", 500, core::ERROR_AUTH_TOKEN, Boom); }, boundary::ReplyText, 500,
                     http::EnvelopeBody(500, core::ERROR_AUTH_TOKEN, "boom")},
        BoundaryCase{"ShapedText", [](boundary::Request& rq) { rq.Step("", Boom, Bracketed); }, boundary::ReplyText, 500,
                     http::EnvelopeBody(500, core::ERROR, "[boom]")},
        BoundaryCase{"AFailureInsideKeepsItsOwnText",
                     [](boundary::Request& rq) {
                         // Fail raises a finished failure inside the outer step. The outer step
                         // must pass it on unchanged: wrapping it again would give "[own]" and
                         // lose the 400 and INVALID_PARAMS.
                         rq.Step("", [&] { rq.Fail("", "own", 400, core::INVALID_PARAMS); }, Bracketed);
                     },
                     boundary::ReplyText, 400, http::EnvelopeBody(400, core::INVALID_PARAMS, "own")},
        BoundaryCase{"ReplyErrorAnswers200", [](boundary::Request& rq) { rq.Step("", Boom); }, boundary::ReplyError, 200,
                     http::EnvelopeBody(200, core::ERROR, "boom")},
        BoundaryCase{"AnswerWithWritesItsOwnReply",
                     [](boundary::Request& rq) { rq.AnswerWith([&] { rq.context().Data(201, "text/plain", "done"); }); },
                     boundary::ReplyText, 201, "done"}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

}  // namespace
