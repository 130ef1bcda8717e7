// The life of the real server process: a stop under write load, a second stop
// signal, SIGHUP after logrotate, the log file's start and stop lines, metrics.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/db_values.hpp"
#include "support/http_client.hpp"
#include "support/json_values.hpp"
#include "support/program_dir.hpp"
#include "support/regex.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace {

using testsupport::HttpClient;
using testsupport::ProgramDir;
using testsupport::ServerProcess;

unsigned short P(int port) { return static_cast<unsigned short>(port); }

const testsupport::TestDatabase& Db() {
    // The initializer of a function's static runs once per process, so the tests can call Db()
    // freely; a second CREATE TABLE would find the table already there.
    static const bool prepared = [] {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE writes (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40) NOT NULL)");
        // A write that takes a moment, so that a stop finds requests in flight.
        db.Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
                "('slowWrite', 'INSERT INTO writes (v) SELECT ? FROM (SELECT SLEEP(0.02)) s', 'v', 1)");
        return true;
    }();
    (void)prepared;
    return testsupport::SharedDatabase();
}

// Writers on connections of their own until the server goes away: every write the
// database committed was answered to its client, once.
TEST(Lifecycle, AStopUnderWriteLoadAnswersEveryCommittedWrite) {
    ProgramDir program({}, &Db());
    // Clears rows left by an earlier run in the same process, since the comparison at the end
    // reads the whole table.
    Db().Exec("DELETE FROM writes");
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();

    constexpr int kWriters = 12;
    // With 12 writers this caps the test at 4800 writes, even if the server never stops answering.
    constexpr int kMaxEach = 400;  // bounded whatever happens
    // Guards the multiset only; the count is atomic because the main thread polls it without
    // taking the lock.
    std::mutex lock;
    // A multiset and not a set, so that a write committed twice but answered once still makes the
    // two sides differ.
    std::multiset<std::string> answered;
    std::atomic<int> count{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            HttpClient client(P(program.httpPort()));
            for (int n = 0; n < kMaxEach; ++n) {
                // Unique for each writer and round, such as "3-17", so a row in the table can be
                // matched to the one request that sent it.
                std::string v = std::to_string(w) + "-" + std::to_string(n);
                auto r = client.Request("POST", "/authdata/PostDataByName", testsupport::TypeAndToken(),
                                        R"({"name":"slowWrite","parammaps":{"v":")" + v + R"("}})");
                if (r.status == 0) return;  // refused: the server stopped
                auto env = testsupport::ParseJsonOrDiscarded(r.body);
                // Only a 200 whose envelope says "ok" counts as answered. Any other reply is
                // passed over and the loop goes on, so a write that was committed but reported as
                // failed shows up as a mismatch.
                if (r.status == 200 && !env.is_discarded() && env["msg"] == "ok") {
                    std::lock_guard guard(lock);
                    answered.insert(v);
                    ++count;
                }
            }
        });
    }
    // Waits at most 2000 times 5 ms, about ten seconds, for 100 answered writes, so that the
    // signal arrives while the writers are busy and not before they have started.
    for (int i = 0; i < 2000 && count < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(count.load(), 1) << proc.Stderr();
    ::kill(proc.Pid(), SIGTERM);
    // Once the writers are joined, nothing else touches the multiset, so it can be read below
    // without the lock.
    for (auto& t : writers) t.join();
    auto status = proc.WaitForExit(30000);
    ASSERT_TRUE(status.has_value());
    // Zero means the process ended by itself after the signal; the forced end in SlowStop gives
    // 143 instead.
    EXPECT_EQ(*status, 0) << proc.Stderr();

    auto rows = testsupport::Column(Db(), "SELECT v FROM writes ORDER BY id");
    std::multiset<std::string> committed(rows.begin(), rows.end());
    // Equality checks both directions: no committed row without an answer, and no "ok" for a row
    // that is missing.
    EXPECT_EQ(committed, answered) << "committed " << committed.size() << ", answered " << answered.size();
    std::string log = program.Log();
    EXPECT_NE(log.find("stop: every request answered"), std::string::npos) << log;
}

