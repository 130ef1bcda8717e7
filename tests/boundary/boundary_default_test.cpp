// What the request boundary makes of each kind of failure: an unlabelled one
// is the handler's failure with its own text, a labelled one keeps its label
// and console line, bad input goes to the frame unless the call keeps it. On a
// bare context: no session is opened, so no database is needed.
#include "boundary/request_boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

namespace {

// The two failures differ in type: a plain core::Error carries only a text, while HttpError brings
// a status of its own and is treated as bad input.
void Boom() { throw core::Error("boom"); }
void BadInput() { throw http::HttpError(400, "multipart: bad"); }

// A failure of a kind of its own, which its handler's reply reads.
struct NumberedFailure : boundary::StepFailed {
    // The empty first argument is the label, so this failure writes no console line.
    NumberedFailure() : boundary::StepFailed("", "numbered") {}
};
void ReplyKind(boundary::Request& rq, const boundary::StepFailed& failure) {
    // The cast succeeds only if the handler gets the thrown object itself by reference. Had the
    // boundary copied it into a StepFailed on the way, the derived part would be lost and the
    // answer would be "sliced".
    rq.reply().Response(500, core::ERROR, dynamic_cast<const NumberedFailure*>(&failure) ? "whole" : "sliced");
}

struct DefaultCase {
    const char* name;
    std::function<void(boundary::Request&)> steps;
    boundary::FailureReply onFailure;
    boundary::Console console;
    int status;
    std::string body;
    std::string consoleLine;  // after the stamp; empty: none
};

class BoundaryDefault : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(BoundaryDefault, AnswersAndWritesAsTheFailureSays) {
    const DefaultCase& tc = GetParam();
    http::Request request;
    request.method = "POST";
    request.target = "/x";
    http::Context c(std::move(request));
    // Capture starts just before Handle and ends right after it, so the text compared holds only
    // what this one request wrote.
    testing::internal::CaptureStderr();
    boundary::Handle(c, tc.steps, tc.onFailure, tc.console);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.reply().status, tc.status);
    EXPECT_EQ(c.reply().body, tc.body);
    if (tc.consoleLine.empty()) {
        EXPECT_EQ(line, "");
    } else {
        // The stamp takes the first 20 characters and varies with the time, so it is skipped; the
        // assertion stops the test before substr could be given a position past the end.
        ASSERT_GT(line.size(), 20u);
        EXPECT_EQ(line.substr(20), tc.consoleLine + "\n");
    }
}

// In these cases ReplyText answers a failure with status 500 and ReplyError with 200, both with
// the failure's text in the envelope. A step given its own status and code overrides that, as with
// 200 and ERROR_IMPORT_FAIL. A console line appears only when the step has a label and the console
// is set to Write.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundaryDefault,
    ::testing::Values(
        DefaultCase{"UnlabelledCallAnswersItsText", [](boundary::Request&) { Boom(); }, boundary::ReplyText,
                    boundary::Console::Write, 500, http::EnvelopeBody(500, core::ERROR, "boom"), ""},
        DefaultCase{"UnlabelledCallTakesTheHandlersReply",
                    [](boundary::Request&) { throw std::runtime_error("no such table"); }, boundary::ReplyError,
                    boundary::Console::Write, 200, http::EnvelopeBody(200, core::ERROR, "no such table"), ""},
        DefaultCase{"LabelledStepKeepsItsLabel", [](boundary::Request& rq) { rq.Step("Add-error-1:", Boom); },
                    boundary::ReplyText, boundary::Console::Write, 500, http::EnvelopeBody(500, core::ERROR, "boom"),
                    "Add-error-1: boom"},
        DefaultCase{"SkippedConsoleWritesNoLine", [](boundary::Request& rq) { rq.Step("Add-error-1:", Boom); },
                    boundary::ReplyError, boundary::Console::Skip, 200, http::EnvelopeBody(200, core::ERROR, "boom"), ""},
        DefaultCase{"UnlabelledStepWithStatusAndCode",
                    [](boundary::Request& rq) { rq.Step(200, core::ERROR_IMPORT_FAIL, Boom); }, boundary::ReplyText,
                    boundary::Console::Write, 200, http::EnvelopeBody(200, core::ERROR_IMPORT_FAIL, "boom"), ""},
        DefaultCase{"AFailureOfItsOwnKindReachesTheReplyWhole", [](boundary::Request&) { throw NumberedFailure(); },
                    ReplyKind, boundary::Console::Write, 500, http::EnvelopeBody(500, core::ERROR, "whole"), ""},
        DefaultCase{"KeptBadInputIsTheHandlersFailure", [](boundary::Request& rq) { rq.AnswerBadInput(BadInput); },
                    boundary::ReplyText, boundary::Console::Write, 500, http::EnvelopeBody(500, core::ERROR, "multipart: bad"),
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundaryDefaultFrame, BadInputOutsideAStepGoesToTheFrame) {
    http::Request request;
    request.method = "POST";
    request.target = "/x";
    http::Context c(std::move(request));
    // The same failure is an ordinary 500 when AnswerBadInput wraps it, as in the last case above.
    // Here nothing wraps it, so Handle must let it through for its caller to answer.
    EXPECT_THROW(boundary::Handle(c, [](boundary::Request&) { BadInput(); }), http::HttpError);
}

}  // namespace
