#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "db/session.hpp"
#include "nutrition/supply_means.hpp"

// The named statements of the judgement, run in the request's transaction.
namespace nutrition {

// What the statements of one request share: its session with the open
// transaction, the user for "jwt_username", and whether a failure was let pass
// (the transaction is then rolled back, not committed).
struct NurSession {
    db::Session& session;
    std::string username;
    bool tolerated = false;
};

// The value under a key of the parameter map: a text, a number, a truth value
// or null (also for a key the map lacks).
db::Value ValueUnder(const nlohmann::json& parammaps, std::string_view key);

// The values of a statement's parameter list from the parameter map, by
// trimmed name (case kept): texts as texts, numbers as numbers, null for a
// name the map lacks; "jwt_username" is the request's user.
db::Params ParamsFromMap(const std::string& list, const nlohmann::json& parammaps, const std::string& username);

// Runs the named statement whose name is the text under `nameKey` ("name" for
// the nutrient values, "name1" for the factors). A name without a statement
// runs the empty text, which the database refuses. Throws on failure.
db::RowSet RunNamedFrom(const nlohmann::json& parammaps, const std::string& nameKey, NurSession& s);
db::RowSet Feedprovider(const nlohmann::json& parammaps, NurSession& s);
db::RowSet SHprovider(const nlohmann::json& parammaps, NurSession& s);

// The means over the days; "date" of the map is set to each day before its
// statements run. Throws at the first failing statement.
Supply FeedproviderV3(nlohmann::json& parammaps, const std::vector<std::string>& days, NurSession& s);
// The same over the days from "startTime" to "stopTime".
Supply FeedproviderV2(nlohmann::json& parammaps, NurSession& s);

}  // namespace nutrition
