// The trip edits on the real server: reorder, add (current and per date) and edit.
#include <algorithm>
#include <thread>

#include "plans/plan_view_fixture.hpp"

namespace {

using planview::Json;
using planview::Strings;

// Compared byte for byte with the answer, so the blanks and the full-width marks belong to the
// contract. A missing shift is reported as 0 too.
const char* kShiftRefused = R"({"code":400,"data":" 班次错误 times = 0  ！！！","msg":"请求参数错误"})";

// The edits work on two tables: lpplan holds the current plan and lpplandate the plans per date.
// Each test starts from the same numbering in both, so a rule that differs between them shows up
// as a different number.
class TripEdit : public planview::Server {
protected:
    // The gap between 2 and 7 is what separates the two numbering rules. The current plan
    // continues after its highest sort, 7 + 1 = 8; a day counts its trips, 3 + 1 = 4.
    void SetUp() override {
        planview::Server::SetUp();
        // Shift 2 of farm 1 holds trips numbered 1, 2 and 7, in the current plan and on 2024-03-05.
        Exec("UPDATE lpplan SET times = 2, sort = 2 WHERE id = 5002; UPDATE lpplan SET times = 2, sort = 7 WHERE id = 5003");
        // Trip 6004 has the same farm and shift but lies one day later. It must not be counted for
        // 2024-03-05, or the next number there would be 5.
        Exec("INSERT INTO lpplandate (id, pastureid, date, tmrid, tmrname, sort, times) VALUES"
             " (6001, 1, '2024-03-05', 11, 'M1', 1, 2), (6002, 1, '2024-03-05', 11, 'M1', 2, 2),"
             " (6003, 1, '2024-03-05', 11, 'M1', 7, 2), (6004, 1, '2024-03-06', 11, 'M1', 3, 2)");
    }
    // Pairs each trip's id with its sort, such as "5001:1", so that one comparison covers the
    // whole table and also catches changes to trips that should have stayed as they were.
    static Strings Sorts(const std::string& table) {
        return Column("SELECT CONCAT(id, ':', sort) FROM " + table + " ORDER BY id");
    }
};

// The client's own id 77 and sort 3 are both ignored: the server draws the id and the position.
TEST_F(TripEdit, AddPutsTheTripAfterTheLastOfItsShift) {
    auto r = Post("/lpplan/add",
                  R"({"parammaps":{"id":"77","sort":3,"times":2,"tmrid":"11","tmrname":"M1","ftid":"101",)"
                  R"("ftname":"TMR1","maxweight":1000,"pastureid":"1","display":"TMR1第二班","sel":1,)"
                  R"("sumcowcount":40,"issplit":0,"begintime":"08:00"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    Json env = Json::parse(r.body);
    std::string id = env["data"]["Id"];
    EXPECT_NE(id, "77");
    // The id is larger than a signed 32-bit integer can hold, so both the column and the code that
    // carries it need 64 bits. It travels as a string.
    EXPECT_GT(std::stoll(id), 2147483647LL);
    // The record in field order, the capacity as written by the JSON writer.
    std::string expected = R"({"code":200,"data":{"Id":")";
    expected += id;
    expected +=
        R"(","Tmrid":"11","TmrName":"M1","Sort":8,"Sel":1,"Times":2,"Ftname":"TMR1","Ftid":"101",)"
        R"("Maxweight":1000,"Sumcowcount":40,"Pastureid":"1","Display":"TMR1第二班","Issplit":0,)"
        R"("BeginTime":"08:00"},"msg":"ok"})";
    // The raw text is compared because a parsed object would no longer show the order of the
    // fields.
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', tmrid, tmrname, sort, sel, times, ftid, ftname, maxweight, sumcowcount,"
                     " pastureid, display, issplit, begintime) FROM lpplan WHERE id = " + id),
              (Strings{"11|M1|8|1|2|101|TMR1|1000|40|1|TMR1第二班|0|08:00"}));

    // A shift without trips starts at 1; what the client left out is stored empty or 0.
    Json data = Data("/lpplan/add", R"({"parammaps":{"times":-1,"pastureid":"1"}})");
    // Only a shift of 0 is refused; -1 is accepted and numbered like any other shift.
    EXPECT_EQ(data["Sort"], 1);
    // CONCAT_WS leaves out NULL arguments together with their separator. The empty place between
    // two bars therefore proves that an empty text was stored and not NULL.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', tmrid, tmrname, ftid, maxweight, times) FROM lpplan WHERE id = " +
                     data["Id"].get<std::string>()),
              (Strings{"0||0|0|-1"}));
}

