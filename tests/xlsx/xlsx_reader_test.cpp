// The xlsx reader on workbooks written here with libxlsxwriter, on packages
// put together by hand, and on hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/xlsx_files.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

using testsupport::MinimalPackage;
using testsupport::WorkbookBytes;
using testsupport::ZipBytes;
using xlsx::Row;
using Rows = std::vector<Row>;

// Throws for a sheet that isn't there, so that a test can't mistake it for an empty one. The rows
// are returned by value and outlive the local workbook.
std::vector<Row> ReadSheet(const std::string& bytes, const std::string& sheet = "Sheet1") {
    xlsx::Workbook wb(bytes);
    auto rows = wb.Rows(sheet);
    if (!rows) throw std::runtime_error("no sheet " + sheet);
    return *rows;
}

// Covers a row of texts with markup characters and outer spaces, a row of plain numbers and a row
// with a boolean and two formulas. The rows are written from top to bottom, which libxlsxwriter
// needs in its constant memory mode.
void WriteValues(lxw_workbook* wb) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    worksheet_write_string(ws, 0, 0, "name", nullptr);
    worksheet_write_string(ws, 0, 1, "饲料 & <mix>", nullptr);
    worksheet_write_string(ws, 0, 2, " padded ", nullptr);
    worksheet_write_number(ws, 1, 0, 45000, nullptr);
    worksheet_write_number(ws, 1, 1, 12.5, nullptr);
    worksheet_write_number(ws, 1, 2, -0.25, nullptr);
    worksheet_write_boolean(ws, 2, 0, 1, nullptr);
    // The library does not calculate formulas: the last argument is the result stored beside the
    // formula, and that is what the reader returns.
    worksheet_write_formula_num(ws, 2, 1, "=1+2", nullptr, 3);
    worksheet_write_formula_str(ws, 2, 2, "=\"A\"&\"B\"", nullptr, "AB");
}

// All values come back as texts: the boolean as "1", the formulas as their stored results and
// 45000 as written, with no attempt to see a date in it.
const Rows kValues = {
    {"name", "饲料 & <mix>", " padded "},
    {"45000", "12.5", "-0.25"},
    {"1", "3", "AB"},
};

TEST(XlsxReader, SharedStringsAndRawValues) {
    EXPECT_EQ(ReadSheet(WorkbookBytes(WriteValues)), kValues);
}

// In constant memory mode libxlsxwriter writes the strings into the cells instead of a shared
// table, so this takes the reader's other path to a text.
TEST(XlsxReader, InlineStringsGiveTheSameRows) {
    EXPECT_EQ(ReadSheet(WorkbookBytes(WriteValues, /*constantMemory=*/true)), kValues);
}

TEST(XlsxReader, RichTextRunsAreJoined) {
    std::string bytes = WorkbookBytes([](lxw_workbook* wb) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);
        // The tuple's text field is a plain char pointer, hence the cast.
        lxw_rich_string_tuple a = {nullptr, const_cast<char*>("plain ")};
        lxw_rich_string_tuple b = {bold, const_cast<char*>("bold")};
        // The library finds the end of the runs by the null pointer.
        lxw_rich_string_tuple* runs[] = {&a, &b, nullptr};
        worksheet_write_rich_string(ws, 0, 0, runs, nullptr);
    });
    EXPECT_EQ(ReadSheet(bytes), (Rows{{"plain bold"}}));
}

TEST(XlsxReader, SheetsByExactName) {
    std::string bytes = WorkbookBytes([](lxw_workbook* wb) {
        worksheet_write_string(workbook_add_worksheet(wb, "饲料"), 0, 0, "first", nullptr);
        worksheet_write_string(workbook_add_worksheet(wb, "Data"), 0, 0, "second", nullptr);
        workbook_add_worksheet(wb, "Empty");
    });
    xlsx::Workbook wb(bytes);
    EXPECT_EQ(wb.SheetNames(), (std::vector<std::string>{"饲料", "Data", "Empty"}));
    EXPECT_EQ(*wb.Rows("饲料"), (Rows{{"first"}}));
    EXPECT_EQ(*wb.Rows("Data"), (Rows{{"second"}}));
    // A sheet without cells is found and has no rows, which differs from the missing sheets below,
    // which give no value at all.
    EXPECT_EQ(*wb.Rows("Empty"), Rows{});
    // The case of the letters counts: "Data" exists, "data" does not.
    EXPECT_FALSE(wb.Rows("data").has_value());
    EXPECT_FALSE(wb.Rows("Sheet1").has_value());
}

