// When a failed unit of work may run once more from its start.
#include <gtest/gtest.h>

#include <errmsg.h>
#include <mysqld_error.h>

#include <string>

#include "db/retry_rule.hpp"
#include "db/statement_watch.hpp"

namespace {

using db::SentIn;

struct Case {
    std::string name;
    bool readsOnly;
    unsigned error;
    SentIn sentIn;
    bool again;
};

class MayRunAgain : public ::testing::TestWithParam<Case> {};

TEST_P(MayRunAgain, Decides) {
    const Case& c = GetParam();
    EXPECT_EQ(db::MayRunAgain(c.readsOnly, {c.error, c.sentIn}), c.again);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MayRunAgain,
    ::testing::Values(
        // Inside a transaction that the loss rolled back: nothing was kept.
        Case{"LostInTransaction", true, CR_SERVER_LOST, SentIn::Transaction, true},
        Case{"GoneInTransaction", true, CR_SERVER_GONE_ERROR, SentIn::Transaction, true},
        Case{"KilledInTransaction", true, ER_CONNECTION_KILLED, SentIn::Transaction, true},
        Case{"ShutdownInTransaction", true, ER_SERVER_SHUTDOWN, SentIn::Transaction, true},
        Case{"DeadlockInTransaction", true, ER_LOCK_DEADLOCK, SentIn::Transaction, true},
        // A certification failure at the commit was rolled back; a lost commit may have gone through.
        Case{"DeadlockAtCommit", true, ER_LOCK_DEADLOCK, SentIn::Commit, true},
        Case{"LostAtCommit", true, CR_SERVER_LOST, SentIn::Commit, false},
        // A statement in autocommit mode may have committed, whatever it looked like.
        Case{"LostInAutocommit", true, CR_SERVER_LOST, SentIn::Autocommit, false},
        Case{"GoneInAutocommit", true, CR_SERVER_GONE_ERROR, SentIn::Autocommit, false},
        Case{"KilledInAutocommit", true, ER_CONNECTION_KILLED, SentIn::Autocommit, false},
        Case{"DeadlockInAutocommit", true, ER_LOCK_DEADLOCK, SentIn::Autocommit, false},
        // Work that writes never runs twice.
        Case{"WriteLost", false, CR_SERVER_LOST, SentIn::Transaction, false},
        Case{"WriteDeadlock", false, ER_LOCK_DEADLOCK, SentIn::Transaction, false},
        // Its own time-out would only come again; other errors end nothing.
        Case{"Interrupted", true, ER_QUERY_INTERRUPTED, SentIn::Transaction, false},
        Case{"TimedOut", true, db::kStatementTimedOut, SentIn::Transaction, false},
        Case{"Syntax", true, ER_PARSE_ERROR, SentIn::Transaction, false},
        Case{"Duplicate", true, ER_DUP_ENTRY, SentIn::Transaction, false},
        Case{"LockWait", true, ER_LOCK_WAIT_TIMEOUT, SentIn::Transaction, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
