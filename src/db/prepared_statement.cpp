/*
 * Runs one prepared statement through start/continue call pairs and turns the rows it yields into
 * cells. Parameters and results each have slots that hold the values and a parallel vector of
 * binds that point into them, so a slot must not move while its bind is in use. Execute fills the
 * parameter slots, runs the statement, sets up result slots to match the columns and reads the
 * rows, as copied cells or as views. It then frees that result and drains those behind it, which
 * leaves the connection ready for its next command.
 */
#include "db/prepared_statement.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "core/yield_point.hpp"
#include "db/db_error.hpp"
#include "db/held_rows.hpp"
#include "db/nonblocking.hpp"
#include "db/time_text.hpp"

namespace db {

// Storage for one parameter. It outlives the Execute that filled it, because the bound statement
// keeps pointers into it; the vector of slots is sized once, in the constructor, so these
// addresses hold from one execute to the next.
struct PreparedStatement::ParamSlot {
    union {
        long long i;
        unsigned long long u;
        double d;
        signed char b;
    } num{};
    MYSQL_TIME time{};
    // Read through the bind's length pointer at execute time, so a text of another size in the
    // same buffer needs no new bind.
    unsigned long length = 0;
    std::string text;  // a text value's own copy, at a place that stays from one execute to the next
    bool bound = false;
};

// Where a fetch puts one column's value. The read field tells which member holds it, and isNull
// has to be checked before that member is used.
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
    // The full length of the value, which can exceed capacity; RefetchTruncated finds cut values
    // by that difference.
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
        // The error is copied out before the close, which frees the handle it is read from. The
        // close has to happen here, since a constructor that throws never reaches its destructor.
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
    // Checked before a slot is written, as the loop below indexes the slots and binds by argument
    // position.
    if (params.size() != paramBinds_.size()) {
        throw DbError(0, "sql: expected " + std::to_string(paramBinds_.size()) + " arguments, got " +
                             std::to_string(params.size()));
    }
    if (params.empty()) return;
    // The values are read from the slots at each execute. A bind makes the
    // next execute send the types again and the server set them up again, so
    // it is done only when a parameter's type or place changed.
    bool rebind = false;
    for (size_t i = 0; i < params.size(); ++i) {
        MYSQL_BIND b{};
        ParamSlot& s = paramSlots_[i];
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
                // Assigning reuses the string's storage when the new text fits, so the address can
                // stay the same and no bind is needed. A longer text may move it, which the buffer
                // comparison below notices.
                s.text.assign(v.AsText());
                s.length = s.text.size();
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = s.text.data();
                b.buffer_length = s.text.size();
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
        MYSQL_BIND& last = paramBinds_[i];
        // The union's members share one address, so an Int followed by a Uint leaves buffer and
        // buffer type unchanged and only is_unsigned shows the difference. The buffer length is
        // left out of the comparison because the current length is read through the pointer.
        if (!s.bound || b.buffer_type != last.buffer_type || b.is_unsigned != last.is_unsigned ||
            b.buffer != last.buffer || b.length != last.length) {
            rebind = true;
        }
        last = b;
    }
    if (!rebind) return;
    // Cleared before the call: paramBinds_ already holds the new binds, so after a failed bind the
    // comparison alone would see no change, and the next execute would run without binding them.
    for (ParamSlot& s : paramSlots_) s.bound = false;
    if (mysql_stmt_bind_param(stmt_, paramBinds_.data())) throw ErrorOf(stmt_);
    for (ParamSlot& s : paramSlots_) s.bound = true;
}

// Chooses for each column the type to fetch it as and points its bind at a slot. It runs after the
// execute, when the columns of this result are known, and keeps buffers that earlier rows made
// larger if the columns are unchanged.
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
    // Sized in full before a bind takes an address; a later resize could move the slots and leave
    // the binds pointing at freed memory.
    resultSlots_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const Column& c = list[i];
        MYSQL_BIND& b = resultBinds_[i];
        ResultSlot& s = resultSlots_[i];
        b.is_null = &s.isNull;
        b.error = &s.error;
        b.length = &s.length;
        using Read = ResultSlot::Read;
        // A TINYINT and a BIGINT alike are fetched as 64 bits, the client library widening the
        // value, so the readers need only tell signed from unsigned.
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
            // Types without a branch of their own, such as DECIMAL and BLOB, are fetched as bytes,
            // which keeps a decimal's digits exact.
            s.read = Read::Bytes;
            // The declared length is only a first guess: 10 gives 11 and is raised to 32, 255
            // gives 256, and 65535 is cut to 1024. Longer values grow the buffer when a row brings
            // one, so a wide column costs little while its values are short.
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

