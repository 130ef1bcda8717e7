/*
 * Turns nutrition query rows into display lines, one per indicator, each holding the plain figure
 * and the same figure weighted by the row's two rates. getAccuracyV7 and getAccuracyV8 differ only
 * in the indicator table and the formula fields they pass to Shape. Shape reads each number
 * through NutritionFigure, which always yields a finite value, and multiplies through Weighted.
 */
#include "reports/nutrition_shapers.hpp"

#include <cmath>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "reports/report_rows.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

// The caption goes out unchanged, leading blanks included; the column is the name looked up in the
// row.
struct Indicator {
    std::string_view caption;
    std::string_view column;
};

constexpr Indicator kFormulaIndicators[] = {
    {"干物质（kg）", "dry"},
    {"(3.5)FCR(kg/DM)", "trans35f"},
    {"粗精比（%）", "jcrate"},
    {"日粮成本（元）", "uprice"},
    {"公斤奶成本", "kprice"},
};

// Table order is line order within each row's block, so moving an entry moves it in the report.
constexpr Indicator kDetailIndicators[] = {
    {"干物质（kg）", "dry"},
    {"粗精比（%）", "jcrate"},
    {"日粮成本（元）", "uprice"},
    {"公斤奶成本", "kprice"},
    {"粗料中的干物质", "cdry"},
    {" 产奶净能（MJ）", "nm"},
    {"奶牛能量单位(NND)", "nuint"},
    {"粗蛋白（g）", "cp"},
    {"粗蛋白（%DM）", "cpd"},
    {"钙（g）", "ca"},
    {"磷（g）", "p"},
    {"产奶净能（Mcal/DM）", "nmd"},
    {"脂肪", "fat"},
    {"淀粉", "starch"},
    {"NDF（%DM）", "ndf"},
    {"粗料中的NDF（%DM）", "cndf"},
    {" ADF（%DM）", "adf"},
    {"钙（%DM）", "cad"},
    {" 磷（%DM）", "pd"},
    {"(3.5)FCR(kg/DM)", "trans35f"},
    {"(4.0)FCR(kg/DM)", "trans4f"},
};

// A weighted figure, rounded; JSON has no room for a product that overflowed.
Json Weighted(double figure, double rate) {
    // Both factors are finite, yet their product may not be: 1e200 times 1e200 overflows, so the
    // test follows the multiplication.
    double v = TransFloat(figure * rate);
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json Shape(const db::RowSet& rows, std::span<const Indicator> table, bool withFormula) {
    Json list = Json::array();
    for (size_t r = 0; r < rows.size(); ++r) {
        // An unreadable rate counts as 0, which makes the weighted figure 0 while "ft" keeps its
        // value.
        double hrate = NutritionFigure(&rows.Cell(r, "Hrate"));
        double srate = NutritionFigure(&rows.Cell(r, "Srate"));
        for (const Indicator& ind : table) {
            double figure = NutritionFigure(&rows.Cell(r, ind.column));
            Json line = Json::object();
            // Unlike the two weighted figures, this one is not rounded.
            line["ft"] = figure;
            line["index"] = ind.caption;
            line["tmr"] = Weighted(figure, hrate);
            line["cyl"] = Weighted(figure, srate);
            if (withFormula) {
                line["tname"] = rows.Cell(r, "tname").ToJson();
                line["ftid"] = rows.Cell(r, "ftid").ToJson();
            }
            list.push_back(std::move(line));
        }
    }
    // No rows give an empty "data" array in the shaped part, not null.
    return ShapedReport(Json{{"data", std::move(list)}}, RowsJson(rows));
}

}  // namespace

// A null pointer, a kind without a number and text that ReadPlainDecimal rejects all become 0.
double NutritionFigure(const db::Value* v) {
    if (!v) return 0;
    double out = 0;
    switch (v->kind()) {
        case db::Value::Kind::Int: out = static_cast<double>(v->AsInt()); break;
        case db::Value::Kind::Uint: out = static_cast<double>(v->AsUint()); break;
        case db::Value::Kind::Double: out = v->AsDouble(); break;
        case db::Value::Kind::Text: out = core::ReadPlainDecimal(v->AsText()).value_or(0); break;
        default: break;
    }
    // A stored infinity or NaN also becomes 0, keeping "ft" a number in the JSON.
    return std::isfinite(out) ? out : 0;
}

double TransFloat(double x) { return core::Round3(x); }

// Two rows give ten lines, five per formula, each carrying "tname" and "ftid" to tell the blocks
// apart.
Json getAccuracyV7(const db::RowSet& queryList) { return Shape(queryList, kFormulaIndicators, true); }

Json getAccuracyV8(const db::RowSet& queryList) { return Shape(queryList, kDetailIndicators, false); }

}  // namespace reports
