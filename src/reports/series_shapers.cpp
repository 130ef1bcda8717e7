/*
 * Reshapes report rows into the parallel lists that charts draw. Most shapers copy columns cell by
 * cell, so index i means the same row in each list; getAccuracy instead lines its series up with a
 * shared list of periods. GetprocessAnalysisTB makes lists that the report handler puts over those
 * of getAccuracyV3, and ReportMap writes a finished list and its rows out as reply text.
 */
#include "reports/series_shapers.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/json_parse.hpp"
#include "core/json_writer.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

Json Cell(const db::RowSet& rows, size_t r, std::string_view name) { return rows.Cell(r, name).ToJson(); }

// The pointer refers into the value itself, so it may be used only while the row set lives;
// nullptr stands for any kind but text.
const std::string* TextOf(const db::Value& v) { return v.kind() == db::Value::Kind::Text ? &v.AsText() : nullptr; }

// All five lists are as long as the row set, because a null cell still takes its place.
Json Columns(const db::RowSet& rows, std::string_view first) {
    const std::string_view names[] = {first, "field1", "field2", "field3", "field4"};
    Json list = Json::object();
    const char* keys[] = {"data1", "data2", "data3", "data4", "data5"};
    for (size_t i = 0; i < 5; ++i) {
        Json column = Json::array();
        for (size_t r = 0; r < rows.size(); ++r) column.push_back(Cell(rows, r, names[i]));
        list[keys[i]] = std::move(column);
    }
    return list;
}

}  // namespace

// Works in two passes: the first collects the distinct names and periods, the second builds one
// series per run of equal names. The rows must come grouped by name and in ascending period order
// within a name. A name split over two runs would give two series but one entry in data1, and the
// series would no longer match the names by index.
Json getAccuracy(const db::RowSet& rows) {
    const size_t n = rows.size();
    // Names in order of first appearance; periods: the distinct texts, sorted by bytes.
    // Values are the same when type and value are (null for a missing column).
    std::vector<const db::Value*> names;
    std::vector<std::string> periods;
    for (size_t r = 0; r < n; ++r) {
        const db::Value& name = rows.Cell(r, "名称");
        if (std::none_of(names.begin(), names.end(), [&](const db::Value* v) { return *v == name; }))
            names.push_back(&name);
        if (const std::string* p = TextOf(rows.Cell(r, "日期"))) periods.push_back(*p);
    }
    std::sort(periods.begin(), periods.end());
    // unique removes only neighbouring duplicates, so the sort has to come first; the lower_bound
    // below relies on the same order.
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());

    Json list = Json::object();
    Json data1 = Json::array();
    for (const db::Value* v : names) data1.push_back(v->ToJson());
    list["data1"] = std::move(data1);
    list["data2"] = Json(periods);

    Json data3 = Json::array();
    const Json blank = "";
    size_t r = 0;
    while (r < n) {
        // One run of consecutive rows with the same name is one series.
        const db::Value& name = rows.Cell(r, "名称");
        Json series = Json::array();
        // p is the index of the next period to fill and moves along with the length of the series.
        size_t p = 0;
        for (; r < n && rows.Cell(r, "名称") == name; ++r) {
            const std::string* period = TextOf(rows.Cell(r, "日期"));
            if (period && p < periods.size() && periods[p] < *period) {
                // Fills the gap up to the row's period with blanks. With periods A, B and C and a
                // single row at B, at is 1, so the series gets one blank and then the value, and
                // the loop after the run adds the last blank.
                size_t at = static_cast<size_t>(std::lower_bound(periods.begin(), periods.end(), *period) -
                                                periods.begin());
                for (; p < at; ++p) series.push_back(blank);
            }
            series.push_back(Cell(rows, r, "准确率"));
            ++p;
        }
        while (series.size() < periods.size()) series.push_back(blank);
        data3.push_back(Json{{"data", std::move(series)}});
    }
    // Without rows data3 holds one empty object rather than being an empty list.
    if (n == 0) data3.push_back(Json::object());
    list["data3"] = std::move(data3);
    return list;
}

