// The step-script endpoint against the real server and MariaDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// Posts step scripts to /authdata/ExecDataByConfig and checks both the JSON reply and the rows
// left in steps_t. Prepare creates that table and registers statements in apisql, from which a
// step picks one by its name; Run sends a script and parses the answer, and Count then looks at
// the table. The tests write to the same table, so they tell their rows apart by the value of k. A
// second suite raises the run limit, keeps the server busy with one script and measures how fast
// /healthz answers meanwhile.
class StepScript : public testsupport::ServerSuite<StepScript> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        // The params column names the values bound to the question marks, in order. Doubled quotes
        // are SQL escapes: chk_ok stores SELECT '' AS vmsg, an empty message that passes, while
        // chk_bad returns a text and so stops its script. fail_t writes to a table that is not
        // created here, which gives a step that fails in the database and not in the script's
        // parsing.
        db.Exec(
            "CREATE TABLE steps_t (id INT AUTO_INCREMENT PRIMARY KEY, k VARCHAR(50), n DOUBLE, big BIGINT);"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('ins_t', 'INSERT INTO steps_t (k, n) VALUES (?, ?)', 'k,n', 1),"
            "('sel_t', 'SELECT id, k, n FROM steps_t WHERE k = ?', 'k', 1),"
            "('seed_t', 'SELECT k FROM steps_t WHERE k LIKE ? ORDER BY id', 'k', 1),"
            "('chk_ok', 'SELECT '''' AS vmsg', '', 1),"
            "('chk_bad', 'SELECT ''数据有误'' AS vmsg', '', 1),"
            "('fail_t', 'INSERT INTO nope (x) VALUES (?)', 'k', 1),"
            "('snow_t', 'INSERT INTO steps_t (k, big) VALUES (?, ?)', 'k, SnowID ', 1),"
            "('child_t', 'INSERT INTO steps_t (k) VALUES (?)', 'k', 1);"
            "INSERT INTO steps_t (k) VALUES ('seed1'), ('seed2');");
    }

protected:
    // A reply that is not JSON makes the parse throw, which fails the calling test. The status
    // goes out through the optional pointer because a failed script is told by "msg", not by the
    // HTTP status.
    static json Run(const std::string& script, int* status = nullptr) {
        auto r = Post("/authdata/ExecDataByConfig", script, testsupport::TokenOnly());
        if (status) *status = r.status;
        return json::parse(r.body);
    }
    static int64_t Count(const std::string& where) {
        return std::stoll(Value("SELECT COUNT(*) FROM steps_t WHERE " + where));
    }
};

// Without "returnmap" the rows of the sel_t step are not answered: the reply is the success text,
// so the insert has to be checked in the table.
TEST_F(StepScript, InsertQueryAndPassingCheck) {
    json r = Run(R"({"common":{"k":"one"},"data":[
        {"name":"ins_t","type":"e","parammaps":{"k":"@common.k","n":2.5}},
        {"name":"chk_ok","type":"v"},
        {"name":"sel_t","type":"s1","parammaps":{"k":"seed1"}}]})");
    EXPECT_EQ(r["code"], 200);
    EXPECT_EQ(r["data"], "成功执行！");
    EXPECT_EQ(Count("k = 'one' AND n = 2"), 1);  // n bound as the text "2": the literal's integer part
}

TEST_F(StepScript, ReturnmapChoosesTheReply) {
    // The value's truth does not matter, only that it is neither null nor an empty text: false and
    // 0 ask for the result list just as "x" does.
    for (const char* value : {"false", "0", "\"x\""}) {
        json r = Run(std::string(R"({"common":{"returnmap":)") + value +
                     R"(},"data":[{"name":"sel_t","type":"s1","parammaps":{"k":"seed1"}}]})");
        ASSERT_TRUE(r["data"].is_array()) << value << r.dump();
        EXPECT_EQ(r["data"][0]["resultname"], "sel_t");
        EXPECT_EQ(r["data"][0]["resultmaps"][0]["k"], "seed1");
    }
    for (const char* value : {"\"\"", "null"}) {
        json r = Run(std::string(R"({"common":{"returnmap":)") + value + R"(},"data":[]})");
        EXPECT_EQ(r["data"], "成功执行！") << value;
    }
    // A script without "data" has no steps, yet the list form of the reply stays an array and does
    // not turn into null.
    EXPECT_EQ(Run(R"({"common":{"returnmap":true}})")["data"], json::array());
}

