/*
 * Runs the judgement's named statements with values taken from the request's parameter map and
 * reduces their rows to supply means. For each day the date is written into the map, the nutrient
 * and factor statements run, and SupplySums collects the results. Both statements use the session
 * held in NurSession.
 */
#include "nutrition/supply_provider.hpp"

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "core/ascii_case.hpp"
#include "nutrition/date_range.hpp"
#include "restful/statement_lookup.hpp"

namespace nutrition {

namespace {

db::Value ValueOf(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Integers are tested before other numbers, because is_number also holds for them and would
    // turn 7 into the double 7.0.
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_null()) return nullptr;
    // Arrays and objects are bound as their JSON text.
    return v.dump();
}

std::string TextUnder(const nlohmann::json& parammaps, const std::string& key) {
    auto it = parammaps.find(key);
    return it != parammaps.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

db::Value ValueUnder(const nlohmann::json& parammaps, std::string_view key) {
    auto it = parammaps.find(key);
    return it == parammaps.end() ? db::Value() : ValueOf(*it);
}

db::Params ParamsFromMap(const std::string& list, const nlohmann::json& parammaps, const std::string& username) {
    db::Params out;
    for (const std::string& name : boundary::ParamNames(list)) {
        // The name matches in any letter case, and its value comes from `username`, so an entry of
        // that name in the map has no effect.
        if (core::EqualsNoCase(name, "jwt_username")) {
            out.push_back(db::Named(name, username));
            continue;
        }
        out.push_back(db::Named(name, ValueUnder(parammaps, name)));
    }
    return out;
}

db::RowSet RunNamedFrom(const nlohmann::json& parammaps, const std::string& nameKey, NurSession& s) {
    restful::NamedSql named = restful::GetSqlByNameDBT(TextUnder(parammaps, nameKey), s.session);
    db::Params params = ParamsFromMap(named.params, parammaps, s.username);
    return s.session.Query(named.sql, params);
}

db::RowSet Feedprovider(const nlohmann::json& parammaps, NurSession& s) { return RunNamedFrom(parammaps, "name", s); }

db::RowSet SHprovider(const nlohmann::json& parammaps, NurSession& s) { return RunNamedFrom(parammaps, "name1", s); }

Supply FeedproviderV3(nlohmann::json& parammaps, const std::vector<std::string>& days, NurSession& s) {
    SupplySums sums;
    for (const std::string& day : days) {
        // The caller's map is changed, and after the loop it keeps the last day.
        parammaps["date"] = day;
        db::RowSet nutrients = Feedprovider(parammaps, s);
        db::RowSet factors = SHprovider(parammaps, s);
        sums.AddDay(nutrients, FactorsOf(factors));
    }
    // Days without nutrient rows still count: a sum of 30 over three days gives 10 even if one day
    // had no row.
    return sums.Means(days.size());
}

Supply FeedproviderV2(nlohmann::json& parammaps, NurSession& s) {
    long start = DayOf(parammaps, "startTime");
    long stop = DayOf(parammaps, "stopTime");
    return FeedproviderV3(parammaps, RangeDays(start, stop), s);
}

}  // namespace nutrition