TEST_F(TripEdit, AddOfADayCountsTheTripsOfItsDateAndShift) {
    Json data = Data("/lpplandtl/add/day",
                     R"({"parammaps":{"times":2,"pastureid":"1","date":"2024-03-05","tmrid":"11","maxweight":2.5}})");
    // Three trips lie on this date and shift, so the new one gets 4, although the highest sort
    // there is 7.
    EXPECT_EQ(data["Sort"], 4);
    EXPECT_EQ(data["Date"], "2024-03-05");
    EXPECT_EQ(data["Maxweight"], 2.5);
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', date, sort, times, maxweight) FROM lpplandate WHERE id = " +
                     data["Id"].get<std::string>()),
              (Strings{"2024-03-05|4|2|2.5"}));
    // The current plan is not touched.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplan"), (Strings{"5"}));
}

// A missing times and a null parammaps both read as shift 0, so they get the same refusal as an
// explicit 0. The row counts afterwards show that nothing was inserted.
TEST_F(TripEdit, AddRefusesAShiftOfZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"/lpplan/add", R"({"parammaps":{"times":0,"pastureid":"1"}})"},
        {"/lpplan/add", R"({"parammaps":{"pastureid":"1"}})"},
        {"/lpplan/add", R"({"parammaps":null})"},
        {"/lpplandtl/add/day", R"({"parammaps":{"times":0,"pastureid":"1","date":"2024-03-05"}})"}};
    for (const auto& [path, body] : cases) {
        auto r = Post(path, body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.body, kShiftRefused) << body;
    }
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplan"), (Strings{"5"}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplandate"), (Strings{"4"}));
    // The refusal has no underlying error, so nothing but blanks follows the label in the log.
    EXPECT_NE(Stderr().find("AddLpplanDay-error-1:  \n"), std::string::npos);
}

// Types are strict: the shift must be a whole JSON number and the farm a string, while tmrid must
// be a string with a number in it. A body without the parammaps wrapper is refused here as well,
// unlike one whose parammaps is null.
TEST_F(TripEdit, AddRefusesARecordThatDoesNotFit) {
    struct Case {
        const char* path;
        const char* body;
        const char* label;
    };
    const Case cases[] = {
        {"/lpplan/add", R"({"parammaps":{"times":"2","pastureid":"1"}})", "AddLpplan-error-1: "},
        {"/lpplan/add", R"({"parammaps":{"times":2,"pastureid":1}})", "AddLpplan-error-1: "},
        {"/lpplan/add", R"({"parammaps":{"times":2.5,"pastureid":"1"}})", "AddLpplan-error-1: "},
        {"/lpplan/add", R"({"times":2,"pastureid":"1"})", "AddLpplan-error-1: "},
        {"/lpplan/add", R"({"parammaps":{"times":2,"pastureid":"1","tmrid":"M1"}})", "AddLpplan-error-1: "},
        {"/lpplandtl/add/day", R"({"parammaps":{"times":2,"pastureid":"1","date":20240305}})",
         "AddLpplanDay-error-1: "},
        // The date does not fit its column: the insert fails.
        {"/lpplandtl/add/day", R"({"parammaps":{"times":2,"pastureid":"1","date":"no day"}})",
         "AddLpplanDay-error-3: "}};
    for (const auto& c : cases) {
        auto r = Post(c.path, c.body);
        EXPECT_EQ(r.status, 500) << c.body;
        Json env = Json::parse(r.body);
        EXPECT_EQ(env["code"], 500) << c.body;
        EXPECT_EQ(env["msg"], "fail") << c.body;
        EXPECT_TRUE(env["data"].is_string()) << c.body;
        // The answer's data and the log line carry the same error text. The label already ends in
        // a blank and the log adds another, hence the extra one.
        EXPECT_NE(Stderr().find(std::string(c.label) + " " + env["data"].get<std::string>()), std::string::npos)
            << c.label;
    }
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplan"), (Strings{"5"}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplandate"), (Strings{"4"}));
}

