// Workbooks written by QueryByXlsx, read back from their zip parts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include <expat.h>
#include <pugixml.hpp>

#include "db/db_test_env.hpp"
#include "restful/cell_text.hpp"
#include "restful/setup.hpp"
#include "restful/xlsx_export.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_files.hpp"
#include "synchro/sync_log.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

using dbtest::Db;
using testsupport::ZipPart;

// The workbook's file, read whole.
std::string Bytes(restful::Workbook&& wb) {
    // TakeFile hands the descriptor over to the caller, which is why it is closed here. The size
    // is still asked of the workbook afterwards.
    const int fd = wb.TakeFile();
    EXPECT_GE(fd, 0);
    std::string out(wb.size(), '\0');
    // pread reads from offset 0 wherever the file position was left by the writing, and a short
    // read fails the check.
    EXPECT_EQ(::pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    ::close(fd);
    return out;
}

// Cell reference ("B3") -> text, from shared or inline strings.
std::map<std::string, std::string> Cells(const std::string& bytes) {
    // Cells of type "s" hold an index into this list, so the order of the entries in the part must
    // be kept.
    std::vector<std::string> shared;
    pugi::xml_document sst;
    // The part may be missing when all texts are inline, and then the list just stays empty.
    std::string sstText = ZipPart(bytes, "xl/sharedStrings.xml");
    if (!sstText.empty() && sst.load_string(sstText.c_str())) {
        for (auto si : sst.child("sst").children("si")) shared.push_back(si.child("t").text().get());
    }
    pugi::xml_document sheet;
    std::string sheetText = ZipPart(bytes, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(sheet.load_string(sheetText.c_str()));
    std::map<std::string, std::string> cells;
    for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
        for (auto c : row.children("c")) {
            std::string type = c.attribute("t").value();
            std::string text;
            if (type == "s") {
                text = shared.at(std::stoul(c.child("v").text().get()));
            } else if (type == "inlineStr") {
                text = c.child("is").child("t").text().get();
            } else {
                // Every exported value has to be a text cell, so a numeric cell, which carries
                // another type or none, is reported here.
                ADD_FAILURE() << "not a text cell: " << c.attribute("r").value() << " type " << type;
            }
            cells[c.attribute("r").value()] = text;
        }
    }
    return cells;
}

// Whether a part is well-formed XML, as every reader needs it to be; the
// parser's complaint otherwise.
std::string XmlFault(const std::string& xml) {
    // Expat is used besides pugixml because it is the strict one of the two: pugixml accepts some
    // documents that are not well-formed.
    XML_Parser parser = XML_ParserCreate(nullptr);
    std::string fault;
    // The final 1 says that this is the whole document, so an element left open at the end is an
    // error too.
    if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK) {
        fault = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser)) + " column " +
                std::to_string(XML_GetCurrentColumnNumber(parser));
    }
    // Freed after the message is put together, since the error code and position are read from the
    // parser.
    XML_ParserFree(parser);
    return fault;
}

class Xlsx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool made = false;  // once for every suite of the fixture
        // The suite StoredTexts inherits this function, so it runs once per suite, and a second
        // CREATE TABLE would fail. exchange returns the old value: false on the first call, true
        // from then on.
        if (std::exchange(made, true)) return;
        Db().Exec(
            "CREATE TABLE sheetrows (id BIGINT, price DECIMAL(12,2), tiny DECIMAL(12,5), flt FLOAT, dbl DOUBLE, "
            "at DATETIME(2), label VARCHAR(10), missing INT)");
        Db().Exec(
            "INSERT INTO sheetrows VALUES "
            "(5000000001, 12.50, 0.00005, 1.1, 1234567.5, '2024-03-05 06:07:08.25', '<nil>', NULL), "
            "(-3, 2500000.00, 1.00000, NULL, 0.5, '2024-12-31 23:59:59', 'x&<y>', NULL)");
        Db().Exec("CREATE TABLE sheetbits (id INT, b1 BIT(1), b16 BIT(16))");
        // 258 is 1 * 256 + 2 and so needs both bytes of the BIT(16) column, which shows that they
        // are joined into one number.
        Db().Exec("INSERT INTO sheetbits VALUES (1, 0, 258), (2, 1, NULL)");
        Db().Exec("CREATE TABLE sheetbytes (id INT, pad BINARY(4), raw BLOB)");
        // BINARY(4) fills short values up with NUL bytes, so 'ab' is read as four bytes. The BLOB
        // values hold bytes that are no UTF-8 as well as control characters.
        Db().Exec(
            "INSERT INTO sheetbytes VALUES (1, 'ab', X'61FF62C3'), (2, X'EFBFBF', CONCAT('a', CHAR(1), CHAR(13), "
            "CHAR(9), CHAR(10), 'b')), (3, X'00', X'C0AFE0808041EDA080F4908080')");
        // QueryByXlsx is given no session, so the shared engine has to exist first. If another
        // test in this process has already made it, the call changes nothing.
        restful::SQLInit(dbtest::Settings(), 1000, 10, false);
    }
    // Each test gets a temporary directory of its own, so a file left behind by an export can be
    // seen in TearDown.
    void SetUp() override { ::setenv("TMPDIR", tmp.path().c_str(), 1); }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        // Nothing of the export stays behind.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
    testsupport::TempDir tmp;
};

