#pragma once

#include <cstddef>

#include "core/memory_ceiling.hpp"
#include "db/row_set.hpp"

// Rows that a reader keeps whole (a result that cannot stream: the column
// shape, trees, reports, any row set a request holds) take their bytes from
// one process-wide ceiling as they are read, in pieces.
namespace db {

// With the parsed bodies' 384 MiB this keeps what requests become under
// 1 GiB; it holds four results of 300,000 rows of five short columns at once.
inline constexpr std::size_t kHeldRowsCeiling = 256u << 20;
// The rows take their memory a piece at a time; a result's first piece is
// not counted, so that a small one never touches the ceiling.
inline constexpr std::size_t kHeldRowsPiece = 64u << 10;

core::MemoryCeiling& HeldRowsCeiling();

// Counts what one row set takes as its reader fills it. Once the ceiling has
// no room for the next piece the rows are freed at once and the reader reads
// the rest of the result without keeping it, so that the statement ends and
// its connection stays usable; then Finish refuses the request.
class HeldRowsMeter {
public:
    explicit HeldRowsMeter(RowSet& rows);

    // A text of `bytes` kept in a cell.
    void Text(std::size_t bytes) {
        if (bytes > kInlineText) texts_ += bytes + 1 + kAllocationOverhead;
    }
    // After each row kept; false once the rows are refused (keep no more).
    // A result's first piece is not taken.
    bool RowDone() {
        const std::size_t held = rows_.cells().capacity() * sizeof(Value) + texts_;
        return held <= rows_.memory().Bytes() + kHeldRowsPiece || TakeFor(held - kHeldRowsPiece);
    }
    bool Refused() const { return refused_; }
    // Once the result is read to its end: throws core::CeilingReached when refused.
    void Finish() const;

    // The rows to reserve for a result expected to have `rows` of `width`
    // cells: no more than one piece's worth, so that a reservation is never
    // taken for rows that may not come.
    static std::size_t ReserveRows(std::size_t rows, std::size_t width);

private:
    // libstdc++ keeps up to 15 bytes inside the string; a longer text also
    // costs the allocator's header and rounding.
    static constexpr std::size_t kInlineText = 15;
    static constexpr std::size_t kAllocationOverhead = 16;

    bool TakeFor(std::size_t held);

    RowSet& rows_;
    std::size_t texts_ = 0;
    bool refused_ = false;
    bool alone_ = false;  // the result alone passes the ceiling
};

}  // namespace db