// Reading the last number and inserting the trip must act as one step. If two adds read the same
// state, both would get the same sort and the list below would hold a duplicate.
TEST_F(TripEdit, ConcurrentAddsDrawDifferentNumbers) {
    constexpr int kAdds = 8;
    for (const char* path : {"/lpplan/add", "/lpplandtl/add/day"}) {
        std::vector<std::thread> threads;
        // Each thread writes only its own element, so no lock is needed. A failed add leaves its 0
        // behind, which makes the comparison fail.
        std::vector<int64_t> sorts(kAdds, 0);
        for (int i = 0; i < kAdds; ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run. The references stay valid since all threads are joined before the
            // iteration ends.
            threads.emplace_back([&, i] {
                testsupport::HttpClient client(Port());
                auto r = client.Request(
                    "POST", std::string("/authdata") + path, testsupport::TypeAndToken(),
                    R"({"parammaps":{"times":2,"pastureid":"1","date":"2024-03-05"}})");
                if (r.status == 200) sorts[static_cast<size_t>(i)] = Json::parse(r.body)["data"]["Sort"];
            });
        }
        for (auto& t : threads) t.join();
        // The order in which the adds get through is open, so only the set of numbers is compared:
        // 8 to 15 for the current plan, 4 to 11 for the day.
        std::sort(sorts.begin(), sorts.end());
        std::vector<int64_t> expected(kAdds);
        // The current plan continues after 7; the day counts its three trips.
        int64_t first = std::string(path) == "/lpplan/add" ? 8 : 4;
        for (int i = 0; i < kAdds; ++i) expected[static_cast<size_t>(i)] = first + i;
        EXPECT_EQ(sorts, expected) << path;
    }
}

TEST_F(TripEdit, ReorderWritesTheSortsItIsSent) {
    // The keys are matched in any case, as the spellings id, Id and ID show. Of the four items
    // only the first changes a row.
    Json data = Data("/trains", R"([{"id":"5001","sort":9,"pastureid":"1"},{"Id":"5002","Sort":0,"Pastureid":"1"},)"
                                R"({"ID":"5999","SORT":4,"PASTUREID":"1"},{"id":"5003","sort":5,"pastureid":"2"}])");
    EXPECT_EQ(data, true);
    // A sort of 0 is not written; an unknown trip or another farm's changes nothing.
    EXPECT_EQ(Sorts("lpplan"), (Strings{"5001:9", "5002:2", "5003:7", "5004:1", "5005:1"}));
    // An empty list is a valid reorder with nothing to do.
    EXPECT_EQ(Data("/trains", "[]"), true);

    // The day's trips are matched whatever their date.
    EXPECT_EQ(Data("/trains/day", R"([{"id":"6004","sort":1,"pastureid":"1"},{"id":"6001","sort":3,"pastureid":"1"}])"),
              true);
    EXPECT_EQ(Sorts("lpplandate"), (Strings{"6001:3", "6002:2", "6003:7", "6004:1"}));
}

TEST_F(TripEdit, ReorderRefusesABodyThatDoesNotFit) {
    // The second and third bodies begin with a valid item that would set trip 5001 to 9. Because
    // the whole body is checked before anything is written, that item must leave no trace.
    const char* bodies[] = {R"([{"id":5001,"sort":9,"pastureid":"1"}])",
                            R"([{"id":"5001","sort":9,"pastureid":"1"},{"id":"5002","sort":"3","pastureid":"1"}])",
                            R"([{"id":"5001","sort":9,"pastureid":"1"},null])",
                            R"([{"id":"5001","sort":1.5,"pastureid":"1"}])",
                            R"([{"id":"50x1","sort":9,"pastureid":"1"}])",
                            R"({"id":"5001","sort":9,"pastureid":"1"})",
                            "not json"};
    for (const char* path : {"/trains", "/trains/day"}) {
        for (const char* body : bodies) {
            auto r = Post(path, body);
            EXPECT_EQ(r.status, 400) << path << body;
            Json env = Json::parse(r.body);
            EXPECT_EQ(env["code"], 400);
            EXPECT_EQ(env["msg"], "请求参数错误");
        }
    }
    // Trip 5001 still at 1 shows that no valid leading item was written.
    EXPECT_EQ(Sorts("lpplan"), (Strings{"5001:1", "5002:2", "5003:7", "5004:1", "5005:1"}));
    EXPECT_NE(Stderr().find("UpdateTrains-error-1: "), std::string::npos);
    EXPECT_NE(Stderr().find("UpdateTrainsDay-error-1: "), std::string::npos);
}

