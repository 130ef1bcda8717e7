// Text rows: every column a key, NULL as "", date-times in RFC 3339 with the
// local offset, the same texts whichever protocol delivered the row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/real_text.hpp"
#include "db/session.hpp"
#include "db/text_rows.hpp"

#include "support/json_values.hpp"

namespace {

using dbtest::Db;

// Reads rows through db::QueryText and compares the texts with fixed expectations, with the
// server's own casts and with the text protocol's answer. The first call of TestEngine creates and
// fills textrows, and later calls return the same engine, so a test reaches the table by going
// through this function. The cases vary the protocol by opening a transaction or binding a
// parameter, and the local zone by a scope object.
db::Engine& TestEngine() {
    static db::Engine* engine = [] {
        Db().Exec(
            "CREATE TABLE textrows (id INT, price DECIMAL(10,2), ratio FLOAT, weight DOUBLE, name VARCHAR(10), "
            "note VARCHAR(10), at DATETIME(6), day DATE, span TIME)");
        Db().Exec(
            "INSERT INTO textrows VALUES (5, 2.50, 0.1, 2.5, 'ann', NULL, '2024-03-05 06:07:08.5', '2024-03-05', "
            "'10:11:12')");
        // Held by a plain pointer and never deleted, so no engine destructor runs at process exit.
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
    // Must come before the query, because the expected date-times carry the offset of the local
    // zone.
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
    // The DECIMAL keeps its scale (2.50), the six-digit fraction of the DATETIME shrinks to .5,
    // the DATE becomes midnight with an offset, and the TIME stays as it is.
    db::TextRow expected = {{"id", "5"},    {"price", "2.50"}, {"ratio", "0.1"},   {"weight", "2.5"},
                            {"name", "ann"}, {"note", ""},      {"at", zone.at},    {"day", zone.day},
                            {"span", "10:11:12"}};
    EXPECT_EQ(rows[0], expected);
}

const ModeCase kTextRowsCases[] = {
    ModeCase{"prepared", false, true}, ModeCase{"preparedInTx", true, true},
    ModeCase{"textProtocol", true, false}};

// Three modes times two zones give six tests, named like prepared_utc or textProtocol_east. POSIX
// zone strings count west as positive, so CST-8 lies eight hours east of UTC and expects +08:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRows,
    ::testing::Combine(::testing::ValuesIn(kTextRowsCases),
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
    // Column a comes twice, as 1 and then 2, and the row keeps one key with the later value.
    EXPECT_EQ(rows[0], (db::TextRow{{"a", "2"}, {"b", ""}}));
    EXPECT_EQ(db::TextRowsJson(rows).dump(), R"([{"a":"2","b":""}])");
    db::TextRows none = db::QueryText(session, "SELECT id FROM textrows WHERE id < 0");
    EXPECT_EQ(db::TextRowsJson(none).dump(), "[]");
}

// FLOAT and DOUBLE as the server writes them: the prepared statement's typed
// values against the server's own texts of the same row (CAST ... AS CHAR and
// the text protocol).
class RealTexts : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        TestEngine();
        Db().Exec("CREATE TABLE IF NOT EXISTS reals (id INT AUTO_INCREMENT PRIMARY KEY, literal VARCHAR(40), f FLOAT, "
                  "d DOUBLE, d2 DOUBLE(20,2))");
    }
};

TEST_P(RealTexts, AsTheServerWritesThem) {
    const std::string literal = GetParam();
    // The magnitude alone decides which columns can hold the number, so -2.5e30 passes the same
    // limits as 2.5e30.
    const double value = std::abs(std::strtod(literal.c_str(), nullptr));
    // The literal goes into the SQL unquoted, so the server parses the number itself. A value too
    // large for a column is stored there as NULL: 1e308 leaves f empty, and 123456789012345678
    // leaves d2 empty, since DOUBLE(20,2) has 18 digits before the point. Such a column then
    // compares as "" on every side.
    Db().Exec("INSERT INTO reals (literal, f, d, d2) VALUES ('" + literal + "', " + (value <= 3.4e38 ? literal : "NULL") +
              ", " + literal + ", " + (value < 1e17 ? literal : "NULL") + ")");
    const std::string where = " FROM reals WHERE literal = '" + literal + "'";
    db::Session session(TestEngine());
    db::Params params{db::Param(db::Value(literal))};
    db::TextRows typed = db::QueryText(
        session, "SELECT f, d, d2, CAST(f AS CHAR) AS fs, CAST(d AS CHAR) AS ds, CAST(d2 AS CHAR) AS d2s FROM reals "
                 "WHERE literal = ?", params);
    // Inside the transaction, the next statement has no parameters and so takes the text protocol,
    // while the query above went through a prepared statement.
    session.Begin();
    db::TextRows text = db::QueryText(session, "SELECT f, d, d2" + where);
    session.Commit();
    ASSERT_EQ(typed.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    for (const char* column : {"f", "d", "d2"}) {
        EXPECT_EQ(typed[0][column], text[0][column]) << column << " of " << literal;
        // The cast columns are named after their source plus "s", so f is checked against fs and
        // d2 against d2s.
        EXPECT_EQ(typed[0][column], typed[0][std::string(column) + "s"]) << column << " of " << literal;
    }
}

// Each literal is also the key its row is looked up by, so it may appear only once here: a repeat
// would insert a second row and break the check for exactly one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealTexts,
    ::testing::Values("0", "-0.0", "0.1", "1.1", "2.5", "-3.25", "100", "123456789", "16777217", "0.000123456789",
                      "1.5e-7", "1e-14", "1e-15", "1e-16", "1.2345678901234567e-10", "1e15", "1e16",
                      "999999999999999", "1234567890123456.7", "123456789012345678", "12345678901234567890", "1e21",
                      "1e25", "-2.5e30", "3.4e38", "1e-40", "1e308", "2.2250738585072014e-308", "5e-324",
                      "0.30000000000000004", "1234567.5", "1e-5", "0.00001234"));

TEST(RealText, KnownServerTexts) {
    // A large power keeps its exponent, while 1.5e-7 is written out in full. A float is cut to six
    // significant digits, so 123456789 becomes 123457000, and a last argument of 2 pads 1.5 to
    // 1.50.
    EXPECT_EQ(db::RealText(1e25, false, 31), "1e25");
    EXPECT_EQ(db::RealText(1.5e-7, false, 31), "0.00000015");
    EXPECT_EQ(db::RealText(static_cast<float>(123456789), true, 31), "123457000");
    EXPECT_EQ(db::RealText(1.5, false, 2), "1.50");
}

}  // namespace
