/*
 * Runs a script of steps and writes each result back into the step it came from, where later
 * steps, child steps and the caller can read it. RunSteps bounds the work from the supplied lists,
 * then gives each top-level step to ExecDataParam. That finds the statement, binds its parameters
 * and passes the rows to ExitsChildrenParam, which calls ExecDataParam again per row and child.
 * One StepList goes through the whole recursion, carrying the run counter and the flags that
 * parameter lookup consults. A failure is thrown through all levels and is caught here only to be
 * logged.
 */
#include "api/step_script.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/yield_point.hpp"
#include "restful/exec.hpp"
#include "restful/query.hpp"
#include "restful/statement_lookup.hpp"

namespace api {

namespace {

// Null stands for a non-object as well as an absent key, but a member holding JSON null still
// gives a pointer. The pointer aims into `object` and lasts only while that member stays in place.
const StepJson* Member(const StepJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member that must be a text when present.
std::string TextMember(const StepJson& step, const char* key) {
    const StepJson* v = Member(step, key);
    // Null counts as absent, so a step with a null `type` is treated as one without a statement.
    if (!v || v->is_null()) return {};
    if (!v->is_string()) throw core::Error(std::string("step script: \"") + key + "\" of a step is not a text");
    return v->get<std::string>();
}

// Strips spaces only; tabs and line breaks stay part of the name.
std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}


}  // namespace

// Each pass reports "not found" as the empty text, so a value that is really empty also falls
// through. "@a.id" is no common reference, so it is tried as column `id` of the parent row, then
// in the sibling entry named "a", then in the top-level step named "a".
std::string ResolveParam(const StepJson& parammaps, const std::string& key, const StepJson& common,
                         StepList& steps, const StepJson* parentRow, const StepJson* sameLevel) {
    std::string v = CommonValue(parammaps, key, common);
    if (v.empty() && parentRow) v = getParamValue_(parammaps, key, *parentRow);
    if (v.empty() && sameLevel) v = getParamValue(parammaps, key, *sameLevel);
    // Only this pass needs the produced flags: same-level lists are built from what ExecDataParam
    // handed back, while a top-level list may have come with the request.
    if (v.empty()) v = getParamValue(parammaps, key, steps.steps, &steps.produced);
    return v;
}

namespace {

// Keeps the order of the statement's name list. Without names or a `parammaps` object the list is
// empty.
db::Params BuildParams(const StepJson& step, const std::string& names, const StepJson& common, StepList& steps,
                       const StepJson* parentRow, const StepJson* sameLevel) {
    db::Params params;
    const StepJson* parammaps = Member(step, "parammaps");
    if (!parammaps || !parammaps->is_object() || names.empty()) return params;
    size_t start = 0;
    // The `<=` gives a trailing comma its own empty name: for "a," start goes 0, 2, 3, and the
    // pass at 2 yields "". After the last name start is size + 1, which ends the loop.
    while (start <= names.size()) {
        size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        std::string key = Trim(names.substr(start, end - start));
        // Matched in any letter case and never looked up in `parammaps`; each occurrence draws a
        // new id.
        if (Lower(key) == "snowid") {
            params.emplace_back(boundary::NextSnowId());
        } else {
            params.push_back(db::Named(key, ResolveParam(*parammaps, key, common, steps, parentRow, sameLevel)));
        }
        start = end + 1;
    }
    return params;
}

StepJson RowsOf(const restful::PagedResult& result, size_t atMost) {
    StepJson rows = StepJson::array();
    for (size_t r = 0; r < result.rows.size() && r < atMost; ++r) rows.push_back(StepRow(result.rows, r));
    return rows;
}

// The rows a step without a statement runs its children over: resultmaps.list.
StepJson* SuppliedRows(StepJson& step) {
    auto it = step.find("resultmaps");
    if (it == step.end() || !it->is_object()) return nullptr;
    auto list = it->find("list");
    if (list == it->end()) return nullptr;
    if (!list->is_array()) throw core::Error("step script: \"resultmaps.list\" of a step is not a list");
    // Handed out by address, so the `children` written into these rows end up in the script
    // itself.
    return &*list;
}

// Which top-level entry is this step (its result then counts as produced).
void MarkProduced(StepList& steps, const StepJson& step) {
    if (!steps.steps.is_array()) return;
    for (size_t i = 0; i < steps.steps.size(); ++i) {
        // Compares addresses, not contents, so two equal steps keep separate flags and a child
        // step sets none. The top-level array must therefore not be resized or copied during a
        // run.
        if (&steps.steps[i] == &step) steps.produced[i] = true;
    }
}

bool RunsAStatement(const StepJson& step) {
    const StepJson* type = Member(step, "type");
    if (!type || !type->is_string()) return false;
    const auto& t = type->get_ref<const std::string&>();
    return t == "s1" || t == "sm" || t == "v" || t == "e";
}

// Subtracting from the limit instead of adding first avoids overflow. With atMost 10, 7 + 3 gives
// 10 and 8 + 3 gives 11; once a term is 11, every further sum stays 11.
long long Saturated(long long a, long long b, long long atMost) {
    return a > atMost - b ? atMost + 1 : a + b;
}

// The fewest runs of `step` and its children; past `atMost` the answer is atMost + 1.
long long LeastRuns(const StepJson& step, long long atMost, int depth) {
    if (!step.is_object() || depth >= kMaxStepDepth) return 1;
    if (RunsAStatement(step)) return 1;
    auto supplied = step.find("resultmaps");
    if (supplied == step.end() || !supplied->is_object()) return 1;
    auto rows = supplied->find("list");
    auto children = step.find("children");
    if (rows == supplied->end() || !rows->is_array() || children == step.end() || !children->is_array()) return 1;
    long long perRow = 0;
    // Every row runs every child, so one row's cost is summed once and multiplied below. Two plain
    // children over 200 rows give 1 + 200 * 2 = 401.
    for (const auto& child : *children) perRow = Saturated(perRow, LeastRuns(child, atMost, depth + 1), atMost);
    const long long count = static_cast<long long>(rows->size());
    // Dividing first keeps the product from overflowing: with atMost 10000 and perRow 2, any count
    // above 5000 is already too many.
    if (perRow != 0 && count > atMost / perRow) return atMost + 1;
    return Saturated(1, count * perRow, atMost);
}

// One more step run of the script, or its failure past the limit.
void CountRun(StepList& steps) {
    // Catches what the early estimate cannot see, the rows that queries return. With a limit of 3
    // the fourth run throws.
    if (++steps.runs > steps.runLimit) throw core::Error(TooManyStepRuns(steps.runLimit));
    // A script of many runs without a database wait leaves its thread to others now and then.
    core::YieldPoint();
}

}  // namespace

long long LeastStepRuns(const StepJson& steps, long long atMost) {
    if (!steps.is_array()) return 0;
    long long runs = 0;
    for (const auto& step : steps) {
        // Entries that are no objects cost nothing here because RunSteps skips them.
        if (step.is_object()) runs = Saturated(runs, LeastRuns(step, atMost, 0), atMost);
    }
    return runs;
}

std::string TooManyStepRuns(long long limit) {
    return "step script: more than " + std::to_string(limit) + " step runs";
}

// "s1" and "v" keep one row, "sm" keeps all, and "e" executes on `tx`. A child run for several
// rows overwrites its own `resultmaps` each time; the list returned here is what keeps each row's
// result.
StepJson ExecDataParam(StepJson& step, const StepJson& common, StepList& steps, const StepJson* parentRow,
                       const StepJson* sameLevel, db::Session& tx, int depth) {
    if (depth >= kMaxStepDepth) {
        throw core::Error("step script: steps nested deeper than " + std::to_string(kMaxStepDepth) + " levels");
    }
    if (!step.is_object()) throw core::Error("step script: a step is not an object");
    CountRun(steps);
    std::string name = TextMember(step, "name");
    std::string type = TextMember(step, "type");

    restful::NamedSql named;
    if (!type.empty()) named = restful::GetSqlByName(name, tx);
    if (type.empty() || named.sql.empty() || (type != "s1" && type != "sm" && type != "v" && type != "e")) {
        // These rows are not marked as produced, and the empty list returned means siblings find
        // no value in this step.
        if (StepJson* rows = SuppliedRows(step)) ExitsChildrenParam(step, *rows, steps, common, tx, depth);
        return StepJson::array();
    }

    db::Params params = BuildParams(step, named.params, common, steps, parentRow, sameLevel);
    if (type == "e") {
        StepJson result = restful::ExecQueryT(named.sql, params, tx);
        StepJson handed = StepJson::array();
        // Copied before `result` is moved into the step below. The step keeps an object, while
        // siblings get the same two fields as a list of one row.
        handed.push_back({{"result", result["result"]}, {"LastInsertId", result["LastInsertId"]}});
        step["resultmaps"] = std::move(result);
        MarkProduced(steps, step);
        return handed;
    }

    // Query steps read on the engine, outside the request's transaction.
    auto page = restful::QueryByMap(named.sql, 0, 0, params);
    step["resultmaps"] = RowsOf(page, type == "sm" ? page.rows.size() : 1);
    MarkProduced(steps, step);
    StepJson& rows = step["resultmaps"];
    if (type == "v") {
        if (!rows.empty()) {
            // The first row's non-empty `vmsg` becomes the error text; a NULL one is absent from
            // the row and passes.
            const StepJson* vmsg = Member(rows[0], "vmsg");
            if (vmsg && vmsg->is_string() && !vmsg->get_ref<const std::string&>().empty()) {
                throw core::Error(vmsg->get<std::string>());
            }
        }
        return StepJson::array();  // a check without a message passes
    }
    ExitsChildrenParam(step, rows, steps, common, tx, depth);
    // Copied after the children ran, so the returned rows include their `children`.
    return rows;
}

void ExitsChildrenParam(StepJson& step, StepJson& rows, StepList& steps, const StepJson& common, db::Session& tx,
                        int depth) {
    auto it = step.find("children");
    if (it == step.end()) return;
    if (!it->is_array()) throw core::Error("step script: \"children\" of a step is not a list");
    StepJson& children = *it;
    for (auto& row : rows) {
        if (!row.is_object()) throw core::Error("step script: a row of a result is not an object");
        // Starts afresh for each row, so a child sees only what its earlier siblings produced for
        // the same row.
        StepJson sameLevel = StepJson::array();
        for (auto& child : children) {
            if (!child.is_object()) throw core::Error("step script: a child step is not an object");
            StepJson entry = StepJson::object();
            const StepJson* rn = Member(child, "resultname");
            entry["resultname"] = rn ? *rn : (child.contains("name") ? child["name"] : StepJson());
            StepJson handed = ExecDataParam(child, common, steps, &row, &sameLevel, tx, depth + 1);
            entry["resultmaps"] = std::move(handed);
            sameLevel.push_back(std::move(entry));
        }
        // Set once all children have run, replacing any member of that name the row already had.
        row["children"] = std::move(sameLevel);
    }
}

void RunSteps(StepList& steps, const StepJson& common, db::Session& tx) {
    if (!steps.steps.is_array()) return;
    if (LeastStepRuns(steps.steps, steps.runLimit) > steps.runLimit) {
        core::Error tooMany(TooManyStepRuns(steps.runLimit));
        logging::Error("ExecDataParam error:", tooMany);
        throw tooMany;
    }
    for (auto& step : steps.steps) {
        if (!step.is_object()) continue;
        // References find a step by `resultname`, so it must be set before any later step looks
        // for it.
        if (!step.contains("resultname")) step["resultname"] = step.contains("name") ? step["name"] : StepJson();
        // Logged with the step's own line, then answered by the handler.
        try {
            ExecDataParam(step, common, steps, nullptr, nullptr, tx);
        } catch (const std::exception& err) {
            logging::Error("ExecDataParam error:", err);
            // Rethrowing without a copy keeps the exception's own type for the caller.
            throw;
        }
    }
}

}  // namespace api
