// How values come back from the real server: one row of many column types read
// on the engine and on a session, with and without parameters, in and out of a
// transaction, under two time zones.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"

namespace {

using dbtest::Db;

// Each matrix case calls this, but the table must be made once: a second CREATE TABLE typed would
// fail because the name exists. The flag is set before the statements run, so they are not tried
// twice.
void CreateTable() {
    static bool done = false;
    if (done) return;
    done = true;
    Db().Exec(
        "CREATE TABLE typed (id INT PRIMARY KEY, big BIGINT, ubig BIGINT UNSIGNED, dec2 DECIMAL(10,2), "
        "flt FLOAT, dbl DOUBLE, dt DATETIME(3), d DATE, t TIME, txt VARCHAR(20), nul INT NULL, "
        "long_text TEXT)");
    // Values chosen to show a wrong conversion: 5000000000 needs more than 32 bits,
    // 18446744073709551615 is 2^64-1 and overflows a signed 64-bit integer, 1.1 has no exact FLOAT
    // form, and .250 ends in a zero that the JSON drops.
    Db().Exec(
        "INSERT INTO typed VALUES (1, 5000000000, 18446744073709551615, 12.50, 1.1, 2.5, "
        "'2024-03-05 06:07:08.250', '2024-03-05', '12:34:56', 'h\xc3\xa9llo <&>', NULL, REPEAT('x', 3000))");
}

enum class Where { Engine, Session, Transaction };

struct MatrixCase {
    const char* name;
    Where where;
    bool withParams;
    bool textMode;  // every column but the date-times as text
};

struct Zone {
    // A POSIX TZ string, whose sign runs against the ISO offset: "CST-8" lies east of UTC and so
    // pairs with +08:00.
    const char* tz;
    const char* dt;
    const char* d;
};

// The clock time stays 06:07:08.25 in both zones; only the suffix changes. A stored DATETIME is
// thus read as local time and not shifted.
constexpr Zone kZones[] = {{"UTC", "2024-03-05T06:07:08.25Z", "2024-03-05T00:00:00Z"},
                           {"CST-8", "2024-03-05T06:07:08.25+08:00", "2024-03-05T00:00:00+08:00"}};

// Builds the row map with its keys in alphabetical order, not in SELECT order. The column nul has
// no key, and long_text is missing because the test cuts it out before comparing.
std::string Expected(bool textMode, const Zone& zone) {
    std::string dates = std::string("\"d\":\"") + zone.d + "\",";
    std::string tail = std::string("\"dt\":\"") + zone.dt + "\",";
    if (textMode) {
        return "{\"big\":\"5000000000\"," + dates + "\"dbl\":\"2.5\",\"dec2\":\"12.50\"," + tail +
               "\"flt\":\"1.1\",\"id\":\"1\",\"len\":\"3000\",\"t\":\"12:34:56\",\"txt\":\"h\xc3\xa9llo "
               "\\u003c\\u0026\\u003e\",\"ubig\":\"18446744073709551615\"}";
    }
    // In typed form the integers, FLOAT and DOUBLE lose their quotes, while DECIMAL and TIME keep
    // them, so "12.50" holds its last zero. FLOAT 1.1 is widened from 32 bits to a double and
    // prints as 1.100000023841858; the text form above stays 1.1.
    return "{\"big\":5000000000," + dates + "\"dbl\":2.5,\"dec2\":\"12.50\"," + tail +
           "\"flt\":1.100000023841858,\"id\":1,\"len\":3000,\"t\":\"12:34:56\",\"txt\":\"h\xc3\xa9llo "
           "\\u003c\\u0026\\u003e\",\"ubig\":18446744073709551615}";
}

// Combine yields a tuple, so each of the six query paths runs under both zones, twelve tests in
// all.
class TypingMatrix : public ::testing::TestWithParam<std::tuple<MatrixCase, Zone>> {};

TEST_P(TypingMatrix, RowMapOfOneRow) {
    CreateTable();
    const auto& [c, zone] = GetParam();
    // Set before the engine is built and held to the end of the test, so the query and the JSON
    // rendering see the same zone.
    dbtest::ZoneScope tz(zone.tz);
    db::Engine engine(dbtest::Settings());
    std::string select =
        "SELECT id, big, ubig, dec2, flt, dbl, dt, d, t, txt, nul, CHAR_LENGTH(long_text) AS len, long_text FROM typed";
    db::Params params;
    // The table has a single row, so the WHERE clause changes how the query is sent and not which
    // row is expected.
    if (c.withParams) {
        select += " WHERE id = ?";
        params.push_back(db::Value("1"));  // request values are bound as text
    }
    db::RowSet rows;
    db::Session session(engine);
    switch (c.where) {
        case Where::Engine: rows = engine.Query(select, params); break;
        case Where::Session: rows = session.Query(select, params); break;
        // The rows are looked at only after Commit, so this case also needs the RowSet to stay
        // readable once its transaction is over.
        case Where::Transaction:
            session.Begin();
            rows = session.Query(select, params);
            session.Commit();
            break;
    }
    ASSERT_EQ(rows.size(), 1u);
    // The long text is checked apart; a buffer that grew must not cut it.
    const db::Value* longText = rows.Get(0, "long_text");
    // ASSERT stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(longText, nullptr);
    EXPECT_EQ(longText->AsText(), std::string(3000, 'x'));
    EXPECT_EQ(rows.Get(0, "nul"), nullptr);  // NULL is absent from the row map

    std::string json;
    rows.AppendRowMap(json, 0);
    std::string withoutLong = json;
    // Searching with the leading comma removes the separator too; this works because long_text
    // sorts after other keys and is never first in the object.
    size_t at = withoutLong.find(",\"long_text\":");
    ASSERT_NE(at, std::string::npos);
    // The searched key is 13 characters long, so at + 13 is the opening quote and at + 14 the
    // first x. The value holds no quotes, so the next one found closes it, and the erase takes
    // 3015 characters.
    size_t end = withoutLong.find('"', at + 14);
    withoutLong.erase(at, end - at + 1);
    EXPECT_EQ(withoutLong, Expected(c.textMode, zone));
}

// Only the transaction without parameters expects text columns; with a parameter the same
// transaction expects typed values, as the engine and session cases do.
const MatrixCase kMatrixCases[] = {
    MatrixCase{"engine", Where::Engine, false, false},
    MatrixCase{"engineParams", Where::Engine, true, false},
    MatrixCase{"session", Where::Session, false, false},
    MatrixCase{"sessionParams", Where::Session, true, false},
    MatrixCase{"transaction", Where::Transaction, false, true},
    MatrixCase{"transactionParams", Where::Transaction, true, false}};

INSTANTIATE_TEST_SUITE_P(
    Matrix, TypingMatrix,
    ::testing::Combine(::testing::ValuesIn(kMatrixCases),
                       ::testing::ValuesIn(kZones)),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the hyphen in "CST-8" rules
        // it out as a suffix.
        std::string zone = std::get<1>(info.param).tz;
        return std::string(std::get<0>(info.param).name) + (zone == "UTC" ? "_UTC" : "_East");
    });