TEST(XlsxReader, SparseRowsAndCells) {
    std::string bytes = WorkbookBytes([](lxw_workbook* wb) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
        worksheet_write_string(ws, 0, 0, "a", nullptr);
        worksheet_write_string(ws, 0, 2, "c", nullptr);
        worksheet_write_string(ws, 1, 1, "b", nullptr);
        // The format is needed, as libxlsxwriter leaves out a blank cell that has none.
        worksheet_write_blank(ws, 1, 3, workbook_add_format(wb));  // formatted, no value
        // row 3 is left out; row 4 holds one cell
        worksheet_write_number(ws, 3, 0, 7, nullptr);
        worksheet_write_blank(ws, 6, 0, workbook_add_format(wb));  // a trailing row without values
    });
    // Gaps before a value are filled: column B of the first row is an empty text and the skipped
    // third row an empty row. Blank cells after the last value are not kept, so the second row
    // ends at "b" and the formatted cell in the seventh row adds no rows.
    EXPECT_EQ(ReadSheet(bytes), (Rows{{"a", "", "c"}, {"", "b"}, {}, {"7"}}));
}

TEST(XlsxReader, RowLimit) {
    std::string bytes = WorkbookBytes([](lxw_workbook* wb) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
        for (int r = 0; r < 50; ++r) worksheet_write_number(ws, static_cast<lxw_row_t>(r), 0, r, nullptr);
    });
    xlsx::Workbook wb(bytes);
    // The limit of 10 keeps the first rows, numbered 0 to 9, so the last one kept holds "9".
    auto rows = *wb.Rows("Sheet1", 10);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back(), (Row{"9"}));
}

// A package put together by hand, as other generators write them: the
// workbook in another folder named by the package relationships, prefixed
// elements, rows and cells without references, phonetic runs, escapes.
TEST(XlsxReader, HandMadePackage) {
    // The paths test how targets are resolved. The package relationship names the workbook from
    // the root with a leading slash, while the sheet's target is relative to the workbook's folder
    // and must have its ".." reduced to give book/sheets/one.xml.
    std::string bytes = ZipBytes({
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/book/main.xml"/>)"
         R"(</Relationships>)"},
        {"book/main.xml",
         R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<x:sheets><x:sheet name="Feeds" sheetId="1" rel:id="s1"/></x:sheets></x:workbook>)"},
        {"book/_rels/main.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="s1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/../sheets/one.xml"/>)"
         R"(<Relationship Id="s2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>)"
         R"(</Relationships>)"},
        {"book/strings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si>)"
         R"(<si><r><t xml:space="preserve">a </t></r><r><rPr><b/></rPr><t>b</t></r><rPh><t>x</t></rPh></si>)"
         R"(<si><t>line_x000D_break_x005F_x0041_</t></si>)"
         R"(</sst>)"},
        {"book/sheets/one.xml",
         R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
         R"(<x:row><x:c t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c><x:c r="D1" t="s"><x:v>2</x:v></x:c></x:row>)"
         R"(<x:row><x:c t="inlineStr"><x:is><x:t>in</x:t><x:rPh><x:t>no</x:t></x:rPh></x:is></x:c><x:c><x:v>2.50</x:v></x:c></x:row>)"
         R"(<x:row r="5"><x:c r="B5" t="b"><x:v>0</x:v></x:c><x:c t="e"><x:v>#N/A</x:v></x:c><x:c t="d"><x:v>2023-03-15</x:v></x:c></x:row>)"
         R"(</x:sheetData></x:worksheet>)"},
    });
    // A cell without a reference follows the one before it, so D1 leaves an empty C1, and the
    // cells after B5 are C5 and D5. Row 5 after row 2 leaves two empty rows. Phonetic texts are
    // dropped. _x000D_ becomes a carriage return, while _x005F_ stands for an underscore and so
    // keeps _x0041_ from being decoded. "2.50" keeps its zero, because the stored text is not
    // converted.
    EXPECT_EQ(ReadSheet(bytes, "Feeds"), (Rows{{"東京", "a b", "", "line\rbreak_x0041_"},
                                               {"in", "2.50"},
                                               {},
                                               {},
                                               {"", "0", "#N/A", "2023-03-15"}}));
}

