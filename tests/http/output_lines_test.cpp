// The bytes of the real server's console and log file for a fixed run of
// requests, in its buffered mode and stopped with SIGTERM: how the lines are
// gathered and written may change, what they say may not. Only what varies
// from run to run is masked (times, durations, ports, the pid, the version,
// the program directory, the source line numbers of the log's callers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/http_client.hpp"
#include "support/program_dir.hpp"
#include "support/regex.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace {

using testsupport::HttpClient;
using testsupport::ProgramDir;
using testsupport::ServerProcess;

// Runs the real server once on a prepared database, sends it seven fixed requests, stops it and
// compares what it wrote with three literal texts. Db() adds the rows and statements those
// requests need, on its first call only, since CREATE TABLE would fail a second time. Masked()
// turns values that differ between runs into placeholders, using Replace() for the known directory
// and port and patterns for the rest. The requests must keep their sequence, because the expected
// texts list their lines in that order.
const testsupport::TestDatabase& Db() {
    static const bool prepared = [] {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE line_rows (n INT PRIMARY KEY, label VARCHAR(10))");
        db.Exec("INSERT INTO line_rows VALUES (1,'a'),(2,'b'),(3,'c')");
        // Each name in params belongs to the ? at the same position, so parammaps with min set to
        // 2 runs lineRows with the argument "2". For lineSecret the second argument, named
        // password, is expected as *** and the first in clear.
        db.Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
                "('lineRows', 'SELECT n, label FROM line_rows WHERE n >= ? ORDER BY n', 'min', 1),"
                "('lineSecret', 'SELECT ? AS a, ? AS b', 'user,password', 1),"
                "('lineBad', 'SELECT nope FROM line_rows WHERE n > ?', 'min', 1)");
        // A known failure: no translation is stored in the background, whose lines would fall anywhere.
        db.Exec("INSERT INTO err_msg (err, msg) VALUES ('Error 1054: Unknown column ''nope'' in ''SELECT''', 'no nope')");
        return true;
    }();
    (void)prepared;
    return testsupport::SharedDatabase();
}

