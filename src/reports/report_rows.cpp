/*
 * Converts report rows to JSON and wraps them with the shaped list; ordered_json keeps insertion
 * order, so the assignments in ShapedReport set the key order of the reply.
 */
#include "reports/report_rows.hpp"

#include <nlohmann/json.hpp>

namespace reports {

using Json = nlohmann::ordered_json;

Json RowsJson(const db::RowSet& rows) {
    if (rows.empty()) return nullptr;
    Json out = Json::array();
    for (size_t r = 0; r < rows.size(); ++r) out.push_back(rows.RowMapJson(r));
    return out;
}

Json ShapedReport(Json list, Json data) {
    Json out = Json::object();
    out["code"] = 0;
    out["data"] = std::move(data);
    out["list"] = std::move(list);
    out["message"] = "ok";
    return out;
}

}  // namespace reports
