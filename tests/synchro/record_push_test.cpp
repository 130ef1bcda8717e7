// The push of loading and feeding records against a loopback stub of the outside service and the real MariaDB.
#include <gtest/gtest.h>

#include <string>

#include "core/setting.hpp"
#include "restful/setup.hpp"
#include "support/cutting_proxy.hpp"
#include "support/db_values.hpp"
#include "support/json.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_db.hpp"
#include "synchro/hoxel_client.hpp"
#include "synchro/record_push.hpp"
#include "synchro/sync_log.hpp"

namespace {

using testsupport::StubReply;

// One test database serves the whole program. It is built on the first call and destroyed at exit,
// so rows survive from test to test and SetUp has to clear them.
testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("push");
    return db;
}

// The form field's JSON text of a push request.
std::string FormData(const testsupport::StubRequest& rq) {
    // The part's headers end with an empty line, so matching up to it puts the start exactly on
    // the first byte of the value.
    const std::string head = "name=\"formData\"\r\n\r\n";
    const size_t at = rq.body.find(head);
    if (at == std::string::npos) return {};
    const size_t start = at + head.size();
    // The value ends at the line break before the next boundary. Without one, find gives npos, and
    // the huge count that results makes substr take the rest of the body.
    return rq.body.substr(start, rq.body.find("\r\n--", start) - start);
}

