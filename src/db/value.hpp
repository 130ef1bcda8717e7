#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/date_time.hpp"

namespace db {

// The types a value converts to with As and Optional.
template <typename T>
concept CellType = std::same_as<T, int64_t> || std::same_as<T, double> || std::same_as<T, std::string>;

// One column value as the database delivered it (or as the typing rule made it).
class Value {
public:
    enum class Kind : uint8_t { Null, Int, Uint, Double, Bool, Text, DateTime };

    Value() = default;
    Value(std::nullptr_t) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::same_as<T, bool>)
    Value(T v) : v_(static_cast<int64_t>(v)) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::same_as<T, bool>)
    Value(T v) : v_(static_cast<uint64_t>(v)) {}
    template <typename T>
        requires std::same_as<T, bool>
    Value(T v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(DateTime v) : v_(v) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNull() const { return kind() == Kind::Null; }

    // Exact accessors: the caller checked kind() first.
    int64_t AsInt() const { return std::get<int64_t>(v_); }
    uint64_t AsUint() const { return std::get<uint64_t>(v_); }
    double AsDouble() const { return std::get<double>(v_); }
    bool AsBool() const { return std::get<bool>(v_); }
    const std::string& AsText() const { return std::get<std::string>(v_); }
    const DateTime& AsDateTime() const { return std::get<DateTime>(v_); }

    // Typed access, as a row's field reads in libpqxx. Rows read in text mode
    // carry numbers (DECIMAL always) as decimal texts, so a text converts
    // when the whole of it spells a number:
    //   double:      integers, unsigned and doubles as they are, a bool as 1 or
    //                0, a text that is a finite decimal number as std::from_chars
    //                reads it ("12.50", "-3", "1e-5"; no blanks, no "+", no hex);
    //   int64_t:     integers, unsigned up to INT64_MAX, a bool as 1 or 0; a
    //                double, or a text that converts to double as above, cut
    //                toward zero to its whole part (2.7 and "2.7" read 2) when
    //                within +-9.2e18; a whole-number text exactly;
    //   std::string: every value as ToText writes it.
    // NULL converts to nothing, a date-time only to text.
    //
    // Optional: the value, or nothing when it does not convert.
    template <CellType T>
    std::optional<T> Optional() const;
    // As(fallback): the value, or `fallback` when it does not convert.
    template <CellType T>
    T As(T fallback) const {
        std::optional<T> v = Optional<T>();
        return v ? std::move(*v) : std::move(fallback);
    }
    // As(): the value; throws core::Error naming the value and the type when
    // it does not convert.
    template <CellType T>
    T As() const;

    // A whole number from an integer, an unsigned in range or a decimal text;
    // nothing otherwise (stricter than As<int64_t>: no doubles, no bools).
    std::optional<int64_t> ToInt64() const;
    // The text form: texts as they are, numbers as JSON writes them, date-times
    // in RFC 3339, null as the empty text.
    std::string ToText() const;

    // Writes the value as JSON (date-times as RFC 3339 strings).
    void AppendJson(std::string& out) const;
    nlohmann::ordered_json ToJson() const;

    bool operator==(const Value&) const = default;

private:
    [[noreturn]] void ThrowNoConversion(const char* type) const;

    std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, DateTime> v_;
};

template <>
std::optional<double> Value::Optional<double>() const;
template <>
std::optional<int64_t> Value::Optional<int64_t>() const;
template <>
std::optional<std::string> Value::Optional<std::string>() const;
template <>
double Value::As<double>() const;
template <>
int64_t Value::As<int64_t>() const;
template <>
std::string Value::As<std::string>() const;

// A bound parameter: its value and whether it may be printed. A secret value
// shows as "***" in the SQL echo and in log lines.
struct Param {
    Value value;
    bool secret = false;

    Param() = default;
    template <typename T>
        requires std::constructible_from<Value, T&&>
    Param(T&& v) : value(std::forward<T>(v)) {}
    Param(Value v, bool isSecret) : value(std::move(v)), secret(isSecret) {}
};
using Params = std::vector<Param>;

// True for parameter or key names that hold a secret: they contain "password",
// "pwd", "secret", "token" or "session_key" in any case.
bool IsSecretName(std::string_view name);

// A parameter whose secret flag follows its name.
inline Param Named(std::string_view name, Value v) { return Param(std::move(v), IsSecretName(name)); }

// How a parameter prints in the echo and the log: "***" for a secret, texts quoted.
std::string ParamText(const Param& p);

}  // namespace db
