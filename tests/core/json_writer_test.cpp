/*
 * Checks the JSON text that core::json produces, first for single values and then for whole
 * documents. AppendDouble and AppendString run from tables, and a row appends to a fresh empty
 * string, so the result is compared in full, quotes included. The Write tests then cover what
 * depends on a whole document: key order at different depths, and integers too large for a double.
 */
#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/json_values.hpp"

namespace {

using nlohmann::ordered_json;

struct DoubleCase {
    double value;
    const char* text;
};
class Doubles : public ::testing::TestWithParam<DoubleCase> {};
TEST_P(Doubles, ShortestFormWithoutFraction) {
    std::string out;
    core::json::AppendDouble(out, GetParam().value);
    EXPECT_EQ(out, GetParam().text);
}
// Plain digits run from 1e-6 up to just below 1e21. Outside that range an exponent is written with
// its sign and no padding: 1e20 comes out in full, 1e21 as 1e+21 and 1e-7 as it stands. NaN and
// infinity have no JSON form and become null.
const DoubleCase kDoublesCases[] = {
    DoubleCase{3.0, "3"}, DoubleCase{2.5, "2.5"}, DoubleCase{0.0, "0"}, DoubleCase{-0.0, "-0"},
    DoubleCase{-12.75, "-12.75"}, DoubleCase{0.1, "0.1"}, DoubleCase{1e21, "1e+21"},
    DoubleCase{1e20, "100000000000000000000"}, DoubleCase{1e-7, "1e-7"},
    DoubleCase{1.5e-7, "1.5e-7"}, DoubleCase{1e-6, "0.000001"}, DoubleCase{1.23e100, "1.23e+100"},
    DoubleCase{-2.5e-300, "-2.5e-300"}, DoubleCase{123456789.125, "123456789.125"},
    DoubleCase{0.30000000000000004, "0.30000000000000004"},
    // From 2^53 up: the shortest digits that read back, not every exact one.
    DoubleCase{12345678901234567890.0, "12345678901234567000"},
    DoubleCase{9007199254740993.0, "9007199254740992"}, DoubleCase{1e20 + 65536, "100000000000000070000"},
    DoubleCase{-1.7976931348623157e20, "-179769313486231570000"},
    DoubleCase{9.999999999999999e20, "999999999999999900000"}, DoubleCase{0.00012345, "0.00012345"},
    DoubleCase{std::numeric_limits<double>::quiet_NaN(), "null"},
    DoubleCase{std::numeric_limits<double>::infinity(), "null"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Doubles,
    ::testing::ValuesIn(kDoublesCases));

struct StringCase {
    // Used as the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string input;
    std::string json;
};
class Strings : public ::testing::TestWithParam<StringCase> {};
TEST_P(Strings, EscapesAndRepairs) {
    std::string out;
    core::json::AppendString(out, GetParam().input);
    EXPECT_EQ(out, GetParam().json);
}
const StringCase kStringsCases[] = {
    StringCase{"html", "<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
    StringCase{"quotes", "a\"b\\c", R"("a\"b\\c")"},
    StringCase{"controls", std::string("\n\r\t\b\f\x01\x1f", 7), R"("\n\r\t\b\f\u0001\u001f")"},
    StringCase{"nul", std::string("a\0b", 3), R"("a\u0000b")"},
    StringCase{"chinese", "饲喂", "\"饲喂\""}, StringCase{"emoji", "\xF0\x9F\x90\x84", "\"\xF0\x9F\x90\x84\""},
    StringCase{"lineSeparators", "\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
    StringCase{"loneContinuation", "a\x80z", R"("a\ufffdz")"},
    StringCase{"truncated", "a\xE9\xA5", R"("a\ufffd\ufffd")"},
    StringCase{"overlong", "\xC0\xAF", R"("\ufffd\ufffd")"},
    StringCase{"surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
    StringCase{"aboveUnicode", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Strings,
    ::testing::ValuesIn(kStringsCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, SortsMapKeysByByteAndKeepsRecordOrder) {
    // ordered_json keeps insertion order, so sorted output can come only from Write.
    ordered_json v;
    v["b"] = 1;
    v["a"] = ordered_json{{"z", 1}, {"Z", 2}, {"_", 3}};
    v["B"] = ordered_json::array({ordered_json{{"y", 1}, {"x", 2}}});
    // Byte order puts Z (0x5A) before _ (0x5F) before z (0x7A). Array elements keep their places.
    EXPECT_EQ(core::json::Write(v), R"({"B":[{"x":2,"y":1}],"a":{"Z":2,"_":3,"z":1},"b":1})");
    // A record keeps its field order; maps inside it are still written sorted.
    EXPECT_EQ(core::json::Write(v, core::json::KeyOrder::Inserted),
              R"({"b":1,"a":{"Z":2,"_":3,"z":1},"B":[{"x":2,"y":1}]})");
}

TEST(JsonWriter, IntegersExactly) {
    // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold; a detour through
    // double would print ...992. The uint64_t maximum would not fit a signed path.
    ordered_json v = ordered_json::array({int64_t{9007199254740993}, std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<uint64_t>::max(), true, nullptr, "x"});
    EXPECT_EQ(core::json::Write(v), R"([9007199254740993,-9223372036854775808,18446744073709551615,true,null,"x"])");
}

}  // namespace
