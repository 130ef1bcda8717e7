// The pulls' rules and the lenient decoding of the service's replies.
#include "synchro/pull_rules.hpp"

#include <gtest/gtest.h>

#include "synchro/reply_records.hpp"

namespace {

// Checks the rules that turn the service's loosely typed values into numbers and choices, and the
// decoders that turn a reply body into records. Inside a record a wrong type costs only that
// value, which becomes zero or empty; a reply without a whole-number status or a data list is
// refused as a whole. Everything here works on plain values, so no server or database is needed.
TEST(PullRules, TheExchangeRunsOnlyForExactlyOne) {
    EXPECT_TRUE(synchro::ExchangeOn("1"));
    for (const char* v : {"0", "", "11", " 1", "true"}) EXPECT_FALSE(synchro::ExchangeOn(v)) << v;
}

// One text with the results of both readings, since they part where the value has a fraction or
// does not fit 32 bits.
struct NumberCase {
    const char* text;
    double number;
    int32_t whole;
};
class ServiceNumbers : public ::testing::TestWithParam<NumberCase> {};
TEST_P(ServiceNumbers, AreZeroUnlessTheyAreNumbers) {
    EXPECT_EQ(synchro::NumberOrZero(GetParam().text), GetParam().number);
    EXPECT_EQ(synchro::WholeOrZero(GetParam().text), GetParam().whole);
}
// The whole text must be a finite number, apart from blanks around it, so "12kg" gives 0 rather
// than 12. The whole reading rounds 12.5 to 13 and gives 0 for 3000000000, which is above the
// int32_t maximum of 2147483647.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceNumbers,
                         ::testing::Values(NumberCase{"12.5", 12.5, 13}, NumberCase{" -3 ", -3, -3},
                                           NumberCase{"1e2", 100, 100}, NumberCase{"", 0, 0},
                                           NumberCase{"~", 0, 0}, NumberCase{"12kg", 0, 0},
                                           NumberCase{"inf", 0, 0}, NumberCase{"1e400", 0, 0},
                                           NumberCase{"3000000000", 3e9, 0}));

TEST(PullRules, FarmRatioPriceAndDry) {
    EXPECT_EQ(synchro::FarmId("12"), 12);
    for (const char* v : {"", "  ", "1 or 1", "1.5"}) EXPECT_FALSE(synchro::FarmId(v)) << v;
    EXPECT_EQ(synchro::PenRatio("85%"), 85);
    // Percent signs are dropped wherever they stand, not just at the end.
    EXPECT_EQ(synchro::PenRatio("%8%0"), 80);
    // 80 percent of 50 cows is 40.
    EXPECT_EQ(synchro::CountRatio(80, 50), 40);
    // An empty price counts as not sent, which lets a caller keep the stored one. Text that is not
    // a number counts as sent, with the value 0.
    EXPECT_FALSE(synchro::SentPrice(""));
    EXPECT_EQ(synchro::SentPrice("abc"), 0);
    EXPECT_FALSE(synchro::SentDry("~"));
    EXPECT_FALSE(synchro::SentDry(""));
    EXPECT_EQ(synchro::SentDry("0.4"), 0.4);
    std::map<std::string, std::string> stored{{"F", "m"}, {"N", "-1"}};
    // Both the name and its mark must match: a new mark or an unknown name counts as changed.
    EXPECT_TRUE(synchro::Unchanged(stored, "F", "m"));
    EXPECT_FALSE(synchro::Unchanged(stored, "F", "m2"));
    EXPECT_FALSE(synchro::Unchanged(stored, "G", "m"));
}

TEST(PullRules, AStoredAutosecondWinsOverTheSentOne) {
    std::vector<synchro::StoredLine> lines{{"A", "2"}, {"B", ""}, {"A", "0"}, {"C", "4"}};
    // The result "0" also shows that a stored zero is a value, not an empty entry.
    EXPECT_EQ(synchro::ChosenAutosecond("5", lines, "A"), "0");  // the last non-empty one
    EXPECT_EQ(synchro::ChosenAutosecond("5", lines, "B"), "5");
    EXPECT_EQ(synchro::ChosenAutosecond("", lines, "D"), "");
}

TEST(ReplyRecords, KeysInAnyCaseWrongTypesLeftEmpty) {
    // The entry "odd" is no object but still takes a place as an empty record, hence four records.
    // Counts come out as 0 when sent as text, beyond 32 bits or written with a decimal point, and
    // a ratio sent as a number comes out empty.
    auto pens = synchro::DecodeFeedp(
        R"({"status":0,"messageType":"x","data":[{"PENID":"b1","penname":"P1","cowCount":"50","ccountRatio":80,)"
        R"("modifiedAt":"m","extra":1},"odd",{"cowCount":3000000000},{"cowCount":12.0,"penName":null}]})");
    ASSERT_TRUE(pens);
    ASSERT_EQ(pens->data.size(), 4u);
    EXPECT_EQ(pens->data[0].penId, "b1");
    EXPECT_EQ(pens->data[0].penName, "P1");
    EXPECT_EQ(pens->data[0].cowCount, 0);
    EXPECT_EQ(pens->data[0].ccountRatio, "");
    EXPECT_EQ(pens->data[0].modifiedAt, "m");
    EXPECT_EQ(pens->data[1].penName, "");
    EXPECT_EQ(pens->data[2].cowCount, 0);
    EXPECT_EQ(pens->data[3].cowCount, 0);

    // A feedList that is not a list leaves its formula in place with no lines.
    auto formulas = synchro::DecodeFeedTemplet(
        R"({"status":0,"data":[{"ftName":"T","feedList":[{"fName":"A","mixNo":"1"}]},{"ftName":"E","feedList":7}]})");
    ASSERT_TRUE(formulas);
    ASSERT_EQ(formulas->data[0].feedList.size(), 1u);
    EXPECT_EQ(formulas->data[0].feedList[0].mixNo, "1");
    EXPECT_TRUE(formulas->data[1].feedList.empty());
}

TEST(ReplyRecords, NoStatusOrNoDataListIsNoReply) {
    for (const char* body : {"", "not json", "[]", R"({"data":[]})", R"({"status":"0","data":[]})",
                             R"({"status":0.5,"data":[]})", R"({"status":0})", R"({"status":0,"data":null})",
                             R"({"status":0,"data":{}})"}) {
        EXPECT_FALSE(synchro::DecodeFeed(body)) << body;
    }
    // Any whole status decodes, here 3; what to do about a status other than 0 is left to the
    // caller.
    auto reply = synchro::DecodeFeedClass(R"({"Status":3,"DATA":[]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 3);
    EXPECT_TRUE(reply->data.empty());
}

}  // namespace
