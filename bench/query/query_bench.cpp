// One named statement (a 20-row, 10-column page, page size 0) through
// QueryByMapT in a transaction with the reply's JSON text written, against a
// bare Connector/C loop that runs the same statements (START TRANSACTION, the
// prepared statement with all rows fetched, COMMIT) on the same server.
//
//   bench_query [seconds per run] [thread counts...]     (default: 3 1 8)
// Each figure is the median of five runs, the two loops taking turns, so that
// a passing load on the machine touches both alike.
// Connection from TMR_BENCH_DB_HOST ("host:port"), _USER, _PASSWORD, _NAME.
#include <fcntl.h>
#include <mysql.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/setting.hpp"
#include "http/envelope.hpp"
#include "restful/query.hpp"
#include "restful/setup.hpp"

namespace {

// Compares two loops of the same signature, one through the restful layer and one on the bare
// client library, by iterations per second and client CPU time. main fills the table, sets the
// global database settings and runs restful::Setup before any measurement. Rate then starts a loop
// in several threads, stops them through a shared flag and collects the counts that they add on
// leaving. The report goes to standard error because standard output is redirected.
constexpr const char* kName = "benchPage";
constexpr const char* kSql =
    "SELECT id, pastureid, name, weight, ratio, created, note, cnt, flag, code FROM bench_rows WHERE pastureid = ? "
    "ORDER BY id";

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as unset.
    return v && *v ? v : fallback;
}

// The text comes from the connection's latest error, so the check must follow the call directly.
// Statement calls report through mysql_stmt_error instead.
void Check(MYSQL* m, int rc, const char* what) {
    if (rc != 0) throw std::runtime_error(std::string(what) + ": " + mysql_error(m));
}

MYSQL* Open(const db::ConnectSettings& s) {
    MYSQL* m = mysql_init(nullptr);
    // Forces TCP, as the client library would otherwise take a Unix socket for the host name
    // localhost.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8");
    if (!mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(), s.port,
                            nullptr, CLIENT_MULTI_RESULTS)) {
        throw std::runtime_error(std::string("connect: ") + mysql_error(m));
    }
    return m;
}

void Fill(const db::ConnectSettings& s) {
    MYSQL* m = Open(s);
    auto run = [&](const std::string& sql) { Check(m, mysql_real_query(m, sql.data(), sql.size()), sql.c_str()); };
    run("DROP TABLE IF EXISTS bench_rows");
    run("CREATE TABLE bench_rows (id INT PRIMARY KEY, pastureid INT, name VARCHAR(40), weight DECIMAL(10,2), "
        "ratio DOUBLE, created DATETIME, note VARCHAR(100), cnt INT, flag TINYINT, code VARCHAR(20), "
        "KEY (pastureid, id))");
    std::string insert = "INSERT INTO bench_rows VALUES ";
    // Gives 50 farms, 0 to 49, of 20 rows each. Farm 7, which both loops ask for, has ids 141 to
    // 160; BareLoop's row check relies on the 20.
    for (int i = 1; i <= 1000; ++i) {
        if (i > 1) insert += ',';
        insert += "(" + std::to_string(i) + "," + std::to_string((i - 1) / 20) + ",'pen " + std::to_string(i) +
                  "'," + std::to_string(i) + ".25," + std::to_string(i) + ".125,'2024-03-05 06:07:08'," +
                  "'feed line note number " + std::to_string(i) + "'," + std::to_string(i * 3) + "," +
                  std::to_string(i % 2) + ",'C" + std::to_string(i) + "')";
    }
    run(insert);
    run(std::string("DELETE FROM apisql WHERE sqlname = '") + kName + "'");
    // kSql goes between single quotes here and so must contain none.
    run(std::string("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('") + kName + "', '" + kSql +
        "', 'pastureid', 1)");
    mysql_close(m);
}

using Loop = void (*)(const db::ConnectSettings&, std::atomic<bool>&, std::atomic<long>&);

// CPU time of the calling thread: what the client side costs, whatever the load.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The server's path: session, lookup (cache on), QueryByMapT, envelope text, commit.
void ServerLoop(const db::ConnectSettings&, std::atomic<bool>& stop, std::atomic<long>& done) {
    // Counted locally and added to done once at the end, so the threads do not contend for a
    // shared counter while measured.
    long n = 0;
    size_t bytes = 0;
    db::Params params{db::Value("7")};
    while (!stop.load(std::memory_order_relaxed)) {
        // A session is made for each turn, as part of the measured cost, whereas BareLoop keeps
        // one connection throughout.
        db::Session session(*restful::Engine);
        session.Begin();
        restful::NamedSql named = restful::GetSqlByNameDBT(kName, session);
        auto page = restful::QueryByMapT(named.sql, 0, 0, params, session);
        std::string body = http::EnvelopeBodyRaw(200, 200, page.Json());
        session.Commit();
        // Using the size keeps the written text from being dead work, and a total of zero reveals
        // that no reply was made.
        bytes += body.size();
        ++n;
    }
    if (bytes == 0) std::fputs("no reply written\n", stderr);
    done += n;
}

