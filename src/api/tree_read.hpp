#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/value.hpp"

namespace api {

// The parameter holder of one tree, shared by all its levels and changed in
// place: the parent parameter holds the `idname` value of the row being
// expanded. Positional: the values in placeholder order, the last one the
// parent. By name: values under their trimmed names, `idname` the parent.
class TreeHolder {
public:
    static TreeHolder Positional(db::Params values);
    static TreeHolder ByName(std::vector<std::pair<std::string, db::Param>> values);

    bool positional() const { return positional_; }
    // The values of one level for the statement's parameter names.
    db::Params ValuesFor(const std::vector<std::string>& names) const;
    // The parent parameter now, when there is one.
    std::optional<db::Value> Parent(const std::string& idname) const;
    // Puts the row's value in place of the parent; false in positional mode
    // without values (there is no last value to replace).
    bool SetParent(const std::string& idname, const db::Value& value);
    // For the log line: an object by name or a list, secrets as "***".
    nlohmann::ordered_json LogJson() const;

private:
    bool positional_ = false;
    db::Params list_;
    std::vector<std::pair<std::string, db::Param>> named_;
};

// A tree must end, whatever the data holds.
struct TreeLimits {
    size_t maxDepth = 64;     // levels, the first one included
    size_t maxRows = 10000;   // rows of the whole tree; the first level always answers whole
};

// Rows that were to be expanded and were not, by reason.
struct TreeCuts {
    size_t depth = 0;     // at the deepest level allowed
    size_t rows = 0;      // their children would pass the row limit
    size_t noId = 0;      // no `idname` value: the same level would run again
    size_t cycle = 0;     // the `idname` value is already on the ancestor path
    size_t noParent = 0;  // positional mode without any value to replace

    bool any() const { return depth || rows || noId || cycle || noParent; }
    std::string Text() const;
};

struct TreeResult {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();  // typed rows with their "children"
    std::optional<std::string> error;  // the first level's failure
    TreeCuts cuts;
};

// The tree of one statement: each level run with QueryByMapMenu (all rows,
// typed), depth first in row order. A row is expanded when it has no
// "haschildren" column or an integer one above 0; an expanded row carries
// "children": the next level's rows, [] when there are none, null when that
// level failed. A row cut off by the limits carries no "children".
TreeResult GetRecuData_BySql(const std::string& sql, std::string_view paramList, const std::string& idname,
                             TreeHolder& holder, TreeLimits limits = {});

}  // namespace api
