/*
 * Sets a requirement beside the matching supply as JSON, in two shapes. JudgementList puts each
 * labelled key into a fixed slot found through switchname, while PenReportRow spreads the keys
 * over the columns of one flat object. Both walk the keys of the plain supply, so a nutrient found
 * only in the requirement, or only in the h or s figures, does not show up.
 */
#include "nutrition/judgement.hpp"

#include <cmath>

namespace nutrition {

namespace {

// The labels as the clients show them: "（）" are full-width brackets; the
// calcium rows begin with a blank and the milk-cost row ends with a tab.
constexpr std::pair<std::string_view, std::string_view> kLabels[kJudgementRows] = {
    {"dry", "干物质（kg）"},
    {"nm", "产奶净能（MJ）"},
    {"nuint", "奶牛能量单位(NND)"},
    {"cp", "粗蛋白（g）"},
    {"ca", " 钙（g）"},
    {"p", "磷（g）"},
    {"nmd", "产奶净能（MCal/DM）"},
    {"cpd", "粗蛋白(%DM)"},
    {"fat", "脂肪"},
    {"starch", "淀粉"},
    {"ndf", "NDF（%DM）"},
    {"cndf", "粗料中的NDF（%DM）"},
    {"adf", "ADF（%DM）"},
    {"cad", " 钙(%DM)"},
    {"pd", "磷(%DM)"},
    {"trans35f", "(3.5)饲料转化效率（kg/DM）"},
    {"trans4f", "(4.0)饲料转化效率（kg/DM）"},
    {"jcrate", "精粗比"},
    {"uprice", "日粮成本(元)"},
    {"upriced", "干物质成本（元/公斤）"},
    {"kprice", "公斤奶成本(元)\t"},
};

// JSON cannot carry an infinite or undefined number (a formula dividing by zero).
nlohmann::ordered_json Number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

// A missing key gives null, which keeps it apart from a supply of 0.
nlohmann::ordered_json SupplyOf(const SupplyMap& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nlohmann::ordered_json(nullptr) : Number(it->second);
}

}  // namespace

// The position in kLabels is the row number, so moving an entry there moves its slot in the reply:
// "dry" is 0 and "kprice" 20.
std::pair<std::string, int> switchname(std::string_view key) {
    for (int row = 0; row < kJudgementRows; ++row) {
        if (kLabels[row].first == key) return {std::string(kLabels[row].second), row};
    }
    return {std::string(key), kJudgementRows};
}

nlohmann::ordered_json NeedOf(const RequirementMap& need, std::string_view key) {
    auto it = need.find(key);
    if (it == need.end()) return nullptr;
    if (const double* d = std::get_if<double>(&it->second)) return Number(*d);
    return std::get<std::string>(it->second);
}

nlohmann::ordered_json JudgementList(const RequirementMap& need, const Supply& supply) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Slots are filled with null first, so that rows can be assigned by index and a key without
    // supply still holds its place.
    for (int i = 0; i < kJudgementRows; ++i) list.push_back(nullptr);
    for (const auto& [key, value] : supply.plain) {
        auto [label, row] = switchname(key);
        // Without this check, assigning to index 21 would make the JSON array grow past its fixed
        // length.
        if (row >= kJudgementRows) continue;
        list[row] = {{"standard", label},
                     {"cowneed", NeedOf(need, key)},
                     {"ftpro", Number(value)},
                     {"hprov", SupplyOf(supply.h, key)},
                     {"sprov", SupplyOf(supply.s, key)}};
    }
    return list;
}

nlohmann::ordered_json PenReportRow(const PenRow& pen, const RequirementMap& need, const Supply& supply) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    if (supply.empty()) return row;
    row["barid"] = pen.barid;
    row["barname"] = pen.barname;
    row["ccount"] = pen.ccount;
    for (const auto& [key, value] : supply.plain) {
        // The key "cp" gives the columns "cp-nur", "cp-FT", "cp-H" and "cp-S". Keys without a
        // label are kept here, unlike in JudgementList.
        row[key + "-nur"] = NeedOf(need, key);
        row[key + "-FT"] = Number(value);
        row[key + "-H"] = SupplyOf(supply.h, key);
        row[key + "-S"] = SupplyOf(supply.s, key);
    }
    return row;
}

}  // namespace nutrition