// The yardstick: one connection, the statement prepared once, all rows fetched.
void BareLoop(const db::ConnectSettings& s, std::atomic<bool>& stop, std::atomic<long>& done) {
    // Connecting and preparing fall within Rate's elapsed time, but happen once per thread and
    // run.
    MYSQL* m = Open(s);
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    if (mysql_stmt_prepare(stmt, kSql, std::strlen(kSql))) throw std::runtime_error(mysql_stmt_error(stmt));
    // Sent as text, like the server loop's value; the binding points to these locals, which live
    // as long as the statement.
    char param[] = "7";
    unsigned long paramLength = 1;
    MYSQL_BIND pb{};
    pb.buffer_type = MYSQL_TYPE_STRING;
    pb.buffer = param;
    pb.buffer_length = 1;
    pb.length = &paramLength;
    mysql_stmt_bind_param(stmt, &pb);
    // Must match the select list of kSql, since the library reads one binding per result column.
    constexpr int kColumns = 10;
    // The longest text in the table, "feed line note number 1000", has 26 characters, so no value
    // is cut. That matters because the fetch loop accepts 0 alone and a truncated row would end
    // it.
    char buffers[kColumns][128];
    unsigned long lengths[kColumns];
    my_bool nulls[kColumns];
    MYSQL_BIND rb[kColumns]{};
    for (int i = 0; i < kColumns; ++i) {
        rb[i].buffer_type = MYSQL_TYPE_STRING;
        rb[i].buffer = buffers[i];
        rb[i].buffer_length = sizeof buffers[i];
        rb[i].length = &lengths[i];
        rb[i].is_null = &nulls[i];
    }
    long n = 0;
    long rows = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        Check(m, mysql_query(m, "START TRANSACTION"), "begin");
        if (mysql_stmt_execute(stmt)) throw std::runtime_error(mysql_stmt_error(stmt));
        mysql_stmt_bind_result(stmt, rb);
        while (mysql_stmt_fetch(stmt) == 0) ++rows;
        // The result must be released before COMMIT can be sent on the same connection.
        mysql_stmt_free_result(stmt);
        Check(m, mysql_query(m, "COMMIT"), "commit");
        ++n;
    }
    // With 20 rows per turn, any other total shows that some execution did not return the whole
    // page.
    if (rows != n * 20) std::fputs("unexpected row count\n", stderr);
    mysql_stmt_close(stmt);
    mysql_close(m);
    done += n;
}

struct Figures {
    double rate = 0;       // iterations per second
    double cpuMicros = 0;  // client CPU per iteration
};

Figures Rate(Loop loop, const db::ConnectSettings& s, int threads, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    // Whole nanoseconds, so that the threads can add their shares with an atomic +=.
    std::atomic<long> cpuNanos{0};
    std::vector<std::thread> workers;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            // Read inside the worker, as this clock counts the calling thread alone.
            double before = ThreadCpuSeconds();
            loop(s, stop, done);
            cpuNanos += static_cast<long>((ThreadCpuSeconds() - before) * 1e9);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The loops notice the flag after their current turn. The counts are complete only after the
    // joins, because a loop adds its total as it leaves.
    stop = true;
    for (auto& w : workers) w.join();
    // Taken after the joins, so turns that finish after the stop are matched by the time they
    // took.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double n = static_cast<double>(done.load());
    // 8000 turns in 4 s with 400,000,000 ns of CPU give 2000 per second and 50 microseconds each.
    // Without a finished turn the CPU figure is 0 instead of a division by zero.
    return {n / elapsed, n > 0 ? static_cast<double>(cpuNanos.load()) / 1e3 / n : 0};
}

// Works on a copy, so the caller's order stays. Five values give the third smallest; an even count
// would give the upper of the middle two, and an empty list is not allowed.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    constexpr int kRounds = 5;
    std::vector<int> threadCounts;
    for (int i = 2; i < argc; ++i) threadCounts.push_back(std::atoi(argv[i]));
    if (threadCounts.empty()) threadCounts = {1, 8};

    // A reference to the global settings, which have to be in place before restful::Setup runs.
    auto& d = setting::DatabaseSetting;
    d.Host = Env("TMR_BENCH_DB_HOST", "127.0.0.1:3307");
    d.User = Env("TMR_BENCH_DB_USER", "tmr");
    d.Password = Env("TMR_BENCH_DB_PASSWORD", "tmr");
    d.Name = Env("TMR_BENCH_DB_NAME", "tmr");
    d.CacheApiSql = true;
    auto settings = db::ConnectSettings::FromHost(d.Host, d.User, d.Password, d.Name);
    try {
        // The named statement must be stored before Setup fills the cache, or the lookup by name
        // could miss it.
        Fill(settings);
        restful::Setup();  // as the server starts: cache filled, echo on for good
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_query: %s\n", e.what());
        return 1;
    }
    // The echo goes to standard output, as in the server; here it is thrown away.
    int devnull = open("/dev/null", O_WRONLY);
    // Descriptor 1 itself is replaced, so the echo still makes its writes but nothing reaches the
    // terminal or a file.
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);

    std::fprintf(stderr, "%-8s %-6s %12s %12s %7s %14s %14s\n", "threads", "echo", "server/s", "bare/s", "ratio",
                 "server cpu us", "bare cpu us");
    for (int threads : threadCounts) {
        for (bool echo : {true, false}) {
            restful::Engine->SetShowSQL(echo);
            // A fifth of a normal run, with its figures discarded.
            Rate(ServerLoop, settings, threads, seconds / 5);  // warm up pool and statement caches
            std::vector<double> servers, bares, serverCpu, bareCpu;
            for (int round = 0; round < kRounds; ++round) {
                Figures a = Rate(ServerLoop, settings, threads, seconds);
                Figures b = Rate(BareLoop, settings, threads, seconds);
                servers.push_back(a.rate);
                serverCpu.push_back(a.cpuMicros);
                bares.push_back(b.rate);
                bareCpu.push_back(b.cpuMicros);
            }
            // Medians are taken per column, so the printed ratio is that of two medians, not the
            // median of five ratios; above 1 the server path was faster.
            double server = Median(servers);
            double bare = Median(bares);
            std::fprintf(stderr, "%-8d %-6s %12.0f %12.0f %7.3f %14.1f %14.1f\n", threads, echo ? "on" : "off", server,
                         bare, server / bare, Median(serverCpu), Median(bareCpu));
        }
    }
    return 0;
}
