/*
 * Routes a statement to the query function its return type selects, after shifting the page number
 * to an index. Each query runner has two overloads: one hands back a QueryResult that the caller
 * serializes later, the other takes a `core::TextOut` and writes the JSON while the query runs.
 * Runners with a session parameter call the functions ending in T and pass it on; the others pass
 * none. Both overloads test the return type in the same way, so a new type has to be added to each
 * of them.
 */
#include "boundary/runners.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "boundary/param_log.hpp"
#include "core/console.hpp"
#include "restful/exec.hpp"

namespace boundary {

namespace {

// Zero and negative numbers pass through unchanged: 3 gives 2, 1 and 0 both give 0, and -1 stays
// -1.
int64_t PageIndex(int64_t pageNum) { return pageNum > 0 ? pageNum - 1 : pageNum; }

// One whole line, so that concurrent requests never interleave inside it.
void PrintParams(const db::Params& params) {
    // The line end is joined to the text before the single WriteOut call, because two calls could
    // let another thread's line in between.
    std::string line = ParamValuesText(params);
    line += '\n';
    core::WriteOut(line);
}

// The streamed shape of a return type other than "list".
restful::StreamedResult::Shape StreamShapeOf(const std::string& returntype) {
    using Shape = restful::StreamedResult::Shape;
    // Both callers return early for "list", so it never gets here; an unknown type falls to Map,
    // as in the overloads that return a QueryResult.
    return returntype == "listlist" ? Shape::ListList : Shape::Map;
}

}  // namespace

// The reference points into `shape_`, so it must not outlive this QueryResult.
const db::RowSet& QueryResult::rows() const {
    return std::visit([](const auto& r) -> const db::RowSet& { return r.rows; }, shape_);
}

// Adds to the end of `out` and keeps what it already holds, so a caller can build a larger text
// around the result.
void QueryResult::AppendJson(std::string& out) const {
    std::visit([&out](const auto& r) { r.AppendJson(out); }, shape_);
}

std::string QueryResult::Json() const {
    std::string out;
    AppendJson(out);
    return out;
}

nlohmann::ordered_json QueryResult::ToJson() const {
    return std::visit([](const auto& r) { return r.ToJson(); }, shape_);
}

QueryResult getDataBySqlT(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                          const db::Params& params, db::Session& session) {
    int64_t index = PageIndex(pageNum);
    if (returntype == "list") return QueryResult(restful::QueryByListT(sql, index, pageSize, params, session));
    if (returntype == "listlist") {
        return QueryResult(restful::QueryByListListT(sql, index, pageSize, params, session));
    }
    // Printed before the query runs, so the values are on the console even when the statement then
    // throws.
    PrintParams(params);
    return QueryResult(restful::QueryByMapT(sql, index, pageSize, params, session));
}

void getDataBySqlT(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                   const db::Params& params, db::Session& session, core::TextOut& out) {
    int64_t index = PageIndex(pageNum);
    // The column result is complete before WriteJson starts, so a failing query leaves `out`
    // untouched here.
    if (returntype == "list") return restful::QueryByListT(sql, index, pageSize, params, session).WriteJson(out);
    if (returntype != "listlist") PrintParams(params);
    restful::StreamedResult result(StreamShapeOf(returntype), out);
    restful::StreamQueryT(sql, index, pageSize, params, session, result);
}

// OneRead needs all three: a cached read-only statement, no count before the page, and a type
// other than "xlsx". With "xlsx" the answer is Reads even when `cachedReadsOnly` is true.
db::Policy ReadPolicy(bool cachedReadsOnly, int64_t pageSize, const std::string& returntype) {
    const bool mapShape = returntype != "list" && returntype != "listlist";
    const bool alone = returntype != "xlsx" && !restful::CountsBeforePage(mapShape, pageSize);
    return alone && cachedReadsOnly ? db::Policy::OneRead : db::Policy::Reads;
}

QueryResult getDataBySql(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                         const db::Params& params) {
    int64_t index = PageIndex(pageNum);
    if (returntype == "list") return QueryResult(restful::QueryByList(sql, index, pageSize, params));
    if (returntype == "listlist") return QueryResult(restful::QueryByListList(sql, index, pageSize, params));
    return QueryResult(restful::QueryByMap(sql, index, pageSize, params));
}

void getDataBySql(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                  const db::Params& params, core::TextOut& out) {
    int64_t index = PageIndex(pageNum);
    if (returntype == "list") return restful::QueryByList(sql, index, pageSize, params).WriteJson(out);
    restful::StreamedResult result(StreamShapeOf(returntype), out);
    restful::StreamQuery(sql, index, pageSize, params, result);
}

nlohmann::ordered_json execDataBySqlT(const std::string& sql, const db::Params& params, db::Session& session) {
    return restful::ExecQueryT(sql, params, session);
}

nlohmann::ordered_json execDataBySql(const std::string& sql, const db::Params& params) {
    return restful::ExecQuery(sql, params);
}

}  // namespace boundary
