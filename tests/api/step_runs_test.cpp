// How many runs a step script will make at least, counted before it runs.
#include <gtest/gtest.h>

#include <string>

#include "api/step_script.hpp"
#include "support/json.hpp"

namespace {

using api::StepJson;

std::string Rows(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += i ? ",{}" : "{}";
    return out + "]";
}

std::string Children(int n, const std::string& child = R"({"name":"c"})") {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + child;
    return out + "]";
}

std::string Supplied(int rows, const std::string& children) {
    return R"({"name":"n","resultmaps":{"list":)" + Rows(rows) + R"(},"children":)" + children + "}";
}

struct RunsCase {
    const char* name;
    std::string steps;  // the script's "data" list
    long long expected;
};

class LeastRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(LeastRuns, Counts) {
    StepJson steps = StepJson::parse(GetParam().steps);
    EXPECT_EQ(api::LeastStepRuns(steps, 1000000), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, LeastRuns,
    ::testing::Values(
        RunsCase{"empty", "[]", 0}, RunsCase{"not_objects_skipped", R"([1,"x",{"name":"a"}])", 1},
        RunsCase{"query_steps_count_once", R"([{"name":"a","type":"sm","children":[{"name":"c"}]},{"name":"b","type":"e"}])", 2},
        // A typed query step overwrites the list a client supplied: its rows are not known before.
        RunsCase{"supplied_list_of_a_query_step_ignored",
                 R"([{"name":"a","type":"s1","resultmaps":{"list":[{},{}]},"children":[{"name":"c"}]}])", 1},
        // An unknown type runs nothing: its supplied rows drive the children.
        RunsCase{"unknown_type_uses_the_supplied_rows",
                 R"([{"name":"a","type":"S1","resultmaps":{"list":[{},{}]},"children":[{"name":"c"}]}])", 3},
        RunsCase{"rows_times_children", "[" + Supplied(10, Children(3)) + "]", 1 + 30},
        RunsCase{"nested", "[" + Supplied(10, "[" + Supplied(20, Children(2)) + "]") + "]", 1 + 10 * (1 + 40)},
        RunsCase{"list_without_children", R"([{"name":"a","resultmaps":{"list":[{},{}]}}])", 1},
        RunsCase{"children_without_list", R"([{"name":"a","children":[{"name":"c"}]}])", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeastRuns, StopsPastTheLimitWithoutOverflow) {
    // 60 rows a level, eight levels deep: 60^8 runs, far past any 64-bit product of a naive count.
    std::string step = R"({"name":"leaf"})";
    for (int i = 0; i < 8; ++i) step = Supplied(60, "[" + step + "]");
    StepJson steps = StepJson::parse("[" + step + "," + step + "]");
    EXPECT_EQ(api::LeastStepRuns(steps, 10000), 10001);
}

}  // namespace
