// Dashboard contents: the layout replacement and the tiles the listing adds.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.hpp"
#include "reports/dashboard_layout.hpp"
#include "support/ordered_json.hpp"

namespace {

using Json = nlohmann::ordered_json;
using reports::DefaultTile;

// Runs hand-written listing rows and stored contents through CompleteRow, CompleteListing and
// ReplaceLayout and compares the JSON text that core::json::Write makes of the results, so key
// order and number form count too. This helper gives the expected text of an added tile; the first
// test pins that text literally, since the row cases rely on it. An added tile has y 100 where the
// row had a content and 0 where it had none.
std::string Tile(const std::string& id, int y) { return core::json::Write(DefaultTile(id, y)); }

TEST(DefaultTile, IsTheClientsDefault) {
    EXPECT_EQ(Tile("5", 100),
              R"({"bottomLine":[[3,18],[15,18]],"h":9,"i":"5","id":"5","moved":false,"topLine":[[3,9],[15,9]],)"
              R"("w":12,"x":0,"xOffSet":15,"y":100,"yOffSet":18})");
}

struct RowCase {
    std::string name;
    std::string row;
    std::string content;  // the row's "content" afterwards, as written
    // True when CompleteRow must return an error text. The expected content still applies then,
    // because the row is completed all the same.
    bool error = false;
};

class Completed : public ::testing::TestWithParam<RowCase> {};

TEST_P(Completed, EveryChartHasATile) {
    Json row = Json::parse(GetParam().row);
    auto error = reports::CompleteRow(row);
    EXPECT_EQ(error.has_value(), GetParam().error) << error.value_or("");
    // The bare word absent cannot be mistaken for a written value: a JSON string would carry its
    // quotes.
    EXPECT_EQ(row.contains("content") ? core::json::Write(row["content"]) : "absent", GetParam().content);
}

// The ids are the pieces of "chartids" between commas, compared as text: "5, 5" gives "5" and "
// 5", and the second gets a tile of its own. With a content, "5,5" adds one tile; without one it
// adds two. A row without "chartids" keeps its content as the stored string, key order included,
// though a bad one is still reported.
INSTANTIATE_TEST_SUITE_P(
    Rows, Completed,
    ::testing::Values(
        RowCase{"AddsTheMissingChart", R"({"content":"{\"layout\":[{\"id\":\"5\",\"x\":4}]}","chartids":"5,7"})",
                R"({"layout":[{"id":"5","x":4},)" + Tile("7", 100) + "]}"},
        RowCase{"OtherKeysDoNotReachTheReply", R"({"content":"{\"a\":1,\"layout\":[{\"id\":\"5\"}]}","chartids":"5"})",
                R"({"layout":[{"id":"5"}]})"},
        RowCase{"RepeatedIdOnceOnAContent", R"({"content":"{\"layout\":[]}","chartids":"5,5"})",
                R"({"layout":[)" + Tile("5", 100) + "]}"},
        RowCase{"RepeatedIdTwiceWithoutContent", R"({"chartids":"5,5"})",
                R"({"layout":[)" + Tile("5", 0) + "," + Tile("5", 0) + "]}"},
        RowCase{"NullContentCountsAsNone", R"({"content":null,"chartids":"5"})", R"({"layout":[)" + Tile("5", 0) + "]}"},
        RowCase{"NumberIdMatchesNothing", R"({"content":"{\"layout\":[{\"id\":5}]}","chartids":"5"})",
                R"({"layout":[{"id":5},)" + Tile("5", 100) + "]}"},
        RowCase{"UnlistedTilesStay", R"({"content":"{\"layout\":[{\"id\":\"9\"}]}","chartids":"5"})",
                R"({"layout":[{"id":"9"},)" + Tile("5", 100) + "]}"},
        RowCase{"PiecesAreNotTrimmed", R"({"content":"{\"layout\":[{\"id\":\"5\"}]}","chartids":"5, 5"})",
                R"({"layout":[{"id":"5"},)" + Tile(" 5", 100) + "]}"},
        RowCase{"EmptyListIsOneEmptyId", R"({"chartids":""})", R"({"layout":[)" + Tile("", 0) + "]}"},
        RowCase{"NumberListIsItsText", R"({"chartids":7})", R"({"layout":[)" + Tile("7", 0) + "]}"},
        RowCase{"LayoutNotAList", R"({"content":"{\"layout\":{\"id\":\"5\"}}","chartids":"5"})",
                R"({"layout":[)" + Tile("5", 100) + "]}"},
        RowCase{"ContentNotAnObject", R"({"content":"[1]","chartids":"5"})", R"({"layout":[)" + Tile("5", 100) + "]}",
                true},
        RowCase{"WithoutChartsKeptAsStored", R"({"content":"{\"b\":1,\"a\":2}"})", R"("{\"b\":1,\"a\":2}")"},
        RowCase{"WithoutChartsStillReported", R"({"content":"oops"})", R"("oops")", true},
        RowCase{"WithoutEitherNothing", R"({"dashboard_id":1})", "absent"}),
    [](const auto& info) { return info.param.name; });

TEST(CompleteListing, OrderAndDashboards) {
    Json result = Json::parse(R"({"code":0,"list":[{"dashboard_id":2,"chartids":"1"},{"x":1}],"total":2})");
    EXPECT_TRUE(reports::CompleteListing(result).empty());
    // The order has one entry per row, null for the row without a dashboard_id, so its positions
    // match those of the list.
    EXPECT_EQ(result["order"], Json::parse("[2,null]"));
    EXPECT_EQ(result["dashboards"], result["list"]);
    EXPECT_EQ(core::json::Write(result["list"][0]["content"]), R"({"layout":[)" + Tile("1", 0) + "]}");

    // A null list stays null and is copied to "dashboards" as null, while "order" becomes an empty
    // array.
    Json none = Json::parse(R"({"code":0,"list":null,"total":0})");
    reports::CompleteListing(none);
    EXPECT_EQ(core::json::Write(none), R"({"code":0,"dashboards":null,"list":null,"order":[],"total":0})");
}

struct ReplaceCase {
    std::string name;
    // No value stands for a dashboard without stored content; it is no error and gives an object
    // with the layout alone.
    std::optional<std::string> stored;
    std::string layout;
    std::string written;
    bool error = false;
};

class Replaced : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replaced, OtherKeysKept) {
    auto next = reports::ReplaceLayout(GetParam().stored, Json::parse(GetParam().layout));
    EXPECT_EQ(core::json::Write(next.content), GetParam().written);
    EXPECT_EQ(next.error.has_value(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, Replaced,
    ::testing::Values(
        ReplaceCase{"NullContent", std::nullopt, R"([{"id":"1"}])", R"({"layout":[{"id":"1"}]})"},
        ReplaceCase{"KeysSortedAndKept", R"({"z":[1.50,2],"layout":[{"id":"0"}],"a":"<&>"})", R"([{"x":1e2}])",
                    R"({"a":"\u003c\u0026\u003e","layout":[{"x":100}],"z":[1.5,2]})"},
        ReplaceCase{"NoLayoutInTheRequest", R"({"a":1})", "null", R"({"a":1,"layout":null})"},
        ReplaceCase{"StoredNotAnObject", "[1,2]", "[]", R"({"layout":[]})", true},
        ReplaceCase{"StoredNotJson", "{", "[]", R"({"layout":[]})", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
