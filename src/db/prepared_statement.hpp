#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <mysql.h>

#include "db/row_set.hpp"
#include "db/row_view.hpp"
#include "db/value.hpp"

namespace db {

class HeldRowsMeter;

// One server-side prepared statement with its bind buffers, kept for reuse:
// a repeated execute costs one round trip and no allocation of buffers.
class PreparedStatement {
public:
    // Prepares the text on the connection; throws DbError.
    PreparedStatement(MYSQL* conn, const std::string& sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // Binds the values in order, executes, reads every row of the first result
    // (into the result, or into `sink` a batch at a time) and drains any
    // further results (CALL), so the connection stays in step.
    Result Execute(std::span<const Param> params, RowSink* sink = nullptr);

private:
    struct ParamSlot;
    struct ResultSlot;

    void BindParams(std::span<const Param> params);
    void PrepareResults();
    // After a fetch: the columns that did not fit their buffers read again
    // into grown ones; true when those are to be bound before the next fetch.
    bool RefetchTruncated();
    // The next row into the bind buffers (mysql_stmt_fetch's result), the
    // buffers grown by the row before bound first.
    int FetchRow(bool& rebind);
    // `held` counts the rows of a result kept whole.
    void ReadRows(RowSet& rows, RowSink* sink, HeldRowsMeter* held = nullptr);
    void ReadRowViews(RowViewSink& sink);
    void DrainResults();

    MYSQL_STMT* stmt_ = nullptr;
    std::vector<MYSQL_BIND> paramBinds_;
    std::vector<ParamSlot> paramSlots_;
    std::vector<MYSQL_BIND> resultBinds_;
    std::vector<ResultSlot> resultSlots_;
    std::shared_ptr<const Columns> columns_;
    std::vector<CellView> views_;  // the row being read, for a sink of row views
    size_t lastRows_ = 0;  // rows of the previous execute: the storage to reserve
};

}  // namespace db
