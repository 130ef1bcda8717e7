// UpdateDataRelation against the real server and MariaDB: the owner's links
// made equal to the given values in one transaction, and the names checked
// against the catalogue before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// Runs each test against table lnk with the same four starting links. Update posts a request and
// returns its envelope, Body builds the request, and Linked and Count read the table afterwards.
class Links : public testsupport::ServerSuite<Links> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        // The no_bad constraint lets an insert fail in the middle of a request, and the default of
        // `note` shows that added rows name only two columns. The view below exists to be refused
        // as a target.
        db.Exec(
            "CREATE TABLE lnk (id INT AUTO_INCREMENT PRIMARY KEY, owner VARCHAR(10), val VARCHAR(10), "
            "note VARCHAR(10) DEFAULT 'd', CONSTRAINT no_bad CHECK (val <> 'bad'))");
        db.Exec("CREATE VIEW lnk_view AS SELECT owner, val FROM lnk");
    }

protected:
    // Owner 7 starts with 1, 2 and 3, which the expected removal counts rely on. Owner 8 shares
    // the value 1 to show that a delete is limited to its owner.
    void SetUp() override {
        testsupport::SharedDatabase().Exec("DELETE FROM lnk");
        testsupport::SharedDatabase().Exec("INSERT INTO lnk (owner, val) VALUES ('7','1'),('7','2'),('7','3'),('8','1')");
    }

    json Update(const std::string& body) { return Envelope("/authdata/UpdateDataRelation", body); }
    // `values` and `owner` are spliced in as raw JSON, so the default owner is sent as the number
    // 7, although the column holds text. A text owner needs its own quotes.
    static json Body(const std::string& values, const char* owner = "7") {
        std::string text = R"({"name":"lnk","dataname":"owner","valuename":"val","datavalue":)";
        text += owner;
        text += R"(,"values":)";
        text += values;
        text += '}';
        return json::parse(text);
    }
    // The owner's linked values, sorted.
    static std::vector<std::string> Linked(const char* owner) {
        // The column is text, so the order is by characters: "10" would come before "2".
        return Column(std::string("SELECT val FROM lnk WHERE owner = '") + owner + "' ORDER BY val");
    }
    static int Count(const char* sql) { return std::stoi(Value(sql)); }
};

using Values = std::vector<std::string>;

struct SyncCase {
    const char* name;
    const char* values;  // JSON text of "values"
    Values linked;       // owner 7 afterwards
    int removed;         // RowsAffected of the reply
};
// Links already brings the GoogleTest fixture base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second one.
class Sync : public Links, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(Sync, TheOwnerEndsWithExactlyTheValues) {
    const auto& c = GetParam();
    json env = Update(Body(c.values).dump());
    EXPECT_EQ(env["msg"], "ok") << env;
    // Only removed rows count. For [2,3,4] the link to 1 goes and 4 is added, and the reply says
    // 1.
    EXPECT_EQ(env["data"]["RowsAffected"], c.removed) << env;
    EXPECT_TRUE(env["data"].contains("LastInsertIdStr")) << env;
    EXPECT_EQ(Linked("7"), c.linked);
    EXPECT_EQ(Linked("8"), Values{"1"});  // other owners are never touched
}

