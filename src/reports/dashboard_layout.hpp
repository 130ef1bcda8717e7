#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Dashboard contents: a JSON object whose "layout" is the list of tiles, one
// per chart shown; every other key is the client's and travels unread.
namespace reports {

// The tile the server adds for a chart without one: at y 100 on a dashboard
// with a content, at 0 on one without.
nlohmann::ordered_json DefaultTile(const std::string& chartId, int y);

struct NewContent {
    nlohmann::ordered_json content;
    std::optional<std::string> error;  // why the stored text was no object (it then counts as {})
};

// The stored content (none for NULL) with its layout replaced by `layout`.
NewContent ReplaceLayout(const std::optional<std::string>& stored, const nlohmann::ordered_json& layout);

// Rebuilds the "content" of one listing row so that every chart id of its
// "chartids" (split at every comma) has a tile; a row without chart ids
// keeps its content. The answer is why a stored content was no object.
std::optional<std::string> CompleteRow(nlohmann::ordered_json& row);

// Completes every row of a paged result map's "list" and adds "order" (the
// rows' dashboard ids) and "dashboards" (the rows again). The answers are the
// reasons of the stored contents that were no objects.
std::vector<std::string> CompleteListing(nlohmann::ordered_json& result);

}  // namespace reports
