#pragma once

#include <vector>

// The step list is sized in its inline constructor.
#include <nlohmann/json.hpp>

#include "api/step_values.hpp"
#include "db/session.hpp"

// The step-script executor: named statements run as one unit of work, the
// results of earlier steps feeding later steps and their child steps.
namespace api {

inline constexpr int kMaxStepDepth = 64;
inline constexpr long long kDefaultStepRunLimit = 10000;

// The script's top-level steps and which of them carry a result list that a
// step produced (a list the client wrote into the request is no result), and
// how many step runs the script may still make (each run of a step, with or
// without a statement, its children once per row included).
struct StepList {
    StepJson& steps;
    std::vector<bool> produced;
    long long runLimit;
    long long runs = 0;

    explicit StepList(StepJson& list, long long limit = kDefaultStepRunLimit)
        : steps(list), produced(list.is_array() ? list.size() : 0, false), runLimit(limit) {}
};

// The fewest step runs the script will make: what the lists the client
// supplied decide (a query step counts once, since its rows are not known
// before it runs). Counting stops once it passes `atMost`.
long long LeastStepRuns(const StepJson& steps, long long atMost);

// The failure of a script that makes more than `limit` step runs.
std::string TooManyStepRuns(long long limit);

// The value of one parameter: the common, parent, same-level and top-level
// passes in that order; the first that yields a non-empty text decides.
std::string ResolveParam(const StepJson& parammaps, const std::string& key, const StepJson& common,
                         StepList& steps, const StepJson* parentRow, const StepJson* sameLevel);

// Runs one step with its children and answers the list it hands back.
// Throws core::Error (db::DbError for statements) on the first failure; the
// caller rolls the transaction back.
StepJson ExecDataParam(StepJson& step, const StepJson& common, StepList& steps, const StepJson* parentRow,
                       const StepJson* sameLevel, db::Session& tx, int depth = 0);

// Runs the step's children once for every row of `rows` (a list of row objects).
void ExitsChildrenParam(StepJson& step, StepJson& rows, StepList& steps, const StepJson& common, db::Session& tx,
                        int depth);

// The top-level loop: each step, in order, given `resultname` = `name` when it
// lacks one. The first failure is logged ("ExecDataParam error:") and thrown.
// A script whose supplied lists already make more runs than `steps` may make
// fails before its first step.
void RunSteps(StepList& steps, const StepJson& common, db::Session& tx);

}  // namespace api