// These bodies fit the expected form, so they pass the check that answers 400 and fail only while
// being written. That gives status 500, the label with number 2 and a rollback.
TEST_F(TripEdit, AFailingItemRollsTheWholeReorderBack) {
    struct Case {
        const char* path;
        const char* table;
        const char* label;
        Strings sorts;
    };
    const Case cases[] = {
        {"/trains", "lpplan", "UpdateTrains-error-2: ", {"5001:1", "5002:2", "5003:7", "5004:1", "5005:1"}},
        {"/trains/day", "lpplandate", "UpdateTrainsDay-error-2: ", {"6001:1", "6002:2", "6003:7", "6004:3"}}};
    for (const auto& c : cases) {
        // The first item must name an existing trip of the table in question; otherwise it would
        // write nothing and the rollback would go unproven.
        std::string first = std::string(c.table) == "lpplan" ? "5001" : "6001";
        // The second item has nothing to write.
        auto r = Post(c.path, R"([{"id":")" + first + R"(","sort":9,"pastureid":"1"},{"sort":0}])");
        EXPECT_EQ(r.status, 500) << r.body;
        Json env = Json::parse(r.body);
        EXPECT_EQ(env["code"], 500);
        EXPECT_EQ(env["msg"], "fail");
        // Had the first item's write survived, its trip would show 9 instead of 1.
        EXPECT_EQ(Sorts(c.table), c.sorts) << c.path;
        EXPECT_NE(Stderr().find(std::string(c.label) + " " + env["data"].get<std::string>()), std::string::npos);
    }
}

TEST_F(TripEdit, EditWritesItsNineColumnsAsSent) {
    Data("/lpplan/edit", R"({"parammaps":{"id":"5001","pastureid":"1","tmrid":"12","tmrname":"M2","begintime":"09:30",)"
                         R"("display":"new","ftid":"102","ftname":"TMR2","times":2,"sel":1,"issplit":1}})");
    // The last two values, sort and maxweight, are not among the nine columns and keep their old 1
    // and 900.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', display, tmrid, tmrname, begintime, sel, issplit, times, ftid, ftname,"
                     " sort, maxweight) FROM lpplan WHERE id = 5001"),
              (Strings{"new|12|M2|09:30|1|1|2|102|TMR2|1|900"}));
    // What is not sent is written empty or 0, the shift included.
    EXPECT_EQ(Data("/lpplan/edit", R"({"parammaps":{"id":"5001","pastureid":"1","display":"only"}})"), true);
    // An edit replaces all nine columns and does not merge, so a client has to send every value it
    // wants to keep.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', display, tmrid, tmrname, begintime, sel, issplit, times, ftid, ftname,"
                     " sort, maxweight) FROM lpplan WHERE id = 5001"),
              (Strings{"only|0|||0|0|0|0||1|900"}));
    // The trip's detail rows stay in place even though its formula was changed and then cleared.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplandtl1 WHERE lppid = 5001"), (Strings{"2"}));
    // A trip that does not exist changes nothing.
    EXPECT_EQ(Data("/lpplan/edit", R"({"parammaps":{"id":"42","pastureid":"1","display":"x"}})"), true);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplan WHERE display = 'x'"), (Strings{"0"}));

    auto r = Post("/lpplan/edit", R"({"parammaps":{"id":"5002","pastureid":"1","tmrid":"M2"}})");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Json::parse(r.body)["msg"], "fail");
    // The refused edit leaves the trip's old tmrid in place.
    EXPECT_EQ(Column("SELECT tmrid FROM lpplan WHERE id = 5002"), (Strings{"12"}));
    EXPECT_NE(Stderr().find("UpdateLpplan-error-1: "), std::string::npos);
}

}  // namespace
