// What the request boundary makes of each kind of failure: an unlabelled one
// is the handler's failure with its own text, a labelled one keeps its label
// and console line, bad input goes to the frame unless the call keeps it. On a
// bare context: no session is opened, so no database is needed.
#include "api/request_boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/error.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

namespace {

void Boom() { throw core::Error("boom"); }
void BadInput() { throw http::HttpError(400, "multipart: bad"); }

// A failure of a kind of its own, which its handler's reply reads.
struct NumberedFailure : api::StepFailed {
    NumberedFailure() : api::StepFailed("", "numbered") {}
};
void ReplyKind(api::Request& rq, const api::StepFailed& failure) {
    rq.reply().Response(500, e::ERROR, dynamic_cast<const NumberedFailure*>(&failure) ? "whole" : "sliced");
}

struct DefaultCase {
    const char* name;
    std::function<void(api::Request&)> steps;
    api::FailureReply onFailure;
    api::Console console;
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
    testing::internal::CaptureStderr();
    api::Handle(c, tc.steps, tc.onFailure, tc.console);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.reply().status, tc.status);
    EXPECT_EQ(c.reply().body, tc.body);
    if (tc.consoleLine.empty()) {
        EXPECT_EQ(line, "");
    } else {
        ASSERT_GT(line.size(), 20u);
        EXPECT_EQ(line.substr(20), tc.consoleLine + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundaryDefault,
    ::testing::Values(
        DefaultCase{"UnlabelledCallAnswersItsText", [](api::Request&) { Boom(); }, api::ReplyText,
                    api::Console::Write, 500, app::EnvelopeBody(500, e::ERROR, "boom"), ""},
        DefaultCase{"UnlabelledCallTakesTheHandlersReply",
                    [](api::Request&) { throw std::runtime_error("no such table"); }, api::ReplyError,
                    api::Console::Write, 200, app::EnvelopeBody(200, e::ERROR, "no such table"), ""},
        DefaultCase{"LabelledStepKeepsItsLabel", [](api::Request& rq) { rq.Step("Add-error-1:", Boom); },
                    api::ReplyText, api::Console::Write, 500, app::EnvelopeBody(500, e::ERROR, "boom"),
                    "Add-error-1: boom"},
        DefaultCase{"SkippedConsoleWritesNoLine", [](api::Request& rq) { rq.Step("Add-error-1:", Boom); },
                    api::ReplyError, api::Console::Skip, 200, app::EnvelopeBody(200, e::ERROR, "boom"), ""},
        DefaultCase{"UnlabelledStepWithStatusAndCode",
                    [](api::Request& rq) { rq.Step(200, e::ERROR_IMPORT_FAIL, Boom); }, api::ReplyText,
                    api::Console::Write, 200, app::EnvelopeBody(200, e::ERROR_IMPORT_FAIL, "boom"), ""},
        DefaultCase{"AFailureOfItsOwnKindReachesTheReplyWhole", [](api::Request&) { throw NumberedFailure(); },
                    ReplyKind, api::Console::Write, 500, app::EnvelopeBody(500, e::ERROR, "whole"), ""},
        DefaultCase{"KeptBadInputIsTheHandlersFailure", [](api::Request& rq) { rq.AnswerBadInput(BadInput); },
                    api::ReplyText, api::Console::Write, 500, app::EnvelopeBody(500, e::ERROR, "multipart: bad"),
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundaryDefaultFrame, BadInputOutsideAStepGoesToTheFrame) {
    http::Request request;
    request.method = "POST";
    request.target = "/x";
    http::Context c(std::move(request));
    EXPECT_THROW(api::Handle(c, [](api::Request&) { BadInput(); }), http::HttpError);
}

}  // namespace
