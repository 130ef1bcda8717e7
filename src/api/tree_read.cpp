/*
 * Builds a tree by running one statement again for each row that may have children, with that
 * row's id as the parent parameter. TreeHolder keeps the parameter values, and TreeBuild walks
 * depth first: Fetch runs a level and Expand sets the next parent and fetches below it. They share
 * one holder, so the parent must be set right before each deeper fetch. Depth, row count and
 * repeated ids bound the walk, and each branch stopped that way is counted in TreeCuts.
 */
#include "api/tree_read.hpp"

#include <algorithm>
#include <exception>

#include "boundary/param_log.hpp"
#include "boundary/param_rule.hpp"
#include "core/failure.hpp"
#include "restful/query.hpp"

using boundary::ParamNames;
using boundary::ParamValuesJson;

namespace api {

TreeHolder TreeHolder::Positional(db::Params values) {
    TreeHolder h;
    h.positional_ = true;
    h.list_ = std::move(values);
    return h;
}

// The names and values are moved out of `values` (clang-tidy misses a move through a binding).
// NOLINTNEXTLINE(performance-unnecessary-value-param)
TreeHolder TreeHolder::ByName(std::vector<std::pair<std::string, db::Param>> values) {
    TreeHolder h;
    for (auto& [name, param] : values) {
        // The first value given for a name wins; later duplicates are dropped.
        auto it = std::find_if(h.named_.begin(), h.named_.end(), [&](const auto& e) { return e.first == name; });
        if (it == h.named_.end()) h.named_.emplace_back(std::move(name), std::move(param));
    }
    return h;
}

db::Params TreeHolder::ValuesFor(const std::vector<std::string>& names) const {
    // Positional values ignore the names and go out as they came.
    if (positional_) return list_;
    db::Params out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        auto it = std::find_if(named_.begin(), named_.end(), [&](const auto& e) { return e.first == name; });
        // A name without a value is bound as empty text, so the parameter count still matches the
        // names.
        out.push_back(it == named_.end() ? db::Named(name, std::string()) : it->second);
    }
    return out;
}

std::optional<db::Value> TreeHolder::Parent(const std::string& idname) const {
    if (positional_) {
        if (list_.empty()) return std::nullopt;
        // By position, the last value is taken as the parent parameter.
        return list_.back().value;
    }
    auto it = std::find_if(named_.begin(), named_.end(), [&](const auto& e) { return e.first == idname; });
    if (it == named_.end()) return std::nullopt;
    return it->second.value;
}

// False only for an empty positional list, which has no slot to overwrite. By name, a missing
// parent is added.
bool TreeHolder::SetParent(const std::string& idname, const db::Value& value) {
    if (positional_) {
        if (list_.empty()) return false;
        list_.back().value = value;
        return true;
    }
    auto it = std::find_if(named_.begin(), named_.end(), [&](const auto& e) { return e.first == idname; });
    if (it == named_.end()) {
        named_.emplace_back(idname, db::Named(idname, value));
    } else {
        // Only the value changes, so a parameter marked secret stays masked in LogJson.
        it->second.value = value;
    }
    return true;
}

nlohmann::ordered_json TreeHolder::LogJson() const {
    if (positional_) return ParamValuesJson(list_);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, param] : named_) {
        out[name] = param.secret ? nlohmann::ordered_json("***") : param.value.ToJson();
    }
    return out;
}

std::string TreeCuts::Text() const {
    std::string out = "depth limit ";
    out += std::to_string(depth);
    out += ", row limit ";
    out += std::to_string(rows);
    out += ", no id value ";
    out += std::to_string(noId);
    out += ", cycle ";
    out += std::to_string(cycle);
    out += ", no parent parameter ";
    out += std::to_string(noParent);
    return out;
}

namespace {

// "haschildren" as a number; anything else (NULL, a text that is no
// integer) expands nothing.
bool HasChildren(const db::Value* v) {
    if (!v) return true;  // no such column: every row is expanded
    switch (v->kind()) {
        case db::Value::Kind::Int: return v->AsInt() > 0;
        case db::Value::Kind::Uint: return v->AsUint() > 0;
        case db::Value::Kind::Double: return v->AsDouble() > 0;
        // "3" expands the row; "0" and "abc" do not, since a text that is no integer counts as 0.
        case db::Value::Kind::Text: return v->ToInt64().value_or(0) > 0;
        default: return false;
    }
}

// Holds references to the SQL, the id name and the holder, so it must not outlive the caller's
// arguments. Counters and path are not reset, so one object serves one Run.
class TreeBuild {
public:
    TreeBuild(const std::string& sql, std::string_view paramList, const std::string& idname, TreeHolder& holder,
              TreeLimits limits)
        : sql_(sql), names_(ParamNames(paramList)), idname_(idname), holder_(holder), limits_(limits) {}

