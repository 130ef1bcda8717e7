/*
 * Turns a user chart's JSON into a checked ChartDefinition, or throws DefinitionRefused with the
 * path of the key or the name at fault. ReadDefinition walks the content part by part; the part
 * readers fetch members through Member, Array, Object and Text, which refuse a missing key or a
 * wrong type, so later code uses the values without testing them again. Column and table names are
 * checked as they are read, while functions, operators and directions are swapped for constants
 * held here. Filter values become typed through LiteralValue. Nothing is kept between calls.
 */
#include "reports/chart_definition.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

// Since this never returns, callers use the tested value straight after the check, as Member does
// with its iterator.
[[noreturn]] void Refuse(const std::string& text) { throw DefinitionRefused("chart definition refused: " + text); }

// The database's aggregate functions of one argument, as we write them.
constexpr std::array<std::string_view, 16> kAggregates = {
    "AVG", "BIT_AND", "BIT_OR",      "BIT_XOR",     "COUNT", "GROUP_CONCAT", "MAX",     "MIN",
    "STD", "STDDEV",  "STDDEV_POP", "STDDEV_SAMP", "SUM",   "VAR_POP",      "VAR_SAMP", "VARIANCE"};

// The operators of a filter, compared exactly; any other text skips the filter.
constexpr std::array<std::pair<std::string_view, FilterOp>, 9> kOperators = {{{"<", FilterOp::Less},
                                                                               {"=", FilterOp::Equal},
                                                                               {">", FilterOp::Greater},
                                                                               {">=", FilterOp::GreaterEqual},
                                                                               {"<=", FilterOp::LessEqual},
                                                                               {"!=", FilterOp::NotEqual},
                                                                               {"like", FilterOp::Like},
                                                                               {"IN", FilterOp::In},
                                                                               {"BETWEEN", FilterOp::Between}}};

// Only space and tab count; a line break stays part of the text, so "ASC" followed by one is
// refused as a direction.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's characters and must not outlive them.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Builds the path shown in refusals: index 0 of "filters" gives "filters[0]", and the key "value"
// below it gives "filters[0].value". An empty `where` is the top level and adds no dot.
std::string At(std::string_view where, std::string_view key) {
    std::string out(where);
    if (!out.empty()) out += '.';
    out += key;
    return out;
}
std::string At(std::string_view where, size_t index) { return std::string(where) + "[" + std::to_string(index) + "]"; }

// Returns a reference into the parsed JSON, valid while that lives. A key present with null counts
// as found; the callers' type tests refuse it.
const Json& Member(const Json& object, std::string_view key, std::string_view where) {
    auto it = object.find(key);
    if (it == object.end()) Refuse(At(where, key) + " is missing");
    return *it;
}

const Json& Array(const Json& object, std::string_view key, std::string_view where) {
    const Json& v = Member(object, key, where);
    if (!v.is_array()) Refuse(At(where, key) + " must be an array");
    return v;
}

const Json& Object(const Json& v, const std::string& where) {
    if (!v.is_object()) Refuse(where + " must be an object");
    return v;
}

// An empty string passes here; a number or null does not.
std::string Text(const Json& object, std::string_view key, std::string_view where) {
    const Json& v = Member(object, key, where);
    if (!v.is_string()) Refuse(At(where, key) + " must be text");
    return v.get<std::string>();
}

// Names reach the statement as quoted identifiers; a quote of any kind in one
// is refused rather than escaped.
void CheckName(const std::string& name, const std::string& where) {
    if (name.find_first_of("'\"`") != std::string::npos) Refuse(where + " holds a quote: " + name);
}

// Users' charts never read the accounts, the statements or any secret.
void CheckColumn(const std::string& name, const std::string& where) {
    CheckName(name, where);
    if (db::IsSecretName(name)) Refuse("column not readable: " + name);
}

void CheckTable(const std::string& name, const std::string& where) {
    CheckName(name, where);
    // Compared without regard to case, so "User" and "APISQL" are refused too.
    if (core::EqualsNoCase(name, "user") || core::EqualsNoCase(name, "apisql")) Refuse("table not readable: " + name);
}

std::string ColumnOf(const Json& item, const std::string& where) {
    Object(item, where);
    std::string column = Text(item, "Column", where);
    CheckColumn(column, At(where, "Column"));
    return column;
}

