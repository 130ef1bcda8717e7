#include "plans/spillage/undistributed_handler.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/json_body.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/request_numbers.hpp"
#include "plans/spillage/spillage_statements.hpp"
#include "plans/spillage/spillage_view.hpp"

namespace plans {

namespace {

const char* ShiftKey(int64_t s) {
    static const char* const keys[] = {"one", "two", "three", "four", "five"};
    return s <= 5 ? keys[s - 1] : "six";
}

}  // namespace

void GetFeedpUndistributed(http::Context& c) {
    app::ReplyContext reply(c);
    std::string text = c.Body();
    api::JsonBody body{std::string_view(text)};
    int64_t times = body.Int("times");
    std::string pastureid = body.Text("pastureid");
    // The farm is bound as a number, so a text that is none is refused here.
    std::optional<int64_t> farm = RequestInteger(pastureid);
    if (!farm) {
        core::ConsoleError("GetFeedpUndistributed-error-1: ", "pastureid is not a whole number: " + pastureid);
        return reply.Response(200, e::ERROR);
    }

    // Shifts 6 and above share the key "six" and the highest one is kept, so
    // only that one is read.
    std::vector<int64_t> shifts;
    for (int64_t s = 1; s <= times && s <= 5; ++s) shifts.push_back(s);
    if (times >= 6) shifts.push_back(times);

    db::Session session(*restful::Engine);
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    for (int64_t s : shifts) {
        ViewKeys keys;
        keys.farm = *farm;
        keys.times = s;
        db::RowSet formulas, demand;
        try {
            formulas = FormulaList(session, keys);
        } catch (const std::exception& err) {
            core::ConsoleError("GetFeedpUndistributed-error-1: ", err.what());
            return reply.Response(200, e::ERROR);
        }
        try {
            demand = OpenDemand(session, keys);
        } catch (const std::exception& err) {
            core::ConsoleError("GetFeedpUndistributed-error-2: ", err.what());
            return reply.Response(200, e::ERROR);
        }
        payload[ShiftKey(s)] = FormulaEntries(formulas, demand, ViewSource::Current);
    }
    session.Close();
    reply.Response(200, e::SUCCESS, payload);
}

}  // namespace plans
