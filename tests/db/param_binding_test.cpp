// One kept prepared statement executed with one value after another: the
// binding is redone only when a value's type or place changes, so each
// execute must still send its own value, whatever came before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_test_env.hpp"
#include "db/engine.hpp"

namespace {

struct Step {
    db::Value value;
    const char* echoed;  // the value as the server saw it; nullptr for NULL
};

TEST(ParamBinding, EachExecuteSendsItsOwnValue) {
    db::Engine engine{dbtest::Settings()};
    engine.SetMaxIdleConns(1);
    engine.SetMaxOpenConns(1);  // one connection: every execute on the same kept statement
    const std::string longText(300, 'x');
    const std::vector<Step> steps = {
        {db::Value("7"), "7"},
        {db::Value("8"), "8"},                  // same type and place: not bound again
        {db::Value("a longer text"), "a longer text"},
        {db::Value(longText), longText.c_str()},  // a text that moves its copy
        {db::Value("9"), "9"},
        {db::Value(int64_t{-12}), "-12"},       // another type
        {db::Value(int64_t{13}), "13"},
        {db::Value(uint64_t{18446744073709551615ull}), "18446744073709551615"},
        {db::Value(2.5), "2.5"},
        {db::Value(nullptr), nullptr},
        {db::Value("back to text"), "back to text"},
        {db::Value(db::DateTime{2024, 3, 5, 6, 7, 8, 0}), "2024-03-05 06:07:08"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const db::Params params = {steps[i].value, steps[i].value};
        db::RowSet rows = engine.Query("SELECT CAST(? AS CHAR) AS v, ? IS NULL AS n", params);
        ASSERT_EQ(rows.size(), 1u) << "step " << i;
        const db::Value* v = rows.Get(0, "v");
        if (steps[i].echoed) {
            ASSERT_NE(v, nullptr) << "step " << i;
            EXPECT_EQ(v->ToText(), steps[i].echoed) << "step " << i;
        } else {
            EXPECT_EQ(v, nullptr) << "step " << i;
        }
        EXPECT_EQ(rows.Cell(0, "n").As<int64_t>(), steps[i].echoed ? 0 : 1) << "step " << i;
    }
    EXPECT_EQ(engine.pool().stats().opened, 1u);
}

}  // namespace
