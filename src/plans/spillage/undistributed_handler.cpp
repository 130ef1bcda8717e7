#include "plans/spillage/undistributed_handler.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/request_numbers.hpp"
#include "plans/spillage/spillage_statements.hpp"
#include "plans/spillage/spillage_view.hpp"

namespace plans {

namespace {

const char* ShiftKey(int64_t s) {
    static const char* const keys[] = {"one", "two", "three", "four", "five"};
    return s <= 5 ? keys[s - 1] : "six";
}

// A refused farm or a failed statement answers an error without payload.
void AnswerError(boundary::Request& rq, const boundary::StepFailed&) { rq.reply().Response(200, core::ERROR); }

}  // namespace

void GetFeedpUndistributed(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            int64_t times = body.Int("times");
            std::string pastureid = body.Text("pastureid");
            // The farm is bound as a number, so a text that is none is refused here.
            std::optional<int64_t> farm = RequestInteger(pastureid);
            if (!farm) rq.Fail("GetFeedpUndistributed-error-1: ", "pastureid is not a whole number: " + pastureid);

            // Shifts 6 and above share the key "six" and the highest one is kept, so
            // only that one is read.
            std::vector<int64_t> shifts;
            for (int64_t s = 1; s <= times && s <= 5; ++s) shifts.push_back(s);
            if (times >= 6) shifts.push_back(times);

            nlohmann::ordered_json payload = nlohmann::ordered_json::object();
            for (int64_t s : shifts) {
                ViewKeys keys;
                keys.farm = *farm;
                keys.times = s;
                auto formulas = rq.Step("GetFeedpUndistributed-error-1: ", [&] { return FormulaList(rq.Session(), keys); });
                auto demand = rq.Step("GetFeedpUndistributed-error-2: ", [&] { return OpenDemand(rq.Session(), keys); });
                payload[ShiftKey(s)] = FormulaEntries(formulas, demand, ViewSource::Current);
            }
            rq.Answer(200, core::SUCCESS, payload);
        },
        AnswerError);
}

}  // namespace plans
