#pragma once

#include <string>

namespace plans {

// Puts a number into a stored statement text that holds exactly one numeric
// conversion (%f, %.2f, %e, %g, %v and their flags and widths; "%%" stays a
// percent sign). The text is never handed to a printf of its own: only the
// conversion found here is, rebuilt from its checked parts. Throws core::Error
// for a text with none, several or an unknown conversion.
std::string FormatOneNumber(const std::string& text, double value);

}  // namespace plans