class Push : public ::testing::Test {
protected:
    // The engine reaches the database through a proxy that a test may tell to cut a connection.
    static testsupport::CuttingProxy& Proxy() {
        // Db() is complete before the proxy is, so at exit the proxy is destroyed first, while the
        // database object still exists.
        static testsupport::CuttingProxy proxy(Db().server().host, Db().server().port);
        return proxy;
    }
    // PushReadFailure inherits this and is a suite of its own, so the engine is initialised once
    // more for it, through the same proxy.
    static void SetUpTestSuite() {
        db::ConnectSettings through = Db().Settings();
        through.host = "127.0.0.1";
        through.port = static_cast<unsigned>(Proxy().Port());
        restful::SQLInit(through, 1000, 10, false);
    }
    void SetUp() override {
        // Each test has its own stub, so the address in the global setting must be renewed before
        // the first push.
        setting::ServerSetting.HOXELURL = stub.baseUrl();
        // The installation's farm is 7, reported as a quoted text default.
        Exec("CREATE DATABASE IF NOT EXISTS velquora");
        // The table is rebuilt because a test may have dropped it or left it without the default.
        Exec("DROP TABLE IF EXISTS velquora.recweight");
        Exec("CREATE TABLE velquora.recweight (pastureid VARCHAR(20) DEFAULT '7')");
        for (const char* t : {"downloadedplan", "downloadplandtl1", "downloadplandtl2", "feed", "feedclass",
                              "feedtemplet", "bar", "feedpdate"})
            Exec(std::string("DELETE FROM ") + t);
        Exec("INSERT INTO feedclass (id, pastureid, fcname) VALUES (201, 7, '精料')");
        // Feed 102 has neither a code nor a class, which is what turns fId and feedclassName into
        // null in the second loading line.
        Exec("INSERT INTO feed (id, pastureid, fname, backup1, fclassid) VALUES (101, 7, '玉米', 'F1', 201), "
             "(102, 7, '豆粕', NULL, NULL)");
        // The angle brackets here and the ampersand in the plan's projname check the escaping in
        // the JSON text.
        Exec("INSERT INTO feedtemplet (id, pastureid, tname, backup1) VALUES (301, 7, '配方', 'T<1>')");
        Exec("INSERT INTO bar (id, pastureid, bname, bcode) VALUES (401, 7, '一号棚', 'P1')");
        Exec("INSERT INTO feedpdate (id, pastureid, date, barid, ccount) VALUES (1, 7, CURDATE(), 401, 55)");
        // A: today, complete. B: yesterday, its type-1 row not completed. C: the day
        // before yesterday. D: another farm. E: today, complete.
        Plan(1, 11, 7, "CURDATE()", 0, 1);
        // The last two arguments are lpplantype and iscompleted. Only this plan combines type 1
        // with an unfinished state, so it is held back although its date and farm fit.
        Plan(2, 12, 7, "CURDATE() - INTERVAL 1 DAY", 1, 0);
        Plan(3, 13, 7, "CURDATE() - INTERVAL 2 DAY", 0, 1);
        Plan(4, 14, 8, "CURDATE()", 0, 1);
        Plan(5, 15, 7, "CURDATE()", 0, 1);
        // The first line has no planned weight and an actual weight of 12.345, to show the default
        // 0 and the rounding to 12.35. The third is of type 1 and must not appear in the record.
        Exec("INSERT INTO downloadplandtl1 (pid, pastureid, type, sort, fid, fname, lweight, actualweightminus, "
             "feedallowratio, intime) VALUES (1, 7, 0, 1, 101, '玉米', NULL, 12.345, 5, CONCAT(CURDATE(), ' 08:00:00')), "
             "(1, 7, 0, 2, 102, '豆粕', 20, 19, 3, CONCAT(CURDATE(), ' 08:05:00')), "
             "(1, 7, 1, 3, 102, '水', 1, 1, 0, NULL)");
        // The first line's weight of -3 must be sent as 0. Pen 999 has no row in bar, so the
        // second line has no pen code and no cow count.
        Exec("INSERT INTO downloadplandtl2 (pid, pastureid, type, fbarid, fname, date, sort, lweight, "
             "actualweightminus, intime) VALUES (1, 7, 0, 401, '一号棚', CURDATE(), 1, 500, -3, "
             "CONCAT(CURDATE(), ' 09:00:00')), (1, 7, 0, 999, '无棚', CURDATE(), 2, NULL, 400, NULL)");
        // The other plans get one line of each kind, so a missing line is not what keeps B, C or D
        // back. The IF gives plan 4's lines farm 8, the same as the plan itself.
        for (int id : {2, 3, 4, 5}) {
            const std::string p = std::to_string(id);
            Exec("INSERT INTO downloadplandtl1 (pid, pastureid, type, sort, fid, fname) VALUES (" + p +
                 ", IF(" + p + " = 4, 8, 7), 0, 1, 101, '玉米')");
            Exec("INSERT INTO downloadplandtl2 (pid, pastureid, type, fbarid, fname, date, sort) VALUES (" + p +
                 ", IF(" + p + " = 4, 8, 7), 0, 401, '一号棚', CURDATE(), 1)");
        }
    }
    // The id (1 to 5) is what the line tables store in their pid column, while the plan's own pid
    // (11 to 15) goes into the id of the record sent. The weight 1000.456 is there to be rounded
    // to 1000.46.
    static void Plan(int id, int pid, int farm, const std::string& date, int type, int completed) {
        Exec("INSERT INTO downloadedplan (id, pid, pastureid, mydate, projname, tempid, templetname, tmrtname, "
             "times, sort, lweight, lpplantype, iscompleted) VALUES (" +
             std::to_string(id) + ", " + std::to_string(pid) + ", " + std::to_string(farm) + ", " + date +
             ", 'A&B', 301, '配方', 'W1', 2, 3, 1000.456, " + std::to_string(type) + ", " +
             std::to_string(completed) + ")");
    }
    static void Exec(const std::string& sql) { Db().Exec(sql); }
    static std::string Value(const std::string& sql) { return testsupport::ScalarQuery(Db(), sql); }
    static std::vector<std::string> Column(const std::string& sql) { return testsupport::Column(Db(), sql); }
    // Gives the record ids in the order the stub lists its requests. A request without the form
    // field throws here, because an empty text is not valid JSON.
    std::vector<std::string> Sent(std::string_view path) {
        std::vector<std::string> ids;
        for (const auto& rq : stub.Requests())
            if (rq.path == path) ids.push_back(nlohmann::json::parse(FormData(rq)).at("id").get<std::string>());
        return ids;
    }
    // A record's id is the plan's pid plus the Unix time of its date's midnight: pid 11 on a day
    // that starts at 1700006400 gives 1700006411. The database does the sum, so the test needs no
    // time zone handling.
    static std::string RecordId(int pid, const char* date = "CURDATE()") {
        return Value("SELECT " + std::to_string(pid) + " + UNIX_TIMESTAMP(" + date + ")");
    }