Json getAccuracyV2(const db::RowSet& rows) { return Columns(rows, "日期"); }

Json getAccuracyV6(const db::RowSet& rows) { return Columns(rows, "牧场"); }

Json getAccuracyV3(const db::RowSet& rows) {
    Json data1 = Json::array(), data2 = Json::array(), data3 = Json::array();
    Json data4 = Json::array(), data5 = Json::array();
    std::vector<const db::Value*> seen;
    for (size_t r = 0; r < rows.size(); ++r) {
        data1.push_back(Cell(rows, r, "mtime"));
        data2.push_back(Cell(rows, r, "lweight"));
        data3.push_back(Cell(rows, r, "weight"));
        const db::Value& id = rows.Cell(r, "id");
        // The three point lists are filled before this check, so a repeated id skips only the
        // start and end pairs, which come from the first row of the id. Ids 7, 7, 9 give three
        // points and two pairs.
        if (std::any_of(seen.begin(), seen.end(), [&](const db::Value* v) { return *v == id; })) continue;
        seen.push_back(&id);
        data4.push_back(Json::array({Cell(rows, r, "startstime"), Cell(rows, r, "lastactualweight")}));
        data5.push_back(Json::array({Cell(rows, r, "intime"), Cell(rows, r, "actualweight")}));
    }
    Json list = Json::object();
    list["data1"] = std::move(data1);
    list["data2"] = std::move(data2);
    list["data3"] = std::move(data3);
    list["data4"] = std::move(data4);
    list["data5"] = std::move(data5);
    return list;
}

// The lists are named differently here than in the reply: the report handler moves WTime to data1
// and realWandT to data3, keeps data2 and data5, and leaves data4 from getAccuracyV3.
Json GetprocessAnalysisTB(const db::Value* weightjson, const db::RowSet& rows) {
    Json times = Json::array(), pairs = Json::array();
    if (const std::string* text = weightjson ? TextOf(*weightjson) : nullptr) {
        // The curve is the scale's own record; a text that is no JSON array (or
        // nests too deep to walk) is no curve.
        nlohmann::json curve =
            core::NestsTooDeep(*text) ? nlohmann::json() : core::ParseJson(*text, false);
        if (curve.is_array()) {
            // A missing or non-text member becomes an empty text instead of being skipped, so
            // times and pairs stay as long as the curve. An element with mt "08:01" and no w adds
            // "08:01" and the pair "08:01", "".
            auto member = [](const nlohmann::json& e, const char* key) {
                if (!e.is_object()) return std::string();
                auto it = e.find(key);
                return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            for (const auto& e : curve) {
                std::string mt = member(e, "mt");
                times.push_back(mt);
                pairs.push_back(Json::array({mt, member(e, "w")}));
            }
        }
    }
    Json data2 = Json::array(), data5 = Json::array();
    for (size_t r = 0; r < rows.size(); ++r) {
        data2.push_back(Json::array({Cell(rows, r, "timedate"), Cell(rows, r, "lweight")}));
        data5.push_back(Json::array(
            {Cell(rows, r, "intime"), Cell(rows, r, "actualweight"), Cell(rows, r, "allname"), Cell(rows, r, "fname")}));
    }
    Json out = Json::object();
    out["WTime"] = std::move(times);
    out["data2"] = std::move(data2);
    out["data5"] = std::move(data5);
    out["realWandT"] = std::move(pairs);
    return out;
}

// Writes the same map as ShapedReport, in the same key order, but appends the rows straight to the
// text instead of building a JSON tree of them first.
std::string ReportMap(const Json& list, const db::RowSet& rows) {
    std::string out = R"({"code":0,"data":)";
    rows.AppendRowMaps(out);
    out += R"(,"list":)";
    core::json::Append(out, list);
    out += R"(,"message":"ok"})";
    return out;
}

}  // namespace reports