struct EpochFlag {
    const char* workbookPr;
    bool date1904;
};
class DateSystem : public ::testing::TestWithParam<EpochFlag> {};
TEST_P(DateSystem, ComesFromTheWorkbookProperties) {
    // There are no package relationships here, so the workbook has to be found at its usual place,
    // xl/workbook.xml.
    std::string bytes = ZipBytes({
        {"xl/workbook.xml", std::string(R"(<workbook xmlns:r="r">)") + GetParam().workbookPr +
                                R"(<sheets><sheet name="Sheet1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row><c><v>43538</v></c></row></sheetData></worksheet>)"},
    });
    xlsx::Workbook wb(bytes);
    EXPECT_EQ(wb.Date1904(), GetParam().date1904) << GetParam().workbookPr;
    // The serial number comes back unchanged under both date systems. A caller has to ask
    // Date1904() before turning it into a date.
    EXPECT_EQ(*wb.Rows("Sheet1"), (Rows{{"43538"}}));
}
// The 1904 system applies only when the attribute is there and true, written as "1" or "true". A
// missing element or attribute means the 1900 system.
const EpochFlag kDateSystemXlsxReader[] = {
    EpochFlag{"", false}, EpochFlag{R"(<workbookPr/>)", false},
    EpochFlag{R"(<workbookPr date1904="1"/>)", true},
    EpochFlag{R"(<workbookPr date1904="true" defaultThemeVersion="1"/>)", true},
    EpochFlag{R"(<workbookPr date1904="0"/>)", false},
    EpochFlag{R"(<workbookPr date1904="false"/>)", false}};

INSTANTIATE_TEST_SUITE_P(XlsxReader, DateSystem,
                         ::testing::ValuesIn(kDateSystemXlsxReader));


// Claims a smaller inflated size for every entry than it really has, in the
// local headers and in the central directory.
std::string UnderstateSizes(std::string zip, uint32_t claimed) {
    // The four bytes are copied as they lie in memory, which matches the ZIP format's
    // little-endian fields on a little-endian machine.
    auto put = [&](size_t at) { std::memcpy(zip.data() + at, &claimed, 4); };
    for (size_t i = 0; i + 4 <= zip.size(); ++i) {
        // In a local header the uncompressed size is at offset 22, so 26 bytes must be present. In
        // a central directory entry it is at offset 24 and needs 28.
        if (zip.compare(i, 4, "PK\x03\x04") == 0 && i + 26 <= zip.size()) put(i + 22);
        if (zip.compare(i, 4, "PK\x01\x02") == 0 && i + 28 <= zip.size()) put(i + 24);
    }
    return zip;
}

