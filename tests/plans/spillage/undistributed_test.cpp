// GetFeedpUndistributed on the real server: the formula part of the
// distribution view for every shift at once.
#include "plans/plan_view_fixture.hpp"

namespace {

using planview::Json;
using planview::Pluck;
using planview::Strings;

// Each test starts from the seeded server plus open main demand in shifts 1, 3, 7 and 8, so the
// rows under a key show which shift it was built from.
class Undistributed : public planview::Server {
protected:
    void SetUp() override {
        planview::Server::SetUp();
        // Open main demand: P2 in shift 1 (half planned), P3 in shifts 3 and 8.
        Exec("UPDATE fpdetail SET ptuse = 450 WHERE id = 303");
        // Open demand comes out as weight minus ptuse: row 318 leaves 80 - 30 = 50, row 313 leaves
        // 70 - 0 = 70.
        Exec("INSERT INTO fpdetail (id, pastureid, barid, ptid, ptsid, times, tratio, weight, ptsrate, ptuse, ptsuse)"
             " VALUES (313, 1, 203, 102, 0, 3, 10, 70, 0, 0, 0), (318, 1, 203, 102, 0, 8, 10, 80, 0, 30, 0),"
             " (317, 1, 203, 102, 0, 7, 10, 90, 0, 0, 0)");
    }
    // Both arguments are pasted in as raw JSON, so a caller can send a number or a wrong type; a
    // string must bring its own quotes.
    static std::string Body(const std::string& times, const std::string& farm = "\"1\"") {
        std::string b = R"({"times":)";
        b += times;
        b += R"(,"pastureid":)";
        b += farm;
        b += "}";
        return b;
    }
};

// Keys come in the object's iteration order, which is alphabetical here, so the expected lists
// read "one", "three", "two".
Strings Keys(const Json& object) {
    Strings out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

TEST_F(Undistributed, OneKeyPerShift) {
    // A zero, negative or non-numeric shift count gives an empty object instead of a failure, and
    // a count of 8 still gives six keys.
    const std::pair<std::string, Strings> cases[] = {
        {"0", {}},
        {"-2", {}},
        {"\"x\"", {}},
        {"1", {"one"}},
        {"3", {"one", "three", "two"}},
        {"8", {"five", "four", "one", "six", "three", "two"}}};
    for (const auto& [times, keys] : cases) {
        Json data = Data("/feedp/undistribute", Body(times));
        ASSERT_TRUE(data.is_object()) << times << data;
        EXPECT_EQ(Keys(data), keys) << "times " << times;
    }
    EXPECT_EQ(Keys(Data("/feedp/undistribute", R"({"pastureid":"1"})")), Strings{});
}

TEST_F(Undistributed, EachShiftHasItsOwnOpenDemand) {
    Json data = Data("/feedp/undistribute", Body("3"));
    for (const char* key : {"one", "two", "three"}) {
        // Pluck yields JSON text: strings keep their quotes, numbers are bare and a missing key
        // reads "absent". Both formulas appear in every shift, with or without open demand.
        EXPECT_EQ(Pluck(data[key], "arrid"), (Strings{"\"101\"", "\"102\""})) << key;
    }
    EXPECT_EQ(Pluck(data["one"], "times"), (Strings{"1", "1"}));
    EXPECT_EQ(Pluck(data["three"], "times"), (Strings{"3", "3"}));
    // Shift 1: P2's half of TMR1; shift 2: nothing open; shift 3: P3's TMR2.
    EXPECT_EQ(Pluck(data["one"][0]["arrList"], "id"), (Strings{"\"303\""}));
    EXPECT_EQ(Pluck(data["one"][0]["arrList"], "weight"), (Strings{"450"}));
    EXPECT_EQ(Pluck(data["one"][0]["arrList"], "background"), (Strings{"\"#111\""}));
    EXPECT_FALSE(data["one"][1].contains("arrList"));
    EXPECT_EQ(Pluck(data["two"], "arrList"), (Strings{"absent", "absent"}));
    EXPECT_FALSE(data["three"][0].contains("arrList"));
    EXPECT_EQ(Pluck(data["three"][1]["arrList"], "weight"), (Strings{"70"}));
    EXPECT_EQ(Pluck(data["three"][1]["arrList"], "barname"), (Strings{"\"P3\""}));
}

TEST_F(Undistributed, SixHoldsTheHighestShift) {
    // The farm's own "times" option (2) plays no part.
    Json data = Data("/feedp/undistribute", Body("8", "1"));
    // Asked for 8 shifts, "six" carries shift 8 and not shift 6, so row 317 of shift 7 has no
    // place in this answer. The farm is sent as a bare number here.
    EXPECT_EQ(Pluck(data["six"], "times"), (Strings{"8", "8"}));
    EXPECT_EQ(Pluck(data["six"][1]["arrList"], "id"), (Strings{"\"318\""}));
    EXPECT_EQ(Pluck(data["six"][1]["arrList"], "weight"), (Strings{"50"}));
    data = Data("/feedp/undistribute", Body("7"));
    EXPECT_EQ(Pluck(data["six"][1]["arrList"], "id"), (Strings{"\"317\""}));
}

TEST_F(Undistributed, AFarmWithoutPenFeedingRowsHoldsNullPerShift) {
    // The shift keys are still made for such a farm; only their values are null.
    Json data = Data("/feedp/undistribute", Body("2", "\"3\""));
    EXPECT_TRUE(data["one"].is_null());
    EXPECT_TRUE(data["two"].is_null());
    EXPECT_EQ(data.size(), 2u);
}

TEST_F(Undistributed, FailuresAnswerFailWithTheirLabel) {
    auto r = Post("/feedp/undistribute", Body("2", "\"1x\""));
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"fail"})");
    const std::pair<const char*, const char*> cases[] = {{"feedtemplet", "GetFeedpUndistributed-error-1: "},
                                                         {"fpdetail", "GetFeedpUndistributed-error-2: "}};
    for (const auto& [table, label] : cases) {
        std::string t = table;
        // Renaming the table away makes the query on it fail with error 1146, the server's code
        // for a missing table.
        Exec("RENAME TABLE " + t + " TO " + t + "_away");
        r = Post("/feedp/undistribute", Body("2"));
        // The table gets its name back before the checks, because the next case and later tests
        // read it.
        Exec("RENAME TABLE " + t + "_away TO " + t);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"fail"})") << table;
        EXPECT_NE(Stderr().find(std::string(label) + " Error 1146"), std::string::npos) << label;
    }
}

}  // namespace
