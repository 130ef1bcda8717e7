/*
 * Joins rows that were read separately into nested JSON: open demand under the formulas it belongs
 * to, plan lines under their trips. Both builders keep the outer rows and the matching inner rows
 * in the order they were read, and return JSON null instead of an empty array when there is no
 * outer row. They work on finished row sets and use no session.
 */
#include "plans/spillage/spillage_view.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace plans {

namespace {

using Json = nlohmann::ordered_json;

Json Lookup(const Json& entry, const char* key) {
    auto it = entry.find(key);
    return it == entry.end() ? Json() : *it;
}

// Every column of the row as text, NULL as the empty text.
Json TextRow(const db::RowSet& rows, size_t r) {
    Json out = Json::object();
    for (const auto& key : rows.columns()->keys) {
        out[key.name] = rows.Cell(r, key).ToText();
    }
    return out;
}

}  // namespace

Json FormulaEntries(const db::RowSet& formulas, const db::RowSet& demand, ViewSource source) {
    if (formulas.empty()) return nullptr;
    // The key of each open demand row: its kind and the formula id it is compared on.
    struct Key {
        std::optional<std::string> isfill;
        std::optional<std::string> formula;
    };
    // Read once per demand row, so the pairwise loop below compares ready strings instead of
    // fetching cells again for each formula.
    std::vector<Key> keys(demand.size());
    for (size_t d = 0; d < demand.size(); ++d) {
        keys[d].isfill = demand.Cell(d, "isfill").Optional<std::string>();
        // A NULL isfill is not equal to "1", so such a row is keyed on ptid.
        keys[d].formula = demand.Cell(d, keys[d].isfill == "1" ? "ptsid" : "ptid").Optional<std::string>();
    }
    Json list = Json::array();
    for (size_t f = 0; f < formulas.size(); ++f) {
        Json entry = formulas.RowMapJson(f);
        std::optional<std::string> isfill = formulas.Cell(f, "isfill").Optional<std::string>();
        std::optional<std::string> arrid = formulas.Cell(f, "arrid").Optional<std::string>();
        Json attached = Json::array();
        for (size_t d = 0; d < demand.size(); ++d) {
            // A demand row with isfill "0" and ptid "12" joins the formula with isfill "0" and
            // arrid "12", but not the one with isfill "1" and arrid "12". A NULL id on either side
            // matches nothing, while two NULL kinds count as equal.
            if (!keys[d].formula || !arrid || keys[d].isfill != isfill || *keys[d].formula != *arrid) continue;
            Json row = demand.RowMapJson(d);
            row["background"] = Lookup(entry, "background");
            if (source == ViewSource::Day) row["fttype"] = Lookup(entry, "type");
            attached.push_back(std::move(row));
        }
        if (!attached.empty()) entry["arrList"] = std::move(attached);
        list.push_back(std::move(entry));
    }
    return list;
}

Json TripEntries(const db::RowSet& trips, const db::RowSet& lines) {
    if (trips.empty()) return nullptr;
    std::unordered_map<std::string, Json> byTrip;
    for (size_t l = 0; l < lines.size(); ++l) {
        Json line = TextRow(lines, l);
        // Copied out before the line is moved into its group. The rows need an lppid column,
        // because get throws on the null that a missing key would yield.
        std::string lppid = line["lppid"].get<std::string>();
        auto [it, fresh] = byTrip.try_emplace(lppid, Json::array());
        it->second.push_back(std::move(line));
    }
    Json list = Json::array();
    for (size_t t = 0; t < trips.size(); ++t) {
        Json entry = trips.RowMapJson(t);
        Json own = Json::array();
        if (auto lppid = trips.Cell(t, "lppid").Optional<std::string>()) {
            auto it = byTrip.find(*lppid);
            // Copied, not moved, so that trips sharing an lppid each get the full lines.
            if (it != byTrip.end()) own = it->second;
        }
        entry["arrList"] = std::move(own);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace plans