// TIME is a signed duration that can pass 24 hours, so a and b come back as plain text without
// date or zone, while c and e take the zone suffix.
TEST(Typing, TimeBeyondOneDayAndFractions) {
    db::Engine engine(dbtest::Settings());
    auto rows = engine.Query(
        "SELECT CAST('838:59:59' AS TIME) AS a, CAST('-01:02:03.5' AS TIME(1)) AS b, "
        "CAST('2024-01-02 03:04:05' AS DATETIME) AS c, CAST('2024-01-02 03:04:05.000001' AS DATETIME(6)) AS e");
    ASSERT_EQ(rows.size(), 1u);
    dbtest::ZoneScope tz("UTC");
    std::string json;
    rows.AppendRowMap(json, 0);
    EXPECT_EQ(json, R"({"a":"838:59:59","b":"-01:02:03.5","c":"2024-01-02T03:04:05Z","e":"2024-01-02T03:04:05.000001Z"})");
}

// Buffers that grow for a long value, row after row: the values beside a grown
// one keep their lengths, and a grown buffer serves shorter and NULL values after.
TEST(Typing, GrownBuffersAcrossRows) {
    struct Row {
        const char* s;
        std::optional<std::string> a;
        std::string b;
    };
    // Column a goes from 3000 characters to NULL, 20000 and 4, and b from 5000 to 5, 0 and 1500,
    // so long and short values meet in the same row.
    const Row expected[] = {{"ab", std::string(3000, 'x'), std::string(5000, 'y')},
                            {"cd", std::nullopt, "short"},
                            {"ef", std::string(20000, 'z'), ""},
                            {"gh", "tiny", std::string(1500, 'w')}};
    db::Engine engine(dbtest::Settings());
    // UNION ALL alone promises no row order; ORDER BY n fixes the one that expected is indexed by.
    auto rows = engine.Query(
        "SELECT 1 AS n, 'ab' AS s, REPEAT('x', 3000) AS a, REPEAT('y', 5000) AS b"
        " UNION ALL SELECT 2, 'cd', NULL, 'short'"
        " UNION ALL SELECT 3, 'ef', REPEAT('z', 20000), ''"
        " UNION ALL SELECT 4, 'gh', 'tiny', REPEAT('w', 1500) ORDER BY n");
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(rows.Cell(i, "s").AsText(), expected[i].s);
        // The optional keeps NULL apart from an empty string, which AsText alone might not show.
        EXPECT_EQ(rows.Cell(i, "a").Optional<std::string>(), expected[i].a);
        EXPECT_EQ(rows.Cell(i, "b").AsText(), expected[i].b);
    }
}