TEST_F(Xlsx, OneSheetOfTextCells) {
    // In this notation the sign is reversed: CST-8 lies eight hours east of UTC, hence the +0800
    // CST in the expected times.
    dbtest::ZoneScope zone("CST-8");
    // The descending order puts id 5000000001 in sheet row 2 and -3 in row 3, below the header in
    // row 1.
    auto wb = restful::QueryByXlsx("SELECT * FROM sheetrows WHERE id <> ? ORDER BY id DESC", {db::Value("0")});
    EXPECT_EQ(restful::Workbook::kAttachmentName, "Workbook.xlsx");
    const std::string bytes = Bytes(std::move(wb));
    std::string workbookXml = ZipPart(bytes, "xl/workbook.xml");
    EXPECT_NE(workbookXml.find("<sheet name=\"Sheet1\""), std::string::npos) << workbookXml;
    // Searches on from just behind the first match to prove that there is no second sheet. The
    // space after "<sheet" keeps the enclosing "<sheets>" element from matching.
    EXPECT_EQ(workbookXml.find("<sheet ", workbookXml.find("<sheet name=\"Sheet1\"") + 1), std::string::npos);

    auto cells = Cells(bytes);
    // Numbers are written in their shortest form: 12.50 loses its zero, 0.00005 becomes 5e-05 and
    // 2500000.00 becomes 2.5e+06. The FLOAT 1.1 is widened to a double first and shows as
    // 1.100000023841858. The time in F3 has no fraction because its hundredths are zero.
    std::map<std::string, std::string> expected = {
        {"A1", "id"}, {"B1", "price"}, {"C1", "tiny"}, {"D1", "flt"}, {"E1", "dbl"}, {"F1", "at"}, {"G1", "label"},
        {"H1", "missing"},
        {"A2", "5000000001"}, {"B2", "12.5"}, {"C2", "5e-05"}, {"D2", "1.100000023841858"}, {"E2", "1.2345675e+06"},
        {"F2", "2024-03-05 06:07:08.25 +0800 CST"},
        {"A3", "-3"}, {"B3", "2.5e+06"}, {"C3", "1"}, {"E3", "0.5"}, {"F3", "2024-12-31 23:59:59 +0800 CST"},
        {"G3", "x&<y>"},
    };
    EXPECT_EQ(cells, expected);  // NULL, "<nil>" and missing values are empty cells
}

TEST_F(Xlsx, UtcZoneAndNoRows) {
    dbtest::ZoneScope zone("UTC");
    auto cells = Cells(Bytes(restful::QueryByXlsx("SELECT at, label FROM sheetrows WHERE id = -3", {})));
    EXPECT_EQ(cells["A2"], "2024-12-31 23:59:59 +0000 UTC");
    // A result without rows still gives a sheet with its header row, since the column names do not
    // depend on any row.
    auto empty = Cells(Bytes(restful::QueryByXlsx("SELECT id, label FROM sheetrows WHERE id = 0", {})));
    EXPECT_EQ(empty, (std::map<std::string, std::string>{{"A1", "id"}, {"B1", "label"}}));
}

