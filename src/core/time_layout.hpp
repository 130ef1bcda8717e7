#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace core {

// Writes a local time in a reference-date layout: "2006" year, "06" two-digit
// year, "01" month, "02" day, "15" hour (00-23), "04" minute, "05" second,
// "Jan"/"January" and "Mon"/"Monday" names; everything else is copied.
std::string FormatLayout(std::string_view layout, const std::tm& t);

}  // namespace core
