// GetRecuDataByName (and "/rolemenus") against the real server and MariaDB:
// the levels, "children", the shared parameter holder and the bounds that
// make every tree end.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// Builds trees through the HTTP endpoints and compares them with the exact JSON expected. A
// statement is run for a first parent value, then again for the id of each row to be expanded,
// with that id put into the shared parameter holder; the rows found become the row's "children".
// Prepare supplies one statement for each situation: a proper menu, cyclic edges, data without
// end, a wide level and a query that fails further down. Helper functions measure the depth and
// the row count of the larger trees, and the log shows the holder and the cut-offs.
class Tree : public testsupport::ServerSuite<Tree> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE menu (id INT PRIMARY KEY, parentid INT, pastureid INT, haschildren INT)");
        // The columns are id, parentid, pastureid, haschildren. Pasture 1 has the roots 1 and 5,
        // with 2 and 3 below 1 and 4 below 2. Row 10 also hangs below 1 but belongs to pasture 2,
        // so it shows up if the pastureid is lost on a deeper level.
        db.Exec("INSERT INTO menu VALUES (1,0,1,1),(2,1,1,1),(3,1,1,0),(4,2,1,1),(5,0,1,3),(10,1,2,0)");
        db.Exec("CREATE TABLE edges (parent INT, child INT)");
        // From 0 the path is 0-1-2-1, a cycle below the start; 10 and 11 point at each other, so
        // there the start itself is part of the cycle.
        db.Exec("INSERT INTO edges VALUES (0,1),(1,2),(2,1),(1,3),(10,11),(11,10)");
        db.Exec("CREATE TABLE lvl (n INT)");
        // These two values make failsBelow fail on its second level. For parent 5 the subquery
        // finds just 6 and the row with id 0 is returned; for parent 0 it finds both 5 and 6, and
        // a subquery used as a single value may not return two rows.
        db.Exec("INSERT INTO lvl VALUES (5),(6)");
        // menuByName returns the id under the name parentid, which is also its parameter, so the
        // idname tells both which column to read and which parameter to replace. The spaces in its
        // params list must not become part of the names.
        db.Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('menuByName', 'SELECT id AS parentid, haschildren, ? AS who FROM menu WHERE pastureid = ? AND parentid = ? "
            "ORDER BY id', 'jwt_username, pastureid ,parentid', 1),"
            "('menuByPosition', 'SELECT id, haschildren FROM menu WHERE pastureid = ? AND parentid = ? ORDER BY id', "
            "'pastureid,parentid', 1),"
            "('edgeTree', 'SELECT child AS id FROM edges WHERE parent = ? ORDER BY child', 'parent', 1),"
            "('endless', 'SELECT CAST(? AS SIGNED) + 1 AS id', 'parent', 1),"
            "('wide', 'SELECT seq AS id FROM seq_1_to_200 WHERE ? IS NOT NULL', 'parent', 1),"
            "('noIdColumn', 'SELECT 1 AS other', '', 1),"
            "('oneRow', 'SELECT 1 AS id', '', 1),"
            "('failsBelow', 'SELECT 0 AS id FROM DUAL WHERE (SELECT n FROM lvl WHERE n > ?) > 0', 'parent', 1),"
            "('badColumn', 'SELECT nope FROM menu', '', 1),"
            "('secretTree', 'SELECT 1 AS id, 0 AS haschildren FROM DUAL WHERE ? IS NOT NULL', 'userPwd', 1)");
    }
};

// The keys stand in alphabetical order because the parsed JSON keeps them sorted, and the
// comparison is made on the dumped text. Row 3 has haschildren 0 and gets no "children" at all;
// rows 4 and 5 are expanded, find nothing and get an empty list.
const char* const kNamedTree =
    R"([{"children":[{"children":[{"children":[],"haschildren":1,"parentid":4,"who":"ann"}],"haschildren":1,)"
    R"("parentid":2,"who":"ann"},{"haschildren":0,"parentid":3,"who":"ann"}],"haschildren":1,"parentid":1,)"
    R"("who":"ann"},{"children":[],"haschildren":3,"parentid":5,"who":"ann"}])";