struct HostileCase {
    const char* name;
    // A function rather than the bytes, so that a large package is built only when its test runs
    // and not when the program starts.
    std::function<std::string()> bytes;
    // Empty braces in the table leave the reader's default limits in force.
    xlsx::Limits limits;
    bool failsOnOpen;   // or only when the sheet is read
    std::string error;  // a part of the error text
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, RefusedWithAClearError) {
    const auto& c = GetParam();
    std::string bytes = c.bytes();
    try {
        xlsx::Workbook wb(bytes, c.limits);
        // Reached only if the constructor accepted the bytes, which is already a failure for the
        // cases that must be refused on opening.
        ASSERT_FALSE(c.failsOnOpen) << "opened";
        wb.Rows("Sheet1");
        // Reached only if the sheet was read without an error.
        FAIL() << "read";
    } catch (const xlsx::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

// The 2 MiB of spaces shrink to very little when packed, so it is the inflated size that breaks
// the limit.
const std::string kBigSheet = "<worksheet><sheetData>" + std::string(2u << 20, ' ') + "</sheetData></worksheet>";
// The first number caps one entry at 1 MiB, the second the whole workbook at 4 MiB. The 2 MiB
// sheet lies between them, so it is the entry's cap that refuses it.
constexpr xlsx::Limits kSmall{1u << 20, 4u << 20};

// The first five cases fail on opening, since the container or the workbook part is already
// unusable. The others open and fail when the sheet is read, because its part and the shared
// strings are not needed earlier.
const HostileCase kHostileXlsxReader[] = {
    HostileCase{"NotAZip", [] { return std::string("name,amount\nhay,12\n"); }, {}, true, "not an xlsx workbook"},
    HostileCase{"Empty", [] { return std::string(); }, {}, true, "not an xlsx workbook"},
    HostileCase{"TruncatedZip", [] { std::string z = WorkbookBytes(WriteValues); return z.substr(0, z.size() / 2); },
                {}, true, "not an xlsx workbook"},
    HostileCase{"ZipWithoutWorkbook", [] { return ZipBytes({{"readme.txt", "hello"}}); }, {}, true,
                "not an xlsx workbook"},
    HostileCase{"WorkbookNotXml", [] { return ZipBytes({{"xl/workbook.xml", "<workbook><sheets>"}}); }, {}, true,
                "not valid XML"},
    HostileCase{"EntryPastTheCap", [] { return MinimalPackage(kBigSheet); }, kSmall, false, "too large"},
    HostileCase{"EntryPastItsClaimedSize", [] { return UnderstateSizes(MinimalPackage(kBigSheet), 100); }, kSmall,
                false, "too large"},
    HostileCase{"EntryPastTheDefaultCap",
                [] { return MinimalPackage("<worksheet>" + std::string(129u << 20, ' ') + "</worksheet>"); }, {},
                false, "too large"},
    HostileCase{"WorkbookPastTheTotalCap",
                [] {
                    // The sheet and the shared strings each hold 600 KiB, below the 1 MiB cap for
                    // an entry. Together they come to about 1200 KiB and pass the total of 1024
                    // KiB.
                    std::string half(600u << 10, ' ');
                    return MinimalPackage(R"(<worksheet><sheetData><row><c t="s"><v>0</v></c></row></sheetData>)" +
                                              half + "</worksheet>",
                                          "<sst><si><t>a</t></si>" + half + "</sst>");
                },
                xlsx::Limits{1u << 20, 1u << 20}, false, "too large"},
    HostileCase{"FarRightCellsInEveryRow",
                [] {
                    // XFD is the last column, number 16384, so one cell there makes a row that
                    // wide. A hundred such rows come to 1638400 cells against a limit of 1048576,
                    // though the file stores only a hundred.
                    std::string rows;
                    for (int r = 1; r <= 100; ++r) rows += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
                    return MinimalPackage("<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
                },
                xlsx::Limits{.maxCells = 1u << 20}, false, "too many cells"},
    HostileCase{"OneSharedStringInManyCells",
                [] {
                    // The 64 KiB text is stored once but used by 200 cells, which makes 12.5 MiB
                    // of text in the rows against a limit of 4 MiB.
                    std::string rows;
                    for (int r = 1; r <= 100; ++r) rows += "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>";
                    return MinimalPackage("<worksheet><sheetData>" + rows + "</sheetData></worksheet>",
                                          "<sst><si><t>" + std::string(64u << 10, 'x') + "</t></si></sst>");
                },
                xlsx::Limits{.maxTextBytes = 4u << 20}, false, "too much text"},
    HostileCase{"SharedStringOutOfRange",
                [] {
                    // Indexes into the shared strings start at 0, so a table with one string has
                    // no entry 3.
                    return MinimalPackage(R"(<worksheet><sheetData><row><c r="A1" t="s"><v>3</v></c></row></sheetData></worksheet>)",
                                          "<sst><si><t>a</t></si></sst>");
                },
                {}, false, "shared string"},
    HostileCase{"CellBeyondTheLastColumn",
                [] {
                    // ZZZZ would be column 475254, far beyond the last one, 16384.
                    return MinimalPackage(R"(<worksheet><sheetData><row><c r="ZZZZ1"><v>1</v></c></row></sheetData></worksheet>)");
                },
                {}, false, "cell reference"},
    HostileCase{"EntityExpansion",
                [] {
                    std::string dtd = R"(<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">)";
                    // Each entity repeats the one before it ten times. Starting from ten
                    // characters in a, the chain reaches a billion in i, from a document of a few
                    // hundred bytes. The reader refuses the declarations themselves, so nothing
                    // has to be expanded.
                    for (int i = 1; i < 9; ++i) {
                        std::string e = "&" + std::string(1, static_cast<char>('a' + i - 1)) + ";";
                        dtd += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"" + e + e + e + e + e +
                               e + e + e + e + e + "\">";
                    }
                    return MinimalPackage(dtd + R"(]><worksheet><sheetData><row><c t="inlineStr"><is><t>&i;</t></is></c></row></sheetData></worksheet>)");
                },
                {}, false, "declares entities"},
    HostileCase{"SheetPartMissing",
                [] {
                    // The relationship leads to a part that the package doesn't hold. Opening
                    // still works, and the error comes only when the sheet is asked for.
                    return ZipBytes({{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Sheet1" r:id="rId1"/></sheets></workbook>)"},
                                     {"xl/_rels/workbook.xml.rels",
                                      R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/gone.xml"/></Relationships>)"}});
                },
                {}, false, "missing"}};

INSTANTIATE_TEST_SUITE_P(
    XlsxReader, Hostile,
    ::testing::ValuesIn(kHostileXlsxReader),
    [](const auto& info) { return std::string(info.param.name); });

// Peak resident memory of this process in KiB, since the last reset.
long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks after the label and stops before the unit. If the line isn't found
        // the result is -1, which the caller's check for a positive value catches.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Starts the peak over from the memory in use now.
bool ResetPeakRss() {
    std::ofstream refs("/proc/self/clear_refs");
    // On Linux, writing 5 to this file sets the peak back to the current resident size.
    refs << "5";
    // Without the flush the text could stay in the stream's buffer, and good() would report
    // success before the kernel had seen the write.
    refs.flush();
    return refs.good();
}

struct BombCase {
    const char* name;
    const char* element;
    std::string error;  // empty: read through to an empty sheet
};

void PrintTo(const BombCase& c, std::ostream* os) { *os << c.name; }

class Bomb : public ::testing::TestWithParam<BombCase> {};

// The sheet streams through the parser: memory follows the cells kept, not
// the 120 MB the sheet inflates to.
TEST_P(Bomb, ReadInBoundedMemory) {
    // Thirty million elements of four bytes each make the 120 MB.
    std::string bytes = testsupport::SheetBomb(GetParam().element, 30'000'000);
    // The packed sheet must stay small, so that the input itself hardly counts in the measurement.
    EXPECT_LT(bytes.size(), 256u << 10);
    // The peak belongs to the whole process. One left by an earlier test with large strings could
    // hide the growth caused by this read.
    ASSERT_TRUE(ResetPeakRss());
    long before = PeakRssKiB();
    ASSERT_GT(before, 0);
    try {
        xlsx::Workbook wb(bytes);
        auto rows = wb.Rows("Sheet1");
        // Getting this far is right only for a case that names no error, and the handler below
        // checks the opposite.
        EXPECT_TRUE(GetParam().error.empty()) << "read";
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rows->empty());
    } catch (const xlsx::Error& e) {
        EXPECT_FALSE(GetParam().error.empty()) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
    }
    // Both readings are in KiB, so the growth allowed is 128 MiB. It is checked whether the read
    // succeeded or was refused.
    EXPECT_LT(PeakRssKiB() - before, 128 * 1024);
}

// Cells without references move one column to the right each time, so a long run of them passes
// the last column and is refused. Unknown elements are skipped to the end and leave no rows.
INSTANTIATE_TEST_SUITE_P(XlsxReader, Bomb,
                         ::testing::Values(BombCase{"EmptyCells", "<c/>", "has a cell beyond the last column"},
                                           BombCase{"UnknownElements", "<x/>", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
