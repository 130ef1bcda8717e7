// User charts, dashboards and the chart query builder on the real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "core/json_writer.hpp"
#include "reports/dashboard_layout.hpp"
#include "support/ordered_json.hpp"
#include "support/server_suite.hpp"

namespace {

using Json = nlohmann::ordered_json;

// The tests send requests to the server and then look at the reply, the tables and the server's
// output. Prepare supplies the source rows and dashboards they rely on, and the helpers below
// build the definitions and make results comparable.
class UserCharts : public testsupport::ServerSuite<UserCharts, Json> {
public:
    static void Prepare() {
        // Farm 1 has two equal n values in pen A, 2 and 2, whose weights add up to 4.00, and one
        // row in pen B. Farm 2's values of 100 would stand out if the farm condition were lost.
        // Dashboards 11 to 13 are for the replacement test and 91 to 93, under farm 9, for the
        // listing, so neither test disturbs the other.
        Db().Exec(
            "CREATE TABLE t_chartsrc (pastureid BIGINT, day DATE, pen VARCHAR(20), n INT, w DECIMAL(10,2), f DOUBLE);"
            "INSERT INTO t_chartsrc VALUES (1, '2024-05-01', 'A', 2, 1.50, 0), (1, '2024-05-01', 'A', 2, 2.50, 0),"
            " (1, '2024-05-02', 'B', 3, 4.00, 0), (2, '2024-05-01', 'A', 100, 100.00, 1);"
            "CREATE TABLE t_dashchart (dashboard_id BIGINT, seq INT, chartid VARCHAR(20));"
            "INSERT INTO dashboard VALUES (11, 1, '{\"z\":true,\"layout\":[{\"id\":\"1\"}],\"a\":{\"n\":1.50}}'),"
            " (12, 1, NULL), (13, 1, '{\"layout\":[]}'),"
            " (91, 9, '{\"layout\":[{\"id\":\"5\",\"x\":3}],\"theme\":\"dark\"}'), (92, 9, NULL), (93, 9, '{\"keep\":1}');"
            "INSERT INTO t_dashchart VALUES (91, 1, '5'), (91, 2, '7'), (92, 1, '5'), (92, 2, '5');"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('dash_list',"
            " 'SELECT d.id AS dashboard_id, d.content, (SELECT GROUP_CONCAT(c.chartid ORDER BY c.seq) FROM t_dashchart c"
            " WHERE c.dashboard_id = d.id) AS chartids, ''x'' AS extra FROM dashboard d WHERE d.pastureid = ? ORDER BY d.id',"
            " 'pastureid', 1)");
    }

protected:
    // The content goes into the body as it stands, without quotes, so a caller can pass an object
    // or a JSON string such as "not json". The farm is sent as text.
    static Json Exesql(const std::string& content, const std::string& farm = "1") {
        return Envelope("/authdata/exesql", R"({"pastureid":")" + farm + R"(","content":)" + content + "}");
    }
    // A definition over t_chartsrc: its dimensions, calculations, filters and order, limit 100.
    static std::string Def(const std::string& dims, const std::string& calcs, const std::string& filters = "[]",
                           const std::string& order = "[]", const std::string& limit = "100") {
        // The arguments are pieces of JSON text, not values. That lets a test send a limit such as
        // 1.9 or -1 unchanged.
        return R"({"dataSrc":"t_chartsrc","selectedDimension":)" + dims + R"(,"selectedCalcul":)" + calcs +
               R"(,"filters":)" + filters + R"(,"orderByStrs":)" + order + R"(,"limit":)" + limit + "}";
    }
    // Rows of a statement without an order may come in any sequence, so they are sorted as text
    // before they are compared.
    static std::vector<std::string> Rows(const Json& data) {
        std::vector<std::string> out;
        for (const Json& row : data) out.push_back(core::json::Write(row));
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The local offset of midnight on 2024-05-01 as RFC 3339 writes it.
std::string MayDayOffset() {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean May 2024. The -1 in tm_isdst
    // lets mktime work out whether summer time applies on that day.
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    std::time_t at = std::mktime(&t);
    std::tm local{};
    localtime_r(&at, &local);
    long off = local.tm_gmtoff;
    // A zero offset is written as Z and not as +00:00, so it needs its own branch.
    if (off == 0) return "Z";
    char buf[48];
    // The sign is written on its own and the rest is taken from the absolute value, or the minutes
    // would carry a second minus. For -12600 seconds this gives '-', 12600 / 3600 = 3 and 1800 /
    // 60 = 30, so "-03:30".
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600, std::labs(off) % 3600 / 60);
    return buf;
}

TEST_F(UserCharts, DateColumnInRfc3339AndDecimalsAsText) {
    // The filter value brings its own SQL quotes inside the JSON text. Farm 1 has two rows for pen
    // A, both on the same day, so one row with 1.50 + 2.50 comes back.
    Json env = Exesql(Def(R"([{"Column":"day"}])", R"([{"calculFunc":"sum","Column":"w"}])",
                          R"([{"filterOperator":"=","filteCol":"pen","value":{"value1":"'A'"}}])", R"(["day desc"])"));
    EXPECT_EQ(env["msg"], "ok") << env;
    EXPECT_EQ(core::json::Write(env["data"]), R"([{"day":"2024-05-01T00:00:00)" + MayDayOffset() + R"(","w":"4.00"}])");
    // The expected text stops at the line break after the farm condition: the farm is bound as a
    // parameter and comes before the definition's own filters.
    EXPECT_NE(Stderr().find(" 1 SELECT `day`, SUM(`w`) AS `w` FROM `t_chartsrc` WHERE `pastureid` = ?\n"),
              std::string::npos);
}

// Both selected values are called n, and the reply can hold that key once. The groups are n = 2,
// twice, and n = 3, so the sums are 4 and 3. Had the dimension won, the values would be 2 and 3.
TEST_F(UserCharts, DimensionAndItsSumUnderOneName) {
    Json env = Exesql(Def(R"([{"Column":"n"}])", R"([{"calculFunc":"SUM","Column":"n"}])"));
    EXPECT_EQ(env["msg"], "ok") << env;
    EXPECT_EQ(Rows(env["data"]), (std::vector<std::string>{R"({"n":"3"})", R"({"n":"4"})"}));
}

TEST_F(UserCharts, FarmInListNoneAndVariation) {
    // Farm 2 alone; a "none" column grouped; an average of 0 gives no key.
    Json env = Exesql(Def(R"([{"Column":"pen"}])",
                          R"([{"calculFunc":"none","Column":"day"},{"calculFunc":"custbianyi","Column":"f"}])",
                          R"([{"filterOperator":"IN","filteCol":"pen","value":{"arrValue":["'A'","'B'","'C'"]}}])"),
                      "2");
    // Farm 2 has a single row. Farm 1's pens A and B also match the IN list, so a second row here
    // would mean that the farm condition was not applied.
    ASSERT_EQ(env["data"].size(), 1u) << env;
    EXPECT_EQ(env["data"][0]["pen"], "A");
    // One value of 1 has no spread around its average, which makes the variation 0 and not an
    // absent key.
    EXPECT_EQ(env["data"][0]["f"], "0");
    // In farm 1 f is 0 in each row, so neither pen's row has the key f at all, not even as null.
    env = Exesql(Def(R"([{"Column":"pen"}])", R"([{"calculFunc":"custbianyi","Column":"f"}])"));
    EXPECT_EQ(Rows(env["data"]), (std::vector<std::string>{R"({"pen":"A"})", R"({"pen":"B"})"}));
}

TEST_F(UserCharts, LimitsAndDatabaseRefusals) {
    Json env = Exesql(Def(R"([{"Column":"pen"}])", "[]", "[]", "[]", "0"));
    EXPECT_EQ(env["msg"], "ok") << env;
    // A limit of 0 is accepted, and the empty result is null rather than an empty array.
    EXPECT_TRUE(env["data"].is_null()) << env;
    // The fraction is cut off, not rounded: 1.9 reads one row, while 2 would also have returned
    // pen B. The order makes sure that the row is pen A.
    env = Exesql(Def(R"([{"Column":"pen"}])", "[]", "[]", R"(["pen"])", "1.9"));
    EXPECT_EQ(core::json::Write(env["data"]), R"([{"pen":"A"}])");
    // A negative limit is not refused beforehand. It reaches the database, whose syntax error 1064
    // comes back as the data.
    env = Exesql(Def(R"([{"Column":"pen"}])", "[]", "[]", "[]", "-1"));
    EXPECT_EQ(env["msg"], "fail") << env;
    // rfind with position 0 matches only at the start of the text, so this checks the beginning
    // and leaves the server's wording open.
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1064: ", 0), 0u) << env;
    EXPECT_NE(Log().find("tx.Begin 事务启动失败__error: Error 1064"), std::string::npos);
    // A view or table without the farm column fails in the database.
    env = Exesql(R"({"dataSrc":"t_dashchart","selectedDimension":[{"Column":"seq"}],"selectedCalcul":[],"filters":[],
                     "orderByStrs":[],"limit":5})");
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: ", 0), 0u) << env;
}

TEST_F(UserCharts, RefusedDefinitionsRunNothing) {
    struct Case {
        std::string content;
        std::string text;
    };
    // The first two cases show the order of the checks: password is refused as a column even
    // though its table is refused as well, and only username, a column that passes, gets as far as
    // the table's refusal.
    for (const Case& c : {
             Case{R"({"dataSrc":"user","selectedDimension":[{"Column":"password"}],"selectedCalcul":[],"filters":[],
                      "orderByStrs":[],"limit":1})",
                  "chart definition refused: column not readable: password"},
             Case{R"({"dataSrc":"user","selectedDimension":[{"Column":"username"}],"selectedCalcul":[],"filters":[],
                      "orderByStrs":[],"limit":1})",
                  "chart definition refused: table not readable: user"},
             Case{Def(R"([{"Column":"pen"}])", "[]", "[]", R"(["pen; DELETE FROM t_chartsrc"])"),
                  "chart definition refused: orderByStrs item pen; DELETE FROM t_chartsrc: the direction is ASC or DESC"},
             Case{Def(R"([{"Column":"pen` FROM t_chartsrc; -- "}])", "[]"),
                  "chart definition refused: selectedDimension[0].Column holds a quote: pen` FROM t_chartsrc; -- "},
             Case{Def(R"([{"Column":"nope"}])", "[]"), "chart definition refused: unknown column: nope"},
             Case{Def(R"([{"Column":"pen"}])", R"([{"calculFunc":"sleep","Column":"n"}])"),
                  "chart definition refused: unknown function: sleep"},
             Case{R"("not json")", "chart definition refused: content is not a JSON object: "},
         }) {
        Json env = Exesql(c.content);
        EXPECT_EQ(env["msg"], "fail") << env;
        // Only the beginning is compared, since the last case's message may go on after the colon
        // with details that are not fixed here.
        EXPECT_EQ(env["data"].get<std::string>().substr(0, c.text.size()), c.text);
    }
    // The four rows from Prepare are still there, so the DELETE hidden in the order item did not
    // run. The next check shows that it was not logged as a statement either.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM t_chartsrc"), "4");
    EXPECT_EQ(Stderr().find("DELETE FROM"), std::string::npos);
    EXPECT_NE(Stdout().find("JsonToMapDemo err:  "), std::string::npos);
}

