// Typed access to values the real server delivered, read both as prepared
// statements (typed values) and in the text protocol (numbers as texts): the
// same column converts the same way in both.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/error.hpp"
#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/value.hpp"

namespace {

// Selects one expression per case as column v, reads it in both protocols and checks every way of
// converting the cell. The three optional fields hold the expected double, integer and text. An
// empty one means the conversion must fail in all its forms: Optional gives nothing, As with an
// argument gives that fallback, and As without one throws. Both modes share one set of
// expectations, so a difference between the protocols fails a test.
struct CellCase {
    const char* name;
    const char* expr;  // selected AS v
    std::optional<double> asDouble;
    std::optional<int64_t> asInt;
    std::optional<std::string> asText;
};

enum class Mode { Prepared, Text };

class TypedCell : public ::testing::TestWithParam<std::tuple<CellCase, Mode>> {
protected:
    static db::Engine& Engine() {
        // Created on first use and shared by all cases of the suite.
        static db::Engine engine{dbtest::Settings()};
        return engine;
    }

    db::RowSet Read() {
        const auto& [tc, mode] = GetParam();
        std::string sql = std::string("SELECT ") + tc.expr + " AS v";
        // Without an open transaction the statement is prepared even though it binds nothing.
        if (mode == Mode::Prepared) return Engine().Query(sql);
        // In a transaction a statement without parameters takes the text protocol.
        db::Session s(Engine());
        s.Begin();
        // The session ends on return with its transaction still open, which is harmless to a plain
        // SELECT; the rows are used after it is gone.
        return s.Query(sql);
    }
};

TEST_P(TypedCell, ConvertsAsDocumented) {
    const CellCase& tc = std::get<0>(GetParam());
    db::RowSet rows = Read();
    const db::Value& v = rows.Cell(0, "v");

    std::optional<double> d = v.Optional<double>();
    // Stops the test on a mismatch, so that the expected value is not dereferenced below when it
    // is empty.
    ASSERT_EQ(d.has_value(), tc.asDouble.has_value()) << v.ToText();
    if (d) {
        EXPECT_DOUBLE_EQ(*d, *tc.asDouble);
    }
    // No case expects -1, so a fallback cannot pass for a converted value.
    EXPECT_DOUBLE_EQ(v.As<double>(-1.0), tc.asDouble.value_or(-1.0));
    EXPECT_EQ(v.Optional<int64_t>(), tc.asInt);
    EXPECT_EQ(v.As<int64_t>(-1), tc.asInt.value_or(-1));
    EXPECT_EQ(v.Optional<std::string>(), tc.asText);
    EXPECT_EQ(v.As<std::string>("fallback"), tc.asText.value_or("fallback"));

    // The throwing form names the value it could not read.
    if (tc.asDouble) {
        EXPECT_DOUBLE_EQ(v.As<double>(), *tc.asDouble);
    } else {
        try {
            (void)v.As<double>();
            ADD_FAILURE() << "no failure";
        } catch (const core::Error& err) {
            // The message ends with the cell's own text, as in "not a number: 12abc", or with NULL
            // for a null cell.
            EXPECT_EQ(std::string(err.what()),
                      "the value read is not a number: " + tc.asText.value_or("NULL"));
        }
    }
    if (tc.asInt) {
        EXPECT_EQ(v.As<int64_t>(), *tc.asInt);
    } else {
        EXPECT_THROW((void)v.As<int64_t>(), core::Error);
    }
    if (tc.asText) {
        EXPECT_EQ(v.As<std::string>(), *tc.asText);
    } else {
        EXPECT_THROW((void)v.As<std::string>(), core::Error);
    }
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so an integer read by way of double
// would come out one too low. The largest unsigned 64-bit value converts to double but has no
// signed integer. Fractions are cut toward zero, so -2.70 gives -2. A text counts only if all of
// it is a number: '1e3' gives 1000, while a tail, a leading blank or a plus sign gives nothing.
const CellCase kTypedCellTable[] = {
    CellCase{"Integer", "42", 42, 42, "42"},
    CellCase{"NegativeInteger", "-7", -7, -7, "-7"},
    CellCase{"BigIntegerExactly", "CAST(9007199254740993 AS SIGNED)", 9007199254740993.0, 9007199254740993,
             "9007199254740993"},
    CellCase{"UnsignedBeyondSigned", "CAST(18446744073709551615 AS UNSIGNED)", 18446744073709551615.0,
             std::nullopt, "18446744073709551615"},
    CellCase{"Decimal", "CAST(12.50 AS DECIMAL(10,2))", 12.5, 12, "12.50"},
    CellCase{"NegativeDecimalCutTowardZero", "CAST(-2.70 AS DECIMAL(10,2))", -2.7, -2, "-2.70"},
    CellCase{"Double", "CAST(2.5 AS DOUBLE)", 2.5, 2, "2.5"},
    CellCase{"NumberText", "'12.5'", 12.5, 12, "12.5"},
    CellCase{"ExponentText", "'1e3'", 1000, 1000, "1e3"},
    CellCase{"TextWithATail", "'12abc'", std::nullopt, std::nullopt, "12abc"},
    CellCase{"TextWithABlank", "' 12'", std::nullopt, std::nullopt, " 12"},
    CellCase{"TextWithAPlus", "'+5'", std::nullopt, std::nullopt, "+5"},
    CellCase{"Infinity", "'inf'", std::nullopt, std::nullopt, "inf"},
    CellCase{"EmptyText", "''", std::nullopt, std::nullopt, ""},
    CellCase{"Null", "NULL", std::nullopt, std::nullopt, std::nullopt}};

INSTANTIATE_TEST_SUITE_P(
    Table, TypedCell,
    ::testing::Combine(
        ::testing::ValuesIn(kTypedCellTable),
        ::testing::Values(Mode::Prepared, Mode::Text)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Mode::Prepared ? "_Prepared" : "_Text");
    });

// A missing column reads as NULL.
TEST(TypedCellMissing, ReadsAsNull) {
    db::Engine engine{dbtest::Settings()};
    db::RowSet rows = engine.Query("SELECT 1 AS v");
    // The query selects only v, so asking for w must neither throw nor return the neighbouring 1.
    EXPECT_TRUE(rows.Cell(0, "w").IsNull());
    EXPECT_EQ(rows.Cell(0, "w").As<double>(0.0), 0.0);
    EXPECT_EQ(rows.Cell(0, "w").Optional<std::string>(), std::nullopt);
}

}  // namespace