// One transaction spans the script. The count of 0 covers both sides of the failure: f1 and f2
// were inserted and must be undone, f4 and f5 must not be stored after it.
TEST_F(StepScript, AFailingThirdStepOfFiveKeepsNothing) {
    json r = Run(R"({"data":[
        {"name":"child_t","type":"e","parammaps":{"k":"f1"}},
        {"name":"child_t","type":"e","parammaps":{"k":"f2"}},
        {"name":"fail_t","type":"e","parammaps":{"k":"f3"}},
        {"name":"child_t","type":"e","parammaps":{"k":"f4"}},
        {"name":"child_t","type":"e","parammaps":{"k":"f5"}}]})");
    EXPECT_EQ(r["code"], 200);
    EXPECT_EQ(r["msg"], "fail");
    EXPECT_NE(r["data"].get<std::string>().find("Error 1146"), std::string::npos) << r.dump();
    EXPECT_EQ(Count("k LIKE 'f%'"), 0);
}

// The check's own text becomes the payload, with no error number around it, and the insert that
// came before it is rolled back like one before a database error.
TEST_F(StepScript, AFailingCheckAnswersItsMessage) {
    json r = Run(R"({"data":[{"name":"child_t","type":"e","parammaps":{"k":"v1"}},{"name":"chk_bad","type":"v"}]})");
    EXPECT_EQ(r["data"], "数据有误");
    EXPECT_EQ(Count("k = 'v1'"), 0);
}

// seed_t finds seed1 and seed2, and the child inserts the k of its parent row once for each, so 2
// seeds + 2 copies = 4. The copies also match 'seed%' but do not join the rows being walked. A
// test that stored another k beginning with "seed" earlier would break the size of 2.
TEST_F(StepScript, ChildrenRunPerRow) {
    json r = Run(R"({"common":{"returnmap":1},"data":[
        {"name":"seed_t","type":"sm","parammaps":{"k":"seed%"},
         "children":[{"name":"child_t","type":"e","resultname":"c","parammaps":{"k":"@p.k"}}]}]})");
    ASSERT_EQ(r["data"][0]["resultmaps"].size(), 2u) << r.dump();
    json first = r["data"][0]["resultmaps"][0];
    EXPECT_EQ(first["children"][0]["resultname"], "c");
    EXPECT_TRUE(first["children"][0]["resultmaps"][0].contains("LastInsertId"));
    EXPECT_EQ(Count("k IN ('seed1', 'seed2')"), 4);
}

// No statement named x is registered, so the success also shows that a step without a type does
// not look one up. "@row.k" reads the supplied row that the child runs for.
TEST_F(StepScript, SuppliedRowsDriveTheChildrenOfAStepWithoutType) {
    json r = Run(R"({"data":[{"name":"x","resultmaps":{"list":[{"k":"s-a"},{"k":"s-b"}]},
        "children":[{"name":"child_t","type":"e","parammaps":{"k":"@row.k"}}]}]})");
    EXPECT_EQ(r["data"], "成功执行！") << r.dump();
    EXPECT_EQ(Count("k IN ('s-a', 's-b')"), 2);
}

TEST_F(StepScript, UnknownTypeRunsNothingAndSnowIdsDiffer) {
    // Types are case-sensitive: as "s1" this step would run fail_t and fail, as "S1" it is passed
    // over.
    EXPECT_EQ(Run(R"({"data":[{"name":"fail_t","type":"S1"}]})")["data"], "成功执行！");
    // The first step supplies a SnowID and the second does not; both must end with a generated
    // number, since the text "ignored" could not give a big above 1000000000.
    json r = Run(R"({"data":[{"name":"snow_t","type":"e","parammaps":{"k":"snow","SnowID":"ignored"}},
        {"name":"snow_t","type":"e","parammaps":{"k":"snow"}}]})");
    EXPECT_EQ(r["data"], "成功执行！") << r.dump();
    EXPECT_EQ(Count("k = 'snow' AND big > 1000000000"), 2);
    // Exactly one row may hold the smallest id. Had both steps got the same number, both rows
    // would equal the minimum and the count would be 2.
    EXPECT_EQ(Count("k = 'snow' AND big = (SELECT MIN(big) FROM (SELECT big FROM steps_t WHERE k = 'snow') s)"), 1);
}

