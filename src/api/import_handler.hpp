#pragma once

#include <cstddef>

#include "core/slot_gate.hpp"
#include "http/context.hpp"

namespace api {

// Imports that run at once, over all users (a workbook may cost near a
// gigabyte while it is read); one more is refused with kImportsBusy.
inline constexpr std::size_t kImportSlots = 1;
inline constexpr const char* kImportsBusy = "too many imports at once, try again later";
core::SlotGate& ImportWork();

// POST "/authdata/ImportExcel": the rows of one sheet of an uploaded workbook,
// checked column by column and imported through named statements, each row
// in a transaction of its own.
void ImportExcel(http::Context& c);

}  // namespace api