TEST_F(UserCharts, ChartSavesAddRows) {
    // The content is written so that storing it changes its text: keys out of order, a number 1.0
    // and an ampersand.
    const std::string body = R"({"chart_name":"<milk>","desc":"d","pastureid":"1","source_id":"s1","emp":"ann",)"
                             R"("content":{"b":1.0,"a":"x&y"}})";
    Json env = Envelope("/authdata/Createchart", body);
    EXPECT_EQ(env["msg"], "ok") << env;
    EXPECT_EQ(env["data"]["RowsAffected"], 1);
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', pastureid, cname, statue, emp, content, sourceid, description,"
                     " opratetime IS NOT NULL) FROM chart"),
              std::vector<std::string>{R"(1|<milk>|0|ann|{"a":"x\u0026y","b":1}|s1|d|1)"});
    // This has to be read while the first chart is the only row. The id is used both for the
    // update request and for the last check.
    std::string id = Value("SELECT id FROM chart");
    // The update route, with an existing id in its body, and the open route both add rows.
    EXPECT_EQ(Envelope("/authdata/Updatechart", R"({"id":)" + id + R"(,"chart_name":"again","pastureid":"1"})")["msg"],
              "ok");
    // Only a content type is sent, no token. The empty array given as content is stored as NULL,
    // just like the content missing from the request before.
    EXPECT_EQ(Envelope("/customreport/createchart", R"({"chart_name":"open","pastureid":"1","content":[]})", 200,
                       {{"Content-Type", "application/json"}})["msg"],
              "ok");
    // IFNULL makes the missing content visible, because CONCAT_WS would drop it without a trace.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', cname, IFNULL(content, 'NULL')) FROM chart ORDER BY cname"),
              (std::vector<std::string>{"<milk>|{\"a\":\"x\\u0026y\",\"b\":1}", "again|NULL", "open|NULL"}));
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT id) FROM chart"), "3");
    // The first chart still has its id and its name, so the update request did not touch the row
    // it named.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM chart WHERE id = " + id + " AND cname = '<milk>'"), "1");
}

