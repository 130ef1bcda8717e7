/*
 * Moves a pen's changed weight per shift into its trip lines. For each shift item it reads the
 * pen's demand halves, lets PlanPenItem turn the old and new weights into line changes, then
 * writes each line weight and adjusts the used weight of the demand row behind it. The request is
 * read whole before the transaction opens, so a malformed number fails with nothing written. Items
 * run one after another in the same transaction, so a later item reads what earlier ones wrote.
 */
#include "plans/redistribution/fpdetail_edit.hpp"

#include <optional>
#include <string>
#include <vector>

#include "boundary/request_boundary.hpp"
#include "core/error.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/redistribution/demand_halves.hpp"
#include "plans/redistribution/redistribution_pen.hpp"
#include "plans/redistribution/redistribution_store.hpp"
#include "plans/request_numbers.hpp"
#include "plans/used_weight.hpp"

namespace plans {

namespace {

const char* const kLabel = "UpdateFpdetailBar-error:";

// A whole number from its request text; throws core::Error naming the key.
int64_t WholeNumber(const boundary::JsonBody& body, const char* key) {
    std::string text = body.Text(key);
    auto v = RequestInteger(text);
    if (!v) throw core::Error(std::string("参数错误: ") + key + " 不是整数: " + text);
    return *v;
}

// A weight of a shift item: a number or a decimal text; missing or null read 0.
double Weight(const boundary::JsonBody& item, const char* key) {
    const nlohmann::json& v = item.Get(key);
    if (v.is_null()) return 0;
    if (v.is_number()) return v.get<double>();
    std::optional<double> n;
    if (v.is_string()) n = RequestNumber(v.get_ref<const std::string&>());
    // A boolean, list or object leaves `n` empty too, and so gets the same error as a text that is
    // no number.
    if (!n) throw core::Error(std::string("参数错误: ") + key + " 不是数值: " + boundary::ValueText(v));
    return *n;
}

std::vector<ShiftItem> Items(const boundary::JsonBody& body) {
    std::vector<ShiftItem> items;
    const nlohmann::json& data = body.Get("data");
    // With `data` missing or no list there are no items, and the request succeeds without writing
    // anything.
    if (!data.is_array()) return items;
    for (const auto& v : data) {
        boundary::JsonBody item(v);
        ShiftItem s;
        s.Old = Weight(item, "old");
        s.New = Weight(item, "new");
        s.Times = item.Int("times");
        s.Ptid = item.Text("ptid");
        s.Ptsid = item.Text("ptsid");
        items.push_back(std::move(s));
    }
    return items;
}

// What the request says, read whole before anything is written.
struct PenRequest {
    int64_t farm = 0;
    int64_t pen = 0;
    std::vector<ShiftItem> items;
};

PenRequest ReadRequest(const boundary::JsonBody& body) {
    // Braced initializers run left to right, so when several values are bad, the error names
    // pastureid before id, and id before an item's weight.
    return PenRequest{WholeNumber(body, "pastureid"), WholeNumber(body, "id"), Items(body)};
}

}  // namespace

void UpdateFpdetailBar(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            PenRequest req = rq.Step(kLabel, [&] { return ReadRequest(rq.Body()); });
            const int64_t farm = req.farm;
            rq.Begin(db::Policy::AllOrNothing, kLabel, kLabel);
            db::Session& session = rq.Session();
            for (const ShiftItem& item : req.items) {
                auto halves = rq.Step(kLabel, [&] { return PenHalves(session, farm, req.pen, item.Times); });
                // PlanPenItem calls this back for the lines of a half, inside its own step, so a
                // failed read there is reported as that step's failure.
                auto read = [&](const DemandHalf& half, int64_t lineType) {
                    return PenLines(session, farm, half.Id, lineType, item.Times);
                };
                auto changes = rq.Step(kLabel, [&] { return PlanPenItem(item, halves, read); });
                for (const PenLineChange& ch : changes) {
                    // The line is given its whole new weight, while the demand row below is given
                    // only the difference, `ch.change`.
                    rq.Step(kLabel, [&] { WriteLineWeight(session, ch.line.Lweight, ch.line.Id, farm); });
                    rq.Step(kLabel, [&] {
                        // `ch.half` is an index into this item's `halves`, which must therefore
                        // stay unsorted and unfiltered until its changes are written.
                        UpdateUsedWeight(session, DemandTable::Base, ch.lineType, ch.change, farm, halves[ch.half].Id);
                    });
                }
            }
            rq.Answer(200, core::SUCCESS, true);
        },
        boundary::ReplyError);
}

}  // namespace plans
