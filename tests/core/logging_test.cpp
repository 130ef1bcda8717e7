/*
 * Tests logging from the text of one line up to the files on disk. The first tests call
 * FormatLine, AppendEscapedControls and FormatLayout directly with a fixed time, so their output
 * is exact. The rest write real files in a temporary directory. They share the global
 * setting::AppSetting, which has to be filled before logging::Setup, since the directory, file
 * name and name layout come from it; logging::Shutdown then ends the logger after the test.
 */
#include "core/logging.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/control_escape.hpp"
#include "core/setting.hpp"
#include "core/time_layout.hpp"
#include "support/regex.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::TempDir;

// Builds a tm from calendar numbers: tm counts years from 1900 and months from 0, so 2026 and 3
// are stored as 126 and 2. The weekday is fixed at Wednesday whatever the date, and the layout
// case that prints "Wed" relies on it.
std::tm At(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_wday = 3;
    return t;
}

TEST(LogLine, FormatsPrefixStampAndBracketedArguments) {
    std::tm t = At(2026, 3, 7, 9, 5, 2);
    // Only the last part of the source path is printed. With an empty path the whole [file:line]
    // part goes, while an empty argument list still leaves its brackets.
    EXPECT_EQ(logging::FormatLine(logging::Level::Info, "/src/api/db.cpp", 42, t, {"a", "12", "x y"}),
              "[INFO][db.cpp:42]2026/03/07 09:05:02 [a 12 x y]\n");
    EXPECT_EQ(logging::FormatLine(logging::Level::Error, "", 0, t, {}), "[ERROR]2026/03/07 09:05:02 []\n");
}

TEST(LogLine, ControlCharactersInArgumentsAreEscaped) {
    std::tm t = At(2026, 3, 7, 9, 5, 2);
    // An escaped newline keeps an argument from starting what looks like a new log line. The
    // length 8 is needed because the text has a NUL before its last letter.
    EXPECT_EQ(logging::FormatLine(logging::Level::Info, "", 0, t, {"x\n[ERROR] forged", std::string("a\tb\r\x01\x7f\0z", 8)}),
              "[INFO]2026/03/07 09:05:02 [x\\n[ERROR] forged a\\tb\\r\\u0001\\u007f\\u0000z]\n");
}

TEST(ConsoleText, EscapesControlsAndKeepsTheRest) {
    std::string out = "label ";
    // The real newline and the ESC byte are escaped, but the backslash and n already in the text
    // are not doubled, so both end up looking the same. Bytes of multi-byte characters pass
    // unchanged.
    core::AppendEscapedControls(out, "饲料\n\x1b[31mred\\n");
    EXPECT_EQ(out, "label 饲料\\n\\u001b[31mred\\n");
}

struct LayoutCase {
    const char* layout;
    const char* expected;
};
class Layout : public ::testing::TestWithParam<LayoutCase> {};
TEST_P(Layout, WritesTheReferenceDate) {
    EXPECT_EQ(core::FormatLayout(GetParam().layout, At(2026, 3, 7, 15, 4, 9)), GetParam().expected);
}
// Layouts are spelled with a reference date: 2006, 01, 02, 15, 04, 05, 06, Jan and Mon are
// replaced by parts of the given time, and other text is copied. So 06_Jan_Mon gives 26_Mar_Wed.
const LayoutCase kLayoutCases[] = {
    LayoutCase{"20060102", "20260307"},
    LayoutCase{"2006-01-02 15:04:05", "2026-03-07 15:04:09"},
    LayoutCase{"", ""}, LayoutCase{"06_Jan_Mon", "26_Mar_Wed"},
    LayoutCase{"log-x", "log-x"}};

INSTANTIATE_TEST_SUITE_P(Cases, Layout,
                         ::testing::ValuesIn(kLayoutCases));

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the process's mask so that the 0644 check on the new file does not depend on the
        // shell that runs the tests.
        umask(022);
        // The settings are global to the process; the reset drops what an earlier test left.
        setting::AppSetting = {};
        setting::AppSetting.RuntimeRootPath = "runtime/";
        setting::AppSetting.LogSavePath = "logs/";
        setting::AppSetting.LogSaveName = "log";
        setting::AppSetting.LogFileExt = "log";
        setting::AppSetting.TimeFormat = "20060102";
    }
    // Runs before the fixture's members are destroyed, so the logger stops while its directory
    // still exists.
    void TearDown() override { logging::Shutdown(); }
    TempDir dir;
};

TEST_F(LogFile, IsMadeUnderTheProgramDirectoryAndAppendsWholeLines) {
    logging::Setup(dir.dir());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string expected = dir.dir() + "runtime/logs/log" + core::FormatLayout("20060102", local) + ".log";
    ASSERT_EQ(logging::CurrentFile(), expected);
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The file is read back below without a Flush, so the lines must be there once these calls
    // return.
    logging::Info();
    logging::Error("text", std::runtime_error("boom"), 7, 2.5, true);
    std::ifstream in(expected);
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_TRUE(testsupport::Regex(R"(\[INFO\]\[logging_test\.cpp:\d+\]\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[\])").Match(l1))
        << l1;
    EXPECT_TRUE(testsupport::Regex(R"(\[ERROR\]\[logging_test\.cpp:\d+\]\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[text boom 7 2.5 true\])").Match(l2))
        << l2;
}