// For a the later 2 replaces 1; for c the later NULL does not erase 3; b is NULL throughout and
// gets no key.
TEST(Typing, DuplicateNamesLaterNonNullWins) {
    db::Engine engine(dbtest::Settings());
    auto rows = engine.Query("SELECT 1 AS a, 2 AS a, NULL AS b, 3 AS c, NULL AS c");
    std::string json;
    rows.AppendRowMap(json, 0);
    EXPECT_EQ(json, R"({"a":2,"c":3})");
}

TEST(Typing, ParameterKindsRoundTrip) {
    db::Engine engine(dbtest::Settings());
    db::DateTime when{2023, 12, 31, 23, 59, 58, 500000};
    db::Params params{db::Value(int64_t{-9000000000}), db::Value(uint64_t{18446744073709551615u}), db::Value(0.25),
                      db::Value(true), db::Value("text"), db::Value(when), db::Value()};
    // The cast to DATETIME(6) keeps the half second of when, which a plain DATETIME would lose.
    // The empty Value is tested through IS NULL, so it comes back as a 1 that can be read.
    auto rows = engine.Query(
        "SELECT ? AS i, ? AS u, ? AS d, ? AS b, ? AS t, CAST(? AS DATETIME(6)) AS w, ? IS NULL AS n", params);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.Get(0, "i")->ToText(), "-9000000000");
    EXPECT_EQ(rows.Get(0, "u")->ToText(), "18446744073709551615");
    // 0.25 is exact in binary, so plain equality holds here.
    EXPECT_EQ(rows.Get(0, "d")->AsDouble(), 0.25);
    EXPECT_EQ(rows.Get(0, "b")->ToText(), "1");
    EXPECT_EQ(rows.Get(0, "t")->AsText(), "text");
    EXPECT_EQ(rows.Get(0, "w")->AsDateTime(), when);
    EXPECT_EQ(rows.Get(0, "n")->ToText(), "1");
}

}  // namespace
