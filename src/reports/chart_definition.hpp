#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "db/value.hpp"

// A user chart's definition, read and checked before anything reaches the
// database: names keep the request's spelling, functions, operators and
// directions are our own constants, values are to be bound.
namespace reports {

// A definition the builder will not turn into a statement; the text names
// the key or name at fault.
class DefinitionRefused : public core::Error {
public:
    using core::Error::Error;
};

enum class CalcKind { None, StdDev, Variation, Aggregate };

struct Calculation {
    CalcKind kind = CalcKind::None;
    std::string_view aggregate;  // the function as we write it (Aggregate only)
    std::string column;
};

enum class FilterOp { Less, Equal, Greater, GreaterEqual, LessEqual, NotEqual, Like, In, Between };

struct Filter {
    FilterOp op = FilterOp::Equal;
    std::string column;
    std::vector<db::Value> values;  // in placeholder order
};

struct OrderItem {
    std::string column;
    std::string_view direction;  // "", "ASC" or "DESC"
};

struct ChartDefinition {
    std::vector<std::string> dimensions;
    std::vector<Calculation> calculations;  // selectedCalcul, then selectedCalcul2
    std::string dataSrc;
    size_t filterCount = 0;       // every element of filters, skipped ones included
    std::vector<Filter> filters;  // those that are not skipped
    std::vector<OrderItem> order;
    int64_t limit = 0;
};

// The aggregate of a calculation function, compared without regard to case:
// our own spelling, or "" when it is none of the database's one-argument aggregates.
std::string_view AggregateNamed(std::string_view func);

// The SQL text of an operator.
std::string_view OperatorText(FilterOp op);

// A value text written as an SQL literal, as it is bound: a quoted text
// without its quotes ('' read as one quote), a decimal number as an integer
// (no point, no exponent, in range) or a double, anything else unchanged.
db::Value LiteralValue(std::string_view text);

// One element of orderByStrs: a column (bare or between backquotes) and an
// optional direction in any case. Throws DefinitionRefused.
OrderItem ReadOrderItem(std::string_view text);

// Reads the definition and checks every shape, name character, function,
// operator and the limit; the names' existence is the catalogue's to check.
// Throws DefinitionRefused.
ChartDefinition ReadDefinition(const nlohmann::ordered_json& content);

}  // namespace reports
