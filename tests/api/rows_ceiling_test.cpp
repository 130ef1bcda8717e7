// Results kept whole (the column shape, a batch read's column entry,
// master rows) share one memory ceiling: past it the request answers 503
// with a clear text, and the server, its connections and its pool go on as
// before. A small ceiling is given to this suite's server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::HttpResponse;

class RowsCeiling : public testsupport::ServerSuite<RowsCeiling> {
public:
    static void Prepare() {
        ::setenv("TMR_HELD_ROWS_CEILING", std::to_string(4u << 20).c_str(), 1);
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('rowsMany', 'SELECT seq AS id, CONCAT(?, seq) AS name FROM seq_1_to_100000', 'prefix', 1),"
            "('rowsPlain', 'SELECT seq AS id, CONCAT(''cow-'', seq) AS name FROM seq_1_to_100000', '', 1),"
            "('rowsLong', 'SELECT seq AS id, REPEAT(''x'', 1000) AS note FROM seq_1_to_5000', '', 1),"
            "('rowsFew', 'SELECT seq AS id, CONCAT(''cow-'', seq) AS name FROM seq_1_to_20000', '', 1),"
            "('rowsDetail', 'SELECT ? AS id', 'id', 1),"
            "('rowsConn', 'SELECT CONNECTION_ID() AS id', '', 1)");
    }
    static void Started() { ::unsetenv("TMR_HELD_ROWS_CEILING"); }

protected:
    static std::string Read(const char* name, const char* shape, int pagecount) {
        return std::string(R"({"name":")") + name + R"(","parammaps":{"prefix":"cow-"},"pagecount":)" +
               std::to_string(pagecount) + R"(,"returntype":")" + shape + "\"}";
    }
};

struct CeilingCase {
    const char* name;
    const char* path;
    std::string body;
    bool refused;
};

TEST_F(RowsCeiling, AResultKeptWholePastTheCeilingIsRefused) {
    const CeilingCase cases[] = {
        {"list_prepared", "/authdata/GetDataByName", Read("rowsMany", "list", 100000), true},
        {"list_plain", "/authdata/GetDataByName", Read("rowsPlain", "list", 100000), true},
        {"list_long_texts", "/authdata/GetDataByName", Read("rowsLong", "list", 5000), true},
        {"batch_list_entry", "/authdata/GetDataByNames", "[" + Read("rowsMany", "list", 100000) + "]", true},
        {"master_rows", "/authdata/GetArrList", R"({"name":"rowsPlain","name1":"rowsDetail"})", true},
        {"list_within", "/authdata/GetDataByName", Read("rowsFew", "list", 20000), false},
        // Pages that stream are never held: the ceiling does not apply.
        {"map_streams", "/authdata/GetDataByName", Read("rowsMany", "map", 0), false},
        {"listlist_streams", "/authdata/GetDataByName", Read("rowsMany", "listlist", 100000), false},
    };
    for (const auto& c : cases) {
        HttpResponse r = Post(c.path, c.body);
        if (c.refused) {
            EXPECT_EQ(r.status, 503) << c.name << ": " << r.body.substr(0, 200);
            EXPECT_NE(r.body.find("result too large"), std::string::npos) << c.name << ": " << r.body.substr(0, 200);
        } else {
            EXPECT_EQ(r.status, 200) << c.name << ": " << r.body.substr(0, 200);
            json env = json::parse(r.body, nullptr, false);
            ASSERT_FALSE(env.is_discarded()) << c.name << ": " << r.body.substr(0, 200);
            EXPECT_EQ(env["code"], 200) << c.name;
            EXPECT_EQ(env["msg"], "ok") << c.name;
        }
    }
}

TEST_F(RowsCeiling, ARefusalLeavesTheConnectionTheStatementAndTheCeilingAsTheyWere) {
    HttpClient client(Port());
    const std::string within = Read("rowsFew", "list", 20000);
    for (int i = 0; i < 3; ++i) {
        // The refused rows were given back: a result that fits still passes, every time.
        EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                                 Read("rowsMany", "list", 100000))
                      .status,
                  503);
        HttpResponse fits = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(), within);
        EXPECT_EQ(fits.status, 200) << fits.body.substr(0, 200);
        EXPECT_TRUE(client.ReusedConnection()) << i;
    }
    // No statement of the refused reads is left running on the database (the
    // server may list one a moment after its last row).
    const std::string running =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND <> 'Sleep' "
        "AND INFO LIKE '%seq_1_to_100000%' AND INFO NOT LIKE '%PROCESSLIST%'";
    std::string left = Value(running);
    for (int i = 0; i < 50 && left != "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = Value(running);
    }
    EXPECT_EQ(left, "0");
    // The pool kept its connection: a request after a refusal reads on the one before it.
    const std::string conn = Read("rowsConn", "map", 0);
    const std::string before = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(), conn).body;
    EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                             Read("rowsPlain", "list", 100000))
                  .status,
              503);
    EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(), conn).body, before);
}

}  // namespace
