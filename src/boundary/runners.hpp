#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/text_out.hpp"
#include "db/policy.hpp"
#include "db/session.hpp"
#include "db/value.hpp"
#include "restful/query.hpp"
#include "restful/query_results.hpp"

namespace boundary {

// What a query runner answers: the result map of the query function that the
// return type chose, written straight from its rows.
class QueryResult {
public:
    using Shape = std::variant<restful::PagedResult, restful::ColumnResult, restful::RowArrayResult>;

    explicit QueryResult(Shape shape) : shape_(std::move(shape)) {}

    const Shape& shape() const { return shape_; }
    const db::RowSet& rows() const;
    void AppendJson(std::string& out) const;
    std::string Json() const;
    nlohmann::ordered_json ToJson() const;

private:
    Shape shape_;
};

// The query runners. A page number above 0 is made a page index from 0 (so 0
// and 1 both give the first page); the return type, compared exactly, picks
// the function: "list" the column result map, "listlist" the row-array result
// map, anything else the paged result map. The statement text goes to the
// query function untouched; its errors (a DbError, "can not have ;") are
// thrown unchanged.

// In the caller's session (inside its transaction when it has one). Prints
// the parameter values on standard output before a paged-map query.
QueryResult getDataBySqlT(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                          const db::Params& params, db::Session& session);
// The same with the result written to `out` as its rows are read: the paged
// and the row-array maps are never held whole; the column map, which needs
// every row of its page before its first column, is written once read.
void getDataBySqlT(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                   const db::Params& params, db::Session& session, core::TextOut& out);
// The unit of work of a read by name (`cachedReadsOnly`: the cache had the
// statement, and its text only reads): such a statement that runs alone (a
// page with no count before it, no workbook) is all its transaction holds;
// anything else reads in a transaction that may run again after a failover.
db::Policy ReadPolicy(bool cachedReadsOnly, int64_t pageSize, const std::string& returntype);
// On the shared engine, outside any transaction.
QueryResult getDataBySql(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                         const db::Params& params);
// The same written to `out` as its rows are read, as the session's variant
// writes it (without its print of the values).
void getDataBySql(const std::string& sql, int64_t pageNum, int64_t pageSize, const std::string& returntype,
                  const db::Params& params, core::TextOut& out);

// The statement runners: one statement that changes data. The T variant runs
// in the caller's session and never begins, commits or rolls back:
// {"LastInsertId": text, "LastInsertIdStr": number, "RowsAffected", "result"}.
// The other runs on the shared engine and commits by itself:
// {"LastInsertId": number, "RowsAffected", "result"}. Errors are thrown unchanged.
nlohmann::ordered_json execDataBySqlT(const std::string& sql, const db::Params& params, db::Session& session);
nlohmann::ordered_json execDataBySql(const std::string& sql, const db::Params& params);

}  // namespace boundary
