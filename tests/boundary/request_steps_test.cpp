/*
 * Checks how failing steps are reported, first with thrown exceptions alone, then on a real
 * database. Each table case runs inside an outer step, and the StepFailed that comes out is
 * compared by label, text and console line. The database case makes a transaction fail halfway,
 * then uses the same session again.
 */
#include "boundary/request_boundary.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "db/db_test_env.hpp"
#include "db/session.hpp"
#include "restful/setup.hpp"

namespace {

struct StepCase {
    const char* name;
    std::function<void()> call;
    // The innermost step's label survives nesting: "inner" runs inside "outer: " yet expects
    // "inner:".
    std::string label;    // of the StepFailed that comes out
    std::string text;     // its what()
    std::string console;  // the console line after the stamp; empty: none
};

class Steps : public ::testing::TestWithParam<StepCase> {};

TEST_P(Steps, CarryTheirLabelAndWriteTheirConsoleLine) {
    const StepCase& tc = GetParam();
    try {
        boundary::Step("outer: ", tc.call);
        FAIL() << "no failure";
    } catch (const boundary::StepFailed& f) {
        EXPECT_EQ(f.Label(), tc.label);
        EXPECT_EQ(std::string(f.what()), tc.text);
        testing::internal::CaptureStderr();
        boundary::WriteConsoleLine(f);
        std::string line = testing::internal::GetCapturedStderr();
        if (tc.console.empty()) {
            EXPECT_EQ(line, "");
        } else {
            // The stamp fills the first 20 characters and varies from run to run, so only the rest
            // is compared; on a line shorter than that, substr would throw.
            ASSERT_GT(line.size(), 20u);
            EXPECT_EQ(line.substr(20), tc.console + "\n");
        }
    }
}

// The line is label, blank, text, then any detail, so "outer: " with its own trailing blank puts
// two blanks before boom. An empty label silences the line.
INSTANTIATE_TEST_SUITE_P(
    Table, Steps,
    ::testing::Values(
        StepCase{"plain", [] { throw std::runtime_error("boom"); }, "outer: ", "boom", "outer:  boom"},
        StepCase{"inner", [] { boundary::Step("inner:", [] { throw std::runtime_error("deep"); }); }, "inner:", "deep",
                 "inner: deep"},
        StepCase{"detail",
                 [] { boundary::DetailedStep("UpdateX-error-4:", std::string("[1 2]"), [] { throw std::runtime_error("no"); }); },
                 "UpdateX-error-4:", "no", "UpdateX-error-4: no [1 2]"},
        StepCase{"unlabelled", [] { boundary::Step("", [] { throw std::runtime_error("quiet"); }); }, "", "quiet", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunSteps, AFailedStepRollsBackAndWritesItsLine) {
    restful::SQLInit(dbtest::Settings(), 1000, 4, false);
    dbtest::Db().Exec("CREATE TABLE t (id INT PRIMARY KEY)");

    db::Session session(*restful::Engine);
    testing::internal::CaptureStderr();
    bool ok = boundary::RunSteps(session, [&] {
        boundary::Step("", [&] { session.Begin(); });
        boundary::Step("insert-error", [&] { session.Run("INSERT INTO t VALUES (1)"); });
        // Repeats primary key 1, so the server answers 1062 while the first insert is still
        // uncommitted; the count of 0 below shows that row was undone too.
        boundary::Step("insert-error", [&] { session.Run("INSERT INTO t VALUES (1)"); });
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(session.InTransaction());
    EXPECT_NE(err.find("insert-error Error 1062"), std::string::npos) << err;
    EXPECT_EQ(restful::Engine->Query("SELECT COUNT(*) AS n FROM t").Get(0, "n")->ToText(), "0");

    EXPECT_TRUE(boundary::RunSteps(session, [&] { session.Run("INSERT INTO t VALUES (2)"); }));
    EXPECT_EQ(restful::Engine->Query("SELECT COUNT(*) AS n FROM t").Get(0, "n")->ToText(), "1");
}

}  // namespace
