#include "db/prepared_statement.hpp"

#include <algorithm>
#include <cstring>

#include "db/db_error.hpp"
#include "db/nonblocking.hpp"
#include "db/time_text.hpp"

namespace db {

struct PreparedStatement::ParamSlot {
    union {
        long long i;
        unsigned long long u;
        double d;
        signed char b;
    } num{};
    MYSQL_TIME time{};
    unsigned long length = 0;
};

struct PreparedStatement::ResultSlot {
    enum class Read : unsigned char { Int, Uint, Float, Double, DateTime, Time, Bytes };
    Read read = Read::Bytes;
    bool wide = false;  // an unsigned BIGINT: kept unsigned
    union {
        long long i;
        unsigned long long u;
        float f;
        double d;
    } num{};
    MYSQL_TIME time{};
    std::unique_ptr<char[]> bytes;
    unsigned long capacity = 0;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
};

namespace {

constexpr unsigned long kFirstBufferMax = 1024;
constexpr unsigned long kFirstBufferMin = 32;

bool IsInteger(enum_field_types t) {
    return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_INT24 || t == MYSQL_TYPE_LONG ||
           t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}

}  // namespace

PreparedStatement::PreparedStatement(MYSQL* conn, const std::string& sql) {
    stmt_ = mysql_stmt_init(conn);
    if (!stmt_) throw ErrorOf(conn);
    if (Await(mysql_stmt_prepare_start, mysql_stmt_prepare_cont, stmt_, sql.data(), sql.size()) != 0) {
        DbError err = ErrorOf(stmt_);
        Await(mysql_stmt_close_start, mysql_stmt_close_cont, stmt_);
        stmt_ = nullptr;
        throw err;
    }
    size_t count = mysql_stmt_param_count(stmt_);
    paramBinds_.resize(count);
    paramSlots_.resize(count);
}

PreparedStatement::~PreparedStatement() {
    if (stmt_) Await(mysql_stmt_close_start, mysql_stmt_close_cont, stmt_);
}

void PreparedStatement::BindParams(std::span<const Param> params) {
    if (params.size() != paramBinds_.size()) {
        throw DbError(0, "sql: expected " + std::to_string(paramBinds_.size()) + " arguments, got " +
                             std::to_string(params.size()));
    }
    if (params.empty()) return;
    for (size_t i = 0; i < params.size(); ++i) {
        MYSQL_BIND& b = paramBinds_[i];
        ParamSlot& s = paramSlots_[i];
        std::memset(&b, 0, sizeof b);
        const Value& v = params[i].value;
        switch (v.kind()) {
            case Value::Kind::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
            case Value::Kind::Int:
                s.num.i = v.AsInt();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &s.num.i;
                break;
            case Value::Kind::Uint:
                s.num.u = v.AsUint();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &s.num.u;
                b.is_unsigned = 1;
                break;
            case Value::Kind::Double:
                s.num.d = v.AsDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &s.num.d;
                break;
            case Value::Kind::Bool:
                s.num.b = v.AsBool() ? 1 : 0;
                b.buffer_type = MYSQL_TYPE_TINY;
                b.buffer = &s.num.b;
                break;
            case Value::Kind::Text: {
                const std::string& text = v.AsText();
                s.length = text.size();
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(text.data());
                b.buffer_length = text.size();
                b.length = &s.length;
                break;
            }
            case Value::Kind::DateTime: {
                const DateTime& t = v.AsDateTime();
                s.time = MYSQL_TIME{};
                s.time.year = static_cast<unsigned>(t.year);
                s.time.month = t.month;
                s.time.day = t.day;
                s.time.hour = t.hour;
                s.time.minute = t.minute;
                s.time.second = t.second;
                s.time.second_part = t.micros;
                s.time.time_type = MYSQL_TIMESTAMP_DATETIME;
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &s.time;
                break;
            }
        }
    }
    if (mysql_stmt_bind_param(stmt_, paramBinds_.data())) throw ErrorOf(stmt_);
}

void PreparedStatement::PrepareResults() {
    unsigned count = mysql_stmt_field_count(stmt_);
    const MYSQL_FIELD* fields = stmt_->fields;
    // The buffers of an earlier execute still fit when the columns are the same.
    if (columns_ && columns_->size() == count) {
        bool same = true;
        for (unsigned i = 0; i < count && same; ++i) {
            const Column& c = columns_->list[i];
            same = c.type == fields[i].type && c.flags == fields[i].flags && c.name == fields[i].name;
        }
        if (same) return;
    }
    std::vector<Column> list;
    list.reserve(count);
    for (unsigned i = 0; i < count; ++i) list.push_back(ColumnOf(fields[i]));
    resultBinds_.assign(count, MYSQL_BIND{});
    resultSlots_.clear();
    resultSlots_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const Column& c = list[i];
        MYSQL_BIND& b = resultBinds_[i];
        ResultSlot& s = resultSlots_[i];
        b.is_null = &s.isNull;
        b.error = &s.error;
        b.length = &s.length;
        using Read = ResultSlot::Read;
        if (IsInteger(static_cast<enum_field_types>(c.type))) {
            s.read = c.IsUnsigned() ? Read::Uint : Read::Int;
            s.wide = c.type == MYSQL_TYPE_LONGLONG && c.IsUnsigned();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &s.num;
            b.is_unsigned = c.IsUnsigned();
        } else if (c.type == MYSQL_TYPE_FLOAT) {
            s.read = Read::Float;
            b.buffer_type = MYSQL_TYPE_FLOAT;
            b.buffer = &s.num.f;
        } else if (c.type == MYSQL_TYPE_DOUBLE) {
            s.read = Read::Double;
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &s.num.d;
        } else if (c.IsDateTime()) {
            s.read = Read::DateTime;
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &s.time;
        } else if (c.type == MYSQL_TYPE_TIME) {
            s.read = Read::Time;
            b.buffer_type = MYSQL_TYPE_TIME;
            b.buffer = &s.time;
        } else {
            s.read = Read::Bytes;
            unsigned long first = std::clamp<unsigned long>(fields[i].length + 1, kFirstBufferMin, kFirstBufferMax);
            s.bytes = std::make_unique<char[]>(first);
            s.capacity = first;
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = s.bytes.get();
            b.buffer_length = first;
        }
    }
    columns_ = std::make_shared<const Columns>(std::move(list));
}

