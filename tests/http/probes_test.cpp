// The balancer's probes and the instance's node lease on the real server: the
// probes answer without a token and leave no log line; start-up claims a node,
// a pinned node claims none, and no free node ends start-up with a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "support/db_values.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace {

using testsupport::HttpClient;
using testsupport::ProgramDir;
using testsupport::ServerProcess;

const testsupport::TestDatabase& Db() { return testsupport::SharedDatabase(); }
std::string Value(const std::string& sql) { return testsupport::ScalarQuery(Db(), sql); }

void FreeAllNodes() { Db().Exec("UPDATE idworker_lease SET holder = '', expires = '1970-01-01 00:00:01'"); }

// The nodes whose live lease names this process.
std::string NodesOf(int pid) {
    return Value("SELECT GROUP_CONCAT(node) FROM idworker_lease WHERE expires > UTC_TIMESTAMP(6) AND holder LIKE '%:" +
                 std::to_string(pid) + ":%'");
}

struct ProbeCase {
    std::string path;
    std::string body;
};

// One server for the probes, started once the leases are free.
testsupport::RunningServer& Server() {
    static const std::unique_ptr<testsupport::RunningServer> server = [] {
        FreeAllNodes();
        return std::make_unique<testsupport::RunningServer>();
    }();
    return *server;
}

class Probes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probes, AnswerWithoutATokenAndLeaveNoLogLine) {
    HttpClient client(static_cast<unsigned short>(Server().Port()));
    auto r = client.Request("GET", GetParam().path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, GetParam().body);
    // A request after the probe shows in the log; the probe does not.
    client.Request("GET", "/no-such-page");
    const std::string out = Server().process->Stdout();
    EXPECT_NE(out.find("/no-such-page"), std::string::npos) << out;
    EXPECT_EQ(out.find(GetParam().path), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Paths, Probes,
                         ::testing::Values(ProbeCase{"/healthz", "ok"}, ProbeCase{"/readyz", "ready"}),
                         [](const auto& info) { return info.param.path.substr(1); });

TEST(NodeClaim, TheRunningServerHoldsOneNode) {
    const std::string nodes = NodesOf(Server().process->Pid());
    EXPECT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.find(','), std::string::npos) << nodes;
}

TEST(NodeClaim, APinnedNodeTakesNoLease) {
    ProgramDir program({{"server", {{"IdWorkerNode", "17"}}}}, &Db());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort()));
    EXPECT_EQ(NodesOf(proc.Pid()), "");
}

TEST(NodeClaim, NoFreeNodeEndsStartUpWithAMessage) {
    Db().Exec("UPDATE idworker_lease SET holder = 'elsewhere:1:x', expires = UTC_TIMESTAMP(6) + INTERVAL 1 HOUR");
    ProgramDir program({}, &Db());
    ServerProcess proc(program);
    auto status = proc.WaitForExit();
    FreeAllNodes();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string out = proc.Stdout() + proc.Stderr();
    EXPECT_NE(out.find("no free id-worker node"), std::string::npos) << out;
    EXPECT_FALSE(testsupport::PortOpen(static_cast<unsigned short>(program.httpPort())));
}

}  // namespace
