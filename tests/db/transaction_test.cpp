// The transaction vocabulary on the real server: what a transaction object
// leaves behind on each way out, and what each Perform policy makes of a
// failed begin, statement, work and commit.
#include "db/unit_of_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/db_error.hpp"
#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"

namespace {

using dbtest::Db;

db::Engine& Live() {
    static db::Engine engine{dbtest::Settings()};
    return engine;
}

// A server that refuses the login: every begin fails.
db::Engine& Refusing() {
    static db::Engine engine{[] {
        db::ConnectSettings s = dbtest::Settings();
        s.password = "not-the-password";
        return s;
    }()};
    return engine;
}

int64_t Count() { return *Live().Query("SELECT COUNT(*) AS n FROM tx_items").Get(0, "n")->ToInt64(); }

void Insert(db::Session& s, int id) { s.Run("INSERT INTO tx_items VALUES (?)", db::Params{id}); }

int64_t ConnectionId(db::Session& s) { return *s.Query("SELECT CONNECTION_ID() AS id").Get(0, "id")->ToInt64(); }

// Ends the session's connection from the admin one, so that its next command fails.
void Kill(db::Session& s) {
    int64_t id = ConnectionId(s);
    Db().Exec("KILL CONNECTION " + std::to_string(id));
    const db::Params byId{id};
    for (int i = 0; i < 100; ++i) {
        if (Live().Query("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = ?", byId).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class TransactionDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Db().Exec("CREATE TABLE IF NOT EXISTS tx_items (id INT PRIMARY KEY) ENGINE=InnoDB"); }
    void SetUp() override { Db().Exec("DELETE FROM tx_items"); }
};

// One way out of a transaction's scope.
struct WayOut {
    const char* name;
    std::function<void(db::Session&)> run;
    int64_t rows;  // left in the table
};

class TransactionWayOut : public TransactionDb, public ::testing::WithParamInterface<WayOut> {};

TEST_P(TransactionWayOut, LeavesWhatItCommittedAndKeepsTheSession) {
    db::Session s(Live());
    int64_t connection = ConnectionId(s);
    try {
        GetParam().run(s);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Count(), GetParam().rows);
    EXPECT_FALSE(s.InTransaction());
    // The session keeps its connection, and what runs next takes effect at once.
    EXPECT_EQ(ConnectionId(s), connection);
    Insert(s, 99);
    EXPECT_EQ(Count(), GetParam().rows + 1);
}

const WayOut kTransactionWayOutCases[] = {
    WayOut{"Committed",
           [](db::Session& s) {
               db::Unit tx(s);
               Insert(s, 1);
               Insert(s, 2);
               tx.Commit();
           },
           2},
    WayOut{"LeftWithoutCommit",
           [](db::Session& s) {
               db::Unit tx(s);
               Insert(s, 1);
           },
           0},
    WayOut{"LeftByAnException",
           [](db::Session& s) {
               db::Unit tx(s);
               Insert(s, 1);
               throw std::runtime_error("half-way");
           },
           0},
    WayOut{"AbortedAndGoneOn",
           [](db::Session& s) {
               db::Unit tx(s);
               Insert(s, 1);
               tx.Abort();
               Insert(s, 2);  // outside any transaction now
           },
           1},
    WayOut{"TakesOverAnOpenTransaction",
           [](db::Session& s) {
               s.Begin();
               Insert(s, 1);
               db::Unit tx(s);
               Insert(s, 2);
           },
           0},
    WayOut{"AFailedStatementThenCommit",
           [](db::Session& s) {
               db::Unit tx(s);
               Insert(s, 1);
               EXPECT_THROW(Insert(s, 1), db::DbError);
               tx.Commit();  // the statement failed, the transaction did not
           },
           1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionWayOut,
    ::testing::ValuesIn(kTransactionWayOutCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnitBegin, AFailedBeginThrowsOrIsKept) {
    db::Session s(Refusing());
    EXPECT_THROW(db::Unit tx(s), db::DbError);

    db::Unit tolerated(s, db::Policy::BestEffort);
    ASSERT_TRUE(tolerated.BeginError().has_value());
    EXPECT_NE(tolerated.BeginError()->find("Access denied"), std::string::npos) << *tolerated.BeginError();
    EXPECT_FALSE(s.InTransaction());
    EXPECT_NO_THROW(tolerated.Commit());  // nothing to commit
}

// What Perform's work does.
enum class Work { InsertTwo, InsertThenThrow, InsertTwice, InsertThenLoseTheConnection, Nothing };

struct PolicyCase {
    const char* name;
    db::Engine& (*engine)();
    db::Policy policy;
    const char* logLine;
    Work work;
    bool ran;          // the work was called
    bool fails;        // Perform answers a failure
    std::string text;  // found in the failure's text
    int64_t rows;      // left in the table
};

class PerformPolicy : public TransactionDb, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PerformPolicy, AnswersAndLeavesAsThePolicySays) {
    const PolicyCase& tc = GetParam();
    bool ran = false;
    std::optional<std::string> failure = db::PerformAside(tc.engine(), tc.policy, [&](db::Session& s) {
        ran = true;
        switch (tc.work) {
            case Work::InsertTwo: Insert(s, 1), Insert(s, 2); break;
            case Work::InsertThenThrow: Insert(s, 1); throw std::runtime_error("the work failed");
            case Work::InsertTwice: Insert(s, 1), Insert(s, 1); break;
            case Work::InsertThenLoseTheConnection: Insert(s, 1), Kill(s); break;
            case Work::Nothing: break;
        }
    }, tc.logLine);
    EXPECT_EQ(ran, tc.ran);
    ASSERT_EQ(failure.has_value(), tc.fails) << failure.value_or("");
    if (failure) {
        EXPECT_NE(failure->find(tc.text), std::string::npos) << *failure;
    }
    EXPECT_EQ(Count(), tc.rows);
}

const PolicyCase kPerformPolicies[] = {
    PolicyCase{"AllOrNothingCommits", Live, db::Policy::AllOrNothing, "", Work::InsertTwo, true, false, "", 2},
    PolicyCase{"AllOrNothingWorkFails", Live, db::Policy::AllOrNothing, "", Work::InsertThenThrow, true, true,
               "the work failed", 0},
    PolicyCase{"AllOrNothingStatementFails", Live, db::Policy::AllOrNothing, "", Work::InsertTwice, true, true,
               "Duplicate entry", 0},
    PolicyCase{"AllOrNothingCommitFails", Live, db::Policy::AllOrNothing, "", Work::InsertThenLoseTheConnection, true, true,
               "", 0},
    PolicyCase{"AllOrNothingBeginFails", Refusing, db::Policy::AllOrNothing, "", Work::Nothing, false, true, "Access denied",
               0},
    PolicyCase{"LoggedStatementFails", Live, db::Policy::AllOrNothing, "tx.Begin 事务启动失败__error:", Work::InsertTwice, true, true,
               "Duplicate entry", 0},
    PolicyCase{"BestEffortCommits", Live, db::Policy::BestEffort, "", Work::InsertTwo, true, false, "", 2},
    PolicyCase{"BestEffortBeginFailsAndTheWorkRuns", Refusing, db::Policy::BestEffort, "", Work::Nothing, true, false, "",
               0},
    PolicyCase{"BestEffortWorkFailsAfterABegin", Live, db::Policy::BestEffort, "", Work::InsertThenThrow, true, true,
               "the work failed", 0}};

INSTANTIATE_TEST_SUITE_P(
    Policies, PerformPolicy,
    ::testing::ValuesIn(kPerformPolicies),
    [](const auto& info) { return std::string(info.param.name); });

// Which failed work runs once more: the unit's policy, what its statements did
// and where the failure met them decide, in one place.
struct AgainCase {
    const char* name;
    db::Policy policy;
    bool writes;      // the first run writes before its connection is lost
    bool again;       // the work runs a second time
};

class RunAgain : public TransactionDb, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(RunAgain, OnlyReadsUndoneWholeRunAgain) {
    const AgainCase& tc = GetParam();
    int runs = 0;
    std::optional<std::string> failure = db::PerformAside(Live(), tc.policy, [&](db::Session& s) {
        ++runs;
        if (tc.writes) Insert(s, runs);
        s.Query("SELECT id FROM tx_items");
        if (runs == 1) Kill(s);
        s.Query("SELECT id FROM tx_items");
    });
    EXPECT_EQ(runs, tc.again ? 2 : 1);
    EXPECT_EQ(failure.has_value(), !tc.again) << failure.value_or("");
}

const AgainCase kRunAgainPolicies[] = {
    AgainCase{"Reads", db::Policy::Reads, false, true},
    AgainCase{"ReadsThatWrote", db::Policy::Reads, true, false},
    AgainCase{"BestEffort", db::Policy::BestEffort, false, false},
    AgainCase{"AllOrNothing", db::Policy::AllOrNothing, false, false},
    // Its read ran on its own: the second statement met the loss in a transaction of its own.
    AgainCase{"OneRead", db::Policy::OneRead, false, false}};

INSTANTIATE_TEST_SUITE_P(
    Policies, RunAgain,
    ::testing::ValuesIn(kRunAgainPolicies),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