TEST_F(StepScript, MalformedScriptsFailCleanly) {
    // In order: a name that is no text, a supplied row that is no object (refused even with no
    // children to run), children that are no array, a common value that is no text, a body that is
    // no JSON, and an array in place of the script object.
    for (const char* script : {R"({"data":[{"name":5,"type":"e"}]})",
                               R"({"data":[{"name":"x","resultmaps":{"list":[1]},"children":[]}]})",
                               R"({"data":[{"name":"seed_t","type":"sm","parammaps":{"k":"seed1"},"children":{}}]})",
                               R"({"common":{"k":5},"data":[{"name":"ins_t","type":"e","parammaps":{"k":"@common.k"}}]})",
                               "not json", "[1]"}) {
        int status = 0;
        json r = Run(script, &status);
        EXPECT_EQ(status, 200) << script;
        EXPECT_EQ(r["msg"], "fail") << script << r.dump();
    }
    // A JSON null, unlike an array, is taken as a script with no steps.
    EXPECT_EQ(Run("null")["data"], "成功执行！");
}

TEST_F(StepScript, NestingIsBounded) {
    std::string step = R"({"name":"x","resultmaps":{"list":[{"k":1}]}})";
    // Each pass wraps the step so far as the child of a new one: 70 passes around the innermost
    // step make 71 levels, past the 64 that the error text must name.
    for (int i = 0; i < 70; ++i) {
        step = R"({"name":"x","resultmaps":{"list":[{"k":1}]},"children":[)" + step + "]}";
    }
    json r = Run(R"({"data":[)" + step + "]}");
    EXPECT_EQ(r["msg"], "fail");
    EXPECT_NE(r["data"].get<std::string>().find("64"), std::string::npos) << r.dump();
}

// The run budget (10,000 by default): past it the script fails and its
// writes are rolled back, at the limit it runs.
std::string Rows(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += i ? ",{}" : "{}";
    return out + "]";
}

TEST_F(StepScript, ARunBudgetBoundsTheScript) {
    struct Case {
        const char* name;
        std::string step;  // after an insert of k = "budget"
        bool passes;
    };
    // The child has no type, so its runs cost budget without touching the database.
    const std::string child = R"([{"name":"c"}])";
    // In the last case the count made beforehand sees just 2 runs, the insert and the query. While
    // running, each seed row adds 1 + 5,000, so two rows bring it to 2 + 10,002 = 10,004 and the
    // limit is crossed inside the second row.
    const Case cases[] = {
        // 1 insert + 1 step + 9,998 child runs: the limit itself.
        {"at_the_limit", R"({"name":"n","resultmaps":{"list":)" + Rows(9998) + R"(},"children":)" + child + "}", true},
        // Refused before it runs: the supplied rows show 10,001 runs.
        {"supplied_rows_past_it", R"({"name":"n","resultmaps":{"list":)" + Rows(9999) + R"(},"children":)" + child + "}",
         false},
        // Rows a query finds are known only as it runs: stopped at the first run past the limit.
        {"query_rows_past_it",
         R"({"name":"seed_t","type":"sm","parammaps":{"k":"seed%"},"children":[{"name":"n","resultmaps":{"list":)" +
             Rows(5000) + R"(},"children":)" + child + "}]}",
         false},
    };
    for (const auto& c : cases) {
        // The passing case leaves its row behind. Without this delete the failing cases after it
        // would count 1 and look as if their insert had not been rolled back.
        testsupport::SharedDatabase().Exec("DELETE FROM steps_t WHERE k = 'budget'");
        json r = Run(R"({"data":[{"name":"child_t","type":"e","parammaps":{"k":"budget"}},)" + c.step + "]}");
        if (c.passes) {
            EXPECT_EQ(r["data"], "成功执行！") << c.name << r.dump().substr(0, 300);
            EXPECT_EQ(Count("k = 'budget'"), 1) << c.name;
        } else {
            EXPECT_EQ(r["msg"], "fail") << c.name;
            // Searching the dump works for a payload of any JSON type, where get<std::string>()
            // would throw and hide which case failed.
            EXPECT_NE(r["data"].dump().find("more than 10000 step runs"), std::string::npos) << c.name << r["data"];
            EXPECT_EQ(Count("k = 'budget'"), 0) << c.name;
        }
    }
}

}  // namespace

namespace {

TEST_F(StepScript, SecretValuesNeverReachTheLog) {
    Run(R"({"common":{"password":"top-secret-1"},"data":[{"name":"x","parammaps":{"pwd":"top-secret-2"}}]})");
    std::string logs;
    // Reads every regular file below "runtime", at any depth, so that a secret is found whichever
    // log it went to.
    for (const auto& f : std::filesystem::recursive_directory_iterator(TheServer().program.dir().path() / "runtime")) {
        if (f.is_regular_file()) logs += TheServer().program.dir().Read(std::filesystem::relative(f.path(), TheServer().program.dir().path()).string());
    }
    // Shows that the request was logged at all; with empty logs the search for the secret below
    // would pass without proving anything.
    EXPECT_NE(logs.find("ExecDataByConfig"), std::string::npos);
    EXPECT_EQ(logs.find("top-secret"), std::string::npos) << logs;
}

}  // namespace