TEST_F(LogFile, LinesStayWholeUnderManyThreads) {
    logging::Setup(dir.dir());
    constexpr int kThreads = 16, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) logging::Info("thread", t, "line", i, std::string(100, 'x'));
        });
    }
    for (auto& th : threads) th.join();
    std::ifstream in(logging::CurrentFile());
    std::string line;
    testsupport::Regex shape(R"(\[INFO\]\[logging_test\.cpp:\d+\]\S+ \S+ \[thread (\d+) line (\d+) x{100}\])");
    // The pairs catch duplicates that the count alone would miss: 16 * 500 = 8000 lines and 8000
    // different pairs mean that none was lost or written twice.
    std::set<std::pair<int, int>> seen;
    int count = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> m;
        ASSERT_TRUE(shape.Match(line, &m)) << line;
        seen.insert({std::stoi(m[1]), std::stoi(m[2])});
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogFile, RenewalOpensANewFileByTheCurrentTime) {
    setting::AppSetting.TimeFormat = "150405";
    // The name has a resolution of one second, so an interval of 1100 ms makes sure the renewed
    // name differs. The 1500 ms sleep ends after the first renewal and well before the second at
    // 2200 ms.
    logging::Setup(dir.dir(), std::chrono::milliseconds(1100));
    std::string first = logging::CurrentFile();
    logging::Info("before");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string second = logging::CurrentFile();
    logging::Info("after");
    EXPECT_NE(first, second);
    std::ifstream a(first), b(second);
    std::string la, lb;
    std::getline(a, la);
    std::getline(b, lb);
    EXPECT_NE(la.find("[before]"), std::string::npos);
    EXPECT_NE(lb.find("[after]"), std::string::npos);
}

TEST_F(LogFile, EmptyLayoutReopensTheSameFile) {
    setting::AppSetting.TimeFormat = "";
    // Several renewals fit into the 120 ms sleep, all giving the same name. The reopen has to
    // append: truncating would lose [one].
    logging::Setup(dir.dir(), std::chrono::milliseconds(50));
    std::string first = logging::CurrentFile();
    logging::Info("one");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    logging::Info("two");
    EXPECT_EQ(logging::CurrentFile(), first);
    EXPECT_EQ(first, dir.dir() + "runtime/logs/log.log");
    std::ifstream in(first);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("[one]"), std::string::npos);
    EXPECT_NE(s.str().find("[two]"), std::string::npos);
}

TEST_F(LogFile, UnwritableDirectoryFailsStartUp) {
    // A plain file named runtime makes it impossible to create runtime/logs below it.
    dir.Write("runtime", "a file where the directory should be");
    try {
        logging::Setup(dir.dir());
        FAIL();
    } catch (const std::exception& e) {
        // rfind with position 0 matches only at the start, so this checks the prefix and leaves
        // the system's own message open.
        EXPECT_EQ(std::string(e.what()).rfind("logging.Setup err: ", 0), 0u) << e.what();
    }
}

}  // namespace

namespace {

// An absolute log directory is used as it stands: either part may be the absolute one.
struct LogDirCase {
    const char* runtimeRoot;
    const char* logPath;  // "$" stands for a second temporary directory
    const char* expected;  // under that directory ("$") or the program directory
};
// LogFile brings the settings, the program directory and the shutdown; the second base only adds
// the parameter.
class LogDirectory : public LogFile, public ::testing::WithParamInterface<LogDirCase> {};

TEST_P(LogDirectory, AbsolutePartsStandAsWritten) {
    TempDir elsewhere;
    auto fill = [&](std::string text) {
        // Only a leading "$" is replaced: "$tmr/" becomes the second directory's path followed by
        // tmr/.
        if (!text.empty() && text[0] == '$') text = elsewhere.dir() + text.substr(1);
        return text;
    };
    setting::AppSetting.RuntimeRootPath = fill(GetParam().runtimeRoot);
    setting::AppSetting.LogSavePath = fill(GetParam().logPath);
    logging::Setup(dir.dir());
    std::string expected = GetParam().expected[0] == '$' ? fill(GetParam().expected) : dir.dir() + GetParam().expected;
    std::string file = logging::CurrentFile();
    // Cuts the file name off after the last slash, because it holds today's date.
    EXPECT_EQ(file.substr(0, file.rfind('/') + 1), expected);
}
// An absolute log path displaces the runtime root as well as the program directory, so the third
// case has no runtime/ in its result.
const LogDirCase kLogDirectoryCases[] = {
    LogDirCase{"runtime/", "logs/", "runtime/logs/"},
    LogDirCase{"$", "logs/", "$logs/"},
    LogDirCase{"runtime/", "$tmr/", "$tmr/"}};

INSTANTIATE_TEST_SUITE_P(Cases, LogDirectory,
                         ::testing::ValuesIn(kLogDirectoryCases));

}  // namespace