// Goes on searching behind each match, so inserted text is never searched again: replacing ":80"
// with ":P" in "a:80 b:80" gives "a:P b:P".
std::string Replace(const std::string& text, const std::string& what, const std::string& with) {
    std::string out;
    std::size_t from = 0;
    // An empty what would match everywhere without moving on; this condition ends the loop at once
    // and the text comes back unchanged.
    for (std::size_t at; !what.empty() && (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out += with;
    }
    out.append(text, from);
    return out;
}

std::string Masked(std::string text, const ProgramDir& program) {
    text = Replace(text, program.dir().dir(), "<dir>/");
    text = Replace(text, ":" + std::to_string(program.httpPort()), ":<port>");
    // The stamp pattern takes a blank or " - " between date and time, so both forms end as the
    // same mask. The latency pattern looks ahead for exactly 13 characters before the closing bar:
    // 1.234567ms has ten and matches only behind three blanks, so a lost alignment stays unmasked
    // and fails the comparison.
    const std::pair<const char*, const char*> masks[] = {
        {R"(\d{4}/\d\d/\d\d( - | )\d\d:\d\d:\d\d)", "<stamp>"},
        // The access line's latency, right-aligned in 13 bytes ("µ" takes two).
        {R"(\| (?=.{13} \|)[ ]*[0-9.]+(ns|µs|ms|s) \|)", "| <latency> |"},
        {R"(\.cpp:\d+\])", ".cpp:<line>]"},
        {R"(pid \d+)", "pid <pid>"},
        {R"(tmr-server \d+\.\d+\.\d+)", "tmr-server <version>"},
        {R"(127\.0\.0\.1:\d+)", "127.0.0.1:<dbport>"},
    };
    for (const auto& [pattern, with] : masks) text = testsupport::Regex(pattern).Replace(text, with);
    return text;
}

TEST(OutputLines, AFixedRunOfRequestsWritesTheseBytes) {
    ::setenv("TMR_CONSOLE_WRITE_THROUGH", "0", 1);  // the real server's buffering, not the tests' write-through
    ProgramDir program({}, &Db());
    // Started after the setenv above, because a process gets its environment when it starts.
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();
    {
        // The inner block ends the client's life before the server is told to stop.
        HttpClient client(static_cast<unsigned short>(program.httpPort()));
        auto json = testsupport::TypeAndToken();
        // The probe must answer, yet none of the three expected texts has a line for it.
        EXPECT_EQ(client.Request("GET", "/healthz").status, 200);
        EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName", json, R"({"name":"lineRows","parammaps":{"min":"2"}})")
                      .status,
                  200);
        // The query string is expected in the first line printed for this request but not in its
        // access line.
        EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName?page=1", json,
                                 R"({"name":"lineSecret","params":["ann","hunter2"]})")
                      .status,
                  200);
        // The column nope does not exist, so the statement fails. The status is still 200, and the
        // failure shows in the output instead: ROLLBACK in place of COMMIT, a lookup in err_msg
        // and two ERROR lines in the log.
        EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName", json, R"({"name":"lineBad","parammaps":{"min":"1"}})")
                      .status,
                  200);
        // Sent without the token: the status is 200 again, but the expected output has no SQL line
        // for it and an empty map.
        EXPECT_EQ(client.Request("POST", "/authdata/GetDataByName", {{"Content-Type", "application/json"}},
                                 R"({"name":"lineRows","parammaps":{"min":"1"}})")
                      .status,
                  200);
        // The escape must be printed as it was sent; decoded, it would break the line in two.
        EXPECT_EQ(client.Request("GET", "/no/such?q=%0A").status, 404);
        EXPECT_EQ(client.Request("GET", "/").status, 200);
    }
    // The output is read only after the exit, since buffered lines may not have been written
    // before it.
    ASSERT_EQ(proc.Stop(), 0) << proc.Stderr();

    const std::string expectedStdout =
        "/authdata/GetDataByName\n"
        "[SQL] START TRANSACTION\n"
        "[SQL] SELECT sqlstr, params FROM apisql WHERE sqlname = ? AND ENABLE > 0 [\"lineRows\"]\n"
        "[\"2\"]\n"
        "[SQL] SELECT n, label FROM line_rows WHERE n >= ? ORDER BY n [\"2\"]\n"
        "[SQL] COMMIT\n"
        "[HTTP] <stamp> | 200 | <latency> |       127.0.0.1 | POST    \"/authdata/GetDataByName\"\n"
        "   map[jwt_username:ann] \n"
        "/authdata/GetDataByName?page=1\n"
        "[SQL] START TRANSACTION\n"
        "[SQL] SELECT sqlstr, params FROM apisql WHERE sqlname = ? AND ENABLE > 0 [\"lineSecret\"]\n"
        "[\"ann\" ***]\n"
        "[SQL] SELECT ? AS a, ? AS b [\"ann\" ***]\n"
        "[SQL] COMMIT\n"
        "[HTTP] <stamp> | 200 | <latency> |       127.0.0.1 | POST    \"/authdata/GetDataByName\"\n"
        "   map[jwt_username:ann] \n"
        "/authdata/GetDataByName\n"
        "[SQL] START TRANSACTION\n"
        "[SQL] SELECT sqlstr, params FROM apisql WHERE sqlname = ? AND ENABLE > 0 [\"lineBad\"]\n"
        "[\"1\"]\n"
        "[SQL] SELECT nope FROM line_rows WHERE n > ? [\"1\"]\n"
        "[SQL] ROLLBACK\n"
        "[SQL] SELECT msg FROM err_msg where err = ?  [\"Error 1054: Unknown column 'nope' in 'SELECT'\"]\n"
        "[HTTP] <stamp> | 200 | <latency> |       127.0.0.1 | POST    \"/authdata/GetDataByName\"\n"
        "   map[jwt_username:ann] \n"
        "/authdata/GetDataByName\n"
        "[HTTP] <stamp> | 200 | <latency> |       127.0.0.1 | POST    \"/authdata/GetDataByName\"\n"
        "   map[] \n"
        "/no/such?q=%0A\n"
        "[HTTP] <stamp> | 404 | <latency> |       127.0.0.1 | GET     \"/no/such\"\n"
        "   map[] \n"
        "/\n"
        "[HTTP] <stamp> | 200 | <latency> |       127.0.0.1 | GET     \"/\"\n"
        "   map[] \n"
        "程序被关闭\n";
    const std::string expectedStderr =
        "<dir>/runtime/logs/\n"
        "<stamp> [info] start https server listening port :<port>\n";
    // The second argument of lineSecret is masked here as well as on the console, and the request
    // without a token leaves no line.
    const std::string expectedLog =
        "[INFO][main.cpp:<line>]<stamp> [setting RuntimeRootPath = runtime/ -> <dir>/runtime/]\n"
        "[INFO][main.cpp:<line>]<stamp> [setting LogSavePath = logs/ -> <dir>/runtime/logs/]\n"
        "[INFO][main.cpp:<line>]<stamp> [start tmr-server <version> pid <pid> listening http :<port>]\n"
        "[INFO][request_log.cpp:<line>]<stamp> [GetDataByName map[jwt_username:ann] 127.0.0.1 lineRows {\"min\":\"2\"}]\n"
        "[INFO][request_log.cpp:<line>]<stamp> [GetDataByName map[jwt_username:ann] 127.0.0.1 lineSecret [\"ann\",\"***\"]]\n"
        "[INFO][request_log.cpp:<line>]<stamp> [GetDataByName map[jwt_username:ann] 127.0.0.1 lineBad {\"min\":\"1\"}]\n"
        "[ERROR][request_boundary.cpp:<line>]<stamp> [request failed: POST /authdata/GetDataByName  Error 1054: Unknown column 'nope' in 'SELECT']\n"
        "[ERROR][query_handler.cpp:<line>]<stamp> [GetDataByName  err:  Error 1054: Unknown column 'nope' in 'SELECT']\n"
        "[INFO][main.cpp:<line>]<stamp> [stopping: no new connections; waiting for the requests in flight, at most 10s]\n"
        "[INFO][main.cpp:<line>]<stamp> [stop: every request answered]\n"
        "[INFO][main.cpp:<line>]<stamp> [stopped]\n";
    EXPECT_EQ(Masked(proc.Stdout(), program), expectedStdout);
    EXPECT_EQ(Masked(proc.Stderr(), program), expectedStderr);
    EXPECT_EQ(Masked(program.Log(), program), expectedLog);
}

}  // namespace