// Requests that wait on the database past the grace have their statements
// stopped before its end and are answered, with "Connection: close", before
// the server ends; a second signal ends at once.
struct SlowStopCase {
    const char* name;
    // Picks the whole scenario: the grace period, whether a second SIGTERM is sent, and the exit
    // status and log line expected.
    bool secondSignal;
    int clients;
};
class SlowStop : public ::testing::TestWithParam<SlowStopCase> {};

TEST_P(SlowStop, EndsWithoutWaitingForTheRequest) {
    // The 60 second grace is far longer than the ten seconds allowed for the exit below, so in
    // that case only the second signal can explain an end in time. With 2 seconds the grace itself
    // has to run its course.
    ProgramDir program({{"server", {{"ShutdownTimeout", GetParam().secondSignal ? "60" : "2"}}}}, &Db());
    // The test body runs once per case on one shared database, so the statement is added only if
    // it is not there yet.
    Db().Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) SELECT 'sleepLong', 'SELECT SLEEP(?) AS s', "
              "'s', 1 FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM apisql WHERE sqlname = 'sleepLong')");
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();
    // Sized before any thread starts and never resized, so each thread can write its own element
    // without a lock and the references stay valid.
    std::vector<testsupport::HttpResponse> answers(static_cast<std::size_t>(GetParam().clients));
    std::vector<std::thread> slow;
    for (auto& answer : answers) {
        slow.emplace_back([&] {
            answer = testsupport::PostWithToken(P(program.httpPort()), "/authdata/GetDataByName",
                                                R"({"name":"sleepLong","parammaps":{"s":"20"}})");
        });
    }
    // Gives the requests time to reach the database; a signal sent earlier could find no statement
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(proc.Pid(), SIGTERM);
    if (GetParam().secondSignal) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Without this check the case could pass on a server that ends at the first signal.
        EXPECT_TRUE(proc.Running());  // the first waits for the request
        ::kill(proc.Pid(), SIGTERM);
    }
    // Each statement sleeps 20 seconds, so an exit within ten shows that the server did not wait
    // for it to finish by itself.
    auto status = proc.WaitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "still running";
    // 128 plus the signal number is the usual status for an end by signal: SIGTERM is 15, so 143.
    EXPECT_EQ(*status, GetParam().secondSignal ? 128 + SIGTERM : 0);
    // The answers may be read only after the joins, which also make the threads' writes visible
    // here.
    for (auto& t : slow) t.join();
    std::string log = program.Log();
    EXPECT_NE(log.find(GetParam().secondSignal ? "stop: second signal" : "stop: every request answered"),
              std::string::npos)
        << log;
    // An immediate end promises the client no answer, so the replies are checked only when the
    // grace ran out.
    if (GetParam().secondSignal) return;
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("Connection"), "close");
        // The stopped statement is reported inside the body while the HTTP status stays 200, so
        // the status alone would not tell it from a success.
        EXPECT_NE(answer.body.find("the server is stopping"), std::string::npos) << answer.body;
    }
}

