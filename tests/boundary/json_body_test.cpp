/*
 * Checks how fields of a JSON request body are read as text and as integers, whatever type the
 * client sent. Two table-driven suites read keys from one shared body, each test parsing it anew,
 * and compare the converted value. A last test covers default values and bodies that are not
 * objects or not JSON at all, which must behave like a body without fields and not throw.
 */
#include "boundary/json_body.hpp"

#include <gtest/gtest.h>

namespace {

const char* kBody = R"({"s":"text","n":2.50,"e":1e3,"big":1e21,"neg":-7,"t":true,"z":null,
 "o":{"b":[1,2.0],"a":"<x>"},"es":"","i":"2","f":1.5,"w":"12abc","p":"+3"})";

struct TextCase {
    const char* key;
    const char* text;
};
class BodyText : public ::testing::TestWithParam<TextCase> {};
TEST_P(BodyText, ReadsAsText) {
    boundary::JsonBody body{std::string_view(kBody)};
    EXPECT_EQ(body.Text(GetParam().key), GetParam().text);
}
// Numbers are written in their shortest form, so 2.50 reads as "2.5" and 1e3 as "1000", with an
// exponent at 1e21. An object becomes compact JSON with sorted keys and with < and > escaped.
INSTANTIATE_TEST_SUITE_P(Cases, BodyText,
                         ::testing::Values(TextCase{"s", "text"}, TextCase{"n", "2.5"}, TextCase{"e", "1000"},
                                           TextCase{"big", "1e+21"}, TextCase{"neg", "-7"}, TextCase{"t", "true"},
                                           TextCase{"z", "null"},
                                           TextCase{"o", R"({"a":"\u003cx\u003e","b":[1,2]})"},
                                           TextCase{"missing", ""}, TextCase{"es", ""}));

struct IntCase {
    const char* key;
    int64_t value;
};
class BodyInt : public ::testing::TestWithParam<IntCase> {};
TEST_P(BodyInt, ReadsAsInteger) {
    boundary::JsonBody body{std::string_view(kBody)};
    EXPECT_EQ(body.Int(GetParam().key, 99), GetParam().value);
}
// The default of 99 appears only for a missing key or an empty string. A value that is present but
// no whole number in range gives 0: 2.50, "12abc", null, and 1e21, which exceeds 64 bits.
INSTANTIATE_TEST_SUITE_P(Cases, BodyInt,
                         ::testing::Values(IntCase{"i", 2}, IntCase{"n", 0}, IntCase{"f", 0}, IntCase{"e", 1000},
                                           IntCase{"neg", -7}, IntCase{"w", 0}, IntCase{"p", 3},
                                           IntCase{"missing", 99}, IntCase{"es", 99}, IntCase{"z", 0},
                                           IntCase{"big", 0}));

TEST(JsonBody, DefaultsAndBodiesThatAreNoObject) {
    boundary::JsonBody body{std::string_view(R"({"r":""})")};
    // A field that is present but empty takes the default just as a missing one does.
    EXPECT_EQ(body.Text("r", "map"), "map");
    EXPECT_EQ(body.Text("missing", "map"), "map");
    for (const char* text : {"[1,2]", "not json", "", "null", "\"x\""}) {
        boundary::JsonBody other{std::string_view(text)};
        EXPECT_FALSE(other.Has("name")) << text;
        EXPECT_EQ(other.Text("name"), "") << text;
        EXPECT_EQ(other.Int("offset", 5), 5) << text;
    }
}

}  // namespace
