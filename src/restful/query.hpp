#pragma once

#include <cstdint>
#include <string>

#include "restful/query_results.hpp"
#include "db/session.hpp"
#include "db/value.hpp"

namespace restful {

// The query functions: one SELECT text with positional values, shaped for a
// reply. Page index counted from 0; page size 0 means all rows for the paged
// map and 1000 for the column shapes. The plain functions run on the shared
// engine outside any transaction, the T variants on the caller's session. A
// text holding ";" is refused with "can not have ;" before anything runs;
// failed statements throw their DbError.
PagedResult QueryByMap(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params);
PagedResult QueryByMapT(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                        db::Session& session);
ColumnResult QueryByList(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params);
ColumnResult QueryByListT(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                          db::Session& session);
RowArrayResult QueryByListList(const std::string& sql, int64_t pageIndex, int64_t pageSize,
                               const db::Params& params);
RowArrayResult QueryByListListT(const std::string& sql, int64_t pageIndex, int64_t pageSize,
                                const db::Params& params, db::Session& session);

// QueryByMapT or QueryByListListT (by the shape of `out`) with the result
// written to `out` as its rows are read, never held whole; the same text.
void StreamQueryT(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                  db::Session& session, StreamedResult& out);
// The same on the shared engine (QueryByMap or QueryByListList).
void StreamQuery(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                 StreamedResult& out);

// Whether a page of that size counts the rows first (a second statement):
// pages of more than one row do. `mapShape`: the paged map, else a column shape.
bool CountsBeforePage(bool mapShape, int64_t pageSize);

// Every row (or rowCount rows from rowOffset when rowCount > 0) on the engine,
// every column typed by getValue with its type name.
TypedRows QueryByMapMenu(const std::string& sql, int64_t rowOffset, int64_t rowCount, const db::Params& params);

}  // namespace restful
