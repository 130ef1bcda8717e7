// A connection that cannot be opened: what its error tells a client and what
// it keeps for the log.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/db_test_env.hpp"

namespace {

struct ConnectCase {
    const char* name;
    bool wrongPort;
    const char* text;  // found in what()
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectFailure : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectFailure, TheAddressStaysOutOfTheText) {
    db::ConnectSettings s = dbtest::Settings();
    // One setting is spoiled per case, so the open fails either at reaching the server or, with
    // the port left right, at the login.
    if (GetParam().wrongPort) {
        s.port = 1;
    } else {
        s.password = "not the password";
    }
    try {
        db::Connection::Open(s);
        FAIL() << "opened";
    } catch (const db::DbError& err) {
        const std::string text = err.what();
        EXPECT_NE(text.find(GetParam().text), std::string::npos) << text;
        EXPECT_EQ(text.find("[host"), std::string::npos) << text;
        // Matches anywhere in the text, so even a word such as "support" would fail here.
        EXPECT_EQ(text.find("port"), std::string::npos) << text;
        // rfind from position 0 tests for a prefix: with the wrong port, where() must begin with "
        // [host <host>, port 1", and whatever follows is left unchecked.
        EXPECT_EQ(err.where().rfind(" [host " + s.host + ", port " + std::to_string(s.port), 0), 0u) << err.where();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectFailure,
                         ::testing::Values(ConnectCase{"unreachable", true, "Can't connect"},
                                           ConnectCase{"refusedLogin", false, "Error 1045: Access denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
