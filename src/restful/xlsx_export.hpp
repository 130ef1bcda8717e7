#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/value.hpp"

namespace restful {

// A finished workbook in an unlinked temporary file, ready to be sent as the
// attachment; never whole in memory. The file goes with the descriptor.
class Workbook {
public:
    static constexpr std::string_view kAttachmentName = "Workbook.xlsx";
    static constexpr std::string_view kContentType =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

    Workbook() = default;
    Workbook(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~Workbook();
    Workbook(Workbook&& other) noexcept;
    Workbook& operator=(Workbook&& other) noexcept;
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    std::uint64_t size() const { return size_; }
    // The descriptor, read from its start, for the reply that sends it (which then closes it).
    int TakeFile();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Runs the SELECT on the shared engine and writes its rows, as they are read,
// into a workbook
// with one sheet "Sheet1": a header row of column names, then one row per
// result row, every cell a text cell (values typed by getValue, NULL and
// "<nil>" left empty). Refuses a text holding ";"; a failed statement throws
// its DbError; a workbook that cannot be written whole (a text beyond the
// cell limit, too many rows) throws core::Error and nothing is returned.
Workbook QueryByXlsx(const std::string& sql, const db::Params& params);

}  // namespace restful
