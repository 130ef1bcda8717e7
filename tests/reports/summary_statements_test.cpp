// The summary statement that the request's codes choose, and the process-analysis text.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "reports/summary_statements.hpp"

namespace {

// One row of the choice table. An expected value of nullopt means that the codes choose no
// statement.
struct ChoiceCase {
    const char* genre;
    const char* status;
    const char* isdate;
    std::optional<std::string> expected;
};

// GoogleTest finds this through the type's namespace and uses it to describe a failing case, so it
// has to stay in the same namespace as ChoiceCase.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << "genre " << c.genre << " status " << c.status << " isdate " << c.isdate;
}

class SummaryChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SummaryChoice, Name) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(reports::SummaryStatementName(c.genre, c.status, c.isdate), c.expected);
}

// Codes are compared as exact text. Genre "0" has its own names, while "1", "2", "00" and an empty
// genre share the other set. Status must be "0" to "5", so " 1" and "01" find nothing. Only isdate
// "1" leads to a Date name here; "true" and "0" give the plain one.
INSTANTIATE_TEST_SUITE_P(
    Table, SummaryChoice,
    ::testing::Values(ChoiceCase{"0", "0", "", "getAccuracyJSY"}, ChoiceCase{"0", "1", "", "getAccuracyHFT"},
                      ChoiceCase{"0", "2", "", "getAccuracyHNS"}, ChoiceCase{"0", "3", "", "getAccuracyHSC"},
                      ChoiceCase{"0", "4", "", "getAccuracyHCC"}, ChoiceCase{"0", "5", "1", "getAccuracyMCDate"},
                      ChoiceCase{"1", "0", "", "getAccuracySCCJSY"}, ChoiceCase{"1", "1", "1", "getAccuracySFTDate"},
                      ChoiceCase{"", "2", "", "getAccuracySNS"}, ChoiceCase{"00", "3", "", "getAccuracySSC"},
                      ChoiceCase{"2", "4", "0", "getAccuracySCC"}, ChoiceCase{"1", "5", "true", "getAccuracySLCL"},
                      ChoiceCase{"0", "6", "1", std::nullopt}, ChoiceCase{"0", "", "", std::nullopt},
                      ChoiceCase{"0", " 1", "", std::nullopt}, ChoiceCase{"0", "01", "", std::nullopt}));

// The added condition begins with AND, so the given text must already have a WHERE clause, if only
// 1 = 1. With no mixers the whole IN condition is left out, because an empty IN () is not valid
// SQL.
TEST(ProcessAnalysisSql, OnePlaceholderPerMixerThenTheOrder) {
    EXPECT_EQ(reports::ProcessAnalysisSql("SELECT * FROM t d WHERE d.x = ?", 2),
              "SELECT * FROM t d WHERE d.x = ? AND d.tmrtname IN (?, ?) ORDER BY d.intime");
    EXPECT_EQ(reports::ProcessAnalysisSql("SELECT * FROM t d WHERE 1 = 1", 1),
              "SELECT * FROM t d WHERE 1 = 1 AND d.tmrtname IN (?) ORDER BY d.intime");
    EXPECT_EQ(reports::ProcessAnalysisSql("SELECT * FROM t d WHERE 1 = 1", 0),
              "SELECT * FROM t d WHERE 1 = 1 ORDER BY d.intime");
}

}  // namespace