namespace {

// A script that runs long without a database wait: each run looks up the
// members of a child step with thousands of members, once for each of many
// supplied rows. Its limit is raised so that it runs to its end.
class LongStepScript : public testsupport::ServerSuite<LongStepScript> {
public:
    // The script makes 1 + 60,000 runs, which the default of 10,000 would refuse before the first
    // one.
    static testsupport::ProgramDir::Settings Overrides() { return {{"server", {{"StepRunLimit", "1000000"}}}}; }
};

// SlowFanOut(2, 1) gives a step with two rows and the child {"m0":0,"name":"c"}. The name comes
// after all the filler members, and the child has no type, so the time goes into the lookups and
// not into queries.
std::string SlowFanOut(int rows, int members) {
    std::string child = "{";
    for (int i = 0; i < members; ++i) child += "\"m" + std::to_string(i) + "\":0,";
    child += R"("name":"c"})";
    // Rows of some bytes: the body's budget is a multiple of its size.
    const std::string row = R"({"p":")" + std::string(60, 'p') + R"("})";
    std::string list = "[";
    for (int i = 0; i < rows; ++i) list += (i ? "," : "") + row;
    list += "]";
    return R"({"data":[{"name":"n","resultmaps":{"list":)" + list + R"(},"children":[)" + child + "]}]}";
}

TEST_F(LongStepScript, HealthAnswersOnEveryIoThreadWhileItRuns) {
    using Clock = std::chrono::steady_clock;
    // Connections go to the io threads in turn: of those opened after the
    // script's, one shares its thread whatever their number.
    testsupport::HttpClient script(Port());
    ASSERT_EQ(script.Request("GET", "/healthz").status, 200);
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 2.
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<testsupport::HttpClient>> health;
    for (unsigned i = 0; i < threads + 1; ++i) {
        health.push_back(std::make_unique<testsupport::HttpClient>(Port()));
        ASSERT_EQ(health.back()->Request("GET", "/healthz").status, 200);
    }
    const std::string body = SlowFanOut(60000, 3000);
    const auto began = Clock::now();
    // launch::async is needed: a deferred task would start only at get(), and wait_for would
    // report "deferred" for ever, so the loop below would not end. The end time is taken in the
    // task itself, because the loop may notice the end a whole round later.
    auto ran = std::async(std::launch::async, [&] {
        auto r = script.Request("POST", "/authdata/ExecDataByConfig", testsupport::TypeAndToken(), body);
        return std::make_pair(r, Clock::now());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the script has begun
    // Each connection asks again and again until the script has answered:
    // the slowest answer of each, and how many came while it ran.
    std::vector<Clock::duration> slowest(health.size(), Clock::duration::zero());
    std::vector<int> whileRunning(health.size(), 0);
    while (ran.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        for (std::size_t i = 0; i < health.size(); ++i) {
            const auto asked = Clock::now();
            EXPECT_EQ(health[i]->Request("GET", "/healthz").status, 200);
            slowest[i] = std::max(slowest[i], Clock::now() - asked);
            // Asked again after the answer, so that one which came when the script was already
            // done does not count as given while it ran.
            if (ran.wait_for(std::chrono::seconds(0)) != std::future_status::ready) ++whileRunning[i];
        }
    }
    auto [reply, finished] = ran.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("成功执行"), std::string::npos) << reply.body.substr(0, 300);
    // A thread the script held would keep its connection waiting nearly as
    // long as the script ran; a loaded machine stretches both alike.
    const auto bound = std::max<Clock::duration>(std::chrono::seconds(1), (finished - began) / 10);
    // A script of 20 s allows 2 s for an answer, one of 5 s the floor of 1 s. A count of 0 means
    // that the connection was not measured during the run, so its slowest time would say nothing.
    for (std::size_t i = 0; i < health.size(); ++i) {
        EXPECT_GT(whileRunning[i], 0) << "connection " << i;
        EXPECT_LT(slowest[i], bound)
            << "connection " << i << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(slowest[i]).count()
            << " ms";
    }
}

}  // namespace