// Charts are stored for good, the open route without a token: a content
// past its setting is refused before anything is written.
TEST_F(UserCharts, ContentBeyondItsSettingIsRefused) {
    // A content {"a":"x..."} stored as `bytes` bytes.
    auto body = [](std::size_t bytes) {
        // The frame {"a":""} takes 8 bytes, so bytes - 8 letters bring the content to the wanted
        // size. The size must be at least 8, because the subtraction is unsigned and would wrap
        // around.
        return R"({"chart_name":"big","pastureid":"1","content":{"a":")" + std::string(bytes - 8, 'x') + R"("}})";
    };
    const testsupport::Headers open{{"Content-Type", "application/json"}};
    // The limit itself is still allowed: 65536 bytes are stored and 65537 are refused below.
    EXPECT_EQ(Envelope("/customreport/createchart", body(65536), 200, open)["msg"], "ok");
    for (const char* path : {"/customreport/createchart", "/authdata/Createchart"}) {
        // The character after the slash tells the routes apart: 'c' is the open one, which gets no
        // token, and 'a' is the one that needs it.
        Json env = Envelope(path, body(65537), 200, path[1] == 'c' ? open : testsupport::TypeAndToken());
        EXPECT_EQ(env["msg"], "fail") << path;
        EXPECT_EQ(env["data"], "chart content too large: 65537 bytes, at most 65536") << path;
    }
    // Only the chart of exactly 65536 bytes was stored; the two refused requests left no row.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM chart WHERE cname = 'big'"), "1");
    // A body past what the open route's limit leaves room for is refused as it arrives.
    EXPECT_EQ(Post("/customreport/createchart", body(600 * 1024), open).status, 413);
}