// The three special function names must match exactly, while aggregates match in any case: "sum"
// is read as "SUM", but "None" is refused as unknown.
Calculation ReadCalculation(const Json& item, const std::string& where) {
    Object(item, where);
    std::string func = Text(item, "calculFunc", where);
    Calculation calc;
    if (func == "none") {
        calc.kind = CalcKind::None;
    } else if (func == "custbiaozhun") {
        calc.kind = CalcKind::StdDev;
    } else if (func == "custbianyi") {
        calc.kind = CalcKind::Variation;
    } else if (std::string_view aggregate = AggregateNamed(func); !aggregate.empty()) {
        calc.kind = CalcKind::Aggregate;
        // Views the constant table rather than the local `func`, so it stays valid after this
        // method returns.
        calc.aggregate = aggregate;
    } else {
        Refuse("unknown function: " + func);
    }
    calc.column = ColumnOf(item, where);
    return calc;
}

// Appends without clearing `out`, which lets ReadDefinition put both calculation lists into one
// vector in order.
void ReadCalculations(const Json& list, std::string_view key, std::vector<Calculation>& out) {
    for (size_t i = 0; i < list.size(); ++i) out.push_back(ReadCalculation(list[i], At(key, i)));
}

// The binding is a reference to the constant table, so the returned pointer stays valid. The case
// must match: "like" and "IN" are found, "LIKE" and "in" are not.
const FilterOp* OperatorNamed(std::string_view text) {
    for (const auto& [name, op] : kOperators)
        if (name == text) return &op;
    return nullptr;
}

std::optional<Filter> ReadFilter(const Json& item, const std::string& where) {
    Object(item, where);
    const FilterOp* op = OperatorNamed(Text(item, "filterOperator", where));
    // The skip comes before the column and value are read, so a filter with an unknown operator
    // may lack both. It must still be an object with a text operator.
    if (!op) return std::nullopt;
    Filter f;
    f.op = *op;
    f.column = Text(item, "filteCol", where);
    CheckColumn(f.column, At(where, "filteCol"));
    std::string valueAt = At(where, "value");
    const Json& value = Object(Member(item, "value", where), valueAt);
    if (f.op == FilterOp::In) {
        const Json& elements = Array(value, "arrValue", valueAt);
        // An empty list would give "IN ()", which the database does not accept.
        if (elements.empty()) Refuse(At(valueAt, "arrValue") + " is empty");
        for (size_t i = 0; i < elements.size(); ++i) {
            if (!elements[i].is_string()) Refuse(At(At(valueAt, "arrValue"), i) + " must be text");
            f.values.push_back(LiteralValue(elements[i].get<std::string>()));
        }
        return f;
    }
    f.values.push_back(LiteralValue(Text(value, "value1", valueAt)));
    // The second bound goes in after the first, matching the "? AND ?" that the statement writes
    // for BETWEEN.
    if (f.op == FilterOp::Between) f.values.push_back(LiteralValue(Text(value, "value2", valueAt)));
    return f;
}