// What a reader gives back of one exported value: texts as written, cut to
// the cell's limit (32,767 UTF-16 units); bytes that are no UTF-8 as U+FFFD;
// BIT values as their number. The sheet is well-formed XML whatever it holds.
struct StoredCase {
    const char* name;
    std::string sql;
    std::string text;  // cell A2 as read back
    bool logged;       // the cut is logged
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }
// Xlsx already derives from the test base class, so the parameter is added through
// WithParamInterface. TestWithParam would bring in that base a second time.
class StoredTexts : public Xlsx, public ::testing::WithParamInterface<StoredCase> {};
TEST_P(StoredTexts, ReadBackAsWritten) {
    // Opened before the export so that the line about cut texts is caught.
    synctest::LogFile log;
    auto wb = restful::QueryByXlsx(GetParam().sql, {});
    const std::string bytes = Bytes(std::move(wb));
    EXPECT_EQ(XmlFault(ZipPart(bytes, "xl/worksheets/sheet1.xml")), "");
    auto rows = xlsx::Workbook(bytes).Rows("Sheet1");
    // Guards the indexing below, as a sheet without a data row or with an empty one would be read
    // out of bounds.
    ASSERT_TRUE(rows && rows->size() >= 2 && !(*rows)[1].empty());
    EXPECT_EQ((*rows)[1][0], GetParam().text);
    std::string text = log.Text();
    // The case "Long" cuts two columns of the same row but expects a single line that names the
    // first of them, so the cuts are gathered per workbook and not logged cell by cell.
    auto at = text.find("texts cut to 32767 characters, the first at row 2 column 1");
    EXPECT_EQ(at != std::string::npos, GetParam().logged) << text;
    if (at != std::string::npos) {
        EXPECT_EQ(text.find("texts cut", at + 1), std::string::npos) << "logged once";
    }
}
// Needed for pieces of several bytes, as the string constructor can repeat only a single char.
std::string Repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}
// The limit counts UTF-16 units and not bytes: 32766 times "é" plus "a" is 32767 units and fits.
// "_x0041_" has seven characters, and 4681 * 7 is exactly 32767. A character beyond U+FFFF takes
// two units, so 16383 of them fill 32766 and the next would end at 32768. For the same reason
// 32766 "x" and a pair lose the pair, while 32765 and a pair fit. Invalid bytes become one U+FFFD
// each: five before the "A" and seven after it.
INSTANTIATE_TEST_SUITE_P(
    Xlsx, StoredTexts,
    ::testing::Values(
        StoredCase{"Long", "SELECT REPEAT('x', 40000) AS a, REPEAT('y', 40000) AS b", std::string(32767, 'x'), true},
        StoredCase{"LongOfManyBytes", "SELECT CONCAT(REPEAT('é', 32766), 'ab') AS a", Repeat("é", 32766) + "a", true},
        StoredCase{"AtTheLimit", "SELECT REPEAT('x', 32767) AS a", std::string(32767, 'x'), false},
        StoredCase{"EscapeLike", "SELECT '_x0041_ literal' AS a", "_x0041_ literal", false},
        StoredCase{"EscapeLikeBeforeAControl", "SELECT CONCAT('_x0041', CHAR(1), '_x0042 _x0043') AS a",
                   "_x0041\x01_x0042 _x0043", false},
        StoredCase{"NotEscapes", "SELECT '_x00zz_ _X0041_ __x0041__ _x004_' AS a", "_x00zz_ _X0041_ __x0041__ _x004_", false},
        // An escape counts as the one character it stands for.
        StoredCase{"LongEscapes", "SELECT REPEAT('_x0041_', 5000) AS a", Repeat("_x0041_", 4681), true},
        StoredCase{"AtTheLimitWithAnEscape", "SELECT CONCAT('_x0041_', REPEAT('x', 32760)) AS a",
                   "_x0041_" + std::string(32760, 'x'), false},
        StoredCase{"ManyControls", "SELECT REPEAT(CHAR(1), 40000) AS a", std::string(32767, '\x01'), true},
        // Beyond U+FFFF a character takes two units, and a pair is never split.
        StoredCase{"BeyondTheBmp", "SELECT REPEAT('\xF0\x9F\x98\x80', 40000) AS a", Repeat("\xF0\x9F\x98\x80", 16383),
                   true},
        StoredCase{"PairAtTheLimit", "SELECT CONCAT(REPEAT('x', 32766), '\xF0\x9F\x98\x80') AS a",
                   std::string(32766, 'x'), true},
        StoredCase{"PairWithinTheLimit", "SELECT CONCAT(REPEAT('x', 32765), '\xF0\x9F\x98\x80') AS a",
                   std::string(32765, 'x') + "\xF0\x9F\x98\x80", false},
        // Byte columns: stray bytes, NUL padding, control characters, non-characters.
        StoredCase{"InvalidBytes", "SELECT raw FROM sheetbytes WHERE id = 1", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", false},
        StoredCase{"NulPadding", "SELECT pad FROM sheetbytes WHERE id = 1", std::string("ab\0\0", 4), false},
        StoredCase{"Controls", "SELECT raw FROM sheetbytes WHERE id = 2", "a\x01\r\t\nb", false},
        StoredCase{"NonCharacterAndNul", "SELECT pad FROM sheetbytes WHERE id = 2", std::string("\xEF\xBF\xBF\0", 4),
                   false},
        StoredCase{"OverlongSurrogateAndBeyond", "SELECT raw FROM sheetbytes WHERE id = 3",
                   Repeat("\xEF\xBF\xBD", 5) + "A" + Repeat("\xEF\xBF\xBD", 7), false},
        StoredCase{"BitZero", "SELECT b1, b16 FROM sheetbits WHERE id = 1", "0", false},
        StoredCase{"BitOne", "SELECT b1, b16 FROM sheetbits WHERE id = 2", "1", false},
        StoredCase{"BitWide", "SELECT b16 FROM sheetbits WHERE id = 1", "258", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows reach the sheet a batch at a time as they are read: every row once,
// in order, across the batches, the header row once.
TEST_F(Xlsx, ManyRowsAcrossBatches) {
    // seq_1_to_1000 is a table that MariaDB's sequence engine makes up from its name, so no rows
    // have to be inserted. The header makes it 1001 sheet rows.
    auto rows = xlsx::Workbook(Bytes(restful::QueryByXlsx("SELECT seq AS n FROM seq_1_to_1000", {}))).Rows("Sheet1");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1001u);
    EXPECT_EQ((*rows)[0][0], "n");
    // With the header at index 0, row r must hold the number r, so a lost, doubled or swapped row
    // shows at once. ASSERT stops at the first wrong row and does not report all that follow.
    for (size_t r = 1; r <= 1000; ++r) ASSERT_EQ((*rows)[r][0], std::to_string(r)) << r;
}

// A result that fails part-way (here the database's error at row 600, after
// rows were written) fails the workbook; the connection that held the
// half-read result never serves another statement.
TEST_F(Xlsx, FailurePartWayLeavesNoHalfReadConnection) {
    // Repeated so that a connection wrongly handed back to the pool has several chances to be
    // picked up by the query that follows.
    for (int i = 0; i < 3; ++i) {
        // The inner SELECT yields two rows where one value is wanted, which is an error, but it is
        // evaluated just for seq = 600. The 599 rows before it are delivered normally.
        EXPECT_THROW(restful::QueryByXlsx(
                         "SELECT IF(seq = 600, (SELECT 1 UNION SELECT 2), 'b') AS t FROM seq_1_to_2000", {}),
                     core::Error);
        auto rows = xlsx::Workbook(Bytes(restful::QueryByXlsx("SELECT 'after' AS t", {}))).Rows("Sheet1");
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 2u);
        EXPECT_EQ((*rows)[1][0], "after");
    }
}

// The semicolon is refused even inside a literal, with the same message as sqlCheckParam gives,
// whereas an unknown column is reported by the database and reaches the caller as DbError.
TEST_F(Xlsx, RefusesSemicolonAndPassesStatementErrors) {
    try {
        restful::QueryByXlsx("SELECT ';' AS a", {});
        FAIL() << "exported";
    } catch (const core::Error& err) {
        EXPECT_STREQ(err.what(), "can not have ;");
    }
    EXPECT_THROW(restful::QueryByXlsx("SELECT nosuch FROM sheetrows", {}), db::DbError);
}

TEST(CellText, Doubles) {
    struct Case {
        double v;
        const char* text;
    };
    // The pairs mark where the notation changes: 0.0001 and 123456 are written plainly, 5e-5 and
    // 2.5e6 with an exponent. The exponent has a sign and at least two digits, and grows to three
    // for 1e+100.
    for (const Case& c : {Case{12.5, "12.5"}, Case{2.5e6, "2.5e+06"}, Case{5e-5, "5e-05"}, Case{123456, "123456"},
                          Case{0.0001, "0.0001"}, Case{1e21, "1e+21"}, Case{-0.5, "-0.5"}, Case{0, "0"},
                          Case{1e100, "1e+100"}}) {
        EXPECT_EQ(restful::ShortestDouble(c.v), c.text) << c.v;
    }
    // A null gives an empty text, the same answer that leaves NULL columns without a cell in the
    // sheets above.
    EXPECT_EQ(restful::CellText(db::Value(true)), "true");
    EXPECT_EQ(restful::CellText(db::Value()), "");
}

}  // namespace
