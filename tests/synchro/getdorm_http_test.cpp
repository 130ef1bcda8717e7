// POST "/authdata/getDorm" against the real server, MariaDB and a loopback stub of the outside service.
#include <gtest/gtest.h>

#include <memory>

#include "support/server_suite.hpp"
#include "support/stub_http_server.hpp"
#include "synchro/hoxel_client.hpp"

namespace {

using testsupport::StubReply;

// Posts to "/authdata/getDorm" on a running server whose HOXELURL setting is the address of a
// loopback stub, then judges the outcome by the answer, the requests the stub recorded and the
// rows in the database. Both suites share one stub, a function-local static that starts on first
// use, so its address exists when Overrides needs it. Because it is shared, recorded requests
// outlive a test until Clear is called. A test scripts replies by path, posts, and then looks at
// what was asked and stored.
testsupport::StubHttpServer& Stub() {
    static testsupport::StubHttpServer stub;
    return stub;
}

class GetDormHttp : public testsupport::ServerSuite<GetDormHttp> {
public:
    static testsupport::ProgramDir::Settings Overrides() {
        return {{"server", {{"HOXEL", "1"}, {"HOXELURL", Stub().baseUrl()}}}};
    }

protected:
    // Without this, Paths() would also list the previous test's requests, and the exact list and
    // the counts below would fail.
    void SetUp() override { Stub().Clear(); }
    static std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const auto& r : Stub().Requests()) paths.push_back(r.path);
        return paths;
    }
};

TEST_F(GetDormHttp, RunsTheFivePullsInOrder) {
    Stub().Script(std::string(synchro::kMaterialCategoryPath),
                  StubReply{500, R"({"status":0,"data":[{"feedclassName":"C1","feedclassId":"1"}]})"});
    auto r = Post("/authdata/getDorm", R"({"pastureid":"31"})");
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/hoxel-cow/api/tmr/getMaterialCategory",
                                                 "/hoxel-cow/api/tmr/getCowCategory", "/hoxel-cow/api/tmr/getDorm",
                                                 "/hoxel-cow/api/tmr/getMaterial", "/hoxel-cow/api/tmr/getFormula"}));
    for (const auto& req : Stub().Requests()) {
        // The service is asked for the fixed farm 4090, while the 31 of the request selects the
        // local rows.
        EXPECT_EQ(req.body, R"({"farmId":4090})");
        EXPECT_EQ(req.Header("Content-Type"), "application/json");
        EXPECT_EQ(req.Header("charset"), "UTF-8");
    }
    // A reply under HTTP 500 is used all the same.
    EXPECT_EQ(Value("SELECT fccode FROM feedclass WHERE pastureid = 31 AND fcname = 'C1'"), "1");
    EXPECT_NE(Log().find("[GetDorm map[jwt_username:ann] 127.0.0.1]"), std::string::npos) << Log();
}

TEST_F(GetDormHttp, AFailedPullEndsTheRequestAndKeepsTheEarlierPulls) {
    Db().Exec("INSERT INTO bar (id, pastureid, bname, enable) VALUES (321, 32, 'P1', 1)");
    Stub().Script(std::string(synchro::kCowCategoryPath),
                  StubReply{200, R"({"status":0,"data":[{"cowClassCode":"A","cowClassName":"K"}]})"});
    // Two pens of one name in one reply break no rule; a name too long for its column does.
    Stub().Script(std::string(synchro::kDormPath),
                  StubReply{200, R"({"status":0,"data":[{"penName":"P2"},{"penName":")" + std::string(300, 'x') +
                                     R"("}]})"});
    auto env = Envelope("/authdata/getDorm", R"({"pastureid":32})");
    EXPECT_EQ(env["msg"], "fail");
    std::string text = env["data"].get<std::string>();
    EXPECT_EQ(text.rfind("栏舍同步失败：Error 1406: ", 0), 0u) << text;
    // Feed classes, cow classes and pens were asked for; materials and formulas come after the
    // failure and are not.
    EXPECT_EQ(Paths().size(), 3u);
    EXPECT_EQ(Value("SELECT classcode FROM cowclass WHERE pastureid = 32"), "A");
    // P1 was not in the reply, so a finished pull would have added P2 and taken P1 out of use. One
    // row, still enabled, shows that both changes were undone.
    EXPECT_EQ(Value("SELECT CONCAT(COUNT(*), '|', SUM(enable)) FROM bar WHERE pastureid = 32"), "1|1");
}

TEST_F(GetDormHttp, ABlankOrNonNumericFarmIsRefusedBeforeTheServiceIsAsked) {
    // The last body begins with a number, so reading only the leading digits would wrongly accept
    // it as farm 1.
    for (const char* body : {"{}", R"({"pastureid":""})", R"({"pastureid":"  "})", R"({"pastureid":"1 or 1"})"}) {
        auto env = Envelope("/authdata/getDorm", body);
        EXPECT_EQ(env["msg"], "fail") << body;
        EXPECT_EQ(env["data"].get<std::string>().rfind("pastureid is not a whole number: ", 0), 0u) << env;
    }
    EXPECT_TRUE(Paths().empty());
}

TEST_F(GetDormHttp, AnUnreachableServiceIsNothingToDo) {
    // The stub does answer here, but with text that is not JSON. The pull has no decoded reply to
    // work on and ends without a failure.
    Stub().Script(std::string(synchro::kMaterialCategoryPath), StubReply{200, "<html>"});
    auto r = Post("/authdata/getDorm", R"({"pastureid":"33"})");
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
}

// The exchange is off unless HOXEL is exactly "1".
class GetDormOff : public testsupport::ServerSuite<GetDormOff> {
public:
    static testsupport::ProgramDir::Settings Overrides() {
        return {{"server", {{"HOXEL", "11"}, {"HOXELURL", Stub().baseUrl()}}}};
    }
};

TEST_F(GetDormOff, AnswersNullAndCallsNothing) {
    // This suite has no SetUp that empties the shared stub, and requests from the other suite
    // would break the last expectation.
    Stub().Clear();
    auto r = Post("/authdata/getDorm", R"({"pastureid":"1"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
    EXPECT_TRUE(Stub().Requests().empty());
}

}  // namespace
