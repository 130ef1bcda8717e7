#include "plans/generation/autogeneration_handler.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "plans/generation/plan_generation.hpp"
#include "plans/plan_failure.hpp"
#include "plans/request_numbers.hpp"

namespace plans {

namespace {

constexpr const char* kLabel = "Autogeneration-error";

// Any failure answers false; its console line is written.
void AnswerFalse(boundary::Request& rq, const boundary::StepFailed&) { rq.reply().Response(200, core::ERROR, false); }

// Runs the generation; its failure keeps its label and text on the way to the boundary.
void Generate(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options) {
    try {
        GeneratePlanSteps(session, farm, type, options);
    } catch (const PlanFailure& failure) {
        throw boundary::StepFailed(failure.Label(), failure.what());
    }
}

}  // namespace

bool GeneratePlan(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options) {
    return boundary::RunSteps(session, [&] { Generate(session, farm, type, options); });
}

void Autogeneration(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::string pastureid = body.Text("pastureid");
            int64_t type = body.Int("type");
            // The farm is bound as a number; a text that is none is refused here
            // rather than left to the server's casts.
            // A missing or blank farm names no farm: it is refused like a text that is no number.
            bool blank = pastureid.find_first_not_of(" \t\r\n") == std::string::npos;
            std::optional<int64_t> farm = blank ? std::nullopt : RequestInteger(pastureid);
            if (!farm) rq.Fail(kLabel, "pastureid is not a whole number: " + pastureid);
            rq.Step(kLabel, [&] { Generate(rq.Session(), *farm, type, {}); });
            rq.Answer(200, core::SUCCESS, true);
        },
        AnswerFalse);
}

}  // namespace plans