// Starting from 1, 2 and 3, the list [5,"5","x","x"] removes all three and adds two rows, since
// the number 5 and the text "5" are one value and repeats are dropped. The text "1,2" is not
// split: anything but a list counts as empty here and removes every link of the owner.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sync,
    ::testing::Values(SyncCase{"addAndRemove", "[2,3,4]", {"2", "3", "4"}, 1},
                      SyncCase{"noChange", "[1,2,3]", {"1", "2", "3"}, 0},
                      SyncCase{"numberAndTextAreOneValue", R"([5,"5","x","x"])", {"5", "x"}, 3},
                      SyncCase{"emptyList", "[]", {}, 3}, SyncCase{"notAList", R"("1,2")", {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// After the first call the table holds 2, 3 and 4 for owner 7 and 1 for owner 8. The second call
// must find nothing to remove or add, not delete and insert the same links again.
TEST_F(Links, ARepeatedRequestChangesNothing) {
    Update(Body("[2,3,4]").dump());
    int rows = Count("SELECT COUNT(*) FROM lnk");
    json env = Update(Body("[2,3,4]").dump());
    EXPECT_EQ(env["data"]["RowsAffected"], 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lnk"), rows);
    // Rows the call adds take the table's defaults beyond the two columns.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lnk WHERE owner = '7' AND val = '4' AND note = 'd'"), 1);
}

// None of 1, 2 and 3 is in the new list, so they are due for removal, and "bad" breaks the
// constraint. The old links must all be back afterwards, with neither 9 nor 10 stored.
TEST_F(Links, AFailingInsertLeavesTheTableAsItWas) {
    json env = Update(Body(R"([9,"bad",10])").dump());
    EXPECT_EQ(env["msg"], "fail");
    // The database's message reaches the caller, recognised by the constraint's name in it.
    EXPECT_NE(env["data"].get<std::string>().find("no_bad"), std::string::npos) << env;
    EXPECT_EQ(Linked("7"), (Values{"1", "2", "3"}));
}

// One field of an otherwise valid request, the value that replaces it and the exact error
// expected.
struct RefusedCase {
    const char* name;
    const char* field;
    const char* value;
    const char* error;
};
class Refused : public Links, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NothingRuns) {
    const auto& c = GetParam();
    // Counted before and after, so that a refused request is also shown to leave no new entry
    // among the stored statements.
    int apisql = Count("SELECT COUNT(*) FROM apisql");
    // Run as it stands, this body would remove 1, 2 and 3 and add 4, so unchanged links prove that
    // nothing ran.
    json body = Body("[4]");
    body[c.field] = c.value;
    json env = Update(body.dump());
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"], c.error);
    EXPECT_EQ(Linked("7"), (Values{"1", "2", "3"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM apisql"), apisql);
}

// Names must match the catalogue exactly, case included, so "LNK" does not stand for lnk. The
// error repeats the name as it was sent, backquotes and all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(RefusedCase{"unknownTable", "name", "nolnk", "no such table: nolnk"},
                      RefusedCase{"otherCase", "name", "LNK", "no such table: LNK"},
                      RefusedCase{"view", "name", "lnk_view", "no such table: lnk_view"},
                      RefusedCase{"backquote", "name", "lnk` (owner, val) VALUES (1,1); --", "no such table: lnk` (owner, val) VALUES (1,1); --"},
                      RefusedCase{"emptyTable", "name", "", "no such table: "},
                      RefusedCase{"unknownOwnerColumn", "dataname", "nobody", "no such column: nobody in table lnk"},
                      RefusedCase{"unknownValueColumn", "valuename", "val`", "no such column: val` in table lnk"}),
    [](const auto& info) { return std::string(info.param.name); });

// apisql exists, yet it gets the same answer as an unknown table. Its rows are the SQL that other
// calls run by name, so a link written there would become a statement.
TEST_F(Links, TheStatementTablesAreRefused) {
    int apisql = Count("SELECT COUNT(*) FROM apisql");
    json env = Update(
        R"({"name":"apisql","dataname":"sqlname","valuename":"sqlstr","datavalue":"evil","values":["DELETE FROM lnk"]})");
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"], "no such table: apisql");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM apisql"), apisql);
    EXPECT_EQ(Update(R"({"name":"sql_new","dataname":"a","valuename":"b","datavalue":"1","values":[]})")["data"],
              "no such table: sql_new");
}

TEST_F(Links, TheAccountRoleAndMessageTablesAreRefused) {
    // Gives farm 1 an account and err_msg an entry, so that the requests below have rows they
    // could delete.
    testsupport::SharedDatabase().Exec(
        "INSERT INTO `user` (id, pastureid, username, roleid, enable) VALUES (901, 1, 'keep', 1, 1);"
        "INSERT INTO err_msg (err, msg) VALUES ('kept', 'kept')");
    int users = Count("SELECT COUNT(*) FROM `user`");
    int roles = Count("SELECT COUNT(*) FROM role");
    int messages = Count("SELECT COUNT(*) FROM err_msg");
    // An empty list would delete every row of the owner: every account of farm 1.
    for (const char* body : {R"({"name":"user","dataname":"pastureid","valuename":"id","datavalue":"1","values":[]})",
                             R"({"name":"USER","dataname":"pastureid","valuename":"id","datavalue":"1","values":[]})",
                             R"({"name":"role","dataname":"pastureid","valuename":"id","datavalue":"1","values":[]})",
                             R"({"name":"err_msg","dataname":"err","valuename":"msg","datavalue":"kept","values":[]})"}) {
        json env = Update(body);
        EXPECT_EQ(env["msg"], "fail") << body;
        // The name comes back as sent, so "USER" is refused in capitals and does not slip past by
        // its case.
        EXPECT_EQ(env["data"], "no such table: " + json::parse(body)["name"].get<std::string>()) << body;
    }
    // Equal counts show that the empty lists deleted nothing from any of the three tables.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `user`"), users);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM role"), roles);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM err_msg"), messages);
}

}  // namespace