    TreeResult Run() {
        TreeResult result;
        // Puts the requested parent on the path, so a row leading back to it counts as a cycle.
        if (auto parent = holder_.Parent(idname_)) path_.push_back(parent->ToText());
        Level first = Fetch(1);
        if (first.error) {
            result.error = std::move(first.error);
        } else {
            result.rows = std::move(first.rows);
        }
        result.cuts = cuts_;
        return result;
    }

private:
    struct Level {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        std::optional<std::string> error;
        bool cut = false;  // the level did not fit in the tree
    };

    Level Fetch(size_t depth) {
        Level level;
        restful::TypedRows typed;
        // A failed level is not the end: the first one is answered as the error,
        // a deeper one leaves its parent without children.
        if (auto failure = core::FailureText([&] { typed = restful::QueryByMapMenu(sql_, 0, 0, holder_.ValuesFor(names_)); })) {
            level.error = *failure;
            return level;
        }
        size_t count = typed.rows.size();
        // The first level is exempt and kept whole. Deeper levels fit completely or not at all:
        // with maxRows 100 and 95 rows so far, a level of 6 is dropped. From then on smaller
        // levels are refused too.
        if (depth > 1 && (exhausted_ || total_ + count > limits_.maxRows)) {
            exhausted_ = true;
            level.cut = true;
            return level;
        }
        // Counted before expanding, so the levels below see these rows in the total.
        total_ += count;
        level.rows = typed.ToJson();
        for (size_t r = 0; r < count; ++r) Expand(typed, r, depth, level.rows[r]);
        return level;
    }

    // Each check that stops a row raises at most one counter, and the statement runs only after
    // all have passed.
    void Expand(const restful::TypedRows& typed, size_t r, size_t depth, nlohmann::ordered_json& row) {
        if (!HasChildren(typed.Get(r, "haschildren"))) return;
        // The first level has depth 1, so a maxDepth of 3 gives three levels and the rows of the
        // third are not expanded.
        if (depth >= limits_.maxDepth) {
            ++cuts_.depth;
            return;
        }
        const db::Value* id = typed.Get(r, idname_);
        if (!id || id->IsNull()) {
            ++cuts_.noId;
            return;
        }
        std::string idText = id->ToText();
        // Only ancestors are on the path. Below 1 and 4, a row with id 1 is a cycle, but an id
        // found in two separate branches is expanded in both.
        if (std::find(path_.begin(), path_.end(), idText) != path_.end()) {
            ++cuts_.cycle;
            return;
        }
        // Saves running a statement whose rows would be dropped anyway.
        if (exhausted_) {
            ++cuts_.rows;
            return;
        }
        if (!holder_.SetParent(idname_, *id)) {
            ++cuts_.noParent;
            return;
        }
        path_.push_back(std::move(idText));
        Level children = Fetch(depth + 1);
        // Popped at once so the next sibling sees only its own ancestors. The holder is not
        // restored, because a sibling sets its own parent before it fetches.
        path_.pop_back();
        // The reader can tell the outcomes apart: a cut level adds no `children`, a failed one
        // gives null, and one without rows gives an empty list.
        if (children.cut) {
            ++cuts_.rows;
        } else if (children.error) {
            row["children"] = nullptr;
        } else {
            row["children"] = std::move(children.rows);
        }
    }

    const std::string& sql_;
    std::vector<std::string> names_;
    const std::string& idname_;
    TreeHolder& holder_;
    TreeLimits limits_;
    TreeCuts cuts_;
    std::vector<std::string> path_;  // the `idname` values from the first parent down
    size_t total_ = 0;
    bool exhausted_ = false;
};

}  // namespace

// `holder` is changed in place and keeps the last parent set when this returns.
TreeResult GetRecuData_BySql(const std::string& sql, std::string_view paramList, const std::string& idname,
                             TreeHolder& holder, TreeLimits limits) {
    return TreeBuild(sql, paramList, idname, holder, limits).Run();
}

}  // namespace api