    testsupport::StubHttpServer stub;
    // A new log for each test, so Text() holds no messages of an earlier one.
    synctest::LogFile log;
};

// The replies scripted for a path are used in order: the first for plan 1, the second for plan 5.
// The same "ID已存在" reply counts as accepted for a loading record but as refused for a feeding
// record.
TEST_F(Push, SendsCompleteTripsOfTheFarmAndMarksWhatIsAccepted) {
    const std::string held = R"({"status":1,"message":"ID已存在"})";
    stub.Script(std::string(synchro::kAddOtherDevicePath), StubReply{200, R"({"status":0})"});
    stub.Script(std::string(synchro::kAddOtherDevicePath), StubReply{200, held});
    stub.Script(std::string(synchro::kAddOtherDeviceFeedingPath), StubReply{200, R"({"status":0})"});
    stub.Script(std::string(synchro::kAddOtherDeviceFeedingPath), StubReply{200, held});
    synchro::PostTmrData();
    EXPECT_EQ(Sent(synchro::kAddOtherDevicePath), (std::vector<std::string>{RecordId(11), RecordId(15)}));
    EXPECT_EQ(Sent(synchro::kAddOtherDeviceFeedingPath), (std::vector<std::string>{RecordId(11), RecordId(15)}));
    // The two digits are isuse for loading and isuse2 for feeding. "5:10" is therefore a plan
    // whose loading record is done and whose feeding record is still to be sent.
    EXPECT_EQ(Column("SELECT CONCAT(id, ':', isuse, isuse2) FROM downloadedplan ORDER BY id"),
              (std::vector<std::string>{"1:11", "2:00", "3:00", "4:00", "5:10"}));
    EXPECT_NE(log.Text().find("AddOtherDeviceFeeding err: ID已存在"), std::string::npos) << log.Text();

    // The next run offers only the refused feeding record again; B once its row is completed.
    stub.Clear();
    Exec("UPDATE downloadedplan SET iscompleted = 1 WHERE id = 2");
    synchro::PostTmrData();
    // Plans 1 and 5 are already marked for loading, so only plan 2 is left. Plan 3 is complete
    // too, but its date keeps it out of both runs.
    EXPECT_EQ(Sent(synchro::kAddOtherDevicePath),
              (std::vector<std::string>{RecordId(12, "CURDATE() - INTERVAL 1 DAY")}));
    EXPECT_EQ(Sent(synchro::kAddOtherDeviceFeedingPath),
              (std::vector<std::string>{RecordId(12, "CURDATE() - INTERVAL 1 DAY"), RecordId(15)}));
}

