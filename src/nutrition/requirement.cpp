/*
 * Works out a cow group's nutrient requirement from its stored formula rows. CalNUR passes each
 * formula row to PraseFormula, which writes the group's inputs into the formula text and evaluates
 * the result. Numbers are summed per nutrient key and texts kept under the row's note. Once all
 * rows are read, the ratios are derived from the unrounded sums and everything is merged into one
 * map, where a later write replaces an earlier one.
 */
#include "nutrition/requirement.hpp"

#include <cstdio>

#include "core/logging.hpp"
#include "nutrition/figures.hpp"
#include "nutrition/formula_functions.hpp"

namespace nutrition {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not itself searched again.
    // An empty search text would match at every position and must not be passed.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "，" is the full-width comma; the blank before "%DM" an ordinary space.
constexpr std::pair<std::string_view, std::string_view> kNutritionNames[] = {
    {"干物质", "dry"},
    {"能量", "nm"},
    {"粗蛋白", "cp"},
    {"钙", "ca"},
    {"磷", "p"},
    {"脂肪", "fat"},
    {"淀粉", "starch"},
    {"NDF %DM", "ndf"},
    {"粗料中的NDF %DM", "cndf"},
    {"ADF %DM", "adf"},
    {"粗料比例", "jcrate"},
    {"饲料转化效率，标准乳/干物质", "trans4f"},
    {"饲料转化效率，标准乳/干物质3.5", "trans35f"},
};

// The console line of a formula whose value is neither a number nor a text.
void PrintOtherKind(const ExprValue& v) {
    std::string line = "===============";
    line += KindName(v);
    line += " \n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

std::optional<std::string_view> NutrientKeyOf(std::string_view nutrition) {
    // The whole name has to match, which keeps the two feed conversion entries apart although one
    // is the beginning of the other.
    for (const auto& [name, key] : kNutritionNames) {
        if (name == nutrition) return key;
    }
    return std::nullopt;
}

std::string SubstituteInputs(std::string formula, const Nur& g) {
    // With Product 30 and Fat 4 this is 0.35 * 30 = 10.5 plus (60 / 100) * 30 = 18, so 28.5.
    double standardMilk = (0.35 * g.Product) + ((15 * g.Fat) / 100) * g.Product;
    const std::pair<std::string_view, double> inputs[] = {
        {"日增重", g.Dayw},        {"怀孕天数", g.Dayspre}, {"产量", g.Product},  {"乳脂率", g.Fat},
        {"乳蛋白率", g.Pro},       {"乳糖率", g.Lactose},   {"标准乳", standardMilk}, {"泌乳天数", g.Avgdim},
        {"月龄", g.Avgmonthage},   {"温度", g.Tem},         {"胎次", g.Fetal},    {"体重", g.Bw},
    };
    // Values are pasted in as bare text, without brackets: with Bw 600, "体重*0.03" becomes
    // "600*0.03".
    for (const auto& [name, value] : inputs) ReplaceAll(formula, name, PlainDecimal(value));
    ReplaceAll(formula, "Math.pow", "Mathpow");
    ReplaceAll(formula, "Math.round", "Mathround");
    ReplaceAll(formula, "Math.log", "Mathlog");
    ReplaceAll(formula, "Math.exp", "Mathexp");
    return formula;
}

std::pair<ExprValue, std::optional<std::string>> PraseFormula(const std::string& formula, const Nur& group) {
    // Just ExprError becomes a returned message; other exceptions pass on to the caller.
    try {
        std::optional<ExprValue> v = EvaluateText(SubstituteInputs(formula, group), FormulaFunctions());
        return {v.value_or(0.0), std::nullopt};
    } catch (const ExprError& err) {
        return {0.0, err.what()};
    }
}

RequirementMap CalNUR(const std::vector<FormulaRow>& rows, const Nur& group) {
    std::map<std::string, double, std::less<>> sums;
    std::map<std::string, std::string, std::less<>> texts;
    for (const FormulaRow& row : rows) {
        if (!row.type || !row.formula) continue;
        if (*row.type == 0) {
            // The formula column of a text row is taken as it stands, not evaluated; a later row
            // with the same note overwrites it.
            if (row.note) texts[*row.note] = *row.formula;
            continue;
        }
        auto [value, error] = PraseFormula(*row.formula, group);
        if (error) {
            // A failed row without a nutrition name is dropped unlogged. A named one goes on with
            // the value 0, so a known nutrient still gets its key in the map.
            if (!row.nutrition) continue;
            logging::Error("PraseFormula err", *error, *row.nutrition);
        }
        if (const double* number = std::get_if<double>(&value)) {
            if (!row.nutrition) continue;
            // Rows of one nutrient add up: two "cp" rows of 1200 and 300 make 1500. An unknown
            // name adds nothing.
            if (auto key = NutrientKeyOf(*row.nutrition)) sums[std::string(*key)] += *number;
        } else if (const std::string* text = std::get_if<std::string>(&value)) {
            if (row.note) texts[*row.note] = *text;
        } else {
            PrintOtherKind(value);
        }
    }

    auto sum = [&](std::string_view key) {
        auto it = sums.find(key);
        return it == sums.end() ? 0.0 : it->second;
    };
    double dry = sum("dry"), nm = sum("nm");
    // Without dry matter all five derived keys are 0, which also keeps the divisions below from
    // dividing by zero.
    bool withDry = dry != 0;
    RequirementMap out;
    for (const auto& [key, value] : sums) out[key] = Round3(value);
    // Grams per kilogram divided by 10 is a percentage: cp 3000 and dry 20 give 3000 / 20 / 10 =
    // 15.
    out["cpd"] = withDry ? Round3(sum("cp") / dry / 10) : 0.0;
    out["cad"] = withDry ? Round3(sum("ca") / dry / 10) : 0.0;
    out["pd"] = withDry ? Round3(sum("p") / dry / 10) : 0.0;
    out["nuint"] = withDry ? Round3(nm / 3.138) : 0.0;
    // With nm 120 and dry 20 this is 28.668 / 20 = 1.4334, rounded to 1.433.
    out["nmd"] = withDry ? Round3(0.2389 * nm / dry) : 0.0;
    // Texts go in after the numbers, so a note equal to a nutrient key replaces its figure. The
    // cost keys come last and end up empty whatever the rows hold.
    for (const auto& [key, text] : texts) out[key] = text;
    for (const char* cost : {"uprice", "upriced", "kprice"}) out[cost] = std::string();
    return out;
}

}  // namespace nutrition
