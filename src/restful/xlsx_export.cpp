#include "restful/xlsx_export.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <xlsxwriter.h>

#include "core/error.hpp"
#include "core/logging.hpp"
#include "db/engine.hpp"
#include "db/wait.hpp"
#include "restful/cell_text.hpp"
#include "restful/shared_engine.hpp"
#include "restful/statement_store.hpp"
#include "restful/stored_cell_text.hpp"
#include "restful/value_typing.hpp"
#include "restful/xlsx_text_cell.hpp"

namespace restful {

namespace {

// A private directory (mode 0700) for the workbook and the writer's own
// temporary files, removed with everything in it on every way out.
class PrivateDir {
public:
    PrivateDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tmr-xlsx-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw core::Error("xlsx: cannot make a temporary directory");
        path_ = pattern;
    }
    ~PrivateDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Closes (and so frees) an unfinished workbook when the export fails.
class OpenWorkbook {
public:
    explicit OpenWorkbook(lxw_workbook* wb) : wb_(wb) {}
    ~OpenWorkbook() {
        if (wb_) workbook_close(wb_);
    }
    OpenWorkbook(const OpenWorkbook&) = delete;
    OpenWorkbook& operator=(const OpenWorkbook&) = delete;
    lxw_workbook* get() const { return wb_; }
    lxw_error Close() {
        lxw_error err = workbook_close(wb_);
        wb_ = nullptr;
        return err;
    }

private:
    lxw_workbook* wb_;
};

[[noreturn]] void Fail(lxw_error err, size_t row, size_t col) {
    std::string text = "xlsx: ";
    text += lxw_strerror(err);
    text += " (row ";
    text += std::to_string(row + 1);
    text += ", column ";
    text += std::to_string(col + 1);
    text += ')';
    throw core::Error(text);
}

// Where the texts too long for a cell were cut, so the download says so once.
struct Cuts {
    std::size_t count = 0;
    std::size_t row = 0;
    std::size_t col = 0;
};

void WriteCell(lxw_worksheet* sheet, size_t row, size_t col, const std::string& value, Cuts& cuts) {
    // NULL values print as "<nil>"; such cells stay empty, as do empty texts.
    if (value.empty() || value == "<nil>") return;
    bool cut = false;
    const std::string text = StoredCellText(value, cut);
    if (cut && cuts.count++ == 0) {
        cuts.row = row;
        cuts.col = col;
    }
    if (row >= LXW_ROW_MAX || col >= LXW_COL_MAX) Fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, row, col);
    lxw_error err = WriteStoredText(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), text);
    if (err != LXW_NO_ERROR) Fail(err, row, col);
}

// A BIT value as its number: the database sends its bytes, most significant first.
std::string BitNumber(const db::Value& v) {
    if (v.kind() != db::Value::Kind::Text) return v.ToText();
    std::uint64_t n = 0;
    for (unsigned char b : v.AsText()) n = (n << 8) | b;
    return std::to_string(n);
}

// The rows of the statement into the sheet as they are read: the header row
// once the columns are known, then one sheet row per result row.
class SheetRows final : public db::RowSink {
public:
    explicit SheetRows(lxw_worksheet* sheet) : sheet_(sheet) {}

    void Take(const db::RowSet& rows) override {
        if (!rows.columns()) return;
        const auto& columns = rows.columns()->list;
        Header(columns);
        for (size_t r = 0; r < rows.size(); ++r, ++next_) {
            for (size_t c = 0; c < columns.size(); ++c) {
                const db::Value& v = rows.at(r, c);
                const bool bit = columns[c].TypeName() == "BIT" && !v.IsNull();
                WriteCell(sheet_, next_, c, bit ? BitNumber(v) : CellText(getValue(v, columns[c].TypeName())), cuts_);
            }
        }
    }

    // The header row alone when no row came.
    void Header(const std::vector<db::Column>& columns) {
        if (next_ > 0) return;
        for (size_t c = 0; c < columns.size(); ++c) WriteCell(sheet_, 0, c, columns[c].name, cuts_);
        next_ = 1;
    }

    const Cuts& cuts() const { return cuts_; }

private:
    lxw_worksheet* sheet_;
    size_t next_ = 0;  // the sheet row the next result row goes to
    Cuts cuts_;
};

Workbook WriteQueryWorkbook(const std::string& sql, const db::Params& params) {
    sqlCheckParam(sql);
    db::Engine& engine = SharedEngine();

    PrivateDir dir;
    std::string file = (dir.path() / "Workbook.xlsx").string();
    std::string tmp = dir.path().string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
    options.tmpdir = tmp.data();
    OpenWorkbook wb(workbook_new_opt(file.c_str(), &options));
    if (!wb.get()) throw core::Error("xlsx: cannot create the workbook");
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), "Sheet1");
    if (!sheet) throw core::Error("xlsx: cannot add the sheet");

    SheetRows sheetRows(sheet);
    db::Result result = engine.Run(sql, params, &sheetRows);
    if (result.rows.columns()) sheetRows.Header(result.rows.columns()->list);
    const Cuts& cuts = sheetRows.cuts();
    if (cuts.count > 0) {
        logging::Error("xlsx:", cuts.count, "texts cut to", kCellCharacters, "characters, the first at row",
                       cuts.row + 1, "column", cuts.col + 1);
    }
    if (lxw_error err = wb.Close(); err != LXW_NO_ERROR) {
        throw core::Error(std::string("xlsx: ") + lxw_strerror(err));
    }

    // Opened before the directory goes: the file lives on with its descriptor.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw core::Error("xlsx: cannot read the written workbook");
    Workbook out(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw core::Error("xlsx: cannot read the written workbook");
    if (st.st_size == 0) throw core::Error("xlsx: the written workbook is empty");
    return Workbook(out.TakeFile(), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

Workbook::~Workbook() {
    if (fd_ >= 0) ::close(fd_);
}

Workbook::Workbook(Workbook&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

Workbook& Workbook::operator=(Workbook&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

int Workbook::TakeFile() { return std::exchange(fd_, -1); }

// A workbook of many rows holds its thread for seconds: set aside from a
// request coroutine's io thread.
Workbook QueryByXlsx(const std::string& sql, const db::Params& params) {
    Workbook out;
    db::CurrentWaiter().RunAside([&] { out = WriteQueryWorkbook(sql, params); });
    return out;
}

}  // namespace restful