int64_t ReadLimit(const Json& content) {
    const Json& v = Member(content, "limit", "");
    if (!v.is_number()) Refuse("limit must be a number");
    // The fraction is dropped towards zero: 10.9 becomes 10.
    double n = std::trunc(v.get<double>());
    // Below 2^63 in size, so that it is an exact 64-bit integer.
    if (!std::isfinite(n) || std::fabs(n) >= 9223372036854775808.0) Refuse("limit out of range");
    // The range test has to come first, because converting a double that does not fit into int64_t
    // is undefined.
    return static_cast<int64_t>(n);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with an optional fraction, an optional exponent.
// Sets `whole` when there is neither point nor exponent.
bool IsDecimal(std::string_view s, bool& whole) {
    size_t i = 0;
    // Consumes a run of digits and tells whether there was at least one, so "5.", ".5" and "1e"
    // are not decimals.
    auto digits = [&] {
        size_t from = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
    // Set only once leading digits are found; the caller reads it only after a true result.
    whole = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        whole = false;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        whole = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // Leftover characters fail the match: "12abc" stops at index 2 of 5.
    return i == s.size();
}

}  // namespace

// The result views the constant table, so it may be kept after `func` is gone.
std::string_view AggregateNamed(std::string_view func) {
    for (std::string_view name : kAggregates)
        if (core::EqualsNoCase(name, func)) return name;
    return {};
}

std::string_view OperatorText(FilterOp op) {
    switch (op) {
        case FilterOp::Less: return "<";
        case FilterOp::Equal: return "=";
        case FilterOp::Greater: return ">";
        case FilterOp::GreaterEqual: return ">=";
        case FilterOp::LessEqual: return "<=";
        case FilterOp::NotEqual: return "!=";
        case FilterOp::Like: return "LIKE";
        case FilterOp::In: return "IN";
        case FilterOp::Between: return "BETWEEN";
    }
    // Reached only by a value outside the enumerators, as the switch covers each of them.
    return "=";
}

db::Value LiteralValue(std::string_view text) {
    // The size test keeps a single quote character from serving as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string_view inner = text.substr(1, text.size() - 2);
        std::string out;
        for (size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            // Steps over the second quote of a pair: 'it''s' is bound as it's. An inner quote
            // without a partner is kept.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return db::Value(std::move(out));
    }
    bool whole = false;
    if (!IsDecimal(text, whole)) return db::Value(text);
    // std::from_chars takes a leading minus but not a plus, so "+5" is read from "5". The text is
    // not empty here, since IsDecimal needs a digit.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    const char* end = digits.data() + digits.size();
    if (whole) {
        int64_t n = 0;
        auto [at, ec] = std::from_chars(digits.data(), end, n);
        // A whole number beyond 64 bits, such as 9223372036854775808, fails here and is read as a
        // double below.
        if (ec == std::errc{} && at == end) return db::Value(n);
    }
    double d = 0;
    auto [at, ec] = std::from_chars(digits.data(), end, d);
    // A number beyond the range of a double, such as 1e999, is bound as its text instead.
    if (ec == std::errc{} && at == end && std::isfinite(d)) return db::Value(d);
    return db::Value(text);
}

// Splits the text into a column and the rest, then reads the rest as a direction: "`milk yield`
// desc" gives the column milk yield and "DESC". Only the backquoted form can hold blanks in the
// name.
OrderItem ReadOrderItem(std::string_view text) {
    std::string_view s = Trimmed(text);
    std::string where = "orderByStrs item " + std::string(text);
    OrderItem item;
    std::string_view rest;
    if (!s.empty() && s.front() == '`') {
        size_t close = s.find('`', 1);
        if (close == std::string_view::npos) Refuse(where + ": no closing backquote");
        item.column = std::string(s.substr(1, close - 1));
        rest = s.substr(close + 1);
    } else {
        size_t blank = s.find_first_of(" \t");
        item.column = std::string(s.substr(0, blank));
        // `rest` keeps its leading blank, so the test for blanks before a direction holds for a
        // bare column as well.
        rest = blank == std::string_view::npos ? std::string_view() : s.substr(blank);
    }
    // Catches an empty or blank text as well as an empty pair of backquotes.
    if (item.column.empty()) Refuse(where + ": no column");
    CheckColumn(item.column, where);
    // The direction stays "", and BuildStatement then writes the column alone.
    if (rest.empty()) return item;
    // Refuses text glued to the closing backquote, as in "`a`DESC". As `s` was trimmed, a
    // non-empty rest cannot be blanks only.
    if (!IsBlank(rest.front())) Refuse(where + ": a direction must follow blanks");
    std::string_view direction = Trimmed(rest);
    if (core::EqualsNoCase(direction, "ASC")) {
        item.direction = "ASC";
    } else if (core::EqualsNoCase(direction, "DESC")) {
        item.direction = "DESC";
    } else {
        Refuse(where + ": the direction is ASC or DESC");
    }
    return item;
}

// The first fault found ends the reading, so one refusal names one problem. Apart from
// selectedCalcul2 each key must be present, though the arrays may be empty.
ChartDefinition ReadDefinition(const Json& content) {
    if (!content.is_object()) Refuse("content must be an object");
    ChartDefinition def;
    const Json& dimensions = Array(content, "selectedDimension", "");
    for (size_t i = 0; i < dimensions.size(); ++i)
        def.dimensions.push_back(ColumnOf(dimensions[i], At("selectedDimension", i)));
    ReadCalculations(Array(content, "selectedCalcul", ""), "selectedCalcul", def.calculations);
    if (content.contains("selectedCalcul2"))
        ReadCalculations(Array(content, "selectedCalcul2", ""), "selectedCalcul2", def.calculations);
    def.dataSrc = Text(content, "dataSrc", "");
    CheckTable(def.dataSrc, "dataSrc");
    const Json& filters = Array(content, "filters", "");
    // Taken before any filter is skipped; ExecSQL prints this count.
    def.filterCount = filters.size();
    for (size_t i = 0; i < filters.size(); ++i)
        if (auto f = ReadFilter(filters[i], At("filters", i))) def.filters.push_back(std::move(*f));
    const Json& order = Array(content, "orderByStrs", "");
    for (size_t i = 0; i < order.size(); ++i) {
        if (!order[i].is_string()) Refuse(At("orderByStrs", i) + " must be text");
        def.order.push_back(ReadOrderItem(order[i].get<std::string>()));
    }
    def.limit = ReadLimit(content);
    return def;
}

}  // namespace reports