const char* const kPositionalTree =
    R"([{"children":[{"children":[{"children":[],"haschildren":1,"id":4}],"haschildren":1,"id":2},)"
    R"({"haschildren":0,"id":3}],"haschildren":1,"id":1},{"children":[],"haschildren":3,"id":5}])";

// An empty log text means that the case does not look at the log.
struct TreeCase {
    const char* name;
    const char* path;
    const char* body;
    const char* tree;  // the payload
    const char* log;   // part of the INFO line: the holder after the build
};
// The parameter comes in through WithParamInterface because Tree is already a fixture;
// TestWithParam would bring in a second test base.
class Trees : public Tree, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(Trees, Built) {
    const auto& c = GetParam();
    auto r = Post(c.path, c.body);
    ASSERT_EQ(r.status, 200);
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "ok") << r.body;
    EXPECT_EQ(env["data"].dump(), c.tree);
    if (*c.log) {
        EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
}

// Rows are expanded depth first, here 1, 2, 4 and then 5, which is why 5 is left in the holder. In
// a positional list it is the last value that is replaced: ["1",0] ends as ["1",5]. When a body
// has both keys, "params" wins; the parammaps of that case would have found row 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trees,
    ::testing::Values(
        // The holder keeps pastureid and ends with the last row expanded (5).
        TreeCase{"byName", "/authdata/GetRecuDataByName",
                 R"({"name":"menuByName","idname":"parentid","parammaps":{"pastureid":1,"parentid":0}})", kNamedTree,
                 R"(sqlname parammaps map[jwt_username:ann] 127.0.0.1 menuByName {"jwt_username":"ann","pastureid":"1","parentid":5})"},
        TreeCase{"byPosition", "/authdata/GetRecuDataByName", R"({"name":"menuByPosition","idname":"id","params":[1,0]})",
                 kPositionalTree, R"(menuByPosition ["1",5])"},
        TreeCase{"bothKeysArePositional", "/authdata/rolemenus",
                 R"({"name":"menuByPosition","idname":"id","params":[1,0],"parammaps":{"pastureid":2,"parentid":1}})",
                 kPositionalTree, ""},
        TreeCase{"emptyFirstLevel", "/authdata/rolemenus", R"({"name":"menuByPosition","idname":"id","params":[9,0]})",
                 "[]", ""},
        // No "haschildren": every row is expanded; the cycle 1-2-1 ends at the repeated id.
        TreeCase{"cycleEnds", "/authdata/GetRecuDataByName", R"({"name":"edgeTree","idname":"id","params":[0]})",
                 R"([{"children":[{"children":[{"id":1}],"id":2},{"children":[],"id":3}],"id":1}])", "tree cut off"},
        // The first parent is on the path too.
        TreeCase{"cycleBackToTheFirstParent", "/authdata/GetRecuDataByName",
                 R"({"name":"edgeTree","idname":"id","params":[10]})", R"([{"children":[{"id":10}],"id":11}])", ""},
        TreeCase{"noIdColumnIsNotExpanded", "/authdata/GetRecuDataByName", R"({"name":"noIdColumn","idname":"id"})",
                 R"([{"other":1}])", ""},
        TreeCase{"noValueToReplace", "/authdata/GetRecuDataByName", R"({"name":"oneRow","idname":"id","params":[]})",
                 R"([{"id":1}])", ""},
        TreeCase{"aFailedDeeperLevelIsNull", "/authdata/GetRecuDataByName",
                 R"({"name":"failsBelow","idname":"id","params":[5]})", R"([{"children":null,"id":0}])", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty level counts 0 and rows without "children" count 1, so [{"children":[]}] has depth 1. A
// "children" of null behaves like an empty list.
int Depth(const json& rows) {
    int deepest = 0;
    for (const auto& row : rows) {
        if (row.contains("children")) deepest = std::max(deepest, Depth(row["children"]));
    }
    return rows.empty() ? 0 : deepest + 1;
}

// Counts the rows of all levels together, since the row limit applies to the whole tree and not to
// one level.
size_t Count(const json& rows) {
    size_t n = rows.size();
    for (const auto& row : rows) {
        if (row.contains("children")) n += Count(row["children"]);
    }
    return n;
}

// The secret is masked in both forms of the holder, by its key in the map and by the matching name
// from params in the list. The statement answers haschildren 0, so no expansion replaces the value
// before it is logged.
TEST_F(Tree, TheHolderLogsNoSecret) {
    Post("/authdata/GetRecuDataByName", R"({"name":"secretTree","idname":"id","parammaps":{"userPwd":"hunter2"}})");
    Post("/authdata/GetRecuDataByName", R"({"name":"secretTree","idname":"id","params":["hunter3"]})");
    std::string log = Log();
    EXPECT_NE(log.find(R"(secretTree {"userPwd":"***"})"), std::string::npos) << log;
    EXPECT_NE(log.find(R"(secretTree ["***"])"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter"), std::string::npos);
}

// Each level has the single row parent + 1, so level 1 holds id 1 and level 64 holds id 64. No id
// repeats, which leaves the depth limit as the one thing that ends the tree.
TEST_F(Tree, DataWithoutEndStopsAtTheDepthLimit) {
    auto r = Post("/authdata/GetRecuDataByName", R"({"name":"endless","idname":"id","params":[0]})");
    json data = json::parse(r.body)["data"];
    ASSERT_TRUE(data.is_array()) << r.body;
    EXPECT_EQ(Depth(data), 64);
    const json* row = &data[0];
    while (row->contains("children")) row = &(*row)["children"][0];
    EXPECT_EQ((*row)["id"], 64);  // the deepest row is answered, without "children"
}

// Each query gives 200 rows, so two full levels would already approach 200 + 200 * 200 = 40,200.
// The tree is cut at exactly 10,000 rows and is still answered as "ok"; the log alone tells that
// it is incomplete.
TEST_F(Tree, TheWholeTreeStopsAtTheRowLimit) {
    auto r = Post("/authdata/GetRecuDataByName", R"({"name":"wide","idname":"id","params":[0]})");
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "ok");
    EXPECT_EQ(Count(env["data"]), 10000u);
    EXPECT_NE(Log().find("GetRecuDataByName tree cut off: wide"), std::string::npos);
}

struct FailCase {
    const char* name;
    const char* body;
    const char* error;  // the start of the payload
};
// Shares the tables of Tree, so badColumn is a registered statement that fails in the database,
// not an unknown name.
class Failures : public Tree, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Failures, AnsweredWithTheErrorText) {
    auto r = Post("/authdata/GetRecuDataByName", GetParam().body);
    ASSERT_EQ(r.status, 200);
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "fail");
    ASSERT_TRUE(env["data"].is_string()) << r.body;
    // rfind with position 0 can match only at the very start, so this tests for a prefix and
    // leaves the rest of the database's message open.
    EXPECT_EQ(env["data"].get<std::string>().rfind(GetParam().error, 0), 0u) << r.body;
}

// An error on the first level fails the whole request, unlike one further down, which becomes a
// null "children". A name without a statement is answered with the database's error for an empty
// query.
INSTANTIATE_TEST_SUITE_P(Cases, Failures,
                         ::testing::Values(FailCase{"firstLevel", R"({"name":"badColumn","idname":"id"})",
                                                    "Error 1054: Unknown column 'nope'"},
                                           FailCase{"noStatement", R"({"name":"nothing","idname":"id"})",
                                                    "Error 1065"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
