/*
 * Charges the rows a reader keeps to one process-wide memory ceiling. RowDone calls TakeFor when
 * the rows outgrow what is taken; a refusal there frees them, and Finish later turns it into an
 * exception.
 */
#include "db/held_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/metrics.hpp"

namespace db {

namespace {

// Tests reach the ceiling with a smaller one, given in bytes; it is never raised.
std::size_t CeilingBytes() {
    const char* given = std::getenv("TMR_HELD_ROWS_CEILING");
    std::size_t bytes = kHeldRowsCeiling;
    if (given && *given) {
        std::size_t n = 0;
        const char* end = given + std::strlen(given);
        auto [at, ec] = std::from_chars(given, end, n);
        // Trailing characters, as in 64k, or an overflow leave the built-in ceiling in force.
        if (ec == std::errc() && at == end) bytes = std::min(bytes, n);
    }
    return bytes;
}

}  // namespace

core::MemoryCeiling& HeldRowsCeiling() {
    static core::MemoryCeiling ceiling(CeilingBytes());
    return ceiling;
}

HeldRowsMeter::HeldRowsMeter(RowSet& rows) : rows_(rows) { rows_.memory() = core::MemoryShare(HeldRowsCeiling()); }

bool HeldRowsMeter::TakeFor(std::size_t held) {
    if (refused_) return false;
    core::MemoryShare& memory = rows_.memory();
    // RowDone calls only with held above the bytes already taken, so the subtraction cannot wrap.
    const std::size_t need = held - memory.Bytes();
    // Rounded up to whole pieces: a need of 70000 bytes takes 131072.
    const std::size_t piece = (need + kHeldRowsPiece - 1) / kHeldRowsPiece * kHeldRowsPiece;
    if (memory.Take(piece)) return true;
    refused_ = true;
    // Must come before the release below, which gives back the bytes counted here.
    alone_ = memory.Bytes() + piece > HeldRowsCeiling().Limit();
    // The swap gives up the vector's capacity, which clear() would keep.
    std::vector<Value>().swap(rows_.cells());
    memory.Release(memory.Bytes());
    return false;
}

void HeldRowsMeter::Finish() const {
    if (!refused_) return;
    metrics::CountRefusal(metrics::Budget::Rows);
    if (alone_) {
        throw core::CeilingReached(
            "result too large: its rows would take more memory than the server holds for results kept whole; ask "
            "for it in pages");
    }
    throw core::CeilingReached("server busy: results kept whole are at their memory ceiling; try again later");
}

std::size_t HeldRowsMeter::ReserveRows(std::size_t rows, std::size_t width) {
    // A zero width would divide by zero below.
    if (width == 0) return 0;
    return std::min(rows, kHeldRowsPiece / (width * sizeof(Value)));
}

}  // namespace db
