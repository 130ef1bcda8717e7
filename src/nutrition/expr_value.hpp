#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"

// The values of the formula language: numbers (64-bit floats), texts and truth values.
namespace nutrition {

using ExprValue = std::variant<double, std::string, bool>;

// A formula that cannot be read or evaluated.
class ExprError : public core::Error {
public:
    using core::Error::Error;
};

// "float64", "string" or "bool": the kind's name as the console line prints it.
std::string_view KindName(const ExprValue& v);

// A value as a text joins it: texts as they are, numbers in their shortest
// plain decimal form, truth values as "true" or "false".
std::string JoinText(const ExprValue& v);

}  // namespace nutrition