TEST_F(UserCharts, LayoutReplacement) {
    // A dashboard the farm does not have: nothing written.
    Json env = Envelope("/authdata/Updatedashboard", R"({"dashboard_id":"11","pastureid":"2","content":{"layout":[]}})");
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"], "未找到对应的仪表盘");
    // Merged into the stored keys, sorted, escaped.
    env = Envelope("/authdata/Updatedashboard",
                   R"({"dashboard_id":"11","pastureid":"1","content":{"layout":[{"id":"2","t":"<b>"}],"ignored":1}})");
    EXPECT_EQ(env["msg"], "ok") << env;
    EXPECT_EQ(env["data"]["RowsAffected"], 1);
    // Only layout is taken from the request, so "ignored" is not stored, while z and a stay from
    // the old content. The whole text is written anew, which turns 1.50 into 1.5 and escapes the
    // angle brackets.
    EXPECT_EQ(Value("SELECT content FROM dashboard WHERE id = 11"),
              R"({"a":{"n":1.5},"layout":[{"id":"2","t":"\u003cb\u003e"}],"z":true})");
    // A NULL content gets the layout alone; a request without layout stores null.
    EXPECT_EQ(Envelope("/authdata/Createdashboard", R"({"dashboard_id":12,"pastureid":1,"content":{"layout":[1]}})")["msg"],
              "ok");
    EXPECT_EQ(Value("SELECT content FROM dashboard WHERE id = 12"), R"({"layout":[1]})");
    // Leaving out layout does not mean leaving it unchanged: the empty array stored for dashboard
    // 13 is replaced by null.
    EXPECT_EQ(Envelope("/authdata/Updatedashboard", R"({"dashboard_id":"13","pastureid":"1","content":{}})")["msg"], "ok");
    EXPECT_EQ(Value("SELECT content FROM dashboard WHERE id = 13"), R"({"layout":null})");
}

