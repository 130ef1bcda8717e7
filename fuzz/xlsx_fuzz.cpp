// The xlsx reader from the bytes of an upload, as the import runs it: the
// zip, the package and workbook relationships, the workbook part, the sheet
// and its shared strings (streamed through expat), the rows of every sheet;
// then the import's row objects and checks over the rows.
//
// Input: a byte for the mode. Odd: the rest is the upload itself (zip
// bytes). Even: the rest is the parts of a package, separated by NUL bytes
// (the sheet, the shared strings, the workbook, its relationships, the
// package relationships), zipped here without compression so that the
// mutations reach the XML; a part left out takes its least form.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/import_checks.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

// The import's own cap.
constexpr std::size_t kMaxSheetRows = 10000;

uint32_t Crc32(std::string_view data) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip archive of stored entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string_view>>& entries) {
    std::string out, directory;
    for (const auto& [name, content] : entries) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint32_t crc = Crc32(content);
        auto size = static_cast<uint32_t>(content.size());
        Put32(out, 0x04034b50);
        Put16(out, 20), Put16(out, 0), Put16(out, 0), Put16(out, 0), Put16(out, 0);
        Put32(out, crc), Put32(out, size), Put32(out, size);
        Put16(out, static_cast<uint32_t>(name.size())), Put16(out, 0);
        out += name;
        out.append(content.data(), content.size());
        Put32(directory, 0x02014b50);
        Put16(directory, 20), Put16(directory, 20), Put16(directory, 0), Put16(directory, 0), Put16(directory, 0),
            Put16(directory, 0);
        Put32(directory, crc), Put32(directory, size), Put32(directory, size);
        Put16(directory, static_cast<uint32_t>(name.size())), Put16(directory, 0), Put16(directory, 0),
            Put16(directory, 0), Put16(directory, 0);
        Put32(directory, 0), Put32(directory, offset);
        directory += name;
    }
    uint32_t at = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0), Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size())), Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(directory.size())), Put32(out, at);
    Put16(out, 0);
    return out;
}

std::string Package(std::string_view parts) {
    std::vector<std::string_view> given;
    for (std::size_t at = 0; given.size() < 5;) {
        std::size_t nul = parts.find('\0', at);
        given.push_back(parts.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
        if (nul == std::string_view::npos) break;
        at = nul + 1;
    }
    auto part = [&](std::size_t i, std::string_view fallback) { return i < given.size() ? given[i] : fallback; };
    std::vector<std::pair<std::string, std::string_view>> entries = {
        {"xl/worksheets/sheet1.xml", part(0, "<worksheet><sheetData/></worksheet>")},
        {"xl/workbook.xml", part(2, R"(<workbook xmlns:r="r"><sheets><sheet name="Sheet1" r:id="rId1"/></sheets></workbook>)")},
        {"xl/_rels/workbook.xml.rels",
         part(3, R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
                 R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)")},
    };
    if (given.size() > 1) entries.emplace_back("xl/sharedStrings.xml", given[1]);
    if (given.size() > 4) entries.emplace_back("_rels/.rels", given[4]);
    return StoredZip(entries);
}

// The import's checks with every column in one of the three lists.
void CheckRows(const std::vector<xlsx::Row>& rows) {
    if (rows.empty()) return;
    api::ImportColumns columns;
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
        auto& list = i % 3 == 0 ? columns.required : i % 3 == 1 ? columns.dates : columns.numbers;
        list.push_back(rows[0][i]);
    }
    const core::NanoClock clock = [] { return int64_t{1700000000} * 1000000000; };
    for (std::size_t r = 1; r < rows.size(); ++r) {
        nlohmann::json row = api::RowObject(rows[0], rows[r]);
        try {
            api::CheckRow(row, columns, clock);
        } catch (const core::Error&) {
            // The row is answered as failed.
        }
        row.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes = data[0] & 1 ? std::string(rest) : Package(rest);
    try {
        xlsx::Workbook workbook(std::move(bytes));
        for (const std::string& name : workbook.SheetNames()) {
            try {
                if (auto rows = workbook.Rows(name, kMaxSheetRows)) CheckRows(*rows);
            } catch (const xlsx::Error&) {
                // The import answers the failed read.
            }
        }
    } catch (const xlsx::Error&) {
        // Not a workbook: answered as a failed read.
    }
    return 0;
}
