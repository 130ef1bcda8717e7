// A record read from the rows the real server delivered, in both protocols:
// each field takes its typed cell, with the fallback of its kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/row_decoder.hpp"
#include "db/session.hpp"

namespace {

struct Line {
    int64_t id = -1;
    double weight = -1;
    std::string name = "unset";
    int64_t count = -1;
    std::string absent = "unset";
};

const db::RowDecoder<Line>& Decoder() {
    static const db::RowDecoder<Line> d = db::RowDecoder<Line>()
                                              .Int("id", &Line::id)
                                              .Float("weight", &Line::weight)
                                              .Text("name", &Line::name)
                                              .Int("count", &Line::count)
                                              .Text("nosuch", &Line::absent);
    return d;
}

constexpr const char* kRows =
    "SELECT 7 AS id, CAST(12.5 AS DECIMAL(6,2)) AS weight, 'P1' AS name, NULL AS count"
    " UNION ALL SELECT '8', 'x', 3, '2.7'";

db::Engine& Engine() {
    static db::Engine engine{dbtest::Settings()};
    return engine;
}

class RowDecoderModes : public ::testing::TestWithParam<bool> {};

TEST_P(RowDecoderModes, ReadsEachFieldAsItsTypedCell) {
    db::Session s(Engine());
    // In a transaction a statement without parameters takes the text protocol.
    if (GetParam()) s.Begin();
    std::vector<Line> lines = Decoder().ReadAll(s.Query(kRows));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].id, 7);
    EXPECT_DOUBLE_EQ(lines[0].weight, 12.5);
    EXPECT_EQ(lines[0].name, "P1");
    EXPECT_EQ(lines[0].count, 0);    // NULL
    EXPECT_EQ(lines[0].absent, "");  // no such column
    EXPECT_EQ(lines[1].id, 8);       // a decimal text
    EXPECT_DOUBLE_EQ(lines[1].weight, 0);  // a text that is no number
    EXPECT_EQ(lines[1].name, "3");
    EXPECT_EQ(lines[1].count, 2);  // cut toward zero
}

INSTANTIATE_TEST_SUITE_P(RowDecoder, RowDecoderModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TextProtocol" : "Prepared"; });

}  // namespace