bool PreparedStatement::RefetchTruncated() {
    // Grow the buffers that were too small and fetch those columns again.
    bool rebind = false;
    for (size_t i = 0; i < resultSlots_.size(); ++i) {
        ResultSlot& s = resultSlots_[i];
        // Numbers and times have slots of fixed size, and a NULL has no bytes to fetch again.
        if (s.read != ResultSlot::Read::Bytes || s.isNull || s.length <= s.capacity) continue;
        // Doubling makes repeated growth rare: with a capacity of 1024 and a value of 5000 bytes
        // it goes through 2048 and 4096 to 8192. The capacity is never zero, so the loop ends.
        unsigned long cap = s.capacity;
        while (cap < s.length) cap *= 2;
        s.bytes = std::make_unique<char[]>(cap);
        s.capacity = cap;
        MYSQL_BIND& b = resultBinds_[i];
        b.buffer = s.bytes.get();
        b.buffer_length = cap;
        // Offset 0 reads the current row's column again from its first byte, so nothing is carried
        // over from the old buffer. The statement's own bind still points at that freed buffer
        // until FetchRow, told by the returned true, binds again.
        if (mysql_stmt_fetch_column(stmt_, &b, static_cast<unsigned>(i), 0)) throw ErrorOf(stmt_);
        rebind = true;
    }
    return rebind;
}

// Grown buffers are bound before the next fetch, not while the row is read:
// binding may reset the lengths the fetch reported (some Connector/C
// releases zero those of every string column).
int PreparedStatement::FetchRow(bool& rebind) {
    // The caller keeps the flag from row to row; the exchange clears it, so one growth leads to
    // one bind and the rows after it are fetched without another.
    if (std::exchange(rebind, false) && mysql_stmt_bind_result(stmt_, resultBinds_.data())) throw ErrorOf(stmt_);
    const int rc = Await(mysql_stmt_fetch_start, mysql_stmt_fetch_cont, stmt_);
    if (rc == MYSQL_DATA_TRUNCATED) rebind = RefetchTruncated();
    return rc;
}

