#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plans {

// "第一班" to "第四班" for shifts 1 to 4; no label (empty) from shift 5 on and below 1.
std::string_view ShiftLabel(int64_t times);

// A generated trip's display name: the formula name directly followed by the shift label.
std::string TripDisplay(std::string_view formulaName, int64_t times);

}  // namespace plans
