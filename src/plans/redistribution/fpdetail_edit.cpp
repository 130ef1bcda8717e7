#include "plans/redistribution/fpdetail_edit.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/json_body.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/envelope.hpp"
#include "plans/redistribution/demand_halves.hpp"
#include "plans/redistribution/redistribution_pen.hpp"
#include "plans/redistribution/redistribution_store.hpp"
#include "plans/request_numbers.hpp"
#include "plans/used_weight.hpp"

namespace plans {

namespace {

const char* const kLabel = "UpdateFpdetailBar-error:";

// A whole number from its request text; throws core::Error naming the key.
int64_t WholeNumber(const api::JsonBody& body, const char* key) {
    std::string text = body.Text(key);
    auto v = RequestInteger(text);
    if (!v) throw core::Error(std::string("参数错误: ") + key + " 不是整数: " + text);
    return *v;
}

// A weight of a shift item: a number or a decimal text; missing or null read 0.
double Weight(const api::JsonBody& item, const char* key) {
    const nlohmann::json& v = item.Get(key);
    if (v.is_null()) return 0;
    if (v.is_number()) return v.get<double>();
    std::optional<double> n;
    if (v.is_string()) n = RequestNumber(v.get_ref<const std::string&>());
    if (!n) throw core::Error(std::string("参数错误: ") + key + " 不是数值: " + api::ValueText(v));
    return *n;
}

std::vector<ShiftItem> Items(const api::JsonBody& body) {
    std::vector<ShiftItem> items;
    const nlohmann::json& data = body.Get("data");
    if (!data.is_array()) return items;
    for (const auto& v : data) {
        api::JsonBody item(v);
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

}  // namespace

void UpdateFpdetailBar(http::Context& c) {
    app::ReplyContext reply(c);
    std::string text = c.Body();
    api::JsonBody body{std::string_view(text)};
    db::Session session(*restful::Engine);
    try {
        // Everything the request says is read before anything is written.
        int64_t farm = WholeNumber(body, "pastureid");
        int64_t pen = WholeNumber(body, "id");
        std::vector<ShiftItem> items = Items(body);

        session.Begin();
        for (const ShiftItem& item : items) {
            std::vector<DemandHalf> halves = PenHalves(session, farm, pen, item.Times);
            auto read = [&](const DemandHalf& half, int64_t lineType) {
                return PenLines(session, farm, half.Id, lineType, item.Times);
            };
            for (const PenLineChange& ch : PlanPenItem(item, halves, read)) {
                WriteLineWeight(session, ch.line.Lweight, ch.line.Id, farm);
                UpdateUsedWeight(session, DemandTable::Base, ch.lineType, ch.change, farm, halves[ch.half].Id);
            }
        }
        session.Commit();
    } catch (const std::exception& err) {
        session.Close();
        core::ConsoleError(kLabel, err.what());
        return reply.Response(200, e::ERROR, err.what());
    }
    session.Close();
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace plans