// Plans 1 and 5 each give a loading and a feeding record. Loading is pushed first, so requests 0
// and 1 are loading and 2 and 3 are feeding, with plan 1 first in each pair.
TEST_F(Push, RecordsCarryTheirLinesAsTextsNullsAndNumbers) {
    synchro::AddOtherDevice();
    synchro::AddOtherDeviceFeeding();
    const auto seen = stub.Requests();
    ASSERT_EQ(seen.size(), 4u);
    const std::string loading = FormData(seen[0]);
    // The escapes are looked for in the raw text, because parsing turns them back into the plain
    // characters.
    EXPECT_NE(loading.find(R"("projName":"A\u0026B")"), std::string::npos) << loading;
    EXPECT_NE(loading.find(R"("ftId":"T\u003c1\u003e")"), std::string::npos) << loading;
    const std::string today = Value("SELECT CURDATE()");
    const auto l = nlohmann::json::parse(loading);
    EXPECT_EQ(l.at("farmId"), 4090);
    EXPECT_EQ(l.at("id"), RecordId(11));
    ASSERT_EQ(l.at("data").size(), 2u);
    // The plan's sort 3 becomes tmrNo, and its times 2 is a text as well, while the weights are
    // numbers. The missing lweight gives 0, 12.345 gives 12.35 and 1000.456 gives 1000.46. The
    // date comes from the database so that it agrees with CURDATE() in the rows.
    EXPECT_EQ(l.at("data")[0], nlohmann::json::parse(R"({"tmrNo":"3","times":"2","loadDate":")" + today +
                                                       R"(","ftId":"T<1>","ftName":"配方","fId":"F1","fName":"玉米",
        "feedclassName":"精料","sort":"1","allowableError":"5","expWeight":0,"actualWeight":12.35,
        "lWeight":1000.46,"endTime":")" + today + R"( 08:00:00","tName":"W1","dName":""})"));
    EXPECT_TRUE(l.at("data")[1].at("fId").is_null());
    EXPECT_TRUE(l.at("data")[1].at("feedclassName").is_null());

    const auto f = nlohmann::json::parse(FormData(seen[2]));
    ASSERT_EQ(f.at("data").size(), 2u);
    // The pen's bcode gives penId, and the ccount of 55 in feedpdate gives cowCount as a text. The
    // actual weight of -3 is raised to 0.
    EXPECT_EQ(f.at("data")[0], nlohmann::json::parse(R"({"tmrNo":"3","times":"2","dropDate":")" + today +
                                                       R"(","penId":"P1","penName":"一号棚","cowCount":"55",
        "sort":"1","ftName":"配方","ftId":"T<1>","expWeight":500,"actualWeight":0,"endTime":")" + today +
                                                       R"( 09:00:00","tName":"W1","dName":""})"));
    const auto& noPen = f.at("data")[1];
    // A pen that isn't found leaves nulls but does not drop the line.
    EXPECT_TRUE(noPen.at("penId").is_null());
    EXPECT_TRUE(noPen.at("cowCount").is_null());
    EXPECT_TRUE(noPen.at("endTime").is_null());
    // A missing weight becomes the number 0, unlike the missing endTime above, which stays null.
    EXPECT_EQ(noPen.at("expWeight"), 0);
    EXPECT_EQ(noPen.at("actualWeight"), 400);
}

TEST_F(Push, RefusedRecordsStayUnmarked) {
    // Answer sets the reply for all requests, where Script sets one reply at a time for a path.
    stub.Answer(R"({"status":1,"message":"busy"})");
    synchro::PostTmrData();
    // The sum runs over both marks of all five plans, so a single mark anywhere would make it more
    // than 0.
    EXPECT_EQ(Value("SELECT SUM(isuse + isuse2) FROM downloadedplan"), "0");
    EXPECT_NE(log.Text().find("AddOtherDevice err: busy"), std::string::npos) << log.Text();
}

TEST_F(Push, ARefusalCutOffMidReplyMarksNothing) {
    stub.Answer(R"({"status":1,"message":"busy"})");
    for (std::string_view path : {synchro::kAddOtherDevicePath, synchro::kAddOtherDeviceFeedingPath}) {
        // Two records go to each path, so two cut replies are scripted for each.
        for (int i = 0; i < 2; ++i) stub.Script(std::string(path), StubReply{200, R"({"status":1,"message":"busy"})", false, 12});
    }
    synchro::PostTmrData();
    // Two requests for two records: a cut reply is not followed by a second attempt, and the first
    // failure does not stop the second record.
    EXPECT_EQ(Sent(synchro::kAddOtherDevicePath).size(), 2u);
    EXPECT_EQ(Value("SELECT SUM(isuse + isuse2) FROM downloadedplan"), "0");
    EXPECT_NE(log.Text().find("AddOtherDevice err: transfer closed"), std::string::npos) << log.Text();
}

TEST_F(Push, EachAcceptedRecordIsMarkedAtOnceAndLockedByNobodyWhileTheServiceAnswers) {
    // What another connection sees of the first trip when the service gets the second.
    std::vector<std::string> seen;
    // The handler runs while the push is waiting for its reply, which is the moment when a
    // transaction left open would still hold its row lock.
    stub.OnRequest([&](const testsupport::StubRequest& rq) {
        if (rq.path != synchro::kAddOtherDevicePath) return;
        std::string lock = "free";
        try {
            // NOWAIT turns a held lock into an immediate error. A plain FOR UPDATE would wait for
            // the push, which itself waits for this reply.
            Exec("SELECT id FROM downloadedplan WHERE id = 1 FOR UPDATE NOWAIT");
        } catch (const std::exception&) {
            lock = "locked";
        }
        seen.push_back(Value("SELECT isuse FROM downloadedplan WHERE id = 1") + " " + lock);
    });
    synchro::AddOtherDevice();
    // The handler refers to the local vector, so it is taken off before the vector goes out of
    // scope.
    stub.OnRequest(nullptr);
    // At the first request plan 1 is not marked yet. At the second its mark is already visible to
    // another connection, so it was committed before plan 5 was sent.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 free", "1 free"}));
    EXPECT_EQ(Column("SELECT CONCAT(id, ':', isuse) FROM downloadedplan WHERE isuse = 1 ORDER BY id"),
              (std::vector<std::string>{"1:1", "5:1"}));
}