// Eight clients make the grace case stop several statements at once; one is enough to hold the
// server open for the second signal.
INSTANTIATE_TEST_SUITE_P(Cases, SlowStop,
                         ::testing::Values(SlowStopCase{"graceEnds", false, 8}, SlowStopCase{"secondSignal", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// logrotate moves the file away and sends SIGHUP: the server writes a new one.
TEST(Lifecycle, HangUpReopensTheLogFileAndKeepsServing) {
    ProgramDir program({}, &Db());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();
    auto logs = program.dir().path() / "runtime" / "logs";
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(logs)) files.push_back(f.path());
    // Exactly one file is required because files[0] serves below as the name to move away and the
    // name to wait for.
    ASSERT_EQ(files.size(), 1u);
    std::string start = program.dir().Read("runtime/logs/" + files[0].filename().string());
    EXPECT_TRUE(testsupport::Regex(R"(\[start tmr-server \d+\.\d+\.\d+ pid \d+ listening http :)" +
                                                    std::to_string(program.httpPort()) + R"(\])").Search(start))
        << start;
    // A rename does not disturb an open descriptor, so until the signal is handled the server goes
    // on writing to the moved file.
    std::filesystem::rename(files[0], logs / "moved.log.1");

    ::kill(proc.Pid(), SIGHUP);
    bool reopened = false;
    // The signal is handled asynchronously, so the test polls for up to 400 times 10 ms, four
    // seconds, until the old name exists again.
    for (int i = 0; i < 400 && !reopened; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reopened = std::filesystem::exists(files[0]);
    }
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(proc.Running());
    EXPECT_EQ(HttpClient(P(program.httpPort())).Request("GET", "/").status, 200);
    // The server must have ended before the new file is read, because "[stopped]" is written on
    // the way out.
    EXPECT_EQ(proc.Stop(), 0);
    std::string fresh = program.dir().Read("runtime/logs/" + files[0].filename().string());
    EXPECT_NE(fresh.find("SIGHUP: log file reopened"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("[stopped]"), std::string::npos) << fresh;
    // The notice has to land in the new file only; finding it here would mean it was logged before
    // the switch.
    EXPECT_EQ(program.dir().Read("runtime/logs/moved.log.1").find("reopened"), std::string::npos);
}

// The Prometheus page on a listener of its own.
TEST(Lifecycle, MetricsListenerCountsRoutesByPatternAndStatus) {
    int metricsPort = testsupport::FreePort();
    ProgramDir program({{"server", {{"MetricsAddr", "127.0.0.1:" + std::to_string(metricsPort)}}}}, &Db());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();
    // The two listeners are waited for separately, since one port being open says nothing about
    // the other.
    ASSERT_TRUE(proc.WaitForPort(metricsPort)) << proc.Stderr();
    HttpClient client(P(program.httpPort()));
    // The page below must show exactly 3 for this route, in the request counter and in the
    // histogram, so any further GET of "/" on this port before the scrape changes those numbers.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Request("GET", "/").status, 200);
    EXPECT_EQ(client.Request("GET", "/no/such/page").status, 404);
    // Only the presence of an answer is checked here. The page later expects code 400 for this
    // route in tmr_http_replies_total, while its pattern for the HTTP status accepts any number.
    auto login = client.Request("POST", "/authdata/GetDataByName", {{"Content-Type", "application/json"}}, "{}");
    EXPECT_NE(login.status, 0);
    // Refused by the parser before any route: counted with the unmatched ones.
    HttpClient malformed(P(program.httpPort()));
    // The header line without a colon makes the request malformed. It has a connection of its own,
    // so the client used for the counted requests is not affected, and it appears on the page with
    // method "other".
    EXPECT_EQ(malformed.Raw("GET / HTTP/1.1\r\nHost: a\r\nBad Header\r\n\r\n").status, 400);
    // Failures that answer HTTP 200: a wrong password; an unknown statement, an empty success.
    EXPECT_EQ(client.Request("POST", "/auth", {{"Content-Type", "application/json"}},
                             R"({"username":"nobody","password":"wrong"})")
                  .status,
              200);
    EXPECT_EQ(client.Request("POST", "/authdata/GetDataBySqlIN", testsupport::TypeAndToken(),
                             R"({"name":"no_such_statement","offset":1,"pagecount":10})")
                  .status,
              200);
    // A body past an open route's cap is refused before it is read.
    EXPECT_EQ(HttpClient(P(program.httpPort()))
                  .Raw("POST /auth HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       "Content-Length: 2000000\r\n\r\n")
                  .status,
              413);

    HttpClient scraper(P(metricsPort));
    // Scraped once, after all the traffic; every count below refers to this one snapshot, so new
    // requests belong above it and need their lines adjusted.
    auto page = scraper.Request("GET", "/metrics");
    ASSERT_EQ(page.status, 200);
    // rfind with position 0 tests for a prefix, which leaves room for a charset after the version.
    EXPECT_EQ(page.Header("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u) << page.Header("Content-Type");
    const std::string& text = page.body;
    // Lines whose values the traffic above fixes exactly. The closing newline is part of the
    // match, so an expected 3 is not satisfied by 30.
    for (const char* line : {
             "tmr_http_requests_total{method=\"GET\",route=\"/\",status=\"200\"} 3\n",
             "tmr_http_requests_total{method=\"GET\",route=\"unmatched\",status=\"404\"} 1\n",
             "tmr_http_requests_total{method=\"other\",route=\"unmatched\",status=\"400\"} 1\n",
             "tmr_http_replies_total{method=\"POST\",route=\"/authdata/GetDataByName\",code=\"400\"} 1\n",
             "tmr_db_connections_max 1000\n",
             "tmr_refusals_total{budget=\"body\"} 1\n",
             "tmr_refusals_total{budget=\"outside_calls\"} 0\n",
             "tmr_server_up{server=\"http\"} 1\n",
             "# TYPE process_cpu_seconds_total counter\n",
             "tmr_http_request_duration_seconds_count{method=\"GET\",route=\"/\"} 3\n",
             "tmr_http_request_duration_seconds_bucket{method=\"GET\",route=\"/\",le=\"+Inf\"} 3\n",
             "# TYPE tmr_http_request_duration_seconds histogram\n",
             "tmr_http_requests_in_flight 0\n",
             "tmr_push_records_sent_total 0\n",
             "tmr_push_last_run_timestamp_seconds 0\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Values that vary from run to run are matched by shape. The leading newline ties each pattern
    // to the start of a line, [1-9] demands a value above zero, and (?!200) accepts any reply code
    // that does not begin with 200.
    for (const char* pattern : {R"(\ntmr_http_requests_total\{method="POST",route="/authdata/GetDataByName",status="\d+"\} 1\n)",
                                R"(\ntmr_db_connections_open [1-9]\d*\n)", R"(\ntmr_db_connections_idle \d+\n)",
                                R"(\ntmr_db_connection_waits_total \d+\n)", R"(\ntmr_db_errors_total \d+\n)",
                                R"(\ntmr_build_info\{version="\d+\.\d+\.\d+"\} 1\n)", R"(\ntmr_uptime_seconds [0-9.e+-]+\n)",
                                // The wrong password and the unknown statement count as failures.
                                R"(\ntmr_http_replies_total\{method="POST",route="/auth",code="(?!200")\d+"\} 1\n)",
                                R"(\ntmr_unknown_statements_total [1-9]\d*\n)",
                                R"(\ntmr_db_statements_killed_total \d+\n)",
                                R"(\nprocess_resident_memory_bytes [1-9][0-9.e+]*\n)", R"(\nprocess_cpu_seconds_total [0-9.e+-]+\n)",
                                R"(\nprocess_open_fds [1-9]\d*\n)", R"(\nprocess_max_fds [1-9][0-9.e+]*\n)",
                                R"(\nprocess_start_time_seconds 1[0-9.e+]+\n)"}) {
        EXPECT_TRUE(testsupport::Regex(pattern).Search(text)) << pattern << "\n" << text;
    }
    // HEAD: the same head, no body.
    auto head = scraper.Raw("HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Type"), page.Header("Content-Type"));
    // The length is still announced although no body follows, as a GET would announce it.
    EXPECT_FALSE(head.Header("Content-Length").empty());
    EXPECT_TRUE(head.body.empty());
    // The scrapes themselves are not counted, and the listener serves nothing else.
    EXPECT_EQ(text.find("/metrics"), std::string::npos);
    // "/" is served on the main port, so a 404 here shows that the metrics listener does not share
    // its routes.
    EXPECT_EQ(scraper.Request("GET", "/").status, 404);
    // A clean exit with the second listener open shows that it does not hold up the stop.
    EXPECT_EQ(proc.Stop(), 0) << program.Log() << proc.Stderr();
}

}  // namespace
