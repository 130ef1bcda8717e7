/*
 * Gives dashboards their tile lists, both when a client saves a layout and when a listing is read.
 * ReplaceLayout swaps the layout inside a stored content and hands back a parse error beside a
 * usable result. CompleteListing walks the rows and lets CompleteRow fill in tiles for charts that
 * have none. Parse errors are collected, so one bad content does not stop the rest.
 */
#include "reports/dashboard_layout.hpp"

#include "boundary/json_body.hpp"
#include "reports/content_object.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

std::string TextOf(const Json& v) { return v.is_string() ? v.get<std::string>() : boundary::ValueText(nlohmann::json(v)); }

// The contains test must come first, since operator[] on a const object needs an existing key.
bool Present(const Json& row, const char* key) { return row.contains(key) && !row[key].is_null(); }

// Only a string "id" can match; a tile with a numeric id counts as missing.
bool HasTile(const Json& layout, const std::string& chartId) {
    for (const Json& item : layout)
        if (item.is_object() && item.contains("id") && item["id"].is_string() && item["id"] == chartId) return true;
    return false;
}

// Empty pieces and blanks are kept: "3,,5" gives "3", "" and "5", and an empty list gives one
// empty id.
std::vector<std::string> ChartIds(const std::string& list) {
    std::vector<std::string> ids;
    size_t from = 0;
    for (size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1)
        ids.push_back(list.substr(from, comma - from));
    ids.push_back(list.substr(from));
    return ids;
}

}  // namespace

// Only y varies; the line points and offsets are the same for every tile.
Json DefaultTile(const std::string& chartId, int y) {
    Json tile = Json::object();
    tile["bottomLine"] = Json::array({Json::array({3, 18}), Json::array({15, 18})});
    tile["h"] = 9;
    tile["i"] = chartId;
    tile["id"] = chartId;
    tile["moved"] = false;
    tile["topLine"] = Json::array({Json::array({3, 9}), Json::array({15, 9})});
    tile["w"] = 12;
    tile["x"] = 0;
    tile["xOffSet"] = 15;
    tile["y"] = y;
    tile["yOffSet"] = 18;
    return tile;
}

NewContent ReplaceLayout(const std::optional<std::string>& stored, const Json& layout) {
    NewContent out{Json::object(), std::nullopt};
    if (stored) {
        ContentObject parsed = ParseContentObject(*stored);
        if (parsed.object) {
            out.content = std::move(*parsed.object);
        } else {
            out.error = parsed.error;
        }
    }
    // Runs after a failed parse too, so the content then holds the layout alone.
    out.content["layout"] = layout;
    return out;
}

std::optional<std::string> CompleteRow(Json& row) {
    // Tells a row without content from one whose content fails to parse: the latter also starts
    // with no tiles, but its new ones go to y 100.
    bool hasContent = Present(row, "content");
    std::optional<std::string> error;
    Json layout = Json::array();
    if (hasContent) {
        ContentObject parsed = ParseContentObject(TextOf(row["content"]));
        if (!parsed.object) {
            error = parsed.error;
        } else if (auto it = parsed.object->find("layout"); it != parsed.object->end() && it->is_array()) {
            layout = std::move(*it);
        }
    }
    if (!Present(row, "chartids")) return error;
    for (const std::string& id : ChartIds(TextOf(row["chartids"]))) {
        if (!hasContent) {
            layout.push_back(DefaultTile(id, 0));
        } else if (!HasTile(layout, id)) {
            // HasTile sees tiles added in this loop, so chart ids "7,7" yield one tile here but
            // two in the branch above.
            layout.push_back(DefaultTile(id, 100));
        }
    }
    row["content"] = Json{{"layout", std::move(layout)}};
    return error;
}

std::vector<std::string> CompleteListing(Json& result) {
    std::vector<std::string> errors;
    Json order = Json::array();
    Json& list = result["list"];
    if (list.is_array()) {
        for (Json& row : list) {
            // A row that is no object or has no id adds null, keeping positions in step with the
            // list.
            order.push_back(row.is_object() && row.contains("dashboard_id") ? row["dashboard_id"] : Json());
            if (!row.is_object()) continue;
            if (auto error = CompleteRow(row)) errors.push_back(*error);
        }
    }
    result["order"] = std::move(order);
    result["dashboards"] = list;
    return errors;
}

}  // namespace reports