TEST_F(Push, NoInstallationFarmSendsNothing) {
    Exec("DROP TABLE velquora.recweight");
    Exec("CREATE TABLE velquora.recweight (pastureid VARCHAR(20))");  // reported as the text NULL
    synchro::PostTmrData();
    // The second run has no table to read the farm from at all, so the query itself fails instead
    // of giving an unusable value.
    Exec("DROP TABLE velquora.recweight");
    synchro::PostTmrData();
    EXPECT_TRUE(stub.Requests().empty());
    EXPECT_EQ(Value("SELECT SUM(isuse + isuse2) FROM downloadedplan"), "0");
}

// A failed read logs a failed transaction only when it is the record query's;
// a failed lines query ends the push without a word.
struct ReadFailure {
    const char* name;
    const char* table;  // out of the way: the queries that read it fail
    int logged;         // "tx.Begin" lines
};
// Lets GoogleTest print the case's name instead of the bytes of the struct.
void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }
class PushReadFailure : public Push, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(PushReadFailure, LogsOnlyAFailedRecordQuery) {
    const ReadFailure& c = GetParam();
    const std::string table = c.table;
    // A rename makes the queries fail but keeps the table's definition. It is undone before the
    // checks, since the next SetUp deletes from the table by its usual name.
    Exec("RENAME TABLE " + table + " TO " + table + "_away");
    synchro::PostTmrData();
    Exec("RENAME TABLE " + table + "_away TO " + table);
    const std::string text = log.Text();
    int logged = 0;
    for (auto at = text.find("tx.Begin"); at != std::string::npos; at = text.find("tx.Begin", at + 1)) ++logged;
    EXPECT_EQ(logged, c.logged) << text;
    if (c.logged) {
        // 1146 is MariaDB's error number for a table that does not exist.
        EXPECT_NE(text.find("tx.Begin 事务启动失败__error: Error 1146"), std::string::npos) << text;
    }
}

// feedclass and bar are read only for the lines, so nothing is logged. downloadplandtl1 takes part
// in the loading record query alone and gives one message, while downloadedplan is in both record
// queries and gives two.
INSTANTIATE_TEST_SUITE_P(Queries, PushReadFailure,
                         ::testing::Values(ReadFailure{"LoadingLines", "feedclass", 0},
                                           ReadFailure{"FeedingLines", "bar", 0},
                                           ReadFailure{"LoadingRecords", "downloadplandtl1", 1},
                                           ReadFailure{"BothRecords", "downloadedplan", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Push, AMarkWhoseCommitFailsIsLoggedAsAFailedMark) {
    // The mark is the only statement of the push that binds today's date as
    // a value: its connection loses the answer to the COMMIT after it.
    Proxy().CutOnce("COMMIT", Value("SELECT CURDATE()"));
    synchro::AddOtherDevice();
    // Makes sure the cut took place, as the checks below would otherwise say nothing about a lost
    // COMMIT.
    EXPECT_TRUE(Proxy().Cut());
    const std::string text = log.Text();
    EXPECT_NE(text.find("update downloadedplan err: "), std::string::npos) << text;
    // The failure must be reported as that of the mark and not also as that of a transaction.
    EXPECT_EQ(text.find("tx.Commit"), std::string::npos) << text;
    // The next record is marked as usual.
    EXPECT_EQ(Value("SELECT isuse FROM downloadedplan WHERE id = 5"), "1");
}

}  // namespace