void PreparedStatement::ReadRows(RowSet& rows, RowSink* sink, HeldRowsMeter* held) {
    // Bound anew for each result, because the previous one may have ended on a row that grew a
    // buffer after its last bind.
    if (mysql_stmt_bind_result(stmt_, resultBinds_.data())) throw ErrorOf(stmt_);
    auto& cells = rows.cells();
    const size_t width = resultSlots_.size();
    int rc;
    bool rebind = false;
    bool keep = true;
    // A truncated row counts as a row, since FetchRow has already read its long columns in full.
    // The loop ends on MYSQL_NO_DATA, the normal end, or on 1, the error raised below.
    while ((rc = FetchRow(rebind)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
        // Refused rows: the rest is read and dropped, so that the statement ends.
        for (size_t i = 0; keep && i < width; ++i) {
            const ResultSlot& s = resultSlots_[i];
            if (s.isNull) {
                cells.emplace_back();
                continue;
            }
            using Read = ResultSlot::Read;
            switch (s.read) {
                case Read::Int: cells.emplace_back(static_cast<int64_t>(s.num.i)); break;
                case Read::Uint:
                    // Only an unsigned BIGINT can exceed the signed 64-bit range. The largest INT
                    // UNSIGNED, 4294967295, fits easily, so narrower unsigned columns become
                    // ordinary Int cells.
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
                case Read::Bytes: {
                    const size_t n = std::min(s.length, s.capacity);
                    cells.emplace_back(std::string(s.bytes.get(), n));
                    if (held) held->Text(n);
                    break;
                }
            }
        }
        // Once RowDone answers false it is not asked again, so keep stays false and the remaining
        // rows add no cells.
        if (held && keep) keep = held->RowDone();
        // With a sink, no more than one batch is held at a time; the cells are emptied after each
        // hand-over so that the next batch starts from nothing.
        if (sink && rows.size() >= RowSink::kBatchRows) {
            sink->Take(rows);
            cells.clear();
        }
        // A stored result is fetched without a wait: a long one is long work.
        core::YieldPoint();
    }
    // Raised before the leftover rows are handed over: after a failure the sink may have had full
    // batches, but not the partial one.
    if (rc == 1) throw ErrorOf(stmt_);
    if (sink && !rows.empty()) {
        sink->Take(rows);
        cells.clear();
    }
}

// The same cells as ReadRows makes, seen in the bind buffers instead of copied.
void PreparedStatement::ReadRowViews(RowViewSink& sink) {
    if (mysql_stmt_bind_result(stmt_, resultBinds_.data())) throw ErrorOf(stmt_);
    const size_t width = resultSlots_.size();
    views_.resize(width);
    std::vector<std::string> times;  // the texts of TIME cells, made as they are read
    int rc;
    bool rebind = false;
    while ((rc = FetchRow(rebind)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
        for (size_t i = 0; i < width; ++i) {
            const ResultSlot& s = resultSlots_[i];
            CellView& v = views_[i];
            if (s.isNull) {
                // Only the kind is set here. The other fields may still hold an earlier row's
                // value, so a sink has to look at the kind first.
                v.kind = Value::Kind::Null;
                continue;
            }
            using Read = ResultSlot::Read;
            using Kind = Value::Kind;
            switch (s.read) {
                case Read::Int:
                    v.kind = Kind::Int;
                    v.num.i = static_cast<int64_t>(s.num.i);
                    break;
                case Read::Uint:
                    if (s.wide) {
                        v.kind = Kind::Uint;
                        v.num.u = static_cast<uint64_t>(s.num.u);
                    } else {
                        v.kind = Kind::Int;
                        v.num.i = static_cast<int64_t>(s.num.u);
                    }
                    break;
                case Read::Float:
                    v.kind = Kind::Double;
                    v.num.d = static_cast<double>(s.num.f);
                    break;
                case Read::Double:
                    v.kind = Kind::Double;
                    v.num.d = s.num.d;
                    break;
                case Read::DateTime:
                    v.kind = Kind::DateTime;
                    v.time = DateTime{static_cast<int>(s.time.year), s.time.month, s.time.day, s.time.hour,
                                      s.time.minute, s.time.second, static_cast<unsigned>(s.time.second_part)};
                    break;
                case Read::Time:
                    // Sized to the full width at once: growing it cell by cell could move the
                    // strings and break the views already taken of earlier TIME cells in this row.
                    if (times.size() < width) times.resize(width);
                    times[i] = TimeText(s.time, columns_->list[i].decimals);
                    v.kind = Kind::Text;
                    v.text = times[i];
                    break;
                case Read::Bytes:
                    v.kind = Kind::Text;
                    v.text = std::string_view(s.bytes.get(), std::min(s.length, s.capacity));
                    break;
            }
        }
        // The views point into the bind buffers and the time texts, which the next row overwrites,
        // so a sink must copy whatever it wants to keep before it returns.
        sink.TakeRow(*columns_, views_);
    }
    if (rc == 1) throw ErrorOf(stmt_);
}

// Reads past whatever follows the first result, as a CALL of a stored procedure sends at least a
// closing status. While results are pending, the connection cannot take another command.
void PreparedStatement::DrainResults() {
    while (mysql_stmt_more_results(stmt_)) {
        int rc = Await(mysql_stmt_next_result_start, mysql_stmt_next_result_cont, stmt_);
        // A positive code is an error, a negative one means that there are no more results, and
        // zero means that the next one is ready.
        if (rc > 0) throw ErrorOf(stmt_);
        if (rc < 0) break;
        if (mysql_stmt_field_count(stmt_) > 0) {
            // A further result with columns is read in full and thrown away; one without columns
            // has no rows to fetch.
            if (Await(mysql_stmt_store_result_start, mysql_stmt_store_result_cont, stmt_)) throw ErrorOf(stmt_);
            Await(mysql_stmt_free_result_start, mysql_stmt_free_result_cont, stmt_);
        }
    }
}

Result PreparedStatement::Execute(std::span<const Param> params, RowSink* sink) {
    BindParams(params);
    if (Await(mysql_stmt_execute_start, mysql_stmt_execute_cont, stmt_)) throw ErrorOf(stmt_);
    Result result;
    std::optional<HeldRowsMeter> held;
    if (mysql_stmt_field_count(stmt_) > 0) {
        PrepareResults();
        result.rows = RowSet(columns_);
        // A null sink casts to null and falls through to the last branch. A sink that takes views
        // is tested first, because it would also pass the plain sink test and get copied cells.
        if (auto* views = dynamic_cast<RowViewSink*>(sink)) {
            ReadRowViews(*views);
        } else if (sink) {
            result.rows.Reserve(RowSink::kBatchRows);
            ReadRows(result.rows, sink);
            // The rows have gone to the sink, so the caller gets an empty set that still carries
            // the columns.
            result.rows = RowSet(columns_);
        } else {
            held.emplace(result.rows);
            // The row count of the previous run serves as the estimate for this one, so a
            // statement that keeps returning similar results grows its cells less often.
            result.rows.Reserve(HeldRowsMeter::ReserveRows(lastRows_, columns_->size()));
            ReadRows(result.rows, nullptr, &*held);
            lastRows_ = result.rows.size();
        }
        Await(mysql_stmt_free_result_start, mysql_stmt_free_result_cont, stmt_);
    } else {
        result.rowsAffected = mysql_stmt_affected_rows(stmt_);
        result.lastInsertId = mysql_stmt_insert_id(stmt_);
        // The client library reports an unknown count as -1 in an unsigned type, which would
        // otherwise read as an enormous number of rows.
        if (result.rowsAffected == static_cast<unsigned long long>(-1)) result.rowsAffected = 0;
    }
    DrainResults();
    // Refused only now, the result read to its end: the connection stays usable.
    if (held) held->Finish();
    return result;
}

}  // namespace db
