/*
 * Sets the enable value of a list of formulas with a single UPDATE. The comma-separated id text is
 * split and checked first, and one bad element refuses the whole request, so no part of a list is
 * applied.
 */
#include "plans/terminal/formula_switch.hpp"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"

namespace plans {

namespace {

constexpr const char* kLabel = "UpdateFeedtempletStatus-error:";

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // Cannot miss, because the check above proved that a character other than blank or tab exists.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The ids of "7, 8"; nothing for an empty text or an empty element.
std::optional<std::vector<std::string>> SplitIds(const std::string& text) {
    std::vector<std::string> ids;
    size_t start = 0;
    // The bound includes the end of the text so that a trailing comma is noticed: for "7," the
    // second round starts at 2, finds an empty element and refuses the list.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string id = Trim(text.substr(start, end - start));
        if (id.empty()) return std::nullopt;
        ids.push_back(std::move(id));
        start = end + 1;
    }
    return ids;
}

}  // namespace

void UpdateFeedtempletStatus(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const boundary::JsonBody& parammaps = rq.ParamMaps();
            std::string idText = parammaps.Text("id");
            int64_t enable = parammaps.Int("enable");

            rq.Begin(db::Policy::AllOrNothing, kLabel, kLabel);
            auto ids = SplitIds(idText);
            if (!ids) rq.Fail("", "id 列表为空或含有空项", 200);
            std::string sql = "UPDATE feedtemplet SET enable = ? WHERE id IN (";
            db::Params params{enable};
            // The ids "7, 8" give "IN (?, ?)" with the values enable, 7, 8; enable comes first
            // because its placeholder does.
            for (size_t i = 0; i < ids->size(); ++i) {
                sql += i ? ", ?" : "?";
                params.emplace_back((*ids)[i]);
            }
            sql += ')';
            rq.Step(kLabel, [&] { rq.Session().Run(sql, params); });
            // True means the statement ran, not that any id matched a row.
            rq.Answer(200, core::SUCCESS, true);
        },
        boundary::ReplyError);
}

}  // namespace plans
