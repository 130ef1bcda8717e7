// The nesting check every JSON parse runs first.
#include "core/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DepthCase {
    const char* name;
    std::string text;
    bool tooDeep;
};

// Prints the short name, as the texts run to thousands of brackets.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, Counted) { EXPECT_EQ(core::NestsTooDeep(GetParam().text), GetParam().tooDeep); }

TEST_P(Depth, CountedAcrossPieces) {
    // Fed one byte at a time, as a spooled body arrives in chunks.
    core::JsonDepthScan scan;
    // Being inside a string or just after a backslash has to survive from one call to the next: in
    // "escapedQuote" the backslash and its quote arrive separately.
    for (char ch : GetParam().text) scan.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(scan.TooDeep(), GetParam().tooDeep);
}

// The limit is 512 levels open at once, with braces and brackets sharing one count: 256 + 257 =
// 513 is too deep. Closing brackets are not needed for the verdict. After an escaped backslash the
// next quote does end the string, so the 600 brackets behind it count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Depth,
    ::testing::Values(DepthCase{"flat", R"({"a":[1,2,{"b":3}]})", false},
                      DepthCase{"at512", std::string(512, '[') + std::string(512, ']'), false},
                      DepthCase{"at513", std::string(513, '[') + std::string(513, ']'), true},
                      DepthCase{"unclosed513", std::string(513, '{'), true},
                      DepthCase{"mixed513", std::string(256, '{') + std::string(257, '['), true},
                      DepthCase{"siblingsDoNotAdd", [] {
                                    // Opens 300,001 brackets in total but never more than 301 at
                                    // once.
                                    std::string s = "[";
                                    for (int i = 0; i < 1000; ++i) s += std::string(300, '[') + std::string(300, ']') + ",";
                                    return s + "0]";
                                }(), false},
                      DepthCase{"bracketsInStrings", "[\"" + std::string(1000, '[') + "\"]", false},
                      DepthCase{"escapedQuote", "[\"\\\"" + std::string(1000, '{') + "\"]", false},
                      DepthCase{"escapedBackslashEndsString", "[\"\\\\\"" + std::string(600, '[') + "]", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
