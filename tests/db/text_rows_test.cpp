// Text rows: every column a key, NULL as "", date-times in RFC 3339 with the
// local offset, the same texts whichever protocol delivered the row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/text_rows.hpp"

namespace {

using dbtest::Db;

db::Engine& TestEngine() {
    static db::Engine* engine = [] {
        Db().Exec(
            "CREATE TABLE textrows (id INT, price DECIMAL(10,2), ratio FLOAT, weight DOUBLE, name VARCHAR(10), "
            "note VARCHAR(10), at DATETIME(6), day DATE, span TIME)");
        Db().Exec(
            "INSERT INTO textrows VALUES (5, 2.50, 0.1, 2.5, 'ann', NULL, '2024-03-05 06:07:08.5', '2024-03-05', "
            "'10:11:12')");
        return new db::Engine(dbtest::Settings());
    }();
    return *engine;
}

// How the statement reaches the server.
struct ModeCase {
    const char* name;
    bool transaction;
    bool withParam;  // in a transaction a statement without parameters goes through the text protocol
};

struct ZoneCase {
    const char* tz;
    const char* at;
    const char* day;
};

class TextRows : public ::testing::TestWithParam<std::tuple<ModeCase, ZoneCase>> {};

TEST_P(TextRows, EveryColumnAsText) {
    const auto& [mode, zone] = GetParam();
    dbtest::ZoneScope scope(zone.tz);
    db::Session session(TestEngine());
    if (mode.transaction) session.Begin();
    std::string sql = "SELECT * FROM textrows";
    db::Params params;
    if (mode.withParam) {
        sql += " WHERE id = ?";
        params.emplace_back(5);
    }
    db::TextRows rows = db::QueryText(session, sql, params);
    ASSERT_EQ(rows.size(), 1u);
    db::TextRow expected = {{"id", "5"},    {"price", "2.50"}, {"ratio", "0.1"},   {"weight", "2.5"},
                            {"name", "ann"}, {"note", ""},      {"at", zone.at},    {"day", zone.day},
                            {"span", "10:11:12"}};
    EXPECT_EQ(rows[0], expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRows,
    ::testing::Combine(::testing::Values(ModeCase{"prepared", false, true}, ModeCase{"preparedInTx", true, true},
                                         ModeCase{"textProtocol", true, false}),
                       ::testing::Values(ZoneCase{"UTC", "2024-03-05T06:07:08.5Z", "2024-03-05T00:00:00Z"},
                                         ZoneCase{"CST-8", "2024-03-05T06:07:08.5+08:00",
                                                  "2024-03-05T00:00:00+08:00"})),
    [](const auto& info) {
        std::string zone = std::get<1>(info.param).tz;
        return std::string(std::get<0>(info.param).name) + (zone == "UTC" ? "_utc" : "_east");
    });

TEST(TextRowsShape, ALaterColumnOfTheSameNameWinsAndNoRowsIsAnEmptyList) {
    db::Session session(TestEngine());
    db::TextRows rows = db::QueryText(session, "SELECT 1 AS a, NULL AS b, 2 AS a");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (db::TextRow{{"a", "2"}, {"b", ""}}));
    EXPECT_EQ(db::TextRowsJson(rows).dump(), R"([{"a":"2","b":""}])");
    db::TextRows none = db::QueryText(session, "SELECT id FROM textrows WHERE id < 0");
    EXPECT_EQ(db::TextRowsJson(none).dump(), "[]");
}

}  // namespace
