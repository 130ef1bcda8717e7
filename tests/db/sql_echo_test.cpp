// The SQL echo line and the secret flag of bound values.
#include <gtest/gtest.h>

#include "db/sql_echo.hpp"

namespace {

// Checks that the echo line shows a statement with its bound values, prints *** for secret ones,
// and finds secret names by fragment whatever their case.
TEST(SqlEcho, ShowsStatementAndValuesButNoSecret) {
    db::Params params{db::Named("pastureid", "7"), db::Named("Password", "abc"), db::Named(" user_pwd", "x"),
                      db::Named("WxSecretKey", "s"), db::Value(12), db::Value(), db::Param(db::Value("digest"), true)};
    // Three values are masked by name, the last by its explicit true flag alone.
    EXPECT_EQ(db::EchoLine("SELECT ?", params), "[SQL] SELECT ? [\"7\" *** *** *** 12 null ***]\n");
    EXPECT_EQ(db::EchoLine("SELECT 1", {}), "[SQL] SELECT 1\n");
}

TEST(SqlEcho, SecretNames) {
    for (const char* name : {"password", "PASSWORD", "newPwd", "client_secret", "Secret", "token", "Token",
                             "refresh_token", "session_key", "SESSION_KEY"}) {
        EXPECT_TRUE(db::IsSecretName(name)) << name;
    }
    // "session" and "key" alone stay visible, though "session_key" is secret.
    for (const char* name : {"pastureid", "username", "pw", "sec", "tok", "session", "key"}) EXPECT_FALSE(db::IsSecretName(name)) << name;
}

}  // namespace
