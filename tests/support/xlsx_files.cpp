/*
 * Makes workbooks and zip archives as byte strings and reads single entries back out of such
 * bytes. WorkbookBytes and ZipBytes have a library write a file into a TempDir and return its
 * content, so nothing stays on disk. SheetBytes builds on the first; MinimalPackage, and through
 * it SheetBomb, on the second. ZipPart works in memory alone.
 */
#include "support/xlsx_files.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <stdexcept>

#include "support/temp_dir.hpp"

namespace testsupport {

std::string WorkbookBytes(const std::function<void(lxw_workbook*)>& fill, bool constantMemory) {
    TempDir dir;
    std::string path = dir.dir() + "book.xlsx";
    std::string tmp = dir.path().string();
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    // The library's temporary files land in the same directory and vanish with it. The option is a
    // bare pointer, hence the named string behind it.
    options.tmpdir = tmp.data();
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) throw std::runtime_error("workbook_new_opt failed");
    fill(wb);
    // workbook_close is what assembles the file and frees the workbook, so the bytes can be read
    // only after it.
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed");
    return dir.Read("book.xlsx");
}

std::string SheetBytes(const std::string& sheetName, const std::vector<std::vector<std::string>>& rows) {
    return WorkbookBytes([&](lxw_workbook* wb) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.c_str());
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const std::string& cell = rows[r][c];
                auto row = static_cast<lxw_row_t>(r);
                auto col = static_cast<lxw_col_t>(c);
                if (cell.empty()) continue;
                // "=45000" becomes the number 45000. std::stod throws when no number follows the
                // sign.
                if (cell[0] == '=') {
                    worksheet_write_number(ws, row, col, std::stod(cell.substr(1)), nullptr);
                } else {
                    worksheet_write_string(ws, row, col, cell.c_str(), nullptr);
                }
            }
        }
    });
}

std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir;
    std::string path = dir.dir() + "archive.zip";
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : entries) {
        // The 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // entries must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
        if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            // A source belongs to the archive once it has been added; only after a failed add must
            // it be freed here.
            if (src) zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(za) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(za);
        throw std::runtime_error("zip_close failed");
    }
    return dir.Read("archive.zip");
}

std::string MinimalPackage(const std::string& sheetXml, const std::string& strings) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Sheet1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheetXml},
    };
    // The relationship to sharedStrings.xml is declared either way; without strings only the part
    // itself is left out.
    if (!strings.empty()) entries.emplace_back("xl/sharedStrings.xml", strings);
    return ZipBytes(entries);
}

std::string SheetBomb(std::string_view element, size_t count) {
    std::string sheet = "<worksheet><sheetData><row>";
    // The closing tags take 30 bytes, so 32 spare ones avoid a reallocation of what may be a very
    // large string: 30 million elements of 4 bytes are 120 MB.
    sheet.reserve(sheet.size() + count * element.size() + 32);
    for (size_t i = 0; i < count; ++i) sheet += element;
    sheet += "</row></sheetData></worksheet>";
    return MinimalPackage(sheet);
}

std::string ZipPart(const std::string& bytes, const char* name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // An opened archive takes over the source; when opening fails it is still ours to free.
        if (src) zip_source_free(src);
        // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be
        // returned.
        ADD_FAILURE() << "not a zip archive";
        return "";
    }
    std::string out;
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(archive, name, 0);
        // st.size is the uncompressed size, so the buffer has room for the whole entry.
        out.resize(st.size);
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_close(archive);
    return out;
}

}  // namespace testsupport