void PreparedStatement::ReadRows(RowSet& rows, RowSink* sink) {
    if (mysql_stmt_bind_result(stmt_, resultBinds_.data())) throw ErrorOf(stmt_);
    auto& cells = rows.cells();
    const size_t width = resultSlots_.size();
    // Grown buffers are bound before the next fetch, not while the row is read:
    // binding may reset the lengths the fetch reported (some Connector/C
    // releases zero those of every string column).
    bool rebind = false;
    int rc;
    for (;;) {
        if (rebind) {
            if (mysql_stmt_bind_result(stmt_, resultBinds_.data())) throw ErrorOf(stmt_);
            rebind = false;
        }
        rc = Await(mysql_stmt_fetch_start, mysql_stmt_fetch_cont, stmt_);
        if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) break;
        if (rc == MYSQL_DATA_TRUNCATED) {
            // Grow the buffers that were too small and fetch those columns again.
            for (size_t i = 0; i < width; ++i) {
                ResultSlot& s = resultSlots_[i];
                if (s.read != ResultSlot::Read::Bytes || s.isNull || s.length <= s.capacity) continue;
                unsigned long cap = s.capacity;
                while (cap < s.length) cap *= 2;
                s.bytes = std::make_unique<char[]>(cap);
                s.capacity = cap;
                MYSQL_BIND& b = resultBinds_[i];
                b.buffer = s.bytes.get();
                b.buffer_length = cap;
                if (mysql_stmt_fetch_column(stmt_, &b, static_cast<unsigned>(i), 0)) throw ErrorOf(stmt_);
                rebind = true;
            }
        }
        for (size_t i = 0; i < width; ++i) {
            const ResultSlot& s = resultSlots_[i];
            if (s.isNull) {
                cells.emplace_back();
                continue;
            }
            using Read = ResultSlot::Read;
            switch (s.read) {
                case Read::Int: cells.emplace_back(static_cast<int64_t>(s.num.i)); break;
                case Read::Uint:
                    if (s.wide) {
                        cells.emplace_back(static_cast<uint64_t>(s.num.u));
                    } else {
                        cells.emplace_back(static_cast<int64_t>(s.num.u));
                    }
                    break;
                case Read::Float: cells.emplace_back(static_cast<double>(s.num.f)); break;
                case Read::Double: cells.emplace_back(s.num.d); break;
                case Read::DateTime:
                    cells.emplace_back(DateTime{static_cast<int>(s.time.year), s.time.month, s.time.day, s.time.hour,
                                                s.time.minute, s.time.second,
                                                static_cast<unsigned>(s.time.second_part)});
                    break;
                case Read::Time: cells.emplace_back(TimeText(s.time, columns_->list[i].decimals)); break;
                case Read::Bytes:
                    cells.emplace_back(std::string(s.bytes.get(), std::min(s.length, s.capacity)));
                    break;
            }
        }
        if (sink && rows.size() >= RowSink::kBatchRows) {
            sink->Take(rows);
            cells.clear();
        }
    }
    if (rc == 1) throw ErrorOf(stmt_);
    if (sink && !rows.empty()) {
        sink->Take(rows);
        cells.clear();
    }
}

void PreparedStatement::DrainResults() {
    while (mysql_stmt_more_results(stmt_)) {
        int rc = Await(mysql_stmt_next_result_start, mysql_stmt_next_result_cont, stmt_);
        if (rc > 0) throw ErrorOf(stmt_);
        if (rc < 0) break;
        if (mysql_stmt_field_count(stmt_) > 0) {
            if (Await(mysql_stmt_store_result_start, mysql_stmt_store_result_cont, stmt_)) throw ErrorOf(stmt_);
            Await(mysql_stmt_free_result_start, mysql_stmt_free_result_cont, stmt_);
        }
    }
}

Result PreparedStatement::Execute(std::span<const Param> params, RowSink* sink) {
    BindParams(params);
    if (Await(mysql_stmt_execute_start, mysql_stmt_execute_cont, stmt_)) throw ErrorOf(stmt_);
    Result result;
    if (mysql_stmt_field_count(stmt_) > 0) {
        PrepareResults();
        result.rows = RowSet(columns_);
        if (sink) {
            result.rows.Reserve(RowSink::kBatchRows);
            ReadRows(result.rows, sink);
            result.rows = RowSet(columns_);
        } else {
            result.rows.Reserve(lastRows_);
            ReadRows(result.rows, nullptr);
            lastRows_ = result.rows.size();
        }
        Await(mysql_stmt_free_result_start, mysql_stmt_free_result_cont, stmt_);
    } else {
        result.rowsAffected = mysql_stmt_affected_rows(stmt_);
        result.lastInsertId = mysql_stmt_insert_id(stmt_);
        if (result.rowsAffected == static_cast<unsigned long long>(-1)) result.rowsAffected = 0;
    }
    DrainResults();
    return result;
}

}  // namespace db
