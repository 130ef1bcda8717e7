// A streamed result writes each row from the reader's buffers: its text must
// be the one the held rows give, for every kind of cell, in both protocols.
#include <gtest/gtest.h>

#include <string>

#include "db/db_test_env.hpp"
#include "db/session.hpp"
#include "restful/query.hpp"
#include "restful/setup.hpp"

namespace {

using dbtest::Db;

class Collected final : public core::TextOut {
public:
    void Write(std::string_view piece) override { text.append(piece); }
    std::string text;
};

void Prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    Db().Exec(
        "CREATE TABLE cells (id INT PRIMARY KEY, big BIGINT UNSIGNED, small TINYINT, f FLOAT, d DOUBLE, "
        "price DECIMAL(10,2), at DATETIME(3), day DATE, span TIME(2), name VARCHAR(20), note TEXT, raw VARBINARY(8))");
    // A note longer than the first buffer of its column, characters that are
    // escaped, NULLs in every column but the key.
    Db().Exec(
        "INSERT INTO cells VALUES "
        "(1, 18446744073709551615, -5, 1.5, 0.1, 12.50, '2024-03-05 06:07:08.250', '2024-03-05', '-838:59:59', "
        "'<a&b>\"\\\\', REPEAT('long note ', 300), X'00ff'),"
        "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        "(3, 0, 127, -0.25, 1e21, -0.01, '1999-12-31 23:59:59', '0000-00-00', '12:00:00.5', 'é中', '', X'')");
    restful::SQLInit(dbtest::Settings(), 1000, 10, false);
}

struct StreamCase {
    const char* name;
    const char* sql;
    bool withParam;  // else in a transaction without parameters: the text protocol
    bool rowArrays;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Streamed : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override { Prepare(); }
};

TEST_P(Streamed, WritesTheTextOfTheHeldRows) {
    const auto& c = GetParam();
    std::string sql = c.sql;
    db::Params params;
    if (c.withParam) {
        sql += " WHERE id > ?";
        params.push_back(db::Value("0"));
    }
    sql += " ORDER BY id";
    db::Session session(*restful::Engine);
    session.Begin();
    const std::string held = c.rowArrays ? restful::QueryByListListT(sql, 0, 0, params, session).Json()
                                         : restful::QueryByMapT(sql, 0, 0, params, session).Json();
    for (int round = 0; round < 2; ++round) {  // the second on the kept statement and buffers
        Collected out;
        using Shape = restful::StreamedResult::Shape;
        restful::StreamedResult streamed(c.rowArrays ? Shape::ListList : Shape::Map, out);
        restful::StreamQueryT(sql, 0, 0, params, session, streamed);
        EXPECT_EQ(out.text, held) << "round " << round;
    }
    session.Commit();
    EXPECT_EQ(held.find("\"total\":3}"), held.size() - 10) << held;
}

constexpr const char* kEvery = "SELECT * FROM cells";
// Two columns of one name: the later non-null one is the row map's (the row
// arrays count their rows first, which such a statement cannot).
constexpr const char* kTwins = "SELECT id, name AS v, note AS v, small AS n, NULL AS n FROM cells";

INSTANTIATE_TEST_SUITE_P(Cases, Streamed,
                         ::testing::Values(StreamCase{"everyKindPrepared", kEvery, true, false},
                                           StreamCase{"everyKindText", kEvery, false, false},
                                           StreamCase{"everyKindRowArrays", kEvery, true, true},
                                           StreamCase{"everyKindRowArraysText", kEvery, false, true},
                                           StreamCase{"twinsPrepared", kTwins, true, false},
                                           StreamCase{"twinsText", kTwins, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
