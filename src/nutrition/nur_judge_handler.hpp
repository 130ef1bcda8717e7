#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "nutrition/requirement.hpp"
#include "nutrition/supply_provider.hpp"

namespace http {
class Context;
}

// The nutrition judgement endpoints: a cow group's requirement against what
// its rations supplied.
namespace nutrition {

// POST /authdata/GETNurJudge: the 21 nutrient rows of one cow group.
void GETNurJudge(http::Context& c);
// POST /authdata/GETNurJudgeRport: one row per pen fed with a formula in a range.
void GETNurJudgeRport(http::Context& c);

// The report rows of the pens (an empty list when there is none). Throws.
nlohmann::ordered_json CulNurReportFT(nlohmann::json& parammaps, NurSession& s);
// The requirement of the cow group that the named statement describes. Throws
// when its row does not fit the record.
RequirementMap CulNurReportCow(const std::string& name, const nlohmann::json& parammaps, NurSession& s);

}  // namespace nutrition
