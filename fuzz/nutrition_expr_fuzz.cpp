// The nutrition formula evaluator: a stored formula with the cow group's
// inputs put in, tokenized, parsed (depth-capped) and evaluated with the five
// formula functions, as a requirement row is; and the group itself decoded
// from a request's JSON, as the judgement endpoints read it.
//
// Input: a byte for the mode. Even: the rest is one formula. Odd: the rest
// is the group's JSON object, then a newline and a formula.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "nutrition/nur.hpp"
#include "nutrition/requirement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    nutrition::Nur group;
    group.Product = 32.5;
    group.Fat = 3.8;
    group.Bw = 650;
    group.Dayspre = 120;
    std::string formula(rest);
    if (data[0] & 1) {
        auto nl = rest.find('\n');
        std::string_view json = rest.substr(0, nl);
        formula = nl == std::string_view::npos ? std::string() : std::string(rest.substr(nl + 1));
        if (!core::NestsTooDeep(json)) {
            nlohmann::json object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
            if (!object.is_discarded()) nutrition::DecodeNur(object, group);
        }
    }
    nutrition::PraseFormula(formula, group);
    std::vector<nutrition::FormulaRow> rows = {{"干物质", 1, formula, "note"}, {"粗蛋白", 1, formula, std::nullopt},
                                               {"", 0, formula, "text"}};
    nutrition::CalNUR(rows, group);
    return 0;
}
