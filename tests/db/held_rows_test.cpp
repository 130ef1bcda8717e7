// Rows kept whole take their bytes from one ceiling as they are read: past it
// the rows are freed at once, the statement read to its end and the
// connection left usable; small results never touch the ceiling.
#include "db/held_rows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/memory_ceiling.hpp"
#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"

namespace {

using dbtest::Db;

constexpr std::size_t kCeiling = 4u << 20;

class HeldRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db::HeldRowsCeiling().Lower(kCeiling); }

    static db::RowSet TwoColumns() {
        std::vector<db::Column> columns(2);
        columns[0].name = "id";
        columns[1].name = "name";
        return db::RowSet(std::make_shared<const db::Columns>(std::move(columns)));
    }
    // Adds rows of an integer and a text of `textBytes` until the meter
    // refuses them or `rows` are in; the rows added.
    static std::size_t Fill(db::RowSet& rows, db::HeldRowsMeter& meter, std::size_t count, std::size_t textBytes) {
        for (std::size_t r = 0; r < count; ++r) {
            rows.cells().emplace_back(static_cast<int64_t>(r));
            rows.cells().emplace_back(std::string(textBytes, 'x'));
            meter.Text(textBytes);
            if (!meter.RowDone()) return r + 1;
        }
        return count;
    }
};

TEST_F(HeldRows, ASmallResultNeverTouchesTheCeiling) {
    const std::size_t before = db::HeldRowsCeiling().Taken();
    db::RowSet rows = TwoColumns();
    db::HeldRowsMeter meter(rows);
    EXPECT_EQ(Fill(rows, meter, 100, 40), 100u);
    EXPECT_EQ(db::HeldRowsCeiling().Taken(), before);
    EXPECT_NO_THROW(meter.Finish());
}

TEST_F(HeldRows, ALargeResultTakesInPiecesAndGivesBackWithItsRows) {
    const std::size_t before = db::HeldRowsCeiling().Taken();
    {
        db::RowSet rows = TwoColumns();
        db::HeldRowsMeter meter(rows);
        EXPECT_EQ(Fill(rows, meter, 5000, 100), 5000u);
        const std::size_t taken = db::HeldRowsCeiling().Taken() - before;
        // The cells and their texts, each text with its allocation, but for the first piece.
        EXPECT_GE(taken + db::kHeldRowsPiece, 5000u * (2 * sizeof(db::Value) + 101));
        EXPECT_EQ(taken % db::kHeldRowsPiece, 0u);
        db::RowSet moved = std::move(rows);
        EXPECT_EQ(db::HeldRowsCeiling().Taken() - before, taken);
    }
    EXPECT_EQ(db::HeldRowsCeiling().Taken(), before);
}

TEST_F(HeldRows, PastTheCeilingTheRowsAreFreedAtOnce) {
    struct Case {
        const char* name;
        std::size_t othersHold;  // what other requests hold of the ceiling
        const char* text;
    };
    const Case cases[] = {
        {"busy", kCeiling - 256 * 1024, "server busy: results kept whole are at their memory ceiling"},
        {"alone_too_large", 0, "result too large"},
    };
    for (const auto& c : cases) {
        const std::size_t before = db::HeldRowsCeiling().Taken();
        core::MemoryShare others(db::HeldRowsCeiling());
        ASSERT_TRUE(others.Take(c.othersHold)) << c.name;
        db::RowSet rows = TwoColumns();
        db::HeldRowsMeter meter(rows);
        EXPECT_LT(Fill(rows, meter, 100000, 100), 100000u) << c.name;
        EXPECT_TRUE(meter.Refused()) << c.name;
        EXPECT_EQ(rows.cells().capacity(), 0u) << c.name;
        EXPECT_EQ(rows.memory().Bytes(), 0u) << c.name;
        EXPECT_EQ(db::HeldRowsCeiling().Taken(), before + c.othersHold) << c.name;
        try {
            meter.Finish();
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const core::CeilingReached& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// Both protocols: in a transaction a statement without parameters is read as text.
struct ReadCase {
    const char* name;
    bool transaction;
    bool withParam;
    const char* select;  // rows of the statement, after SELECT
    bool refused;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

class HeldRowsRead : public HeldRows, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(HeldRowsRead, ARefusedResultLeavesItsConnectionUsable) {
    const ReadCase& c = GetParam();
    db::Engine engine(dbtest::Settings());
    const std::size_t before = db::HeldRowsCeiling().Taken();
    {
        db::Session s(engine);
        if (c.transaction) s.Begin();
        const std::string id = s.Query("SELECT CONNECTION_ID() AS id").at(0, 0).ToText();
        std::string sql = std::string("SELECT ") + c.select;
        db::Params params;
        if (c.withParam) {
            sql += " WHERE seq > ?";
            params.push_back(db::Value(int64_t{0}));
        }
        if (c.refused) {
            EXPECT_THROW(s.Query(sql, params), core::CeilingReached);
        } else {
            EXPECT_GT(s.Query(sql, params).size(), 0u);
        }
        EXPECT_EQ(db::HeldRowsCeiling().Taken(), before);
        // The same connection, its result read to the end: not closed, not out of step.
        EXPECT_EQ(s.Query("SELECT CONNECTION_ID() AS id").at(0, 0).ToText(), id);
        if (c.transaction) s.Commit();
    }
    EXPECT_EQ(engine.pool().stats().open, engine.pool().stats().idle);
    EXPECT_EQ(engine.pool().stats().opened, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldRowsRead,
    ::testing::Values(
        ReadCase{"binary_many_rows", false, true, "seq AS id, CONCAT('cow-', seq) AS name FROM seq_1_to_100000", true},
        ReadCase{"text_many_rows", true, false, "seq AS id, CONCAT('cow-', seq) AS name FROM seq_1_to_100000", true},
        // Long texts count with their allocation: the cells alone would fit.
        ReadCase{"binary_long_texts", false, true, "seq AS id, REPEAT('x', 1000) AS note FROM seq_1_to_5000", true},
        ReadCase{"text_long_texts", true, false, "seq AS id, REPEAT('x', 1000) AS note FROM seq_1_to_5000", true},
        ReadCase{"binary_within", true, true, "seq AS id, CONCAT('cow-', seq) AS name FROM seq_1_to_20000", false},
        ReadCase{"text_within", true, false, "seq AS id, CONCAT('cow-', seq) AS name FROM seq_1_to_20000", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