// The listing statement returns each dashboard's chart ids as one comma-separated text. The reply
// compares them with the stored layout and adds a default tile for each chart that has none.
TEST_F(UserCharts, ListingAddsTiles) {
    Json data = Data("/authdata/Dashboards", R"({"name":"dash_list","parammaps":{"pastureid":"9"}})");
    EXPECT_EQ(data["order"], Json::parse("[91,92,93]")) << data;
    EXPECT_EQ(data["total"], 3);
    ASSERT_EQ(data["list"].size(), 3u);
    auto tile = [](const char* id, int y) { return core::json::Write(reports::DefaultTile(id, y)); };
    // Chart 5 keeps its stored tile and chart 7 gets a default one behind it. The reply's content
    // holds the layout alone; the stored theme is not passed on.
    EXPECT_EQ(core::json::Write(data["list"][0]["content"]), R"({"layout":[{"id":"5","x":3},)" + tile("7", 100) + "]}");
    // The content is NULL and chart 5 is listed twice, so two equal tiles are made. Duplicates are
    // not merged.
    EXPECT_EQ(core::json::Write(data["list"][1]["content"]), R"({"layout":[)" + tile("5", 0) + "," + tile("5", 0) + "]}");
    // Dashboard 93 has no charts. Its content stays the stored text, a JSON string, where the
    // other two have become objects.
    EXPECT_EQ(data["list"][2]["content"], R"({"keep":1})");
    EXPECT_EQ(data["list"][2]["extra"], "x");
    EXPECT_EQ(data["dashboards"], data["list"]);

    // A farm without dashboards gets null for both lists but an empty array for order, so a client
    // has to handle both forms.
    data = Data("/authdata/Dashboards", R"({"name":"dash_list","parammaps":{"pastureid":"10"}})");
    EXPECT_EQ(core::json::Write(data), R"({"code":0,"dashboards":null,"list":null,"message":"ok","order":[],)"
                                        R"("pageSize":0,"total":0})");
    // A statement name that is not registered gives null data and not the empty listing above.
    EXPECT_TRUE(Data("/authdata/Dashboards", R"({"name":"no_such"})").is_null());
    // The same statement and farm as in the first request, so only the returntype "list" can be
    // what makes this one fail.
    Json env = Envelope("/authdata/Dashboards", R"({"name":"dash_list","returntype":"list","parammaps":{"pastureid":"9"}})");
    EXPECT_EQ(env["msg"], "fail") << env;
}

}  // namespace
