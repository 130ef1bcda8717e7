#pragma once

#include "http/context.hpp"

namespace api {

// POST "/authdata/ImportExcel": the rows of one sheet of an uploaded workbook,
// checked column by column and imported through named statements, each row
// in a transaction of its own.
void ImportExcel(http::Context& c);

}  // namespace api
