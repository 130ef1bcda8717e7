#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xlsxwriter.h>

namespace testsupport {

// The bytes of a workbook that `fill` writes with libxlsxwriter. In constant
// memory mode libxlsxwriter writes inline strings instead of shared ones.
std::string WorkbookBytes(const std::function<void(lxw_workbook*)>& fill, bool constantMemory = false);

// One sheet of texts and numbers: a cell text that begins with "=" is written
// as the number after it ("=45000"), an empty text leaves the cell out, any
// other text is written as a string.
std::string SheetBytes(const std::string& sheetName, const std::vector<std::vector<std::string>>& rows);

// A zip archive of the given entries (name, content), deflated.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries);

// A package of one sheet "Sheet1" with the given sheet part (and shared
// strings part, when not empty), as the least a workbook needs.
std::string MinimalPackage(const std::string& sheetXml, const std::string& strings = "");

// A small upload whose sheet holds one row of `count` copies of an empty
// element: 30 million "<c/>" are about 117 KB that inflate to 120 MB.
std::string SheetBomb(std::string_view element, std::size_t count);

// One entry of a zip archive; empty when it is not there. Bytes that are no
// zip archive fail the test.
std::string ZipPart(const std::string& bytes, const char* name);

}  // namespace testsupport
