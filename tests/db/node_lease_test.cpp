// Id-worker node leases on the real server: distinct nodes for distinct
// holders, expired leases taken over, renewals that notice a take-over, and
// the refusal when every node is leased.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/node_lease.hpp"

namespace {

using dbtest::Db;
using namespace std::chrono_literals;

class NodeLeaseTest : public ::testing::Test {
protected:
    void SetUp() override { Db().Exec("UPDATE idworker_lease SET holder = '', expires = '1970-01-01 00:00:01'"); }
    void Expire(int64_t node) {
        Db().Exec("UPDATE idworker_lease SET expires = UTC_TIMESTAMP(6) - INTERVAL 1 SECOND WHERE node = " +
                  std::to_string(node));
    }

    db::Engine engine{dbtest::Settings()};
};

TEST_F(NodeLeaseTest, ConcurrentClaimsGetDistinctNodes) {
    constexpr int kHolders = 24;
    std::vector<std::future<int64_t>> claims;
    for (int i = 0; i < kHolders; ++i) {
        claims.push_back(std::async(std::launch::async, [this, i] {
            db::NodeLease lease(engine, "holder-" + std::to_string(i), 30s);
            return lease.Claim();
        }));
    }
    std::set<int64_t> nodes;
    for (auto& c : claims) nodes.insert(c.get());
    EXPECT_EQ(nodes.size(), static_cast<size_t>(kHolders));
    EXPECT_GE(*nodes.begin(), 0);
    EXPECT_LE(*nodes.rbegin(), 511);
}

// A lone instance runs as node 1, as before leases; the others follow from 0 up.
TEST_F(NodeLeaseTest, NodeOneComesFirstThenTheLowestFree) {
    std::vector<int64_t> nodes;
    std::vector<std::unique_ptr<db::NodeLease>> leases;
    for (int i = 0; i < 4; ++i) {
        leases.push_back(std::make_unique<db::NodeLease>(engine, "holder-" + std::to_string(i), 30s));
        nodes.push_back(leases.back()->Claim());
    }
    EXPECT_EQ(nodes, (std::vector<int64_t>{1, 0, 2, 3}));
    // Node 1 free again, after its holder's lease ran out: the next instance takes it.
    Expire(1);
    db::NodeLease next(engine, "next", 30s);
    EXPECT_EQ(next.Claim(), 1);
}

TEST_F(NodeLeaseTest, AHolderClaimsItsOwnNodeAgain) {
    db::NodeLease a(engine, "a", 30s);
    const int64_t node = a.Claim();
    db::NodeLease other(engine, "b", 30s);
    EXPECT_NE(other.Claim(), node);
    db::NodeLease again(engine, "a", 30s);
    EXPECT_EQ(again.Claim(), node);
}

TEST_F(NodeLeaseTest, AnExpiredLeaseIsTakenOverAndItsHolderNoticesOnRenewal) {
    db::NodeLease dead(engine, "dead", 30s);
    const int64_t node = dead.Claim();
    EXPECT_TRUE(dead.Renew());
    Expire(node);
    db::NodeLease next(engine, "next", 30s);
    EXPECT_EQ(next.Claim(), node);
    EXPECT_FALSE(dead.Renew());
    EXPECT_TRUE(next.Renew());
}

TEST_F(NodeLeaseTest, NoFreeNodeIsAClearError) {
    Db().Exec("UPDATE idworker_lease SET holder = 'busy', expires = UTC_TIMESTAMP(6) + INTERVAL 1 HOUR");
    db::NodeLease lease(engine, "late", 30s);
    try {
        lease.Claim();
        FAIL() << "claimed a node while all are leased";
    } catch (const core::Error& err) {
        EXPECT_NE(std::string(err.what()).find("no free id-worker node"), std::string::npos) << err.what();
    }
    EXPECT_FALSE(lease.Renew());
}

// A replicated table needs a primary key: Galera cannot apply row changes of
// a table without one on the other nodes in a defined way.
TEST(SchemaKeys, EveryTableHasAPrimaryKey) {
    db::Engine engine{dbtest::Settings()};
    db::RowSet rows = engine.Query(
        "SELECT t.table_name FROM information_schema.tables t WHERE t.table_schema = DATABASE()"
        " AND t.table_type = 'BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.table_constraints c"
        " WHERE c.table_schema = t.table_schema AND c.table_name = t.table_name"
        " AND c.constraint_type = 'PRIMARY KEY')");
    std::string missing;
    for (size_t i = 0; i < rows.size(); ++i) missing += rows.at(i, 0).ToText() + " ";
    EXPECT_EQ(missing, "");
}

}  // namespace
